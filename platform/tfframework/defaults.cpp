// Static defaults.
#include "platform/base/format.h"
#include "platform/tfframework/planmodifier.h"

namespace platform::tfframework::defaults {
namespace {

// Pairs the value with its display text, both fixed at construction. DefaultValue ignores the
// context and path, so one shared instance can serve several attributes.
class Static : public Default {
 public:
  Static(Value v, std::string shown) : v_(std::move(v)), shown_(std::move(shown)) {}
  std::string Description(const Context&) const override { return "value defaults to " + shown_; }
  std::string MarkdownDescription(const Context&) const override { return "value defaults to `" + shown_ + "`"; }
  Value DefaultValue(const Context&, const Path&) const override { return v_; }

 private:
  Value v_;
  std::string shown_;
};

}  // namespace

std::shared_ptr<const Default> StaticString(std::string s) {
  // The text is rendered before `s` is moved into the Value; afterwards `s` no longer holds a
  // dependable string. %q adds the quotes, so "auto" reads as: value defaults to "auto".
  std::string shown = Sprintf("%q", s);
  return std::make_shared<Static>(Value::String(std::move(s)), shown);
}
std::shared_ptr<const Default> StaticBool(bool b) {
  return std::make_shared<Static>(Value::Bool(b), b ? "true" : "false");
}
std::shared_ptr<const Default> StaticInt64(int64_t n) {
  return std::make_shared<Static>(Value::Int(n), std::to_string(n));
}
std::shared_ptr<const Default> StaticInt32(int32_t n) {
  return std::make_shared<Static>(Value::Int(n), std::to_string(n));
}
std::shared_ptr<const Default> StaticFloat64(double d) {
  Value v = Value::Double(d);
  // Taken from the Value rather than from `d`, so the description shows the number as the Value
  // itself renders it.
  std::string shown = v.NumberText();
  return std::make_shared<Static>(std::move(v), shown);
}
std::shared_ptr<const Default> StaticValue(Value v) {
  std::string shown = v.DebugString();
  return std::make_shared<Static>(std::move(v), shown);
}

}  // namespace platform::tfframework::defaults
