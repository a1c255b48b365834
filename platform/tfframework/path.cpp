/*
 * Turns attribute paths into text and follows them through a type. PathString and TypeAtPath both
 * take the steps in order from the root, one appending text, the other narrowing a type. Neither
 * reports an error: a step that does not fit the type ends the walk with the dynamic type.
 */
#include "platform/tfframework/path.h"

#include "platform/base/format.h"

namespace platform::tfframework {

using tfplugin::PathStep;
using tfplugin::Type;

namespace {
std::string ElementText(const tfplugin::Value& v) {
  // A null or unknown string is not quoted but falls through to the placeholders below.
  if (!v.IsNull() && !v.IsUnknown() && v.type().kind() == Type::Kind::kString) {
    return Sprintf("%q", v.AsString());
  }
  if (v.IsUnknown()) return "<unknown>";
  if (v.IsNull()) return "<null>";
  return v.DebugString();
}
}  // namespace

std::string PathString(const Path& p) {
  std::string out;
  for (const PathStep& s : p.steps()) {
    switch (s.kind) {
      case PathStep::Kind::kAttribute:
        // The dot goes only between parts: attribute a, index 0, attribute b gives a[0].b.
        if (!out.empty()) out += ".";
        out += s.name;
        break;
      case PathStep::Kind::kElementKeyString: out += Sprintf("[%q]", s.name); break;
      case PathStep::Kind::kElementKeyInt: out += "[" + std::to_string(s.index) + "]"; break;
      case PathStep::Kind::kElementKeyValue: out += "[Value(" + ElementText(s.key) + ")]"; break;
    }
  }
  return out;
}

std::string PathsString(const std::vector<Path>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ",";
    out += PathString(paths[i]);
  }
  return out + "]";
}

Type TypeAtPath(const Type& root, const Path& p) {
  Type t = root;
  for (const PathStep& s : p.steps()) {
    if (s.kind == PathStep::Kind::kAttribute) {
      auto it = t.Attributes().find(s.name);
      if (t.kind() != Type::Kind::kObject || it == t.Attributes().end()) return Type::Dynamic();
      t = it->second;
    } else if (s.kind == PathStep::Kind::kElementKeyInt && t.kind() == Type::Kind::kTuple) {
      if (s.index < 0 || static_cast<size_t>(s.index) >= t.TupleElements().size()) {
        return Type::Dynamic();
      }
      t = t.TupleElements()[s.index];
    } else if (t.IsCollection()) {
      // Collections share one element type, so the key or index is not looked at: [7] on a list of
      // strings gives string.
      t = t.Element();
    } else {
      return Type::Dynamic();
    }
  }
  return t;
}

}  // namespace platform::tfframework
