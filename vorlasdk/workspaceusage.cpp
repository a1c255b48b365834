/*
 * Posts workspace usage, either once or repeatedly in the background. The two Update methods wrap
 * the matching single post in a callable and give it to startReporter, which posts once on the
 * caller's thread and then leaves the rest to a detached thread. That thread refers to the client
 * without owning it, so the client must stay alive until the returned stop function has finished.
 */
#include "vorlasdk/workspaceusage.h"

#include <memory>
#include <thread>

#include "marl/field.h"
#include "platform/base/sync.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<void> kPostWorkspaceUsage{"POST", "/api/v2/workspaces/%s/usage", Status::Exact(204),
                                             Wrap::Text("post workspace usage: %w")};

using clock = std::chrono::steady_clock;

// `post` once now, then once per period until the context ends.
StopWorkspaceUsage startReporter(const ClientCore& c, const platform::Context& caller, std::chrono::nanoseconds period,
                                 std::function<platform::Error(const platform::Context&)> post) {
  // Besides choosing the default, this keeps a zero period out of the division in the loop.
  if (period <= std::chrono::nanoseconds::zero()) period = kWorkspaceUsagePeriod;
  auto [ctx, cancel] = platform::WithCancel(caller);
  // A failed first post is only logged; the background reporting starts all the same.
  if (platform::Error err = post(ctx)) {
    c.Logger().Warn(caller, "failed to post workspace usage", marl::Error(err)).IgnoreError();
  }
  platform::Signal done;
  // `post` may be moved here only because the first post above is done with it. `caller` is kept
  // beside ctx for the log calls.
  std::thread([&c, caller, ctx = ctx, period, post = std::move(post), done] {
    const auto period_d = std::chrono::duration_cast<clock::duration>(period);
    clock::time_point next = clock::now() + period_d;
    const platform::Signal ended = ctx.Done();
    for (;;) {
      // The extra IsDone check stops a post from starting when the context ends just as a tick
      // falls due.
      if (platform::WaitAny({ended}, next) == 0 || ctx.IsDone()) break;
      if (platform::Error err = post(ctx)) {
        c.Logger().Warn(caller, "failed to post workspace usage in background", marl::Error(err)).IgnoreError();
      }
      next += period_d;
      // Ticks that fell due during the post: keep the latest one pending,
      // drop the rest.
      const clock::time_point now = clock::now();
      // With a period of 60 s, a post for tick 60 that ends at 200 leaves next at 120; one whole
      // period fits into the 80 s gap, so next becomes 180, is due at once, and 240 follows.
      if (next <= now) next += ((now - next) / period_d) * period_d;
    }
    done.Fire();
  }).detach();
  // Cancel has to come first, since the thread leaves its loop only when the context ends. Once
  // Wait returns, no post is running.
  return [cancel = cancel, done] {
    cancel();
    done.Wait();
  };
}

}  // namespace

platform::Error WorkspaceUsageEndpoints::PostWorkspaceUsageWithBody(const platform::Context& ctx,
                                                                    const platform::UUID& workspace,
                                                                    const PostWorkspaceUsageRequest& req) const {
  auto r = Call(self(), ctx, kPostWorkspaceUsage, {workspace}, req);
  return r ? platform::Error() : r.error();
}

platform::Error WorkspaceUsageEndpoints::PostWorkspaceUsage(const platform::Context& ctx,
                                                            const platform::UUID& workspace) const {
  auto r = Call(self(), ctx, kPostWorkspaceUsage, {workspace});
  return r ? platform::Error() : r.error();
}

StopWorkspaceUsage WorkspaceUsageEndpoints::UpdateWorkspaceUsageWithBodyContext(const platform::Context& ctx,
                                                                                const platform::UUID& workspace,
                                                                                const PostWorkspaceUsageRequest& req,
                                                                                std::chrono::nanoseconds period) const {
  // Workspace and request are copied, as the closure outlives this call and the caller's
  // references.
  return startReporter(self(), ctx, period, [this, workspace, req](const platform::Context& c) {
    return PostWorkspaceUsageWithBody(c, workspace, req);
  });
}

StopWorkspaceUsage WorkspaceUsageEndpoints::UpdateWorkspaceUsageContext(const platform::Context& ctx,
                                                                        const platform::UUID& workspace,
                                                                        std::chrono::nanoseconds period) const {
  return startReporter(self(), ctx, period,
                       [this, workspace](const platform::Context& c) { return PostWorkspaceUsage(c, workspace); });
}

}  // namespace vorlasdk
