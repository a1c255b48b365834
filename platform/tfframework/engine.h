// The schema-driven passes over values that the server runs for Terraform:
// validation of a configuration and the steps of planning. Internal to the
// framework; the server and the tests use it.
#pragma once

#include <vector>

#include "platform/base/context.h"
#include "platform/tfframework/private_state.h"
#include "platform/tfframework/schema.h"
#include "platform/tfframework/tfsdk.h"

namespace platform::tfframework::engine {

// Checks the schema itself: each attribute is exactly one of required,
// optional, optional and computed, or computed; defaults only on computed
// attributes (Terraform refuses a plan that differs from a null configuration
// of a non-computed attribute).
void CheckSchema(const Schema& schema, const std::string& where, Diagnostics* diags);

// Runs every attribute's own checks (custom types, integer ranges,
// deprecation warnings) and validators over the configuration, nested
// attributes and blocks included.
void ValidateConfig(const Context& ctx, const Schema& schema, const Config& config, Diagnostics* diags);

// Puts the static defaults in place of attributes the configuration leaves
// null, at every depth that the configuration sets.
Value ApplyDefaults(const Context& ctx, const Schema& schema, const Value& config, const Value& plan,
                    Diagnostics* diags);

// Marks computed attributes that the configuration leaves null (and that
// have no default) unknown, at every depth that the configuration sets.
Value MarkComputedUnknown(const Schema& schema, const Value& config, const Value& plan);

// Runs the attribute plan modifiers (parents before their nested
// attributes) and returns the plan they leave. Paths whose modifiers ask for
// replacement are appended to `requires_replace`.
Value RunPlanModifiers(const Context& ctx, const Schema& schema, const Config& config, const State& state,
                       const Plan& plan, const PrivateData& prior_private, PrivateData* planned_private,
                       std::vector<Path>* requires_replace, Diagnostics* diags);

}  // namespace platform::tfframework::engine
