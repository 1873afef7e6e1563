// End to end over real UDP on 127.0.0.1, through a relay of our own that holds every datagram 75 ms
// (or 300 ms) each way: two installed players, one hosting 501 items that circle (radius 120 px at
// 120 px/s), far more than the default snapshot budget carries at once, and one joined through the
// relay, whose acknowledgements therefore come several snapshots late. The joined player checks that
// every item it draws lies close to the path its host moved it along shortly before, from a state
// little older than the newest it shows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "delaying_relay.h"
#include "player_install.h"
#include "quarlo/testing/circling_game.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

using testing::messages;
using testing::RelayedRuns;
using testing::run_through_relay;
using testing::RunResult;

class PlayerBudgetEndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(PlayerBudgetEndToEnd, ItemsOverTheBudgetBehindADelayingRelayAreDrawnWhereTheHostHadThem) {
  const int hold_ms = GetParam();
  // The joined player watches what it draws against the host's arcs of the last 1.5 s.
  RelayedRuns runs = run_through_relay("Circles", quarlo::testing::kCirclingGame,
                                       "WATCH = true\n" + std::string(quarlo::testing::kCirclingGame),
                                       std::chrono::milliseconds(hold_ms));
  ASSERT_EQ(runs.failure, "");
  const RunResult& joined = runs.joined;
  EXPECT_EQ(runs.hosted.exit_code, 0) << runs.hosted.err;
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  int checks = 0;
  double worst = -1, oldest = -1;
  for (const std::string& m : messages(joined.err))
    if (std::sscanf(m.c_str(), "[main.lua] drawn %d checks, worst %lf px, oldest %lf ticks", &checks, &worst, &oldest) == 3) break;
  ASSERT_GE(worst, 0) << joined.err;
  std::printf("over UDP through the %d ms relay: %d checks, worst drawn error %.2f px, oldest place %.0f ticks\n",
              hold_ms, checks, worst, oldest);
  EXPECT_GT(checks, 20);
  EXPECT_LT(worst, 10.0);
  // Each item is refreshed within its turn among the items, whatever the round trip: none is drawn from
  // a state half a second older than the newest shown.
  EXPECT_LE(oldest, 30.0);
}

// Each way: acknowledgements several snapshots late, and at 300 ms a dozen.
INSTANTIATE_TEST_SUITE_P(RelayHold, PlayerBudgetEndToEnd, ::testing::Values(75, 300),
                         [](const ::testing::TestParamInfo<int>& info) { return fmt::format("ms{}", info.param); });

}  // namespace
}  // namespace quarlo::player
