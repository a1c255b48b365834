/*
 * Works out membership changes by looking up each side's entries in a set built from the other,
 * and binds the generic symmetric difference to plain string equality.
 */
#include "internal/provider/members.h"

#include <set>

namespace provider {

MemberDiff memberDiff(const std::vector<platform::UUID>& current, const std::vector<UUID>& planned) {
  std::set<platform::UUID> cur(current.begin(), current.end());
  std::set<platform::UUID> plan;
  for (const UUID& p : planned) plan.insert(p.ValueUUID());
  MemberDiff d;
  // Both loops walk the caller's vectors, not the sets, so the results keep the caller's order.
  for (const UUID& p : planned) {
    if (cur.count(p.ValueUUID())) continue;
    // The list is created on its first entry, which keeps "nothing to add" as nullopt.
    if (!d.add) d.add.emplace();
    d.add->push_back(p.ValueString());
  }
  for (const platform::UUID& c : current) {
    if (plan.count(c)) continue;
    if (!d.remove) d.remove.emplace();
    d.remove->push_back(c.String());
  }
  return d;
}

std::pair<std::vector<std::string>, std::vector<std::string>> SymmetricDifference(const std::vector<std::string>& a,
                                                                                  const std::vector<std::string>& b) {
  return SymmetricDifferenceFunc<std::string>(a, b, [](const std::string& x, const std::string& y) { return x == y; });
}

}  // namespace provider
