#include "provisionerd/runner/runner.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

TEST(Runner, JobErrorCodes) {
  EXPECT_EQ(errorCodes().size(), 2u);
  EXPECT_EQ(errorCodes().at("MISSING_TEMPLATE_PARAMETER"), "missing parameter");
  EXPECT_EQ(errorCodes().at("REQUIRED_TEMPLATE_VARIABLES"), "required template variables");
  EXPECT_EQ(errorCodes().count("NO_SUCH_CODE"), 0u);
  EXPECT_EQ(ErrUpdateSkipped().Message(), "update skipped; job complete or failed");
  EXPECT_EQ(ErrUpdateSkipped(), ErrUpdateSkipped());
}

}  // namespace
}  // namespace runner
