// Helpers shared by the resources and data sources: the test for an object
// that vanished on the server, member and set differences, the content hash
// of a template directory, and schema parts used by several schemas.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/provider/uuid.h"
#include "platform/base/errors.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "platform/tfframework/collectionvalidator.h"
#include "platform/tfframework/schema.h"

namespace provider {

// True when `err` is, or wraps, an API error with status 404.
bool isNotFound(const platform::Error& err);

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
std::vector<T> DifferenceFunc(const std::vector<T>& a, const std::vector<T>& b,
                              const EqualFunc<T>& equal) {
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
std::pair<std::vector<T>, std::vector<T>> SymmetricDifferenceFunc(const std::vector<T>& a,
                                                                  const std::vector<T>& b,
                                                                  const EqualFunc<T>& equal) {
  std::vector<T> ua = UniqueFunc(a, equal), ub = UniqueFunc(b, equal);
  return {DifferenceFunc(ub, ua, equal), DifferenceFunc(ua, ub, equal)};
}

std::pair<std::vector<std::string>, std::vector<std::string>> SymmetricDifference(
    const std::vector<std::string>& a, const std::vector<std::string>& b);

// The SHA-256 (64 lower-case hex digits) of every non-directory entry under
// `dir`, walked depth first in byte-wise name order without following
// links. Each file contributes its path relative to `dir`, its length and
// its contents, so a rename or bytes moved between files change the hash.
// The walk's or a read's error is returned as it is.
platform::Result<std::string> computeDirectoryHash(const std::string& dir);

// Schema parts built once and shared.
using AttributeTypes = std::map<std::string, platform::tfplugin::Type>;
const AttributeTypes& groupSyncObjectTypes();
const AttributeTypes& roleSyncObjectTypes();
const AttributeTypes& aclObjectTypes();
const AttributeTypes& autostopRequirementObjectTypes();
const platform::tfframework::setvalidator::Ptr& weekdaysSetValidator();
const platform::tfframework::SetNestedAttribute& permissionsComputedAttribute();
const platform::tfframework::SetNestedAttribute& permissionsRequiredAttribute();
const platform::tfframework::NestedAttributeObject& nameValueNestedObject();

// `v` with every unknown part made null: a state written next to an error
// must be wholly known for Terraform to keep it.
platform::tfplugin::Value UnknownAsNull(const platform::tfplugin::Value& v);

}  // namespace provider
