// net_budget_pair_tests.cpp: 501 schema'd items circling on the server (radius 120 px at 120 px/s),
// far more than one snapshot of the default 32768 bytes a second carries, shown interpolated on a
// client over a simulated link that makes its acknowledgements 0 to 5 snapshots late, with and without
// 20% loss. Every item the client draws lies close to a place the server had it shortly before.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "net_pair_fixture.h"

namespace quarlo::script {
namespace {

const char* kCirclingGame = R"(quarlo = require('quarlo')
net = quarlo.net
units = {}
net.schema('Unit', {id = net.int(0, 1000), x = net.num(-2000, 2000, 0.01), y = net.num(-2000, 2000, 0.01)})
net.replicate('units', units, {key = 'id', reliable = false, lerp = true, schema = 'Unit'})
COUNT = 501
-- Item i circles its own centre, a quarter turn apart from its neighbours' phases, at 1 radian a second.
function place(i, tick)
  local a = tick / 60 + i * 0.37
  return (i % 25) * 40 - 500 + 120 * math.cos(a), (i // 25) * 40 - 400 + 120 * math.sin(a)
end
-- The farthest any drawn item is from every place the server had it in ticks from..to, and the oldest
-- of the places nearest to them.
function drawn_error(from, to)
  local worst, oldest, count = 0, to, 0
  for _, u in ipairs(units) do
    local best, best_tick = math.huge, to
    for t = from, to do
      local x, y = place(u.id, t)
      local d = (u.x - x) ^ 2 + (u.y - y) ^ 2
      if d < best then best, best_tick = d, t end
    end
    worst = math.max(worst, math.sqrt(best))
    oldest = math.min(oldest, best_tick)
    count = count + 1
  end
  return string.format('%d %.3f %d', count, worst, oldest)
end
local Game = {}
function Game.load() net.start() end
function Game.fixed_update(dt)
  if net.role() ~= 'server' then return end
  for i = 1, COUNT do
    local u = units[i] or {id = i}
    u.x, u.y = place(i, net.tick())
    units[i] = u
  end
end
return Game
)";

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
  ASSERT_NO_FATAL_FAILURE(pair.start(kCirclingGame, options));
  ASSERT_TRUE(pair.run_until([&] { return pair.client("return #units") == "ok: 501"; }, 1200));
  for (int i = 0; i < 120; ++i) pair.frame();  // every item has been refreshed since it arrived
  constexpr int kWindow = 120;                 // ticks: the server's places of the last 2 s
  double worst = 0;
  long stalest = 0;
  for (int frame = 0; frame < 360; ++frame) {
    pair.frame();
    if (frame % 6 != 0) continue;
    long now = std::stol(pair.host("return net.tick()").substr(4));
    std::string got = pair.client(fmt::format("return drawn_error({}, {})", now - kWindow, now));
    int count = 0;
    double error = 0;
    long oldest = 0;
    ASSERT_EQ(std::sscanf(got.c_str(), "ok: %d %lf %ld", &count, &error, &oldest), 3) << got;
    ASSERT_EQ(count, 501) << "frame " << frame;
    worst = std::max(worst, error);
    stalest = std::max(stalest, now - oldest);
  }
  std::printf("%.0f ms, loss %.1f: worst drawn error %.2f px, oldest place drawn %ld ticks behind the server\n",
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
