/*
 * Both operations fill the user into the same path and differ in the method: GET reads the current
 * key and PUT, sent without a body, has the server make a new one. Each passes its row to Call,
 * which checks for status 200 and decodes the answer into a GitSSHKey.
 */
#include "vorlasdk/gitsshkey.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<::vorlasdk::GitSSHKey> kGitSSHKey{"GET", "/api/v2/users/%s/gitsshkey", Status::Exact(200),
                                                     Wrap::kExecuteRequest};
constexpr Endpoint<::vorlasdk::GitSSHKey> kRegenerateGitSSHKey{"PUT", "/api/v2/users/%s/gitsshkey", Status::Exact(200),
                                                               Wrap::kExecuteRequest};

}  // namespace

platform::Result<::vorlasdk::GitSSHKey> GitSSHKeyEndpoints::GitSSHKey(const platform::Context& ctx,
                                                                      std::string_view user) const {
  return Call(self(), ctx, kGitSSHKey, {user});
}

platform::Result<::vorlasdk::GitSSHKey> GitSSHKeyEndpoints::RegenerateGitSSHKey(const platform::Context& ctx,
                                                                                std::string_view user) const {
  return Call(self(), ctx, kRegenerateGitSSHKey, {user});
}

}  // namespace vorlasdk
