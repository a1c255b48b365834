// JSON rendering of field values. Map::MarshalJSON (field.h) is what sinks
// usually call; the functions here render single values and strings the
// same way.
#pragma once

#include <string>
#include <string_view>

#include "marl/value.h"
#include "platform/base/errors.h"
#include "platform/base/result.h"

namespace marl {

// One value as a field of a rendered Map: null; a value's own JSON form; a
// detail-printing error as the list of its chain's links; a record's JSON;
// an error's message or a value's text form as a string; the "%+v" print of
// functions, channels, complex numbers and records without JSON as a
// string; lists element by element; anything else in standard JSON. Lists
// and maps reached here put a newline before each element. Never fails:
// what standard JSON rejects becomes a record of "error", "type", "value".
std::string EncodeValue(const Value& v);

// The standard JSON of a value, without white space, with <, > and &
// escaped as \u003c, \u003e, \u0026 and map keys sorted; an error for what
// has no JSON form (NaN and infinities, functions, channels, complex
// numbers, map keys that are neither text nor integers, or a failing own
// JSON form).
platform::Result<std::string> StandardJSON(const Value& v);

// A JSON string literal of `s`, escaped as StandardJSON does (invalid UTF-8
// becomes U+FFFD).
std::string JSONString(std::string_view s);

}  // namespace marl
