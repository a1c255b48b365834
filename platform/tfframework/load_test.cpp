// A new provider server gathers its schemas on first use: whichever call
// comes first, from however many threads at once, every call sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/tfframework/provider.h"
#include "platform/tfframework/testdata/fwprovider/provider.h"

namespace platform::tfframework {
namespace {

bool NotFound(const Diagnostics& d) {
  for (const Diagnostic& x : d) {
    if (x.summary == "Resource Type Not Found" || x.summary == "Data Source Type Not Found") return true;
  }
  return false;
}

TEST(FrameworkServerLoadTest, FirstCallsFromManyThreadsAllSeeTheSchemas) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto server = NewProviderServer(fwtest::NewProvider());
    std::atomic<int> saw{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        Context ctx = Context::Background();
        bool ok = false;
        switch (i % 4) {
          case 0: ok = server->GetProviderSchema(ctx).resource_schemas.count("fwtest_thing") == 1; break;
          case 1: ok = !NotFound(server->ValidateResourceConfig(ctx, {"fwtest_thing", Value(), {}}).diagnostics); break;
          case 2: {
            tfplugin::ReadResourceRequest req;
            req.type_name = "fwtest_thing";
            ok = !NotFound(server->ReadResource(ctx, req).diagnostics);
            break;
          }
          case 3: {
            tfplugin::UpgradeResourceStateRequest req;
            req.type_name = "fwtest_thing";
            ok = !NotFound(server->UpgradeResourceState(ctx, req).diagnostics);
            break;
          }
        }
        if (ok) ++saw;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(saw, kThreads);
  }
  // And a type the provider does not have is still not found.
  auto server = NewProviderServer(fwtest::NewProvider());
  EXPECT_TRUE(
      NotFound(server->ValidateResourceConfig(Context::Background(), {"fwtest_nothing", Value(), {}}).diagnostics));
}

}  // namespace
}  // namespace platform::tfframework
