/*
 * Keeps the accepted aggregation labels in one list, which both the check and its error text draw
 * on.
 */
#include "vorlad/agentmetrics/labels.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/base/strings.h"

namespace vorlad::agentmetrics {

const std::vector<std::string>& LabelAll() {
  // Built on the first call, with thread-safe initialisation by the language, and deliberately not
  // freed, so the returned reference stays valid even during static destruction at exit.
  static const std::vector<std::string>* all = new std::vector<std::string>{kLabelAgentName, kLabelTemplateName,
                                                                            kLabelUsername, kLabelWorkspaceName};
  return *all;
}

platform::Error ValidateAggregationLabels(const std::vector<std::string>& labels) {
  const std::vector<std::string>& all = LabelAll();
  for (const std::string& label : labels) {
    if (std::find(all.begin(), all.end(), label) == all.end()) {
      return platform::Errorf("%q is not a valid aggregation label; only one or more of %q are acceptable", label,
                              platform::Join(all, ", "));
    }
  }
  return nullptr;
}

}  // namespace vorlad::agentmetrics
