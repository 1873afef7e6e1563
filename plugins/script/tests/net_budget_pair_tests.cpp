// net_budget_pair_tests.cpp: 501 schema'd items circling on the server (radius 120 px at 120 px/s),
// far more than one snapshot of the default 32768 bytes a second carries, shown interpolated on a
// client over a simulated link that makes its acknowledgements 0 to 5 snapshots late, with and without
// 20% loss. Every item the client draws lies close to a place the server had it shortly before.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "net_pair_fixture.h"
#include "quarlo/testing/circling_game.h"

namespace quarlo::script {
namespace {

struct Row {
  double latency_ms;  // the client's link, each way
  double loss;
};

void PrintTo(const Row& r, std::ostream* os) { *os << fmt::format("{} ms, loss {}", r.latency_ms, r.loss); }

class BudgetPair : public ::testing::TestWithParam<Row> {};

TEST_P(BudgetPair, EveryDrawnItemIsNearWhereTheServerHadItLately) {
  const Row row = GetParam();
  testing::PairOptions options;
  options.client_link.latency_ms = row.latency_ms;
  options.client_link.loss = row.loss;
  options.client_steps = true;
  testing::NetPairRun pair;
  ASSERT_NO_FATAL_FAILURE(pair.start(std::string(quarlo::testing::kCirclingGame).c_str(), options));
  ASSERT_TRUE(pair.run_until([&] { return pair.client("return #units") == "ok: 501"; }, 1200));
  for (int i = 0; i < 120; ++i) pair.frame();  // every item has been refreshed since it arrived
  constexpr int kWindow = 120;                 // ticks: the arc the server moved each item along in the last 2 s
  double worst = 0, stalest = 0;
  for (int frame = 0; frame < 360; ++frame) {
    pair.frame();
    if (frame % 6 != 0) continue;
    std::string now = pair.host("return net.tick()").substr(4);
    std::string got = pair.client(fmt::format("return drawn_error({}, {})", now, kWindow));
    int count = 0;
    double error = 0, age = 0;
    ASSERT_EQ(std::sscanf(got.c_str(), "ok: %d, %lf, %lf", &count, &error, &age), 3) << got;
    ASSERT_EQ(count, 501) << "frame " << frame;
    worst = std::max(worst, error);
    stalest = std::max(stalest, age);
  }
  std::printf("%.0f ms, loss %.1f: worst drawn error %.2f px, oldest place drawn %.0f ticks behind the server\n",
              row.latency_ms, row.loss, worst, stalest);
  EXPECT_LT(worst, 5.0);
  EXPECT_LT(stalest, kWindow);
}

INSTANTIATE_TEST_SUITE_P(AckLags, BudgetPair,
                         ::testing::Values(Row{0, 0}, Row{20, 0}, Row{60, 0}, Row{150, 0}, Row{0, 0.2}, Row{20, 0.2},
                                           Row{60, 0.2}, Row{150, 0.2}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return fmt::format("ms{}_{}", static_cast<int>(info.param.latency_ms),
                                              info.param.loss > 0 ? "lossy" : "clean");
                         });

}  // namespace
}  // namespace quarlo::script
