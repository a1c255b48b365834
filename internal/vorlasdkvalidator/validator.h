// String attribute validators that apply the server's own name rules (and a
// regular-expression syntax check) while Terraform validates a
// configuration, so that a bad value is refused with the server's wording
// before any request is sent.
//
//   .validators = {vorlasdkvalidator::Name()}
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/tfframework/validator.h"

namespace vorlasdkvalidator {

using StringValidator = std::shared_ptr<const platform::tfframework::validator::String>;

// A validator made of a check and the description it shows while no check
// has failed. Validate works on a copy, so the validator a schema holds
// never keeps an error between validations and may serve several at once.
class functionValidator : public platform::tfframework::validator::String {
 public:
  using Check = std::function<platform::Error(std::string_view)>;
  functionValidator(Check check, std::string default_message)
      : check_(std::move(check)), defaultMessage_(std::move(default_message)) {}

  // The recorded error's text, else the default message.
  std::string Description(const platform::Context& ctx) const override;
  std::string MarkdownDescription(const platform::Context& ctx) const override;
  void Validate(const platform::Context& ctx,
                const platform::tfframework::validator::Request<platform::tfframework::types::String>& req,
                platform::tfframework::validator::Response* resp) const override;
  // Validate as the framework's string validators name it.
  void ValidateString(const platform::Context& ctx,
                      const platform::tfframework::validator::Request<platform::tfframework::types::String>& req,
                      platform::tfframework::validator::Response* resp);

 private:
  Check check_;
  std::string defaultMessage_;
  platform::Error err_;
};

StringValidator validatorFromFunc(functionValidator::Check check, std::string default_message);

StringValidator Name();                 // vorlasdk::NameValid
StringValidator DisplayName();          // vorlasdk::DisplayNameValid
StringValidator GroupName();            // vorlasdk::GroupNameValid
StringValidator UserRealName();         // vorlasdk::UserRealNameValid
StringValidator TemplateVersionName();  // vorlasdk::TemplateVersionNameValid
StringValidator Regexp();               // an RE2 expression that compiles

// The RE2 compiler's error for `text`, or no error.
platform::Error checkRegexp(std::string_view text);

}  // namespace vorlasdkvalidator
