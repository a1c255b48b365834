// The SSH key pair the server keeps for a user's Git operations; only the
// public half ever reaches the client.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

struct GitSSHKey {
  platform::UUID UserID;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  std::string PublicKey;
};
VORLASDK_RECORD(GitSSHKey, Key("user_id", &GitSSHKey::UserID), Key("created_at", &GitSSHKey::CreatedAt),
                Key("updated_at", &GitSSHKey::UpdatedAt), Key("public_key", &GitSSHKey::PublicKey))

class GitSSHKeyEndpoints {
 public:
  // `user` is a UUID text, a user name or "me". A failed request reads
  // "execute request: ...".
  // GET /api/v2/users/{user}/gitsshkey, exactly 200.
  platform::Result<::vorlasdk::GitSSHKey> GitSSHKey(const platform::Context& ctx, std::string_view user) const;
  // PUT /api/v2/users/{user}/gitsshkey (no body), exactly 200: the new key.
  platform::Result<::vorlasdk::GitSSHKey> RegenerateGitSSHKey(const platform::Context& ctx,
                                                              std::string_view user) const;

 protected:
  ~GitSSHKeyEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk
