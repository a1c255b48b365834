// Per-resource private state: keys of JSON values that Terraform stores
// beside a resource's state without reading them, and hands back on the next
// plan, apply and read. Keys beginning with "." are kept for the framework.
//
//   auto [bytes, diags] = req.private_state.GetKey(ctx, "last_versions");
//   resp->private_state.SetKey(ctx, "last_versions", R"({"a":1})");
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/context.h"
#include "platform/tfframework/path.h"

namespace platform::tfframework {

class PrivateData {
 public:
  PrivateData() = default;

  // Reads the stored bytes (empty: no keys). Bytes that are not a JSON object
  // of JSON values give an error diagnostic and an empty record.
  static std::pair<PrivateData, Diagnostics> Decode(std::string_view bytes);
  // The bytes to hand to Terraform: the bytes decoded when nothing changed,
  // else a JSON object of every key; empty when there are no keys.
  std::string Encode() const;

  // The value stored under `key`, or nullopt when there is none.
  std::pair<std::optional<std::string>, Diagnostics> GetKey(const Context& ctx, std::string_view key) const;
  // Stores `value` (which must be JSON) under `key`; an empty value removes
  // the key. Keys beginning with "." are refused.
  Diagnostics SetKey(const Context& ctx, std::string_view key, std::string_view value);

  bool empty() const { return keys_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> keys_;  // key -> compact JSON
  std::string raw_;
  bool changed_ = false;
};

}  // namespace platform::tfframework
