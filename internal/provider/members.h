// Differences between member lists and between sets of texts, compared by
// value (UUIDs as UUIDs, whatever their spelling).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/provider/uuid.h"
#include "platform/base/uuid.h"

namespace provider {

// What to add to and remove from the `current` members to reach `planned`,
// compared by UUID value. Added entries keep their planned text, removed
// ones are canonical. An empty result is nullopt.
struct MemberDiff {
  std::optional<std::vector<std::string>> add;
  std::optional<std::vector<std::string>> remove;
};
MemberDiff memberDiff(const std::vector<platform::UUID>& current, const std::vector<UUID>& planned);

template <class T>
using EqualFunc = std::function<bool(const T&, const T&)>;

// The elements equal to none kept before them, in order.
template <class T>
std::vector<T> UniqueFunc(const std::vector<T>& list, const EqualFunc<T>& equal) {
  std::vector<T> out;
  for (const T& e : list) {
    bool seen = false;
    for (const T& k : out) seen = seen || equal(e, k);
    if (!seen) out.push_back(e);
  }
  return out;
}

// The elements of `a` equal to no element of `b`, in a's order.
template <class T>
std::vector<T> DifferenceFunc(const std::vector<T>& a, const std::vector<T>& b, const EqualFunc<T>& equal) {
  std::vector<T> out;
  out.reserve(a.size());
  for (const T& e : a) {
    bool found = false;
    for (const T& x : b) found = found || equal(e, x);
    if (!found) out.push_back(e);
  }
  return out;
}

// (add, remove): what to add to and remove from `a` to reach `b`, each
// without repeats.
template <class T>
std::pair<std::vector<T>, std::vector<T>> SymmetricDifferenceFunc(const std::vector<T>& a, const std::vector<T>& b,
                                                                  const EqualFunc<T>& equal) {
  std::vector<T> ua = UniqueFunc(a, equal), ub = UniqueFunc(b, equal);
  return {DifferenceFunc(ub, ua, equal), DifferenceFunc(ua, ub, equal)};
}

std::pair<std::vector<std::string>, std::vector<std::string>> SymmetricDifference(const std::vector<std::string>& a,
                                                                                  const std::vector<std::string>& b);

}  // namespace provider
