// The standard attribute plan modifiers, for any attribute value type V
// (types::String, types::List, ...):
//
//   .plan_modifiers = {planmodifiers::UseStateForUnknown<types::String>(),
//                      planmodifiers::RequiresReplaceIfConfigured<types::String>()}
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/tfframework/planmodifier.h"

namespace platform::tfframework::planmodifiers {

// Keeps the prior state's value where the plan does not know it yet: for
// computed values that never change once set (IDs).
template <class V>
std::shared_ptr<const planmodifier::Modifier<V>> UseStateForUnknown();

// The test RequiresReplaceIf runs once the value has changed on an update.
template <class V>
using RequiresReplaceIfFunc =
    std::function<void(const Context&, const planmodifier::Request<V>&, planmodifier::Response<V>*)>;

// Replacement when the value changes on an update (never on create or
// destroy) and `fn` sets requires_replace.
template <class V>
std::shared_ptr<const planmodifier::Modifier<V>> RequiresReplaceIf(RequiresReplaceIfFunc<V> fn, std::string description,
                                                                   std::string markdown);
// Replacement on any change of the value.
template <class V>
std::shared_ptr<const planmodifier::Modifier<V>> RequiresReplace();
// Replacement on a change while the configuration sets the attribute; an
// attribute left out of the configuration never asks for it.
template <class V>
std::shared_ptr<const planmodifier::Modifier<V>> RequiresReplaceIfConfigured();

// ---- implementation ----

namespace internal {
inline constexpr const char kUseStateForUnknown[] = "Once set, the value of this attribute in state will not change.";
inline constexpr const char kRequiresReplace[] =
    "If the value of this attribute changes, Terraform will destroy and recreate the resource.";
inline constexpr const char kRequiresReplaceIfConfigured[] =
    "If the value of this attribute is configured and changes, Terraform will destroy and "
    "recreate the resource.";

template <class V>
class UseState : public planmodifier::Modifier<V> {
 public:
  std::string Description(const Context&) const override { return kUseStateForUnknown; }
  void PlanModify(const Context&, const planmodifier::Request<V>& req, planmodifier::Response<V>* resp) const override {
    if (req.state_value.IsNull()) return;
    if (!req.plan_value.IsUnknown()) return;
    if (req.config_value.IsUnknown()) return;
    resp->plan_value = req.state_value;
  }
};

template <class V>
class ReplaceIf : public planmodifier::Modifier<V> {
 public:
  ReplaceIf(RequiresReplaceIfFunc<V> fn, std::string d, std::string md)
      : fn_(std::move(fn)), d_(std::move(d)), md_(std::move(md)) {}
  std::string Description(const Context&) const override { return d_; }
  std::string MarkdownDescription(const Context&) const override { return md_; }
  void PlanModify(const Context& ctx, const planmodifier::Request<V>& req,
                  planmodifier::Response<V>* resp) const override {
    if (req.state.IsNull()) return;  // create
    if (req.plan.IsNull()) return;   // destroy
    if (req.plan_value == req.state_value) return;
    fn_(ctx, req, resp);
  }

 private:
  RequiresReplaceIfFunc<V> fn_;
  std::string d_, md_;
};
}  // namespace internal

template <class V>
std::shared_ptr<const planmodifier::Modifier<V>> UseStateForUnknown() {
  return std::make_shared<internal::UseState<V>>();
}
template <class V>
std::shared_ptr<const planmodifier::Modifier<V>> RequiresReplaceIf(RequiresReplaceIfFunc<V> fn, std::string description,
                                                                   std::string markdown) {
  return std::make_shared<internal::ReplaceIf<V>>(std::move(fn), std::move(description), std::move(markdown));
}
template <class V>
std::shared_ptr<const planmodifier::Modifier<V>> RequiresReplace() {
  return RequiresReplaceIf<V>([](const Context&, const planmodifier::Request<V>&,
                                 planmodifier::Response<V>* resp) { resp->requires_replace = true; },
                              internal::kRequiresReplace, internal::kRequiresReplace);
}
template <class V>
std::shared_ptr<const planmodifier::Modifier<V>> RequiresReplaceIfConfigured() {
  return RequiresReplaceIf<V>(
      [](const Context&, const planmodifier::Request<V>& req, planmodifier::Response<V>* resp) {
        if (!req.config_value.IsNull()) resp->requires_replace = true;
      },
      internal::kRequiresReplaceIfConfigured, internal::kRequiresReplaceIfConfigured);
}

}  // namespace platform::tfframework::planmodifiers
