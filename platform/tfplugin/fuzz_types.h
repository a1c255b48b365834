// The value types the codec fuzz targets decode with: the first input byte
// picks one, the rest is the encoded value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/tfplugin/value.h"

namespace platform::tfplugin {

inline const std::vector<Type>& FuzzTypes() {
  static const std::vector<Type> types = [] {
    Type port = Type::Object({{"number", Type::Number()}, {"protocol", Type::String()}});
    return std::vector<Type>{
        Type::String(),
        Type::Number(),
        Type::Bool(),
        Type::Dynamic(),
        Type::List(Type::String()),
        Type::Set(Type::Number()),
        Type::Map(Type::Dynamic()),
        Type::Tuple({Type::String(), Type::Number(), Type::Dynamic()}),
        Type::Object({{"id", Type::String()},
                      {"size", Type::Number()},
                      {"on", Type::Bool()},
                      {"tags", Type::Set(Type::String())},
                      {"labels", Type::Map(Type::String())},
                      {"ports", Type::List(port)},
                      {"rules", Type::Set(port)},
                      {"extra", Type::Dynamic()}}),
    };
  }();
  return types;
}

// The type the first byte names and the bytes after it.
inline const Type& FuzzType(const uint8_t* data, size_t size, std::string_view* rest) {
  const auto& types = FuzzTypes();
  if (size == 0) {
    *rest = {};
    return types[0];
  }
  *rest = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
  return types[data[0] % types.size()];
}

}  // namespace platform::tfplugin
