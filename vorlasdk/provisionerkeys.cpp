/*
 * Issues the provisioner key requests: each operation pairs a constant endpoint, which fixes
 * method, path, accepted status and error wording, with its arguments and hands both to Call. The
 * arguments fill the path's %s places in order. Key creation also sends a body, and the lookup by
 * key adds masking and a header. Tag text is built separately and needs no request.
 */
#include "vorlasdk/provisionerkeys.h"

#include "platform/http/url.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;
using platform::UUID;

constexpr Endpoint<CreateProvisionerKeyResponse> kCreateProvisionerKey{
    "POST", "/api/v2/organizations/%s/provisionerkeys", Status::Exact(201), Wrap::kMakeRequest};
constexpr Endpoint<std::vector<ProvisionerKey>> kListProvisionerKeys{"GET", "/api/v2/organizations/%s/provisionerkeys",
                                                                     Status::Exact(200), Wrap::kMakeRequest};
// The path names no organization; the key itself is the only selector.
constexpr Endpoint<ProvisionerKey> kGetProvisionerKey{"GET", "/api/v2/provisionerkeys/%s", Status::Exact(200),
                                                      Wrap::Text("request to fetch provisioner key failed: %w")};
constexpr Endpoint<std::vector<ProvisionerKeyDaemons>> kListProvisionerKeyDaemons{
    "GET", "/api/v2/organizations/%s/provisionerkeys/daemons", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<void> kDeleteProvisionerKey{"DELETE", "/api/v2/organizations/%s/provisionerkeys/%s",
                                               Status::Exact(204), Wrap::kMakeRequest};

}  // namespace

std::string ProvisionerKeyTags::String() const {
  // std::map already keeps the names in byte order.
  std::string out;
  for (const auto& [name, value] : *this) {
    // Each pair adds at least "=", so a non-empty out means a pair came before, even one with
    // empty name and value. {"a": "", "b": "1"} gives "a= b=1".
    if (!out.empty()) out += ' ';
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

Result<CreateProvisionerKeyResponse> ProvisionerKeysEndpoints::CreateProvisionerKey(
    const Context& ctx, const UUID& org, const CreateProvisionerKeyRequest& req) const {
  return Call(self(), ctx, kCreateProvisionerKey, {org}, req);
}

Result<std::vector<ProvisionerKey>> ProvisionerKeysEndpoints::ListProvisionerKeys(const Context& ctx,
                                                                                  const UUID& org) const {
  return Call(self(), ctx, kListProvisionerKeys, {org});
}

Result<ProvisionerKey> ProvisionerKeysEndpoints::GetProvisionerKey(const Context& ctx, std::string_view key) const {
  // Escaping can change the key, for example "a/b" into "a%2Fb", so masking the raw form alone
  // would miss the path's spelling.
  std::string k(key);
  // The key travels escaped in the path: mask both forms.
  return Call(self(), ctx, kGetProvisionerKey, {key}, nullptr,
              {WithSecret(k), WithSecret(platform::http::PathEscape(k)),
               WithHeader(std::string(kProvisionerDaemonKeyHeader), k)});
}

Result<std::vector<ProvisionerKeyDaemons>> ProvisionerKeysEndpoints::ListProvisionerKeyDaemons(const Context& ctx,
                                                                                               const UUID& org) const {
  return Call(self(), ctx, kListProvisionerKeyDaemons, {org});
}

platform::Error ProvisionerKeysEndpoints::DeleteProvisionerKey(const Context& ctx, const UUID& org,
                                                               std::string_view name) const {
  auto r = Call(self(), ctx, kDeleteProvisionerKey, {org, name});
  // A 204 answer has no value to return, so success becomes an empty Error and a failure passes on
  // unchanged.
  return r ? platform::Error() : r.error();
}

}  // namespace vorlasdk
