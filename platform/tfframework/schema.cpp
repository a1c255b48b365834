/*
 * Turns the typed attribute and block tables of a schema into uniform, immutable specs, and those
 * specs into object types and plugin-protocol messages. Each Attribute or Block constructor picks
 * the wire type and wraps the typed validators and plan modifiers in closures that take wire
 * values. The specs nest: an outer type is built from the types of the specs inside it, so inner
 * attributes and blocks must be constructed first. ImpliedType and ToWire later walk the finished
 * specs and change nothing.
 */
#include "platform/tfframework/schema.h"

#include "platform/base/format.h"

namespace platform::tfframework {
namespace {

// Reports a value that does not fit the attribute's C++ type. Both kinds of closure use it, so a
// mismatch becomes a diagnostic at the attribute's path.
void ConversionError(Diagnostics* d, const Path& p, const Error& err) {
  d->AddAttributeError(p, "Value Conversion Error",
                       "An unexpected error was encountered trying to convert the attribute "
                       "value. This is always an error in the provider.\n\nPath: " +
                           PathString(p) + "\nError: " + err.Message());
}

// Hides V behind a plain function so that one vector type serves every attribute kind. The closure
// and `describer` share ownership of the validator, which therefore outlives the schema table it
// came from.
template <class V>
ErasedValidator EraseValidator(std::shared_ptr<const validator::Validator<V>> v) {
  ErasedValidator e;
  e.describer = v;
  e.run = [v](const Context& ctx, const ValueValidatorRequest& req, Diagnostics* diags) {
    Result<V> typed = V::FromTerraformValue(req.config_value);
    // The validator is skipped when conversion fails, since there is no typed value to give it.
    if (!typed) return ConversionError(diags, req.path, typed.error());
    validator::Request<V> r{req.path, std::move(*typed), req.config};
    validator::Response resp;
    v->Validate(ctx, r, &resp);
    diags->Append(resp.diagnostics);
  };
  return e;
}

// Keeps the table's order and drops null entries, so a table may hold an empty pointer without a
// crash at run time.
template <class V>
std::vector<ErasedValidator> EraseValidators(const Validators<V>& vs) {
  std::vector<ErasedValidator> out;
  for (const auto& v : vs) {
    if (v) out.push_back(EraseValidator<V>(v));
  }
  return out;
}

// The plan modifier counterpart of EraseValidator: wire values in, typed call, wire value out. The
// response is both input and output, so the caller must fill it before the call, and
// `req.private_state` must not be null because it is dereferenced.
template <class V>
ErasedModifier EraseModifier(std::shared_ptr<const planmodifier::Modifier<V>> m) {
  ErasedModifier e;
  e.describer = m;
  e.run = [m](const Context& ctx, const ValueModifierRequest& req, ValueModifierResponse* resp) {
    Result<V> config = V::FromTerraformValue(req.config_value);
    Result<V> state = V::FromTerraformValue(req.state_value);
    Result<V> plan = V::FromTerraformValue(req.plan_value);
    // Stops at the first of config, state and plan that fails to convert. Only the diagnostics are
    // touched then; the planned value, the replace flag and the private state stay as the caller
    // set them.
    for (const Result<V>* r : {&config, &state, &plan}) {
      if (!*r) return ConversionError(&resp->diagnostics, req.path, r->error());
    }
    planmodifier::Request<V> r{req.path, *config, *state, *plan, req.config, req.plan, req.state, *req.private_state};
    // The typed response starts with the current plan, so a modifier that does nothing keeps it.
    // The replace flag and private state start from the incoming response, but diagnostics start
    // empty because they are appended below.
    planmodifier::Response<V> out{*plan, resp->requires_replace, Diagnostics(), resp->private_state};
    m->PlanModify(ctx, r, &out);
    // The result is held to the type of the value that came in, since a modifier may build a value
    // of another type, such as a list with different elements.
    const Type& type = req.plan_value.type();
    Value planned = out.plan_value.ToTerraformValue();
    if (Error err = tfplugin::CheckConforms(planned, type)) {
      // On a mismatch the earlier planned value stands, and the error joins the modifier's own
      // diagnostics.
      ConversionError(&out.diagnostics, req.path, err);
    } else {
      resp->plan_value = types::CoerceToType(planned, type);
    }
    // Assigned, not combined with the old flag: a modifier sees the flag it was given and can also
    // clear it.
    resp->requires_replace = out.requires_replace;
    resp->diagnostics.Append(out.diagnostics);
    resp->private_state = std::move(out.private_state);
  };
  return e;
}

template <class V>
std::vector<ErasedModifier> EraseModifiers(const PlanModifiers<V>& ms) {
  std::vector<ErasedModifier> out;
  for (const auto& m : ms) {
    if (m) out.push_back(EraseModifier<V>(m));
  }
  return out;
}

template <class A>
void CopyFlags(const A& a, AttributeSpec* s) {
  s->description = a.description;
  s->markdown_description = a.markdown_description;
  s->deprecation_message = a.deprecation_message;
  s->required = a.required;
  s->optional = a.optional;
  s->computed = a.computed;
  s->sensitive = a.sensitive;
  s->default_value = a.default_value;
}

// Serves the collection kinds as well as the scalar ones. The caller passes `type` because it does
// not follow from V alone: a list also needs its element type.
template <class V, class A>
std::shared_ptr<const AttributeSpec> Primitive(const A& a, AttributeKind kind, Type type) {
  auto s = std::make_shared<AttributeSpec>();
  s->kind = kind;
  s->type = std::move(type);
  CopyFlags(a, s.get());
  // Scalar tables have `custom_type` and collection tables have `element_custom_type`; the
  // compile-time test copies whichever field the table has.
  if constexpr (requires { a.custom_type; }) s->custom_type = a.custom_type;
  if constexpr (requires { a.element_custom_type; }) s->element_custom_type = a.element_custom_type;
  s->validators = EraseValidators<V>(a.validators);
  s->plan_modifiers = EraseModifiers<V>(a.plan_modifiers);
  return s;
}

// Nested attributes cannot contain blocks, hence the empty block map.
Type NestedObjectType(const Attributes& attrs) { return ObjectTypeOf(attrs, Blocks()); }

// Builds a list, set or map of objects. Checks on the whole collection go into `validators` and
// `plan_modifiers`, and those on each element into the `object_` vectors, always typed as Object.
template <class V, class A>
std::shared_ptr<const AttributeSpec> NestedCollection(const A& a, AttributeKind kind) {
  auto s = std::make_shared<AttributeSpec>();
  s->kind = kind;
  Type obj = NestedObjectType(a.nested_object.attributes);
  s->type = kind == AttributeKind::kListNested  ? Type::List(obj)
            : kind == AttributeKind::kSetNested ? Type::Set(obj)
                                                : Type::Map(obj);
  CopyFlags(a, s.get());
  s->validators = EraseValidators<V>(a.validators);
  s->plan_modifiers = EraseModifiers<V>(a.plan_modifiers);
  // Setting this makes IsNested true. The map is copied, but its attributes still share their
  // specs.
  s->nested = std::make_shared<const Attributes>(a.nested_object.attributes);
  s->object_validators = EraseValidators<types::Object>(a.nested_object.validators);
  s->object_plan_modifiers = EraseModifiers<types::Object>(a.nested_object.plan_modifiers);
  return s;
}

tfplugin::DescriptionKind KindOf(const std::string& markdown) {
  return markdown.empty() ? tfplugin::DescriptionKind::kPlain : tfplugin::DescriptionKind::kMarkdown;
}

tfplugin::Block WireBlock(const Attributes& attrs, const Blocks& blocks);

// Recurses through nested attributes to any depth. Markdown wins over the plain description when
// both are set, and the kind sent matches the text chosen. Of the deprecation message, only
// whether there is one is passed on.
tfplugin::Attribute WireAttribute(const std::string& name, const AttributeSpec& s) {
  tfplugin::Attribute w;
  w.name = name;
  w.description = s.markdown_description.empty() ? s.description : s.markdown_description;
  w.description_kind = KindOf(s.markdown_description);
  w.required = s.required;
  w.optional = s.optional;
  w.computed = s.computed;
  w.sensitive = s.sensitive;
  w.deprecated = !s.deprecation_message.empty();
  if (s.IsNested()) {
    auto n = std::make_shared<tfplugin::NestedAttributes>();
    for (const auto& [an, a] : *s.nested) n->attributes.push_back(WireAttribute(an, a.spec()));
    n->nesting = s.kind == AttributeKind::kSingleNested ? tfplugin::NestingMode::kSingle
                 : s.kind == AttributeKind::kListNested ? tfplugin::NestingMode::kList
                 : s.kind == AttributeKind::kSetNested  ? tfplugin::NestingMode::kSet
                                                        : tfplugin::NestingMode::kMap;
    w.nested = n;
  }
  w.type = s.type;
  return w;
}

tfplugin::Block WireBlock(const Attributes& attrs, const Blocks& blocks) {
  tfplugin::Block b;
  for (const auto& [name, a] : attrs) b.attributes.push_back(WireAttribute(name, a.spec()));
  for (const auto& [name, blk] : blocks) {
    const BlockSpec& s = blk.spec();
    tfplugin::NestedBlock nb;
    nb.type_name = name;
    nb.block = WireBlock(s.attributes, s.blocks);
    // Must follow the WireBlock call, whose result replaces the whole block and carries no
    // description or deprecation flag.
    nb.block.description = s.markdown_description.empty() ? s.description : s.markdown_description;
    nb.block.description_kind = KindOf(s.markdown_description);
    nb.block.deprecated = !s.deprecation_message.empty();
    nb.nesting = s.kind == BlockKind::kList  ? tfplugin::NestingMode::kList
                 : s.kind == BlockKind::kSet ? tfplugin::NestingMode::kSet
                                             : tfplugin::NestingMode::kSingle;
    b.block_types.push_back(std::move(nb));
  }
  return b;
}

// Fills what list and set blocks share. The block's own validators are left to the constructors,
// because their type differs between List and Set.
template <class B>
std::shared_ptr<const BlockSpec> CollectionBlock(const B& b, BlockKind kind) {
  auto s = std::make_shared<BlockSpec>();
  s->kind = kind;
  s->description = b.description;
  s->markdown_description = b.markdown_description;
  s->deprecation_message = b.deprecation_message;
  s->attributes = b.nested_object.attributes;
  s->blocks = b.nested_object.blocks;
  Type obj = ObjectTypeOf(s->attributes, s->blocks);
  s->type = kind == BlockKind::kList ? Type::List(obj) : Type::Set(obj);
  s->object_validators = EraseValidators<types::Object>(b.nested_object.validators);
  s->object_plan_modifiers = EraseModifiers<types::Object>(b.nested_object.plan_modifiers);
  return s;
}

}  // namespace

Attribute::Attribute(const StringAttribute& a)
    : spec_(Primitive<types::String>(a, AttributeKind::kString, Type::String())) {}
Attribute::Attribute(const BoolAttribute& a) : spec_(Primitive<types::Bool>(a, AttributeKind::kBool, Type::Bool())) {}
// All three number kinds have the wire type Number; the kind and the typed value class keep them
// apart.
Attribute::Attribute(const Int64Attribute& a)
    : spec_(Primitive<types::Int64>(a, AttributeKind::kInt64, Type::Number())) {}
Attribute::Attribute(const Int32Attribute& a)
    : spec_(Primitive<types::Int32>(a, AttributeKind::kInt32, Type::Number())) {}
Attribute::Attribute(const Float64Attribute& a)
    : spec_(Primitive<types::Float64>(a, AttributeKind::kFloat64, Type::Number())) {}
Attribute::Attribute(const ListAttribute& a)
    : spec_(Primitive<types::List>(a, AttributeKind::kList, Type::List(a.element_type))) {}
Attribute::Attribute(const SetAttribute& a)
    : spec_(Primitive<types::Set>(a, AttributeKind::kSet, Type::Set(a.element_type))) {}
Attribute::Attribute(const MapAttribute& a)
    : spec_(Primitive<types::Map>(a, AttributeKind::kMap, Type::Map(a.element_type))) {}
// `nested` stays null, so the object is sent as a plain type, and its members have no flags,
// descriptions or validators of their own.
Attribute::Attribute(const ObjectAttribute& a) {
  auto s = std::make_shared<AttributeSpec>();
  s->kind = AttributeKind::kObject;
  s->type = Type::Object(a.attribute_types);
  CopyFlags(a, s.get());
  s->validators = EraseValidators<types::Object>(a.validators);
  s->plan_modifiers = EraseModifiers<types::Object>(a.plan_modifiers);
  spec_ = s;
}
// There is one object and no collection around it, so its checks go into `validators` and the
// `object_` vectors stay empty.
Attribute::Attribute(const SingleNestedAttribute& a) {
  auto s = std::make_shared<AttributeSpec>();
  s->kind = AttributeKind::kSingleNested;
  s->type = NestedObjectType(a.attributes);
  CopyFlags(a, s.get());
  s->validators = EraseValidators<types::Object>(a.validators);
  s->plan_modifiers = EraseModifiers<types::Object>(a.plan_modifiers);
  s->nested = std::make_shared<const Attributes>(a.attributes);
  spec_ = s;
}
Attribute::Attribute(const ListNestedAttribute& a)
    : spec_(NestedCollection<types::List>(a, AttributeKind::kListNested)) {}
Attribute::Attribute(const SetNestedAttribute& a) : spec_(NestedCollection<types::Set>(a, AttributeKind::kSetNested)) {}
Attribute::Attribute(const MapNestedAttribute& a) : spec_(NestedCollection<types::Map>(a, AttributeKind::kMapNested)) {}

Block::Block(const ListNestedBlock& b) {
  // Casting const away is allowed here because the spec was created non-const and nothing else
  // holds it yet.
  auto s = std::const_pointer_cast<BlockSpec>(CollectionBlock(b, BlockKind::kList));
  s->validators = EraseValidators<types::List>(b.validators);
  s->plan_modifiers = EraseModifiers<types::List>(b.plan_modifiers);
  spec_ = s;
}
Block::Block(const SetNestedBlock& b) {
  auto s = std::const_pointer_cast<BlockSpec>(CollectionBlock(b, BlockKind::kSet));
  s->validators = EraseValidators<types::Set>(b.validators);
  s->plan_modifiers = EraseModifiers<types::Set>(b.plan_modifiers);
  spec_ = s;
}
Block::Block(const SingleNestedBlock& b) {
  auto s = std::make_shared<BlockSpec>();
  s->kind = BlockKind::kSingle;
  s->description = b.description;
  s->markdown_description = b.markdown_description;
  s->deprecation_message = b.deprecation_message;
  s->attributes = b.attributes;
  s->blocks = b.blocks;
  s->type = ObjectTypeOf(s->attributes, s->blocks);
  s->validators = EraseValidators<types::Object>(b.validators);
  s->plan_modifiers = EraseModifiers<types::Object>(b.plan_modifiers);
  spec_ = s;
}

// Merges attributes and blocks into one object type. A string attribute "name" and a list block
// "rule" holding a number "port" give object({name: string, rule: list(object({port: number}))}).
// emplace does not overwrite, so an attribute keeps its type if a block has the same name.
Type ObjectTypeOf(const Attributes& attrs, const Blocks& blocks) {
  std::map<std::string, Type> types;
  for (const auto& [name, a] : attrs) types.emplace(name, a.type());
  for (const auto& [name, b] : blocks) types.emplace(name, b.type());
  return Type::Object(std::move(types));
}

Type Schema::ImpliedType() const { return ObjectTypeOf(attributes, blocks); }

// The schema's own texts are put on the root block, after WireBlock for the same reason as with
// nested blocks.
tfplugin::Schema Schema::ToWire() const {
  tfplugin::Schema s;
  s.version = version;
  s.block = WireBlock(attributes, blocks);
  s.block.description = markdown_description.empty() ? description : markdown_description;
  s.block.description_kind = KindOf(markdown_description);
  s.block.deprecated = !deprecation_message.empty();
  return s;
}

}  // namespace platform::tfframework
