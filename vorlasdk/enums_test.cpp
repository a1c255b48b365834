/*
 * Pins the value sets and transition words to literal texts, not to the header's constants, so a
 * changed, added or dropped wire value fails here.
 */
#include "vorlasdk/enums.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorlasdk {
namespace {

using Values = std::vector<std::string>;

// A set iterates in sorted order, so expected lists must be alphabetical, not in declaration
// order.
Values Of(const std::set<std::string, std::less<>>& s) { return Values(s.begin(), s.end()); }

TEST(Enums, ValueSetsAreComplete) {
  EXPECT_EQ(Of(WorkspaceAppHealths()), (Values{"disabled", "healthy", "initializing", "unhealthy"}));
  EXPECT_EQ(Of(WorkspaceAppSharingLevels()), (Values{"authenticated", "owner", "public"}));
  EXPECT_EQ(Of(WorkspaceAppOpenIns()), (Values{"slim-window", "tab"}));
  // Lookups match whole values and their case: "Healthy" and the fragment "window" are both
  // unknown.
  EXPECT_FALSE(WorkspaceAppHealths().contains("Healthy"));
  EXPECT_FALSE(WorkspaceAppOpenIns().contains("window"));
}

TEST(Enums, TransitionWords) {
  struct Case {
    const char* transition;
    const char* in_progress;
    const char* done;
  };
  const Case cases[] = {
      {"start", "Starting", "Started"},
      {"stop", "Stopping", "Stopped"},
      {"delete", "Deleting", "Deleted"},
  };
  for (const auto& c : cases) {
    auto w = WordsOfTransition(c.transition);
    ASSERT_TRUE(w.has_value()) << c.transition;
    EXPECT_EQ(w->in_progress, c.in_progress);
    EXPECT_EQ(w->done, c.done);
  }
  // Unknown and empty texts yield no words rather than a default.
  EXPECT_FALSE(WordsOfTransition("restart").has_value());
  EXPECT_FALSE(WordsOfTransition("").has_value());
}

}  // namespace
}  // namespace vorlasdk
