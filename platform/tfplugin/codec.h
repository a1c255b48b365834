// Value codecs: msgpack as values travel in the plugin protocol, and JSON as
// Terraform stores state.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/tfplugin/value.h"

namespace platform::tfplugin {

// Decodes msgpack bytes as a value of `type`. Unknowns arrive as extensions
// (any extension of at most one byte, and refined unknowns, read as unknown);
// numbers as int, uint, float or decimal text; a dynamic value as a pair of
// its JSON type notation and its value.
Result<Value> DecodeMsgpack(std::string_view data, const Type& type);
// Encodes `v` as msgpack for `type` (the schema's type: where it says
// dynamic, the value goes with its type). Objects carry every attribute.
Result<std::string> EncodeMsgpack(const Value& v, const Type& type);

// Decodes stored state (a JSON object of the schema's attributes) as a value of
// `type`: attributes the JSON lacks are null; attributes the type lacks are an
// error naming the attribute. Unknowns cannot occur in stored state.
Result<Value> DecodeJSONState(std::string_view json, const Type& type);
// Encodes a wholly known value as JSON (numbers as JSON numbers, sets and
// tuples as arrays, dynamic parts as {"value":..,"type":..}).
Result<std::string> EncodeJSON(const Value& v, const Type& type);

}  // namespace platform::tfplugin
