/*
 * Walks a schema and a value tree side by side to validate a configuration and to build a plan
 * from it. Planning goes in three steps, each feeding its result to the next: defaults are filled
 * in, remaining unset computed attributes become unknown, then plan modifiers refine the outcome.
 * Each pass recurses through nested attributes and blocks, and ForEachObject does the pairing of
 * planned objects with configured and prior ones for them. Values are rebuilt rather than changed
 * in place, while problems are gathered in a shared Diagnostics so that one run can report
 * several.
 */
#include "platform/tfframework/engine.h"

#include <functional>

#include "platform/base/format.h"

namespace platform::tfframework::engine {
namespace {

// The shape of a nested value, common to attributes and blocks, so that one walker serves both.
enum class Nesting { kSingle, kList, kSet, kMap };

Nesting NestingOf(AttributeKind k) {
  switch (k) {
    case AttributeKind::kListNested: return Nesting::kList;
    case AttributeKind::kSetNested: return Nesting::kSet;
    case AttributeKind::kMapNested: return Nesting::kMap;
    // Kinds that hold no nested object land here too, so the result means something only for
    // nested kinds; the attribute passes test IsNested() first.
    default: return Nesting::kSingle;
  }
}
Nesting NestingOf(BlockKind k) {
  switch (k) {
    case BlockKind::kList: return Nesting::kList;
    case BlockKind::kSet: return Nesting::kSet;
    default: return Nesting::kSingle;
  }
}

// Shallow: a known object or collection may still contain null or unknown parts, which is why the
// passes test again at each level.
bool Known(const Value& v) { return !v.IsNull() && !v.IsUnknown(); }

// The attribute `name` of `obj`, or a null (unknown, for an unknown `obj`)
// of `type`.
Value AttrOf(const Value& obj, const std::string& name, const Type& type) {
  // Unknown is passed down because the attributes of an object not yet known are not known either.
  // Returning null here would make them look unset to the caller.
  if (obj.IsUnknown()) return Value::Unknown(type);
  if (!Known(obj) || obj.type().kind() != Type::Kind::kObject) return Value::Null(type);
  const Value* a = obj.Attr(name);
  return a ? *a : Value::Null(type);
}

// Whether the planned set element `plan` stems from the configured element
// `config`: every attribute the configuration sets has the planned value.
bool FromConfig(const Value& config, const Value& plan) {
  // A null in the configuration fits whatever was planned, since a default or an unknown may have
  // filled it. So {name: "a", mode: null} matches {name: "a", mode: "auto"}, but not {name: "b",
  // mode: "auto"}.
  if (config.IsNull()) return true;
  // An unknown may still turn out to be the planned value, so it cannot rule out a match.
  if (config.IsUnknown()) return true;
  if (config.type().kind() == Type::Kind::kObject && Known(plan) && plan.type().kind() == Type::Kind::kObject) {
    for (const auto& [name, cv] : config.Attributes()) {
      const Value* pv = plan.Attr(name);
      if (!pv || !FromConfig(cv, *pv)) return false;
    }
    return true;
  }
  // Primitives and collections are compared whole; the null and unknown allowances above reach
  // through objects only.
  return config == plan;
}

using ElementFn = std::function<Value(const Path&, const Value& config, const Value& state, const Value& plan)>;

// Applies `fn` to each object of a nested value, pairing every planned
// object with its configured and prior counterparts: by index in lists, by
// key in maps, and by content in sets (whose elements have no identity).
Value ForEachObject(Nesting n, const Path& p, const Value& config, const Value& state, const Value& plan,
                    const ElementFn& fn) {
  // A null or unknown plan has no objects to visit, so it comes back as it is and `fn` is not
  // called. Callers can rely on `fn` getting a known object in the single case.
  if (!Known(plan)) return plan;
  if (n == Nesting::kSingle) return fn(p, config, state, plan);
  const Type& et = plan.type().Element();
  if (n == Nesting::kMap) {
    std::map<std::string, Value> out;
    for (const auto& [k, pe] : plan.MapElements()) {
      // A key without a counterpart is paired with a typed null. In AttrOf that null yields null
      // attributes, so `fn` needs no separate case for added entries.
      Value ce = Value::Null(et), se = Value::Null(et);
      if (Known(config) && config.MapElements().count(k)) ce = config.MapElements().at(k);
      if (Known(state) && state.MapElements().count(k)) se = state.MapElements().at(k);
      out.emplace(k, fn(p.Key(k), ce, se, pe));
    }
    return Value::Map(et, std::move(out));
  }
  std::vector<Value> out;
  const std::vector<Value>& pes = plan.Elements();
  if (n == Nesting::kList) {
    for (size_t i = 0; i < pes.size(); ++i) {
      // Position is the only link between lists. With prior [a, b] and plan [x, a, b], x is paired
      // with a, a with b, and b with null.
      Value ce = Known(config) && i < config.Elements().size() ? config.Elements()[i] : Value::Null(et);
      Value se = Known(state) && i < state.Elements().size() ? state.Elements()[i] : Value::Null(et);
      out.push_back(fn(p.Index(static_cast<int64_t>(i)), ce, se, pes[i]));
    }
    return Value::List(et, std::move(out));
  }
  // Marks configured elements already claimed. Without it, two planned elements could both take
  // the first configured element that fits, and the other would be paired with nothing.
  std::vector<bool> used(Known(config) ? config.Elements().size() : 0, false);
  for (const Value& pe : pes) {
    Value ce = Value::Null(et), se = Value::Null(et);
    if (Known(config)) {
      for (size_t i = 0; i < used.size(); ++i) {
        if (!used[i] && FromConfig(config.Elements()[i], pe)) {
          used[i] = true;
          ce = config.Elements()[i];
          break;
        }
      }
    }
    if (Known(state)) {
      for (const Value& s : state.Elements()) {
        // Prior elements are matched by full equality, unlike configured ones. A planned element
        // that differs in a single attribute, such as one now unknown, therefore gets a null prior
        // value.
        if (s == pe) se = s;
      }
    }
    // The path step is the element as it was before `fn`, so a path reported from inside names
    // that earlier content, not the rewritten element.
    out.push_back(fn(p.Element(pe), ce, se, pe));
  }
  return Value::Set(et, std::move(out));
}

// ---- validation ----

void RunValidators(const Context& ctx, const std::vector<ErasedValidator>& vs, const Path& p, const Value& v,
                   const Config& config, Diagnostics* diags) {
  // Every validator runs even after an earlier one has reported an error, so the user sees the
  // complaints together.
  for (const ErasedValidator& e : vs) e.run(ctx, ValueValidatorRequest{p, v, config}, diags);
}

// Declared ahead because validation is mutually recursive: an object validates its attributes, an
// attribute its nested value, and a nested value its objects.
void ValidateObject(const Context& ctx, const Attributes& attrs, const Blocks& blocks, const Path& p, const Value& obj,
                    const Config& config, Diagnostics* diags);

void ValidateNested(const Context& ctx, Nesting n, const Path& p, const Value& v, const Attributes& attrs,
                    const Blocks& blocks, const std::vector<ErasedValidator>& object_validators, const Config& config,
                    Diagnostics* diags) {
  // Uses ForEachObject purely as a walker: the configured value goes in the plan position, the
  // other two positions stay empty, and the rebuilt result is discarded.
  ForEachObject(n, p, Value(), Value(), v, [&](const Path& ep, const Value&, const Value&, const Value& elem) {
    // A single nested object is the attribute or block value itself, whose validators the caller
    // has already run. Object validators apply to the elements of collections.
    if (n != Nesting::kSingle) {
      RunValidators(ctx, object_validators, ep, elem, config, diags);
    }
    ValidateObject(ctx, attrs, blocks, ep, elem, config, diags);
    return elem;
  });
}

void ValidateAttribute(const Context& ctx, const AttributeSpec& s, const Path& p, const Value& v, const Config& config,
                       Diagnostics* diags) {
  // These checks need a concrete value. A null or unknown one skips them but still reaches the
  // validators below, which is what lets a validator react to an unset attribute.
  if (Known(v)) {
    if (!s.deprecation_message.empty()) {
      diags->AddAttributeWarning(p, "Attribute Deprecated", s.deprecation_message);
    }
    if (s.custom_type) s.custom_type->ValidateAttribute(ctx, p, v, diags);
    if (s.element_custom_type) {
      // Every known primitive inside the collection, at any depth (a map of
      // lists of UUIDs checks each UUID).
      tfplugin::Walk(v, [&](const Path& sub, const Value& part) {
        // The return value tells the walk whether to go deeper. The empty path is the collection
        // itself, which is entered without being checked as an element; null and unknown parts are
        // passed over.
        if (sub.empty() || !Known(part)) return Known(part);
        if (part.type().IsPrimitive()) {
          // `sub` is relative to the collection, so it is appended to the attribute's own path.
          // For `codes` and the steps ["m"][1], the error is reported at codes["m"][1].
          std::vector<tfplugin::PathStep> steps = p.steps();
          steps.insert(steps.end(), sub.steps().begin(), sub.steps().end());
          s.element_custom_type->ValidateAttribute(ctx, Path(std::move(steps)), part, diags);
          return false;
        }
        return true;
      });
    }
    // Terraform has a single number type, so integer limits have to be checked here. For example,
    // 2^40 passes for an Int64 attribute but is refused for an Int32 one.
    Error conv;
    if (s.kind == AttributeKind::kInt64) conv = types::Int64::FromTerraformValue(v).error();
    if (s.kind == AttributeKind::kInt32) conv = types::Int32::FromTerraformValue(v).error();
    if (conv) {
      diags->AddAttributeError(p, "Value Conversion Error",
                               "The value of " + PathString(p) + " is not valid: " + conv.Message());
      // Leaves before the validators and the nested walk, since the value cannot be represented in
      // the attribute's declared integer type.
      return;
    }
  }
  RunValidators(ctx, s.validators, p, v, config, diags);
  if (s.IsNested() && Known(v)) {
    ValidateNested(ctx, NestingOf(s.kind), p, v, *s.nested, Blocks(), s.object_validators, config, diags);
  }
}

void ValidateObject(const Context& ctx, const Attributes& attrs, const Blocks& blocks, const Path& p, const Value& obj,
                    const Config& config, Diagnostics* diags) {
  // Nothing inside a null or unknown object is checked, so a required attribute's validators do
  // not fire for a parent that was left out.
  if (!Known(obj)) return;
  for (const auto& [name, a] : attrs) {
    ValidateAttribute(ctx, a.spec(), p.Attr(name), AttrOf(obj, name, a.type()), config, diags);
  }
  for (const auto& [name, b] : blocks) {
    const BlockSpec& s = b.spec();
    Path bp = p.Attr(name);
    Value v = AttrOf(obj, name, b.type());
    // Block validators also see null and unknown values; only the descent below needs a known one.
    RunValidators(ctx, s.validators, bp, v, config, diags);
    if (Known(v)) {
      ValidateNested(ctx, NestingOf(s.kind), bp, v, s.attributes, s.blocks, s.object_validators, config, diags);
    }
  }
}

// ---- defaults and unknowns ----

Value DefaultsInObject(const Context& ctx, const Attributes& attrs, const Blocks& blocks, const Path& p,
                       const Value& config, const Value& plan, Diagnostics* diags) {
  if (!Known(plan) || plan.type().kind() != Type::Kind::kObject) return plan;
  // Starts from a copy of the plan, so attributes that no branch below touches keep their planned
  // values.
  std::map<std::string, Value> out = plan.Attributes();
  for (const auto& [name, a] : attrs) {
    const AttributeSpec& s = a.spec();
    Path ap = p.Attr(name);
    Value cv = AttrOf(config, name, s.type);
    Value& pv = out[name];
    // The test is on the configuration, not on the plan, because the plan may carry a value from
    // the prior state. With mode unset, a default of "auto" and "manual" in the plan, the result
    // is "auto".
    if (cv.IsNull() && s.default_value) {
      Value dv = s.default_value->DefaultValue(ctx, ap);
      // A default of the wrong type is reported and the planned value kept. The loop then goes on,
      // so further bad defaults show up in the same run.
      if (Error err = tfplugin::CheckConforms(dv, s.type)) {
        diags->AddAttributeError(ap, "Error Handling Schema Defaults",
                                 "The default value does not fit the attribute's type. This is "
                                 "always an error in the provider.\n\nError: " +
                                     err.Message());
        continue;
      }
      pv = types::CoerceToType(dv, s.type);
      continue;
    }
    // Goes down only where the configuration sets the nested value. An omitted nested attribute is
    // not brought into being by the defaults of its children.
    if (s.IsNested() && Known(cv)) {
      pv = ForEachObject(NestingOf(s.kind), ap, cv, Value(), pv,
                         [&](const Path& ep, const Value& ce, const Value&, const Value& pe) {
                           return DefaultsInObject(ctx, *s.nested, Blocks(), ep, ce, pe, diags);
                         });
    }
  }
  for (const auto& [name, b] : blocks) {
    const BlockSpec& s = b.spec();
    Value cv = AttrOf(config, name, b.type());
    // A block absent from the configuration, or not yet known, keeps its planned value untouched.
    if (!Known(cv)) continue;
    Value& pv = out[name];
    pv = ForEachObject(NestingOf(s.kind), p.Attr(name), cv, Value(), pv,
                       [&](const Path& ep, const Value& ce, const Value&, const Value& pe) {
                         return DefaultsInObject(ctx, s.attributes, s.blocks, ep, ce, pe, diags);
                       });
  }
  return Value::Object(std::move(out));
}

Value UnknownsInObject(const Attributes& attrs, const Blocks& blocks, const Value& config, const Value& plan) {
  if (!Known(plan) || plan.type().kind() != Type::Kind::kObject) return plan;
  std::map<std::string, Value> out = plan.Attributes();
  for (const auto& [name, a] : attrs) {
    const AttributeSpec& s = a.spec();
    Value cv = AttrOf(config, name, s.type);
    Value& pv = out[name];
    if (cv.IsNull()) {
      // Replaces even a known planned value, such as one carried from prior state; a plan modifier
      // can restore it later. Attributes with a default are left out, so the value ApplyDefaults
      // wrote survives.
      if (s.computed && !s.default_value) pv = Value::Unknown(s.type);
      continue;
    }
    if (s.IsNested() && Known(cv)) {
      // The empty path will do, since this pass reports no diagnostics and its callback ignores
      // the path.
      pv = ForEachObject(NestingOf(s.kind), Path(), cv, Value(), pv,
                         [&](const Path&, const Value& ce, const Value&, const Value& pe) {
                           return UnknownsInObject(*s.nested, Blocks(), ce, pe);
                         });
    }
  }
  for (const auto& [name, b] : blocks) {
    const BlockSpec& s = b.spec();
    Value cv = AttrOf(config, name, b.type());
    if (!Known(cv)) continue;
    Value& pv = out[name];
    pv = ForEachObject(NestingOf(s.kind), Path(), cv, Value(), pv,
                       [&](const Path&, const Value& ce, const Value&, const Value& pe) {
                         return UnknownsInObject(s.attributes, s.blocks, ce, pe);
                       });
  }
  return Value::Object(std::move(out));
}

// ---- plan modifiers ----

struct ModifyEnv {
  const Context& ctx;
  const Config& config;
  const State& state;
  // The whole plan as it stood before any modifier ran. It is not updated during the walk, so a
  // modifier reading another attribute through it sees the earlier value.
  const Plan& plan;
  const PrivateData& prior_private;
  // One private state shared by the whole walk: each modifier starts from what earlier ones
  // stored, so the order of the walk matters.
  PrivateData* planned_private;
  std::vector<Path>* requires_replace;
  Diagnostics* diags;
};

Value RunModifiers(ModifyEnv& env, const std::vector<ErasedModifier>& ms, const Path& p, const Value& cv,
                   const Value& sv, Value pv) {
  bool replace = false;
  for (const ErasedModifier& m : ms) {
    ValueModifierRequest req{p, cv, sv, pv, env.config, env.plan, env.state, &env.prior_private};
    // The response is preset with the current plan value and private state, so a modifier that
    // writes nothing changes nothing.
    ValueModifierResponse resp{pv, false, Diagnostics(), *env.planned_private};
    m.run(env.ctx, req, &resp);
    env.diags->Append(resp.diagnostics);
    // Ends the chain with the value from before the failed modifier. Its private state is not
    // stored, and the path is not added to the replacement list, even if an earlier modifier asked
    // for it.
    if (resp.diagnostics.HasError()) return pv;
    pv = resp.plan_value;
    *env.planned_private = std::move(resp.private_state);
    replace = replace || resp.requires_replace;
  }
  // Added after the loop, so a path appears once however many of its modifiers ask for
  // replacement.
  if (replace) env.requires_replace->push_back(p);
  return pv;
}

Value ModifyObject(ModifyEnv& env, const Attributes& attrs, const Blocks& blocks, const Path& p, const Value& config,
                   const Value& state, const Value& plan) {
  if (!Known(plan) || plan.type().kind() != Type::Kind::kObject) return plan;
  std::map<std::string, Value> out = plan.Attributes();
  for (const auto& [name, a] : attrs) {
    const AttributeSpec& s = a.spec();
    Path ap = p.Attr(name);
    Value cv = AttrOf(config, name, s.type);
    Value sv = AttrOf(state, name, s.type);
    // The attribute's own modifiers run before its children are visited. If one turns an unknown
    // nested value into a known one, the descent below then works on that new value.
    Value pv = RunModifiers(env, s.plan_modifiers, ap, cv, sv, out[name]);
    if (s.IsNested() && Known(pv)) {
      Nesting n = NestingOf(s.kind);
      pv = ForEachObject(n, ap, cv, sv, pv, [&](const Path& ep, const Value& ce, const Value& se, const Value& pe) {
        // For a single nested object the attribute's modifiers have already handled this very
        // value, so object modifiers run only for elements of a list, set or map.
        Value e = n == Nesting::kSingle ? pe : RunModifiers(env, s.object_plan_modifiers, ep, ce, se, pe);
        return ModifyObject(env, *s.nested, Blocks(), ep, ce, se, e);
      });
    }
    out[name] = pv;
  }
  for (const auto& [name, b] : blocks) {
    const BlockSpec& s = b.spec();
    Path bp = p.Attr(name);
    Value cv = AttrOf(config, name, b.type());
    Value sv = AttrOf(state, name, b.type());
    Value pv = RunModifiers(env, s.plan_modifiers, bp, cv, sv, out[name]);
    Nesting n = NestingOf(s.kind);
    // Needs no check for a known value: ForEachObject hands back a null or unknown block without
    // calling the lambda.
    pv = ForEachObject(n, bp, cv, sv, pv, [&](const Path& ep, const Value& ce, const Value& se, const Value& pe) {
      Value e = n == Nesting::kSingle ? pe : RunModifiers(env, s.object_plan_modifiers, ep, ce, se, pe);
      return ModifyObject(env, s.attributes, s.blocks, ep, ce, se, e);
    });
    out[name] = pv;
  }
  return Value::Object(std::move(out));
}

void CheckAttributes(const Attributes& attrs, const Blocks& blocks, const Path& p, const std::string& where,
                     Diagnostics* diags) {
  for (const auto& [name, a] : attrs) {
    const AttributeSpec& s = a.spec();
    Path ap = p.Attr(name);
    std::string problem;
    // The conditions form a chain, so an attribute gets at most one complaint. Required with
    // computed fails here, no flag at all fails next, and optional with a default but not computed
    // fails last.
    if (s.required && (s.optional || s.computed)) {
      problem = "a required attribute cannot also be optional or computed";
    } else if (!s.required && !s.optional && !s.computed) {
      problem = "the attribute must be required, optional or computed";
    } else if (s.default_value && !s.computed) {
      problem = "an attribute with a default must be computed";
    }
    if (!problem.empty()) {
      diags->AddError(
          "Invalid Schema Definition",
          Sprintf("%s: attribute %s: %s. This is always an error in the provider.", where, PathString(ap), problem));
    }
    // Descends even when this attribute was faulty, so errors at different depths are reported
    // together.
    if (s.IsNested()) CheckAttributes(*s.nested, Blocks(), ap, where, diags);
  }
  for (const auto& [name, b] : blocks) {
    CheckAttributes(b.spec().attributes, b.spec().blocks, p.Attr(name), where, diags);
  }
}

}  // namespace

void CheckSchema(const Schema& schema, const std::string& where, Diagnostics* diags) {
  CheckAttributes(schema.attributes, schema.blocks, Path(), where, diags);
}

void ValidateConfig(const Context& ctx, const Schema& schema, const Config& config, Diagnostics* diags) {
  // The configuration goes in twice: its raw value is the tree to walk, and the whole Config is
  // handed to validators so they can look at other attributes.
  ValidateObject(ctx, schema.attributes, schema.blocks, Path(), config.raw(), config, diags);
}

Value ApplyDefaults(const Context& ctx, const Schema& schema, const Value& config, const Value& plan,
                    Diagnostics* diags) {
  return DefaultsInObject(ctx, schema.attributes, schema.blocks, Path(), config, plan, diags);
}

Value MarkComputedUnknown(const Schema& schema, const Value& config, const Value& plan) {
  return UnknownsInObject(schema.attributes, schema.blocks, config, plan);
}

Value RunPlanModifiers(const Context& ctx, const Schema& schema, const Config& config, const State& state,
                       const Plan& plan, const PrivateData& prior_private, PrivateData* planned_private,
                       std::vector<Path>* requires_replace, Diagnostics* diags) {
  ModifyEnv env{ctx, config, state, plan, prior_private, planned_private, requires_replace, diags};
  // A null plan, as Terraform sends for a destroy, is returned unchanged by ModifyObject without
  // running a modifier.
  return ModifyObject(env, schema.attributes, schema.blocks, Path(), config.raw(), state.raw(), plan.raw());
}

}  // namespace platform::tfframework::engine
