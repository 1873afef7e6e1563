// End to end over real UDP on 127.0.0.1, through a relay of our own that holds every datagram 50 ms
// each way: two installed players, one hosting and one joined, whose joined player predicts its own
// item moving right while the host moves it less (not at all, or up to a wall the client does not know
// of). Once the player lets go, its item ends where the host has it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "delaying_relay.h"
#include "player_install.h"
#include "quarlo/testing/own_item_game.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

using testing::messages;
using testing::RelayedRuns;
using testing::run_through_relay;
using testing::RunResult;

using quarlo::testing::Disagreement;

// The value of the first log message of the form `format` (one %lf), or -1.
double logged(const std::string& log, const char* format) {
  double x = -1;
  for (const std::string& m : messages(log))
    if (std::sscanf(m.c_str(), format, &x) == 1) break;
  return x;
}

class PlayerReconcileEndToEnd : public ::testing::TestWithParam<Disagreement> {};

TEST_P(PlayerReconcileEndToEnd, TheJoinedPlayersItemEndsWhereTheHostHasIt) {
  const Disagreement d = GetParam();
  const std::string game = "REPORT = true\n" + std::string(d.setting) + std::string(quarlo::testing::kOwnItemGame);
  RelayedRuns runs = run_through_relay("Own", game, game, std::chrono::milliseconds(50));
  ASSERT_EQ(runs.failure, "");
  const RunResult &hosted = runs.hosted, &joined = runs.joined;
  EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  const double client_x = logged(joined.err, "[main.lua] client ends at x = %lf");
  const double host_x = logged(hosted.err, "[main.lua] host has the player at x = %lf");
  std::printf("%s over UDP: the joined player ends at x = %.2f, the host has %.2f\n", d.name, client_x, host_x);
  EXPECT_EQ(host_x, d.server_x) << hosted.err;
  EXPECT_EQ(client_x, d.server_x) << joined.err;
}

INSTANTIATE_TEST_SUITE_P(OwnItem, PlayerReconcileEndToEnd, ::testing::ValuesIn(quarlo::testing::kDisagreements),
                         [](const ::testing::TestParamInfo<Disagreement>& info) { return info.param.name; });

}  // namespace
}  // namespace quarlo::player
