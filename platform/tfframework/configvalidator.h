// Configuration validators: checks across the attributes of a resource,
// data source or provider configuration, returned by ConfigValidators.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/tfframework/validator.h"

namespace platform::tfframework {

struct ConfigValidatorRequest {
  Config config;
};
struct ConfigValidatorResponse {
  Diagnostics diagnostics;
};

class ConfigValidator : public Describer {
 public:
  virtual void Validate(const Context& ctx, const ConfigValidatorRequest& req, ConfigValidatorResponse* resp) const = 0;
};

namespace configvalidator {
using Ptr = std::shared_ptr<const ConfigValidator>;
// "Missing Attribute Configuration" unless one of `paths` is configured.
Ptr AtLeastOneOf(std::vector<Path> paths);
// "Invalid Attribute Combination" when several are configured, "Missing
// Attribute Configuration" when none is.
Ptr ExactlyOneOf(std::vector<Path> paths);
// "Invalid Attribute Combination" when more than one is configured.
Ptr Conflicting(std::vector<Path> paths);
}  // namespace configvalidator

}  // namespace platform::tfframework
