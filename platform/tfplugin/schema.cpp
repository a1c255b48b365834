/*
 * Derives value types from the schema depth first: blocks and attributes build the types of what
 * they nest, and Nest wraps each nested object by its mode.
 */
#include "platform/tfplugin/schema.h"

namespace platform::tfplugin {

namespace {
Type Nest(NestingMode mode, Type object) {
  switch (mode) {
    case NestingMode::kList: return Type::List(std::move(object));
    case NestingMode::kSet: return Type::Set(std::move(object));
    case NestingMode::kMap: return Type::Map(std::move(object));
    case NestingMode::kSingle:
    case NestingMode::kGroup: break;
  }
  return object;
}
}  // namespace

Type Attribute::ImpliedType() const {
  if (!nested) return type;
  std::map<std::string, Type> attrs;
  for (const auto& a : nested->attributes) attrs.emplace(a.name, a.ImpliedType());
  return Nest(nested->nesting, Type::Object(std::move(attrs)));
}

Type Block::ImpliedType() const {
  std::map<std::string, Type> attrs;
  for (const auto& a : attributes) attrs.emplace(a.name, a.ImpliedType());
  // emplace keeps the first entry, so an attribute wins over a nested block of the same name.
  for (const auto& b : block_types) attrs.emplace(b.type_name, b.ImpliedType());
  return Type::Object(std::move(attrs));
}

// The pointer goes into `attributes` and dangles once that vector reallocates; nested blocks are
// not searched.
const Attribute* Block::FindAttribute(std::string_view name) const {
  for (const auto& a : attributes)
    if (a.name == name) return &a;
  return nullptr;
}

// A kList block with one attribute "size" gives List(Object{size}), whatever min_items and
// max_items say.
Type NestedBlock::ImpliedType() const { return Nest(nesting, block.ImpliedType()); }

}  // namespace platform::tfplugin
