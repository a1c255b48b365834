// Attribute validators: checks on one configured value, run while Terraform
// validates the configuration (values may be null or unknown there; the
// validators here pass over both). Validators are shared by every call and
// must not keep anything between calls.
#pragma once

#include <memory>
#include <string>

#include "platform/base/context.h"
#include "platform/tfframework/tfsdk.h"

namespace platform::tfframework {

// Validators, plan modifiers and defaults describe themselves for the
// provider's documentation.
class Describer {
 public:
  virtual ~Describer() = default;
  virtual std::string Description(const Context& ctx) const = 0;
  virtual std::string MarkdownDescription(const Context& ctx) const { return Description(ctx); }
};

namespace validator {

template <class V>
struct Request {
  Path path;
  V config_value;
  Config config;  // the whole configuration, for checks across attributes
};

struct Response {
  Diagnostics diagnostics;
};

template <class V>
class Validator : public Describer {
 public:
  virtual void Validate(const Context& ctx, const Request<V>& req, Response* resp) const = 0;
};

using String = Validator<types::String>;
using Bool = Validator<types::Bool>;
using Int64 = Validator<types::Int64>;
using Int32 = Validator<types::Int32>;
using Float64 = Validator<types::Float64>;
using List = Validator<types::List>;
using Set = Validator<types::Set>;
using Map = Validator<types::Map>;
using Object = Validator<types::Object>;

}  // namespace validator

// The summaries and details of the standard validators, for validators of a
// provider's own that report the same way. Detail: "Attribute <path>
// <description>, got: <value>".
Diagnostic InvalidAttributeValueDiagnostic(const Path& p, const std::string& description, const std::string& value);
Diagnostic InvalidAttributeValueLengthDiagnostic(const Path& p, const std::string& description,
                                                 const std::string& value);
Diagnostic InvalidAttributeValueMatchDiagnostic(const Path& p, const std::string& description,
                                                const std::string& value);
Diagnostic InvalidAttributeCombinationDiagnostic(const Path& p, const std::string& description);

}  // namespace platform::tfframework
