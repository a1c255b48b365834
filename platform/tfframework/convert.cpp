/*
 * Words the diagnostics of failed conversions. NullError and UnknownError compose a message with
 * the path and target type and hand it to AddError, which puts the common introduction in front
 * and adds the result to the caller's diagnostics.
 */
#include "platform/tfframework/convert.h"

namespace platform::tfframework::convert_detail {

void AddError(Diagnostics* d, const Path& p, const std::string& message) {
  std::string detail =
      "An unexpected error was encountered trying to convert a Terraform value. This is always "
      "an error in the provider. Please report the following to the provider developer:\n\n" +
      message;
  // An empty path means the converted value itself, with no attribute to point at, so the error is
  // added without one; the null and unknown messages still print the path in their text.
  if (p.empty()) {
    d->AddError("Value Conversion Error", detail);
  } else {
    d->AddAttributeError(p, "Value Conversion Error", detail);
  }
}

void NullError(Diagnostics* d, const Path& p, const std::string& target) {
  AddError(d, p,
           Sprintf("Received null value, however the target type cannot handle null values. Use "
                   "the corresponding types:: value, a std::optional or a custom type that "
                   "handles null values.\n\nPath: %s\nTarget Type: %s",
                   PathString(p), target));
}

void UnknownError(Diagnostics* d, const Path& p, const std::string& target) {
  AddError(d, p,
           Sprintf("Received unknown value, however the target type cannot handle unknown "
                   "values. Use the corresponding types:: value or a custom type that handles "
                   "unknown values.\n\nPath: %s\nTarget Type: %s",
                   PathString(p), target));
}

}  // namespace platform::tfframework::convert_detail
