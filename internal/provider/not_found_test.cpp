/*
 * Checks that only a real API error with status 404, bare or wrapped, counts as not found.
 */
#include "internal/provider/not_found.h"

#include <gtest/gtest.h>

#include "platform/base/format.h"
#include "vorlasdk/error.h"

namespace provider {
namespace {
platform::Error APIError(int status) {
  return platform::MakeError<vorlasdk::Error>(vorlasdk::Response{.Message = "x", .Detail = "", .Validations = {}},
                                              status, "GET", "http://h/api/v2/users/x", "");
}

TEST(NotFoundTest, IsNotFound) {
  EXPECT_TRUE(isNotFound(APIError(404)));
  EXPECT_TRUE(isNotFound(platform::Errorf("get user: %w", APIError(404))));
  EXPECT_FALSE(isNotFound(APIError(403)));
  // The number in the text is not enough: this error carries no API status. The empty error below
  // is no match either.
  EXPECT_FALSE(isNotFound(platform::New("unexpected status code 404")));
  EXPECT_FALSE(isNotFound(platform::Error()));
}

}  // namespace
}  // namespace provider
