// Verify that zorvanetic-serve answers a few hundred calls in flight at once, and stops
// cleanly after them: many connections at a time keep many of the loop's handlers
// alive together, which a single call never does.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <string>

#include "e2e/serve_process.h"
#include "support/process.h"

namespace zorvanetic::testing {
namespace {

struct ConcurrencyCase {
  const char* name;
  int concurrency;
  int calls;
};

class ConcurrentCallsTest : public ::testing::TestWithParam<ConcurrencyCase> {};

TEST_P(ConcurrentCallsTest, EveryCallIsAnsweredAndTheServerStopsCleanly) {
  const ConcurrencyCase& c = GetParam();
  ServeProcess serve;
  ASSERT_NE(serve.port(), 0);
  const ProcessResult bench =
      RunProcess(ToolPath("zorvanetic-bench"),
                 {"--server", "127.0.0.1", "--port", serve.port_text(), "--concurrency",
                  std::to_string(c.concurrency), "--calls", std::to_string(c.calls), "--json",
                  "--no-progress", "--call-timeout", "60"},
                 180s);
  EXPECT_EQ(bench.exit_code, 0) << bench.out << bench.err;
  const nlohmann::json report = nlohmann::json::parse(bench.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << bench.out << bench.err;
  EXPECT_EQ(report.value("errors", -1), 0) << bench.out;
  EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.process().Stderr();
  EXPECT_EQ(serve.process().Stderr().find("ERROR"), std::string::npos) << serve.process().Stderr();
}

INSTANTIATE_TEST_SUITE_P(Loads, ConcurrentCallsTest,
                         ::testing::Values(ConcurrencyCase{"TwoHundred", 200, 2000},
                                           ConcurrencyCase{"FiveHundred", 500, 3000}),
                         [](const ::testing::TestParamInfo<ConcurrencyCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zorvanetic::testing
