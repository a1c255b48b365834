/*
 * Holds a resource's private state as a table from key to JSON text, read from and written back to
 * one JSON object. Decode fills the table and keeps the original bytes; SetKey edits the table and
 * marks it changed; Encode picks between the two by that mark. Keys starting with a period are
 * refused by GetKey and SetKey, yet Decode accepts them and Encode carries them along.
 */
#include "platform/tfframework/private_state.h"

#include <nlohmann/json.hpp>

#include "platform/base/format.h"

namespace platform::tfframework {

// Values keep their members in the order they were written.
using json = nlohmann::ordered_json;

namespace {
bool Reserved(std::string_view key) { return !key.empty() && key[0] == '.'; }

Diagnostics ReservedKey(std::string_view key) {
  Diagnostics d;
  d.AddError("Restricted Resource Private State Key",
             Sprintf("Using a period ('.') as a prefix for a key used in private state is not "
                     "allowed.\n\nThe key %q is invalid. Please check the key you are supplying "
                     "does not use a period ('.') as a prefix.",
                     std::string(key)));
  return d;
}
}  // namespace

std::pair<PrivateData, Diagnostics> PrivateData::Decode(std::string_view bytes) {
  PrivateData p;
  Diagnostics d;
  if (bytes.empty()) return {std::move(p), std::move(d)};
  json doc = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) {
    d.AddError("Error Decoding Private State",
               "An error was encountered when decoding private state: the stored value is not a "
               "JSON object.\n\nThis is always a problem with the provider. Please report this "
               "to the provider developer.");
    return {PrivateData(), std::move(d)};
  }
  // Each value is stored as its own compact JSON text, which is what GetKey returns.
  for (auto it = doc.begin(); it != doc.end(); ++it) p.keys_.emplace(it.key(), it.value().dump());
  p.raw_ = std::string(bytes);
  return {std::move(p), std::move(d)};
}

std::string PrivateData::Encode() const {
  // Unchanged state goes back byte for byte: { "a": 1 } keeps its spaces, but after SetKey of a to
  // 2 it becomes {"a":2}.
  if (!changed_) return raw_;
  if (keys_.empty()) return "";
  json doc = json::object();
  // This parse may throw, but the stored texts all come from dump() and so are valid JSON.
  for (const auto& [k, v] : keys_) doc[k] = json::parse(v);
  return doc.dump();
}

std::pair<std::optional<std::string>, Diagnostics> PrivateData::GetKey(const Context&, std::string_view key) const {
  if (Reserved(key)) return {std::nullopt, ReservedKey(key)};
  auto it = keys_.find(key);
  // A missing key is no error; only the empty optional tells the caller.
  if (it == keys_.end()) return {std::nullopt, Diagnostics()};
  return {it->second, Diagnostics()};
}

Diagnostics PrivateData::SetKey(const Context&, std::string_view key, std::string_view value) {
  if (Reserved(key)) return ReservedKey(key);
  Diagnostics d;
  // An empty value deletes the key. Deleting an absent key leaves the mark alone, so Encode can
  // still return the original bytes.
  if (value.empty()) {
    auto it = keys_.find(key);
    if (it != keys_.end()) {
      keys_.erase(it);
      changed_ = true;
    }
    return d;
  }
  json v = json::parse(value, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) {
    d.AddError("JSON Invalid", Sprintf("Values stored in private state must be valid JSON: the value for the key "
                                       "%q is not.",
                                       std::string(key)));
    return d;
  }
  keys_[std::string(key)] = v.dump();
  changed_ = true;
  return d;
}

}  // namespace platform::tfframework
