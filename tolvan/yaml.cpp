// The YAML form of option sets: a commented document of every option with a
// YAML key, nested under its groups' keys, and the reading of such a document.
#include <set>

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "tolvan/option.h"

namespace tolvan {

using platform::Errorf;

namespace {

// Counts bytes of comment text only; the "# " and the indentation in the emitted document come on
// top.
constexpr size_t kWrapWidth = 80;

// Greedy word wrap at white space; a word longer than the width stays whole;
// existing line breaks stay.
std::string Wrap(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& para : platform::Split(text, "\n")) {
    std::string line;
    for (const std::string& word : platform::Split(para, " ")) {
      if (word.empty()) continue;
      // The 1 is the joining space, so a line may reach exactly 80: a two-letter word still fits
      // after 77 bytes, not after 78. The emptiness test keeps an overlong word from pushing a
      // blank line ahead of itself.
      if (!line.empty() && line.size() + 1 + word.size() > kWrapWidth) {
        out.push_back(std::move(line));
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
    }
    // Runs for an empty paragraph too, so a blank line survives: an option without a description
    // gets a bare "#" above its default line.
    out.push_back(std::move(line));
  }
  return platform::Join(out, "\n");
}

std::string GroupDebug(const Group* g) {
  if (g == nullptr) return "<nil>";
  return platform::Sprintf("{Parent:%s Name:%s YAML:%s Description:%s}",
                           g->parent ? "&" + GroupDebug(g->parent.get()) : std::string("<nil>"), g->name, g->yaml,
                           g->description);
}

Error EmptyGroupKey(const Option& o) {
  return Errorf("group yaml name is empty for %q, groups: %s", o.name, GroupDebug(o.group.get()));
}

// A null value becomes a YAML null. A value with its own MarshalYAML is asked directly unless it
// is also an Unwrapper; that kind goes through ValueYAML, like values without the method.
Result<yaml::Node> OptionValueNode(const Option& o) {
  if (o.value == nullptr) return yaml::Node::Null();
  auto* own = dynamic_cast<const YAMLMarshaler*>(o.value);
  if (own != nullptr && dynamic_cast<const Unwrapper*>(o.value) == nullptr) {
    Result<yaml::Node> n = own->MarshalYAML();
    if (!n) return Errorf("marshal %q: %w", o.name, n.error());
    return n;
  }
  Result<yaml::Node> n = ValueYAML(o.value);
  if (!n) return Errorf("marshal %q: %w", o.name, n.error());
  return n;
}

}  // namespace

// Walks down from node along path, adding an empty mapping for each missing key; an empty path
// returns node itself. The comment goes on the keys created in this call, not on existing ones:
// networking and tls, both new, both get the text of tls. The result points into a children
// vector, so adding siblings higher up can invalidate it.
yaml::Node* DeepMapNode(yaml::Node* node, const std::vector<std::string>& path, const std::string& comment) {
  for (const std::string& key : path) {
    yaml::Node* next = nullptr;
    for (size_t i = 0; i + 1 < node->children.size(); i += 2) {
      if (node->children[i].value == key) {
        next = &node->children[i + 1];
        break;
      }
    }
    if (next == nullptr) {
      yaml::Node k = yaml::Node::Scalar(key);
      k.head_comment = comment;
      node->children.push_back(std::move(k));
      node->children.push_back(yaml::Node::Mapping());
      // Taken after both pushes, since a push can reallocate the vector and leave an earlier
      // pointer dangling.
      next = &node->children.back();
    }
    node = next;
  }
  return node;
}

Result<yaml::Node> OptionSet::MarshalYAML() const {
  yaml::Node root = yaml::Node::Mapping();
  for (const Option& o : opts_) {
    if (o.yaml.empty()) continue;
    std::string def = o.default_value.empty() ? "<unset>" : o.default_value;
    std::string type = o.value != nullptr ? o.value->Type() : "";
    yaml::Node key = yaml::Node::Scalar(o.yaml);
    key.head_comment = Wrap(platform::Sprintf("%s\n(default: %s, type: %s)", o.description, def, type));
    ASSIGN_OR_RETURN(yaml::Node value, OptionValueNode(o));
    std::vector<std::string> path;
    for (const Group& g : Ancestry(o.group.get())) {
      if (g.yaml.empty()) return EmptyGroupKey(o);
      path.push_back(g.yaml);
    }
    std::string group_comment = o.group ? Wrap(o.group->description) : "";
    yaml::Node* m = DeepMapNode(&root, path, group_comment);
    m->children.push_back(std::move(key));
    m->children.push_back(std::move(value));
  }
  return root;
}

namespace {

// Faults in this node's own shape are returned; those inside a child mapping go to errs, so its
// siblings are still scanned. out holds pointers into node, which must outlive it.
Error MapInto(const yaml::Node& node, const std::string& prefix, std::map<std::string, const yaml::Node*>& out,
              std::vector<Error>& errs) {
  if (node.kind != yaml::Kind::kMapping) {
    return Errorf("expected mapping node, got type %v", static_cast<int>(node.kind));
  }
  if (node.children.size() % 2 != 0) {
    return Errorf("expected an even number of k/v pairs, got %d", node.children.size());
  }
  for (size_t i = 0; i < node.children.size(); i += 2) {
    const yaml::Node& k = node.children[i];
    const yaml::Node& v = node.children[i + 1];
    if (k.kind != yaml::Kind::kScalar) {
      return Errorf("expected scalar node for key, got type %v", static_cast<int>(k.kind));
    }
    std::string path = prefix + k.value;
    out[path] = &v;
    if (v.kind != yaml::Kind::kMapping) continue;
    // Collected apart, so that a failed child adds none of its inner paths to out. On success
    // tls.address found under networking becomes networking.tls.address.
    std::map<std::string, const yaml::Node*> inner;
    std::vector<Error> inner_errs;
    Error err = MapInto(v, "", inner, inner_errs);
    if (!err) err = platform::Join(inner_errs);
    if (err) {
      errs.push_back(Errorf("mapping node %q: %w", k.value, err));
      continue;
    }
    for (const auto& [p, n] : inner) out[path + "." + p] = n;
  }
  return nullptr;
}

}  // namespace

Result<std::map<std::string, const yaml::Node*>> MapYAMLNodes(const yaml::Node& node) {
  std::map<std::string, const yaml::Node*> out;
  std::vector<Error> errs;
  RETURN_IF_ERROR(MapInto(node, "", out, errs));
  if (Error err = platform::Join(errs)) return err;
  return out;
}

Error Option::SetFromYAMLNode(const yaml::Node& node) {
  // Marked before the read, so the option counts as coming from YAML even when its value is
  // refused.
  value_source = ValueSource::kYAML;
  return SetValueYAML(value, node);
}

// The whole tree is mapped before any option is set, so a malformed document changes nothing.
// Options are then read in set order with their failures collected, and the paths left over at the
// end are reported as unknown.
Error OptionSet::UnmarshalYAML(const yaml::Node& node) {
  const yaml::Node* root = &node;
  if (node.kind == yaml::Kind::kDocument) {
    if (node.children.size() != 1) return Errorf("expected one node in document, got %d", node.children.size());
    root = &node.children.front();
  }
  Result<std::map<std::string, const yaml::Node*>> mapped = MapYAMLNodes(*root);
  if (!mapped) return Errorf("mapping nodes: %w", mapped.error());
  std::map<std::string, const yaml::Node*>& paths = *mapped;
  std::set<std::string> matched;
  std::vector<Error> errs;
  for (Option& o : opts_) {
    if (o.yaml.empty()) continue;
    std::vector<std::string> parts;
    for (const Group& g : Ancestry(o.group.get())) {
      if (g.yaml.empty()) return EmptyGroupKey(o);
      parts.push_back(g.yaml);
      paths.erase(platform::Join(parts, "."));  // group keys are never unknown
    }
    parts.push_back(o.yaml);
    std::string path = platform::Join(parts, ".");
    auto it = paths.find(path);
    if (it == paths.end()) continue;
    // Recorded before the source check, so that a key overridden by a flag is not reported as
    // unknown.
    matched.insert(path);
    if (o.value_source != ValueSource::kNone) continue;  // flag or environment won
    if (Error err = o.SetFromYAMLNode(*it->second)) {
      errs.push_back(Errorf("setting %q: %w", o.yaml, IsSecret(o) ? HideValue(err) : err));
    }
  }
  // The inside of a matched option's value is that option's own business.
  for (auto it = paths.begin(); it != paths.end();) {
    bool under = false;
    std::string p = it->first;
    // Cuts p at its last dot until it names a matched option: oidc.groupMapping.c.d shortens to
    // oidc.groupMapping and is dropped, while networking.bogus shortens to networking, finds no
    // match and stays.
    while (true) {
      if (matched.count(p)) {
        under = true;
        break;
      }
      size_t dot = p.rfind('.');
      if (dot == std::string::npos) break;
      p.resize(dot);
    }
    it = under ? paths.erase(it) : std::next(it);
  }
  for (const auto& [p, n] : paths) errs.push_back(Errorf("unknown option %q", p));
  return platform::Join(errs);
}

}  // namespace tolvan
