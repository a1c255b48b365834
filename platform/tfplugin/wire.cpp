/*
 * Fills tfplugin6 messages from schemas, paths, diagnostics and values, and turns paths and values
 * back. SchemaToProto descends through BlockToProto and AttributeToProto, which call themselves
 * for nested blocks and nested attributes, so the message tree mirrors the record tree. Names and
 * descriptions pass through ProtoText on the way out. Nothing is kept between calls: each writer
 * fills a message that its caller owns.
 */
#include "platform/tfplugin/wire.h"

#include "platform/base/utf8.h"
#include "platform/tfplugin/codec.h"

namespace platform::tfplugin {

std::string ProtoText(std::string_view s) { return ValidUTF8(s) ? std::string(s) : ToValidUTF8(s); }

namespace {

tfplugin6::StringKind KindToProto(DescriptionKind k) {
  // Any kind other than kMarkdown goes out as PLAIN.
  return k == DescriptionKind::kMarkdown ? tfplugin6::MARKDOWN : tfplugin6::PLAIN;
}

void AttributeToProto(const Attribute& in, tfplugin6::Schema::Attribute* out) {
  out->set_name(ProtoText(in.name));
  // An attribute sends either a nested type or a JSON type, not both: the nested form describes
  // its shape through its own attributes.
  if (in.nested) {
    auto* obj = out->mutable_nested_type();
    for (const auto& a : in.nested->attributes) AttributeToProto(a, obj->add_attributes());
    switch (in.nested->nesting) {
      // The protocol has no group mode for nested attributes, so kGroup is sent as SINGLE. Nested
      // blocks do have one, see BlockToProto.
      case NestingMode::kSingle:
      case NestingMode::kGroup: obj->set_nesting(tfplugin6::Schema::Object::SINGLE); break;
      case NestingMode::kList: obj->set_nesting(tfplugin6::Schema::Object::LIST); break;
      case NestingMode::kSet: obj->set_nesting(tfplugin6::Schema::Object::SET); break;
      case NestingMode::kMap: obj->set_nesting(tfplugin6::Schema::Object::MAP); break;
    }
  } else {
    out->set_type(in.type.ToJSON());
  }
  out->set_description(ProtoText(in.description));
  out->set_description_kind(KindToProto(in.description_kind));
  out->set_required(in.required);
  out->set_optional(in.optional);
  out->set_computed(in.computed);
  out->set_sensitive(in.sensitive);
  out->set_deprecated(in.deprecated);
  out->set_write_only(in.write_only);
}

void BlockToProto(const Block& in, int64_t version, tfplugin6::Schema::Block* out) {
  out->set_version(version);
  for (const auto& a : in.attributes) AttributeToProto(a, out->add_attributes());
  for (const auto& b : in.block_types) {
    auto* nb = out->add_block_types();
    nb->set_type_name(ProtoText(b.type_name));
    // Only the root block carries the schema's version. A schema at version 3 puts 3 on the schema
    // message and on its root block, and 0 on the blocks below.
    BlockToProto(b.block, 0, nb->mutable_block());
    switch (b.nesting) {
      case NestingMode::kSingle: nb->set_nesting(tfplugin6::Schema::NestedBlock::SINGLE); break;
      case NestingMode::kList: nb->set_nesting(tfplugin6::Schema::NestedBlock::LIST); break;
      case NestingMode::kSet: nb->set_nesting(tfplugin6::Schema::NestedBlock::SET); break;
      case NestingMode::kMap: nb->set_nesting(tfplugin6::Schema::NestedBlock::MAP); break;
      case NestingMode::kGroup: nb->set_nesting(tfplugin6::Schema::NestedBlock::GROUP); break;
    }
    nb->set_min_items(b.min_items);
    nb->set_max_items(b.max_items);
  }
  out->set_description(ProtoText(in.description));
  out->set_description_kind(KindToProto(in.description_kind));
  out->set_deprecated(in.deprecated);
}

}  // namespace

void SchemaToProto(const Schema& in, tfplugin6::Schema* out) {
  out->set_version(in.version);
  BlockToProto(in.block, in.version, out->mutable_block());
}

void PathToProto(const AttributePath& in, tfplugin6::AttributePath* out) {
  for (const auto& s : in.steps()) {
    // This test must come before add_steps(), or the message would end in a step with no selector.
    // A path of attribute "rules", a set element, then "port" sends just "rules".
    if (s.kind == PathStep::Kind::kElementKeyValue) break;
    auto* step = out->add_steps();
    switch (s.kind) {
      case PathStep::Kind::kAttribute: step->set_attribute_name(ProtoText(s.name)); break;
      case PathStep::Kind::kElementKeyString: step->set_element_key_string(ProtoText(s.name)); break;
      case PathStep::Kind::kElementKeyInt: step->set_element_key_int(s.index); break;
      case PathStep::Kind::kElementKeyValue: break;
    }
  }
}

AttributePath PathFromProto(const tfplugin6::AttributePath& in) {
  AttributePath p;
  for (const auto& s : in.steps()) {
    switch (s.selector_case()) {
      case tfplugin6::AttributePath::Step::kAttributeName: p = p.Attr(s.attribute_name()); break;
      case tfplugin6::AttributePath::Step::kElementKeyString: p = p.Key(s.element_key_string()); break;
      case tfplugin6::AttributePath::Step::kElementKeyInt: p = p.Index(s.element_key_int()); break;
      // A step with no selector set adds nothing, so the result can be shorter than the message.
      default: break;
    }
  }
  return p;
}

void DiagnosticToProto(const Diagnostic& in, tfplugin6::Diagnostic* out) {
  out->set_severity(in.severity == Severity::kError ? tfplugin6::Diagnostic::ERROR : tfplugin6::Diagnostic::WARNING);
  out->set_summary(ProtoText(in.summary));
  out->set_detail(ProtoText(in.detail));
  // mutable_attribute() creates the submessage, so it is called only for a path with steps;
  // otherwise the field stays unset.
  if (in.attribute && !in.attribute->empty()) PathToProto(*in.attribute, out->mutable_attribute());
}

Result<Value> DynamicValueFromProto(const tfplugin6::DynamicValue& in, const Type& type) {
  // Msgpack wins when both encodings are filled; JSON is read only when msgpack is empty.
  if (!in.msgpack().empty()) return DecodeMsgpack(in.msgpack(), type);
  if (!in.json().empty()) return DecodeJSONState(in.json(), type);
  return Value::Null(type);
}

Error DynamicValueToProto(const Value& v, const Type& type, tfplugin6::DynamicValue* out) {
  // An encoding error returns here, before `out` is touched.
  ASSIGN_OR_RETURN(std::string bytes, EncodeMsgpack(v, type));
  out->set_msgpack(std::move(bytes));
  return nullptr;
}

}  // namespace platform::tfplugin
