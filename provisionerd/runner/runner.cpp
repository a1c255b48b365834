#include "provisionerd/runner/runner.h"

namespace runner {

const std::map<std::string, std::string>& errorCodes() {
  static const std::map<std::string, std::string> codes = {
      {"MISSING_TEMPLATE_PARAMETER", "missing parameter"},
      {"REQUIRED_TEMPLATE_VARIABLES", "required template variables"},
  };
  return codes;
}

const platform::Error& ErrUpdateSkipped() {
  static const platform::Error e = platform::New("update skipped; job complete or failed");
  return e;
}

}  // namespace runner
