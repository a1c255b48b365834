// The provisioner job runner's vocabulary: the codes a failed job reports
// in FailedJob.error_code, with a short text each, and the runner's errors.
#pragma once

#include <map>
#include <string>

#include "platform/base/errors.h"

namespace runner {

// Code to text: "MISSING_TEMPLATE_PARAMETER", "REQUIRED_TEMPLATE_VARIABLES".
const std::map<std::string, std::string>& errorCodes();

// "update skipped; job complete or failed"
const platform::Error& ErrUpdateSkipped();

}  // namespace runner
