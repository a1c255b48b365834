// The schema model as Terraform receives it: a versioned block of attributes
// and nested blocks. Higher layers build these records from their own richer
// schema types; this layer only sends them and derives value types from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tfplugin/value.h"

namespace platform::tfplugin {

enum class DescriptionKind { kPlain, kMarkdown };

// How nested attributes or a nested block repeat. kGroup is for blocks only.
enum class NestingMode { kSingle, kList, kSet, kMap, kGroup };

struct NestedAttributes;

struct Attribute {
  std::string name;
  // The attribute's type; ignored when `nested` is set.
  Type type;
  // Nested attributes in place of a type (an object, list, set or map of them).
  std::shared_ptr<const NestedAttributes> nested;
  std::string description;
  DescriptionKind description_kind = DescriptionKind::kPlain;
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  bool deprecated = false;
  bool write_only = false;

  // `type`, or the type the nested attributes make.
  Type ImpliedType() const;
};

struct NestedAttributes {
  std::vector<Attribute> attributes;
  NestingMode nesting = NestingMode::kSingle;  // not kGroup
};

struct NestedBlock;

struct Block {
  std::vector<Attribute> attributes;
  std::vector<NestedBlock> block_types;
  std::string description;
  DescriptionKind description_kind = DescriptionKind::kPlain;
  bool deprecated = false;

  // The object type of the block's values: one attribute per attribute and
  // per nested block.
  Type ImpliedType() const;
  // The attribute of that name, or nullptr.
  const Attribute* FindAttribute(std::string_view name) const;
};

struct NestedBlock {
  std::string type_name;
  Block block;
  NestingMode nesting = NestingMode::kList;
  int64_t min_items = 0;
  int64_t max_items = 0;  // 0: no limit

  Type ImpliedType() const;
};

struct Schema {
  // Stored with the state; UpgradeResourceState receives the stored version.
  int64_t version = 0;
  Block block;

  Type ImpliedType() const { return block.ImpliedType(); }
};

}  // namespace platform::tfplugin
