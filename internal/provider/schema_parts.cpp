/*
 * Builds attribute types, a validator and nested attributes that several schemas share. Each
 * function keeps its value in a function-local static, so the value is built once on the first
 * call, even with concurrent callers, and later calls hand back the same object. The autostop and
 * ACL types carry the same keys as the field tables in template_model.cpp, and the two sides are
 * used together when a struct is turned into an object value.
 */
#include "internal/provider/schema_parts.h"

#include "internal/provider/uuid.h"
#include "platform/tfframework/stringvalidator.h"

namespace provider {

namespace fw = platform::tfframework;
using platform::tfplugin::Type;

const AttributeTypes& groupSyncObjectTypes() {
  static const AttributeTypes t = {
      {"field", Type::String()},
      {"regex_filter", Type::String()},
      {"auto_create_missing", Type::Bool()},
      // Lists of UUID values: strings on the wire.
      {"mapping", Type::Map(Type::List(UUIDType()->TerraformType()))},
  };
  return t;
}

const AttributeTypes& roleSyncObjectTypes() {
  static const AttributeTypes t = {
      {"field", Type::String()},
      {"mapping", Type::Map(Type::List(Type::String()))},
  };
  return t;
}

const AttributeTypes& aclObjectTypes() {
  // The lambda lets both keys use one entry type, a set of id and role pairs, so users and groups
  // cannot drift apart.
  static const AttributeTypes t = [] {
    Type entry = Type::Set(Type::Object({{"id", Type::String()}, {"role", Type::String()}}));
    return AttributeTypes{{"users", entry}, {"groups", entry}};
  }();
  return t;
}

const AttributeTypes& autostopRequirementObjectTypes() {
  static const AttributeTypes t = {
      {"days_of_week", Type::Set(Type::String())},
      {"weeks", Type::Number()},
  };
  return t;
}

const fw::setvalidator::Ptr& weekdaysSetValidator() {
  // Matching is exact and lowercase: "monday" passes, "Monday" is an error.
  static const fw::setvalidator::Ptr v = fw::setvalidator::ValueStringsAre(
      {fw::stringvalidator::OneOf({"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"})});
  return v;
}

const fw::SetNestedAttribute& permissionsComputedAttribute() {
  // Same shape as the required variant below, but the provider fills in the values.
  static const fw::SetNestedAttribute a{
      .computed = true,
      .nested_object = {.attributes = {{"id", fw::StringAttribute{.computed = true}},
                                       {"role", fw::StringAttribute{.computed = true}}}},
  };
  return a;
}

const fw::SetNestedAttribute& permissionsRequiredAttribute() {
  static const fw::SetNestedAttribute a{
      .required = true,
      .nested_object = {.attributes = {{"id", fw::StringAttribute{.required = true}},
                                       {"role", fw::StringAttribute{.required = true}}}},
  };
  return a;
}

const fw::NestedAttributeObject& nameValueNestedObject() {
  static const fw::NestedAttributeObject o{
      .attributes = {{"name", fw::StringAttribute{.required = true}}, {"value", fw::StringAttribute{.required = true}}},
  };
  return o;
}

}  // namespace provider
