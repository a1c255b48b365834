// Schemas of providers, resources and data sources: attributes of each value
// type, nested attributes and blocks, with their flags, descriptions,
// defaults, validators and plan modifiers.
//
//   Schema{.markdown_description = "A user.",
//          .attributes = {
//              {"id", StringAttribute{.markdown_description = "User ID", .computed = true,
//                                     .plan_modifiers =
//                                     {planmodifiers::UseStateForUnknown<types::String>()}}},
//              {"name", StringAttribute{.required = true}},
//          }};
//
// Fields of every attribute, in this order (designated initialisers must keep
// it): description, markdown_description, required, optional, computed,
// sensitive, deprecation_message, then the kind's own fields. Every field of
// these table structs has a default member initialiser, so a table names only
// the fields it sets (and -Wmissing-field-initializers stays quiet).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/tfframework/planmodifier.h"
#include "platform/tfframework/validator.h"
#include "platform/tfplugin/schema.h"

namespace platform::tfframework {

// An attribute type with rules of its own on top of its wire type (such as a
// string that must hold a UUID). The framework calls ValidateAttribute on
// every known, non-null configured value of the attribute.
class CustomType {
 public:
  virtual ~CustomType() = default;
  virtual std::string String() const = 0;
  virtual void ValidateAttribute(const Context& /*ctx*/, const Path& /*p*/, const Value& /*v*/,
                                 Diagnostics* /*diags*/) const {}
};

template <class V>
using Validators = std::vector<std::shared_ptr<const validator::Validator<V>>>;
template <class V>
using PlanModifiers = std::vector<std::shared_ptr<const planmodifier::Modifier<V>>>;

class Attribute;
class Block;
using Attributes = std::map<std::string, Attribute>;
using Blocks = std::map<std::string, Block>;

#define TFFW_ATTRIBUTE_FLAGS          \
  std::string description{};          \
  std::string markdown_description{}; \
  bool required = false;              \
  bool optional = false;              \
  bool computed = false;              \
  bool sensitive = false;             \
  std::string deprecation_message {}

#define TFFW_PRIMITIVE_ATTRIBUTE(Name, V)                     \
  struct Name {                                               \
    TFFW_ATTRIBUTE_FLAGS;                                     \
    std::shared_ptr<const CustomType> custom_type{};          \
    Validators<V> validators{};                               \
    PlanModifiers<V> plan_modifiers{};                        \
    std::shared_ptr<const defaults::Default> default_value{}; \
  }

TFFW_PRIMITIVE_ATTRIBUTE(StringAttribute, types::String);
TFFW_PRIMITIVE_ATTRIBUTE(BoolAttribute, types::Bool);
TFFW_PRIMITIVE_ATTRIBUTE(Int64Attribute, types::Int64);
TFFW_PRIMITIVE_ATTRIBUTE(Int32Attribute, types::Int32);
TFFW_PRIMITIVE_ATTRIBUTE(Float64Attribute, types::Float64);
#undef TFFW_PRIMITIVE_ATTRIBUTE

#define TFFW_COLLECTION_ATTRIBUTE(Name, V)                          \
  struct Name {                                                     \
    TFFW_ATTRIBUTE_FLAGS;                                           \
    Type element_type{};                                            \
    /* checks each element (each primitive inside, at any depth) */ \
    std::shared_ptr<const CustomType> element_custom_type{};        \
    Validators<V> validators{};                                     \
    PlanModifiers<V> plan_modifiers{};                              \
    std::shared_ptr<const defaults::Default> default_value{};       \
  }

TFFW_COLLECTION_ATTRIBUTE(ListAttribute, types::List);
TFFW_COLLECTION_ATTRIBUTE(SetAttribute, types::Set);
TFFW_COLLECTION_ATTRIBUTE(MapAttribute, types::Map);
#undef TFFW_COLLECTION_ATTRIBUTE

struct ObjectAttribute {
  TFFW_ATTRIBUTE_FLAGS;
  std::map<std::string, Type> attribute_types{};
  Validators<types::Object> validators{};
  PlanModifiers<types::Object> plan_modifiers{};
  std::shared_ptr<const defaults::Default> default_value{};
};

struct SingleNestedAttribute;
struct ListNestedAttribute;
struct SetNestedAttribute;
struct MapNestedAttribute;
struct ListNestedBlock;
struct SetNestedBlock;
struct SingleNestedBlock;

enum class AttributeKind {
  kString,
  kBool,
  kInt64,
  kInt32,
  kFloat64,
  kList,
  kSet,
  kMap,
  kObject,
  kSingleNested,
  kListNested,
  kSetNested,
  kMapNested,
};

// A validator or plan modifier taken down to wire values, as the framework
// runs it.
struct ValueValidatorRequest {
  Path path;
  Value config_value;
  Config config;
};
struct ErasedValidator {
  std::shared_ptr<const Describer> describer;
  std::function<void(const Context&, const ValueValidatorRequest&, Diagnostics*)> run;
};
struct ValueModifierRequest {
  Path path;
  Value config_value, state_value, plan_value;
  Config config;
  Plan plan;
  State state;
  const PrivateData* private_state;
};
struct ValueModifierResponse {
  Value plan_value;
  bool requires_replace = false;
  Diagnostics diagnostics;
  PrivateData private_state;
};
struct ErasedModifier {
  std::shared_ptr<const Describer> describer;
  std::function<void(const Context&, const ValueModifierRequest&, ValueModifierResponse*)> run;
};

// Everything the framework needs of one attribute, whatever its kind.
struct AttributeSpec {
  AttributeKind kind = AttributeKind::kString;
  Type type;
  std::string description, markdown_description, deprecation_message;
  bool required = false, optional = false, computed = false, sensitive = false;
  std::shared_ptr<const CustomType> custom_type;
  std::shared_ptr<const CustomType> element_custom_type;  // lists, sets and maps
  std::vector<ErasedValidator> validators;
  std::vector<ErasedModifier> plan_modifiers;
  std::shared_ptr<const defaults::Default> default_value;
  // Nested kinds: the attributes of each nested object, and the validators
  // and plan modifiers of each object of a list, set or map.
  std::shared_ptr<const Attributes> nested;
  std::vector<ErasedValidator> object_validators;
  std::vector<ErasedModifier> object_plan_modifiers;

  bool IsNested() const { return static_cast<bool>(nested); }
};

class Attribute {
 public:
  Attribute(const StringAttribute& a);        // NOLINT: schema tables list the kinds
  Attribute(const BoolAttribute& a);          // NOLINT
  Attribute(const Int64Attribute& a);         // NOLINT
  Attribute(const Int32Attribute& a);         // NOLINT
  Attribute(const Float64Attribute& a);       // NOLINT
  Attribute(const ListAttribute& a);          // NOLINT
  Attribute(const SetAttribute& a);           // NOLINT
  Attribute(const MapAttribute& a);           // NOLINT
  Attribute(const ObjectAttribute& a);        // NOLINT
  Attribute(const SingleNestedAttribute& a);  // NOLINT
  Attribute(const ListNestedAttribute& a);    // NOLINT
  Attribute(const SetNestedAttribute& a);     // NOLINT
  Attribute(const MapNestedAttribute& a);     // NOLINT

  const AttributeSpec& spec() const { return *spec_; }
  const Type& type() const { return spec_->type; }

 private:
  std::shared_ptr<const AttributeSpec> spec_;
};

enum class BlockKind { kList, kSet, kSingle };

struct BlockSpec;

class Block {
 public:
  Block(const ListNestedBlock& b);    // NOLINT
  Block(const SetNestedBlock& b);     // NOLINT
  Block(const SingleNestedBlock& b);  // NOLINT
  const BlockSpec& spec() const;
  const Type& type() const;

 private:
  std::shared_ptr<const BlockSpec> spec_;
};

struct BlockSpec {
  BlockKind kind = BlockKind::kList;
  Type type;
  std::string description, markdown_description, deprecation_message;
  Attributes attributes;
  Blocks blocks;
  std::vector<ErasedValidator> validators;
  std::vector<ErasedModifier> plan_modifiers;
  std::vector<ErasedValidator> object_validators;
  std::vector<ErasedModifier> object_plan_modifiers;
};

inline const BlockSpec& Block::spec() const { return *spec_; }
inline const Type& Block::type() const { return spec_->type; }

struct SingleNestedAttribute {
  TFFW_ATTRIBUTE_FLAGS;
  Attributes attributes{};
  Validators<types::Object> validators{};
  PlanModifiers<types::Object> plan_modifiers{};
  std::shared_ptr<const defaults::Default> default_value{};
};

// The object each element of a nested list, set or map attribute holds.
struct NestedAttributeObject {
  Attributes attributes{};
  Validators<types::Object> validators{};
  PlanModifiers<types::Object> plan_modifiers{};
};

#define TFFW_NESTED_COLLECTION(Name, V)                       \
  struct Name {                                               \
    TFFW_ATTRIBUTE_FLAGS;                                     \
    NestedAttributeObject nested_object{};                    \
    Validators<V> validators{};                               \
    PlanModifiers<V> plan_modifiers{};                        \
    std::shared_ptr<const defaults::Default> default_value{}; \
  }
TFFW_NESTED_COLLECTION(ListNestedAttribute, types::List);
TFFW_NESTED_COLLECTION(SetNestedAttribute, types::Set);
TFFW_NESTED_COLLECTION(MapNestedAttribute, types::Map);
#undef TFFW_NESTED_COLLECTION
#undef TFFW_ATTRIBUTE_FLAGS

struct NestedBlockObject {
  Attributes attributes{};
  Blocks blocks{};
  Validators<types::Object> validators{};
  PlanModifiers<types::Object> plan_modifiers{};
};

struct ListNestedBlock {
  std::string description{};
  std::string markdown_description{};
  std::string deprecation_message{};
  NestedBlockObject nested_object{};
  Validators<types::List> validators{};
  PlanModifiers<types::List> plan_modifiers{};
};
struct SetNestedBlock {
  std::string description{};
  std::string markdown_description{};
  std::string deprecation_message{};
  NestedBlockObject nested_object{};
  Validators<types::Set> validators{};
  PlanModifiers<types::Set> plan_modifiers{};
};
// At most one, written `name { ... }`; absent is a null object.
struct SingleNestedBlock {
  std::string description{};
  std::string markdown_description{};
  std::string deprecation_message{};
  Attributes attributes{};
  Blocks blocks{};
  Validators<types::Object> validators{};
  PlanModifiers<types::Object> plan_modifiers{};
};

struct Schema {
  std::string description{};
  std::string markdown_description{};
  std::string deprecation_message{};
  Attributes attributes{};
  Blocks blocks{};
  // Stored with each resource's state; only resources use it.
  int64_t version = 0;

  // The object type of the values of this schema.
  Type ImpliedType() const;
  // The schema as the plugin protocol sends it.
  tfplugin::Schema ToWire() const;
};

// The object type of a set of attributes and blocks.
Type ObjectTypeOf(const Attributes& attrs, const Blocks& blocks);

}  // namespace platform::tfframework
