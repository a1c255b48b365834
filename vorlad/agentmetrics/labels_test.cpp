/*
 * Runs a table of label lists through the validator and compares the complete error text, or its
 * absence, for each; the text includes the accepted labels in their listed order.
 */
#include "vorlad/agentmetrics/labels.h"

#include <gtest/gtest.h>

namespace vorlad::agentmetrics {
namespace {

TEST(ValidateAggregationLabels, AcceptsKnownLabelsAndNamesTheFirstOther) {
  struct Case {
    // The cases cover an empty list, which passes, any order of known labels, two unknown labels
    // of which only the first is named, a difference in letter case, and an empty label, which is
    // refused.
    std::vector<std::string> labels;
    std::string err;  // empty: passes
  } cases[] = {
      {{}, ""},
      {{"agent_name", "username"}, ""},
      {{"workspace_name", "template_name", "agent_name", "username"}, ""},
      {{"agent_name", "cluster", "pod"},
       "\"cluster\" is not a valid aggregation label; only one or more of "
       "\"agent_name, template_name, username, workspace_name\" are acceptable"},
      {{"Agent_Name"},
       "\"Agent_Name\" is not a valid aggregation label; only one or more of "
       "\"agent_name, template_name, username, workspace_name\" are acceptable"},
      {{""},
       "\"\" is not a valid aggregation label; only one or more of "
       "\"agent_name, template_name, username, workspace_name\" are acceptable"},
  };
  for (const Case& c : cases) {
    platform::Error err = ValidateAggregationLabels(c.labels);
    if (c.err.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      // Stops before Message() is compared if no error came back.
      ASSERT_TRUE(err) << c.err;
      EXPECT_EQ(err.Message(), c.err);
    }
  }
}

}  // namespace
}  // namespace vorlad::agentmetrics
