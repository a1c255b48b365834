/*
 * Converts a map of claims to UUID lists between its Terraform form and the server's. On the way
 * back the prior value is consulted, so that spellings and empty lists the server does not return
 * survive.
 */
#include "internal/provider/claim_mapping.h"

#include "internal/provider/uuid.h"

namespace provider {

namespace tf = platform::tfplugin;

namespace {

tf::Type UUIDListType() { return tf::Type::List(tf::Type::String()); }

}  // namespace

fw::Diagnostics claimMappingToServer(const fw::types::Map& attr,
                                     std::map<std::string, std::vector<platform::UUID>>* out) {
  out->clear();
  std::map<std::string, std::vector<UUID>> values;
  fw::Diagnostics d = fw::ElementsAs(attr, &values);
  if (d.HasError()) return d;
  for (const auto& [claim, ids] : values) {
    // The entry is created by the first id, so a claim with an empty list is not sent at all.
    for (const UUID& id : ids) (*out)[claim].push_back(id.ValueUUID());
  }
  return d;
}

fw::types::Map claimMappingFromServer(const std::optional<std::map<std::string, std::vector<platform::UUID>>>& server,
                                      const fw::types::Map& prior) {
  std::map<std::string, std::vector<UUID>> before;
  (void)fw::ElementsAs(prior, &before, /*allow_unknown=*/true);
  std::map<std::string, tf::Value> out;
  if (server) {
    for (const auto& [claim, ids] : *server) {
      if (ids.empty()) continue;
      std::vector<tf::Value> list;
      auto it = before.find(claim);
      bool same = it != before.end() && it->second.size() == ids.size();
      for (size_t i = 0; same && i < ids.size(); ++i) {
        const UUID& p = it->second[i];
        // Null, unknown and unparsable values are ruled out before ValueUUID is called. The lists
        // must match in order; one difference makes the whole claim take the server's values.
        same = !p.IsNull() && !p.IsUnknown() && platform::UUID::Parse(p.ValueString()) && p.ValueUUID() == ids[i];
      }
      for (size_t i = 0; i < ids.size(); ++i) {
        list.push_back(same ? it->second[i].ToTerraformValue() : UUIDValue(ids[i]).ToTerraformValue());
      }
      out.emplace(claim, tf::Value::List(tf::Type::String(), std::move(list)));
    }
  }
  // Puts back claims that were empty lists before, unless the server now has ids for them.
  for (const auto& [claim, ids] : before) {
    if (ids.empty() && !out.count(claim)) out.emplace(claim, tf::Value::List(tf::Type::String(), {}));
  }
  return fw::types::MapValue(UUIDListType(), std::move(out));
}

}  // namespace provider
