/*
 * Implements contexts as a tree of shared State records that carry values, deadlines and a link to
 * the nearest CancelNode. Value lookups walk up the parent links, while an end travels down: a
 * node fires its done signal, and callbacks registered there cancel the child nodes with the same
 * error. Contexts that only add a value share their parent's node. A deadline is a timer that
 * cancels a node. A null context given as parent counts as the background one.
 */
#include "platform/base/context.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

const Error& ErrCanceled() {
  static const Error e = New("context canceled");
  return e;
}

namespace {
class DeadlineError final : public ErrorValue {
 public:
  std::string Message() const override { return "context deadline exceeded"; }
  std::string TypeName() const override { return "context.deadlineExceededError"; }
};

// The cancellation part of a context: shared by the context that made it and
// by every value-only context derived from it.
struct CancelNode {
  Signal done;
  std::mutex mu;
  Error err;
  // Set (under mu) once err is; lets Err() of a live context skip the lock.
  std::atomic<bool> ended{false};
  std::function<void()> detach;  // unregisters from the parent
  Timer timer;

  // The first caller wins; later calls see err and return. The error is stored before done fires,
  // so whoever the signal wakes finds Err() set. Firing happens outside mu because child callbacks
  // call Err() on this node, which locks mu again and would deadlock.
  void Cancel(const Error& e) {
    std::function<void()> d;
    {
      std::lock_guard<std::mutex> l(mu);
      if (err) return;
      err = e;
      ended.store(true, std::memory_order_release);
      d = std::move(detach);
      detach = nullptr;
    }
    timer.Stop();
    done.Fire();
    if (d) d();
  }
  Error Err() {
    if (!ended.load(std::memory_order_acquire)) return Error();
    std::lock_guard<std::mutex> l(mu);
    return err;
  }
};
}  // namespace

const Error& ErrDeadlineExceeded() {
  static const Error e = MakeError<DeadlineError>();
  return e;
}

struct Context::State {
  std::shared_ptr<const State> parent;  // for values
  std::shared_ptr<CancelNode> cancel;   // nearest cancellation, or null (never ends)
  std::optional<std::chrono::system_clock::time_point> deadline;
  const void* key = nullptr;
  std::any value;
};

Context Context::Background() {
  static const std::shared_ptr<const State> bg = std::make_shared<const State>();
  return Context(bg);
}

Error Context::Err() const {
  if (!s_ || !s_->cancel) return Error();
  return s_->cancel->Err();
}

bool Context::CanEnd() const { return s_ && s_->cancel; }

Signal Context::Done() const {
  if (!s_ || !s_->cancel) {
    static const Signal never;
    return never;
  }
  return s_->cancel->done;
}

std::optional<std::chrono::system_clock::time_point> Context::Deadline() const {
  if (!s_) return std::nullopt;
  return s_->deadline;
}

// The nearest match wins, so an inner value hides an outer one under the same key. The pointer
// aims into a State and lasts only as long as something keeps that State alive.
const std::any* Context::Value(const void* key) const {
  for (const State* s = s_.get(); s; s = s->parent.get()) {
    if (s->key == key && s->value.has_value()) return &s->value;
  }
  return nullptr;
}

namespace {

std::shared_ptr<const Context::State> StateOf(const Context& c) {
  if (c) return c.state();
  return Context::Background().state();
}

std::pair<std::shared_ptr<Context::State>, std::shared_ptr<CancelNode>> NewCancelChild(const Context& parent) {
  const auto ps = StateOf(parent);
  auto node = std::make_shared<CancelNode>();
  auto st = std::make_shared<Context::State>();
  st->parent = ps;
  st->cancel = node;
  st->deadline = ps->deadline;
  if (ps->cancel) {
    // Held weakly so that the registration with the parent does not keep an abandoned child alive.
    std::weak_ptr<CancelNode> weak = node;
    std::shared_ptr<CancelNode> pnode = ps->cancel;
    uint64_t id = pnode->done.OnFire([weak, pnode] {
      if (auto n = weak.lock()) n->Cancel(pnode->Err());
    });
    if (id != 0) {
      std::lock_guard<std::mutex> l(node->mu);
      // The parent may have ended since the registration. Cancel has then already taken detach, so
      // one stored now would not run.
      if (!node->err) {
        Signal psig = pnode->done;
        node->detach = [psig, id] { psig.RemoveOnFire(id); };
      }
    }
  }
  return {st, node};
}

}  // namespace

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto [st, node] = NewCancelChild(parent);
  return {Context(st), [node = node] { node->Cancel(ErrCanceled()); }};
}

std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent) {
  auto [st, node] = NewCancelChild(parent);
  // An empty cause would fire done while Err() still reported no error, hence the fallback.
  return {Context(st), [node = node](Error cause) { node->Cancel(cause ? cause : ErrCanceled()); }};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, std::chrono::system_clock::time_point deadline) {
  const auto ps = StateOf(parent);
  // The parent ends first or at the same moment, so no timer is needed: asking for 1h under a
  // parent with 1s left keeps the 1s.
  if (ps->deadline && *ps->deadline <= deadline) return WithCancel(parent);
  auto [st, node] = NewCancelChild(parent);
  st->deadline = deadline;
  auto left = deadline - std::chrono::system_clock::now();
  if (left <= std::chrono::nanoseconds::zero()) {
    node->Cancel(ErrDeadlineExceeded());
  } else {
    std::weak_ptr<CancelNode> weak = node;
    Timer t = Timer::AfterFunc(left, [weak] {
      if (auto n = weak.lock()) n->Cancel(ErrDeadlineExceeded());
    });
    std::lock_guard<std::mutex> l(node->mu);
    node->timer = t;
    if (node->err) t.Stop();
  }
  return {Context(st), [node = node] { node->Cancel(ErrCanceled()); }};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout) {
  return WithDeadline(parent, std::chrono::system_clock::now() +
                                  std::chrono::duration_cast<std::chrono::system_clock::duration>(timeout));
}

Context WithValue(const Context& parent, const void* key, std::any value) {
  const auto ps = StateOf(parent);
  auto st = std::make_shared<Context::State>();
  st->parent = ps;
  st->cancel = ps->cancel;
  st->deadline = ps->deadline;
  st->key = key;
  st->value = std::move(value);
  return Context(st);
}

// Leaves cancel and deadline unset; the parent link serves only value lookups.
Context WithoutCancel(const Context& parent) {
  const auto ps = StateOf(parent);
  auto st = std::make_shared<Context::State>();
  st->parent = ps;
  return Context(st);
}

// The returned function passes on the answer of RemoveOnFire. For a context that cannot end, fn is
// dropped without running and the function returns true.
std::function<bool()> AfterFunc(const Context& ctx, std::function<void()> fn) {
  if (!ctx || !ctx.state()->cancel) return [] { return true; };
  Signal done = ctx.Done();
  uint64_t id = done.OnFire(std::move(fn));
  return [done, id] { return done.RemoveOnFire(id); };
}

Error SleepContext(const Context& ctx, std::chrono::nanoseconds d) {
  if (!ctx) {
    std::this_thread::sleep_for(d);
    return Error();
  }
  // Waits for the end or for d, whichever comes first; the result is empty if the context is still
  // live afterwards.
  ctx.Done().WaitFor(d);
  return ctx.Err();
}

}  // namespace platform
