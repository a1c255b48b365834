/*
 * Checks that zero and two-digit numbers print unpadded, and that New leaves additionalMajors
 * empty.
 */
#include "apiversion/apiversion.h"

#include <gtest/gtest.h>

namespace apiversion {
namespace {

TEST(APIVersion, PrintsMajorPointMinor) {
  EXPECT_EQ(New(1, 2).String(), "1.2");
  EXPECT_EQ(New(10, 0).String(), "10.0");
  EXPECT_EQ(New(0, 15).String(), "0.15");
  EXPECT_TRUE(New(1, 2).additionalMajors.empty());
}

}  // namespace
}  // namespace apiversion
