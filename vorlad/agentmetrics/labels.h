// The labels by which agent statistics may be aggregated.
#pragma once

#include <string>
#include <vector>

#include "platform/base/errors.h"

namespace vorlad::agentmetrics {

inline constexpr const char* kLabelAgentName = "agent_name";
inline constexpr const char* kLabelTemplateName = "template_name";
inline constexpr const char* kLabelUsername = "username";
inline constexpr const char* kLabelWorkspaceName = "workspace_name";

// The accepted labels, in the order that defaults and help texts use.
const std::vector<std::string>& LabelAll();

// Nothing for an empty list or one of accepted labels only; else an error
// naming the first other label.
platform::Error ValidateAggregationLabels(const std::vector<std::string>& labels);

}  // namespace vorlad::agentmetrics
