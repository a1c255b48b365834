/*
 * Turns plain check functions into Terraform string validators: the error a check returns for a
 * bad text becomes a diagnostic on the attribute. Validate copies the validator and runs
 * ValidateString on the copy, which records the result in err_; Description then gives that
 * error's text, or the default message when there is none. The named constructors at the end pair
 * a check with its default message.
 */
#include "internal/vorlasdkvalidator/validator.h"

#include <re2/re2.h>

#include "vorlasdk/name.h"

namespace vorlasdkvalidator {

namespace fw = platform::tfframework;

std::string functionValidator::Description(const platform::Context&) const {
  if (err_) return err_.Message();
  return defaultMessage_;
}

std::string functionValidator::MarkdownDescription(const platform::Context& ctx) const { return Description(ctx); }

void functionValidator::Validate(const platform::Context& ctx, const fw::validator::Request<fw::types::String>& req,
                                 fw::validator::Response* resp) const {
  functionValidator working = *this;
  working.ValidateString(ctx, req, resp);
}

void functionValidator::ValidateString(const platform::Context& ctx,
                                       const fw::validator::Request<fw::types::String>& req,
                                       fw::validator::Response* resp) {
  // Null and unknown pass unchecked: there is no text to judge yet, so these validators do not
  // make an attribute required.
  if (req.config_value.IsNull() || req.config_value.IsUnknown()) return;
  const std::string& text = req.config_value.ValueString();
  err_ = check_(text);
  if (!err_) return;
  // Description takes its text from err_, so the check's result must be stored before this call;
  // otherwise the user would see the default message instead of the broken rule.
  resp->diagnostics.Add(fw::InvalidAttributeValueDiagnostic(req.path, Description(ctx), text));
}

StringValidator validatorFromFunc(functionValidator::Check check, std::string default_message) {
  return std::make_shared<functionValidator>(std::move(check), std::move(default_message));
}

platform::Error checkRegexp(std::string_view text) {
  RE2::Options opts;
  // RE2 logs a failed compile by default; here the error is returned to the caller, so the log
  // line would only repeat it.
  opts.set_log_errors(false);
  RE2 re(re2::StringPiece(text.data(), text.size()), opts);
  // A bad pattern does not throw but shows in ok(): "a[b" ends up below with RE2's "missing ]"
  // text.
  if (re.ok()) return platform::Error();
  return platform::New(re.error());
}

StringValidator Name() { return validatorFromFunc(vorlasdk::NameValid, "value must be a valid name"); }
StringValidator DisplayName() {
  return validatorFromFunc(vorlasdk::DisplayNameValid, "value must be a valid display name");
}
StringValidator GroupName() { return validatorFromFunc(vorlasdk::GroupNameValid, "value must be a valid group name"); }
StringValidator UserRealName() {
  return validatorFromFunc(vorlasdk::UserRealNameValid, "value must be a valid name for a user");
}
StringValidator TemplateVersionName() {
  return validatorFromFunc(vorlasdk::TemplateVersionNameValid, "value must be a valid template version name");
}
StringValidator Regexp() { return validatorFromFunc(checkRegexp, "value must be a valid regexp"); }

}  // namespace vorlasdkvalidator
