// Attribute validators that look at other attributes of the configuration:
// placed on one attribute, naming the others by their paths from the root.
//
//   .validators = {schemavalidator::AtLeastOneOf<types::String>({Root("name")})}
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/tfframework/validator.h"

namespace platform::tfframework::schemavalidator {

namespace internal {
// Counts the configured (non-null) values among `paths`; nullopt when one of
// them is unknown, so nothing can be decided yet.
std::optional<int> CountConfigured(const Config& config, const std::vector<Path>& paths, Diagnostics* d);
std::vector<Path> Merge(const Path& self, const std::vector<Path>& others);

template <class V>
class Combination : public validator::Validator<V> {
 public:
  enum class Mode { kAtLeastOne, kExactlyOne };
  Combination(Mode m, std::vector<Path> paths) : mode_(m), paths_(std::move(paths)) {}
  std::string Description(const Context&) const override {
    return mode_ == Mode::kAtLeastOne
               ? "Ensure that at least one attribute from this collection is set: " + PathsString(paths_)
               : "Ensure that one and only one attribute from this collection is set: " + PathsString(paths_);
  }
  void Validate(const Context&, const validator::Request<V>& req, validator::Response* resp) const override {
    std::vector<Path> all = Merge(req.path, paths_);
    if (mode_ == Mode::kAtLeastOne) {
      if (!req.config_value.IsNull()) return;
      std::optional<int> n = CountConfigured(req.config, paths_, &resp->diagnostics);
      if (!n || *n > 0) return;
      resp->diagnostics.Add(InvalidAttributeCombinationDiagnostic(
          req.path, "At least one attribute out of " + PathsString(all) + " must be specified"));
      return;
    }
    if (req.config_value.IsUnknown()) return;
    std::optional<int> n = CountConfigured(req.config, paths_, &resp->diagnostics);
    if (!n) return;
    int count = *n + (req.config_value.IsNull() ? 0 : 1);
    if (count == 1) return;
    std::string msg = count == 0
                          ? "No attribute specified when one (and only one) of " + PathsString(all) + " is required"
                          : std::to_string(count) + " attributes specified when one (and only one) of " +
                                PathsString(all) + " is required";
    resp->diagnostics.Add(InvalidAttributeCombinationDiagnostic(req.path, msg));
  }

 private:
  Mode mode_;
  std::vector<Path> paths_;
};
}  // namespace internal

// This attribute or at least one of `others` must be configured.
template <class V>
std::shared_ptr<const validator::Validator<V>> AtLeastOneOf(std::vector<Path> others) {
  return std::make_shared<internal::Combination<V>>(internal::Combination<V>::Mode::kAtLeastOne, std::move(others));
}
// Exactly one of this attribute and `others` must be configured.
template <class V>
std::shared_ptr<const validator::Validator<V>> ExactlyOneOf(std::vector<Path> others) {
  return std::make_shared<internal::Combination<V>>(internal::Combination<V>::Mode::kExactlyOne, std::move(others));
}

}  // namespace platform::tfframework::schemavalidator
