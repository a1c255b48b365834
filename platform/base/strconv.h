// Decimal integers and booleans from text, with the error texts that name
// the function and the offending input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/errors.h"

namespace platform {

// A parse failure: `strconv.<Func>: parsing "<input>": <reason>`, where the
// reason is "invalid syntax" or "value out of range".
class NumError : public ErrorValue {
 public:
  NumError(std::string func, std::string num, std::string reason)
      : func_(std::move(func)), num_(std::move(num)), reason_(std::move(reason)) {}
  std::string Message() const override;
  bool OutOfRange() const { return reason_ == "value out of range"; }

 private:
  std::string func_, num_, reason_;
};

// Parses a base-10 signed 64-bit integer with an optional sign. On a syntax
// error *out becomes 0; on a range error the nearest bound.
Error ParseInt64(std::string_view text, int64_t* out);
// "1", "t", "T", "TRUE", "true", "True" and their false counterparts.
Error ParseBool(std::string_view text, bool* out);

}  // namespace platform
