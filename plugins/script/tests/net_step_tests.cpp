// The networked fixed step: send intervals and snapshot stamps on the authority, plain fixed steps
// offline, the first error ending a frame's steps, and a client following the server clock.
#include <gtest/gtest.h>

#include <cmath>

#include "fixed.h"
#include "net_step_fixture.h"
#include "ns/net/net_step.h"
#include "teal_check.h"

namespace quarlo::script {
namespace {

using testing::NetStepGame;

// This matches the default dt of NetStepGame::step(), so expected stamps can be worked out in
// whole steps.
constexpr double kNetStepStep = 1.0 / 60;

// x starts at 0 and gains 1 per step, so in a fresh game the ball's x equals the tick it was read
// at. fail_at is nil until a test sets it, and the counters are globals so that eval() can read
// them.
const char* kNetStepBallGame =
    "quarlo = require('quarlo')\nnet = quarlo.net\n"
    "balls = {{id = 1, x = 0}}\n"
    "net.replicate('balls', balls, {key = 'id', reliable = false})\n"
    "steps, dts = 0, {}\n"
    "return {fixed_update = function(dt)\n"
    "  steps = steps + 1; dts[#dts + 1] = dt; balls[1].x = balls[1].x + 1\n"
    "  if fail_at == steps then error('boom') end\n"
    "end}\n";

// Moves the snapshots out and then empties the whole outbox, so a second call returns only what
// was queued since, and commands of other kinds are dropped.
std::vector<net::command::Snapshot> take_snapshots(NetStepGame& g) {
  std::vector<net::command::Snapshot> out;
  auto s = g.write();
  for (net::NetCommand& c : s->outbox) {
    if (auto* snap = std::get_if<net::command::Snapshot>(&c)) out.push_back(std::move(*snap));
  }
  s->outbox.clear();
  return out;
}

// Sets the session up by hand, without a connection. A host is itself peer 1, which leaves peer 2
// as its one remote peer; a server has id 0, so neither entry is its own.
void serve_one_peer(NetStepGame& g, net::NetRole role, double send_hz) {
  auto s = g.write();
  s->role = role;
  s->me = role == net::NetRole::Host ? 1 : 0;
  s->send_hz = send_hz;
  s->peers[1].id = 1;
  s->peers[2].id = 2;
  s->outbox.clear();
}

// The interval is the tick rate over the send rate, rounded and at least 1: 60 / 7 = 8.57 gives 9,
// and 60 / 120 still gives 1. A zero rate, a zero step or NaN also gives 1.
TEST(NetStep, SendIntervalTicks) {
  struct Case {
    double send_hz, step;
    uint64_t want;
  } cases[] = {{20, kNetStepStep, 3}, {60, kNetStepStep, 1}, {7, kNetStepStep, 9}, {120, kNetStepStep, 1}, {1, kNetStepStep, 60},
               {0, kNetStepStep, 1},  {20, 0, 1},     {NAN, kNetStepStep, 1}};
  for (const Case& c : cases) EXPECT_EQ(send_interval_ticks(c.send_hz, c.step), c.want) << c.send_hz << " " << c.step;
}

// Three frames of three steps cover ticks 1 to 9. At 7 Hz the interval is 9 ticks, so only the
// last of them sends.
TEST(NetStep, ServerSnapshotsEverySendTickStampedBackFromNow) {
  struct Case {
    double send_hz;
    std::vector<uint64_t> ticks;
  } cases[] = {{20, {3, 6, 9}}, {60, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {7, {9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.send_hz);
    NetStepGame g(kNetStepBallGame);
    serve_one_peer(g, net::NetRole::Server, c.send_hz);
    std::vector<uint64_t> ticks;
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_TRUE(g.step(3, 10.0 + frame));
      for (const auto& snap : take_snapshots(g)) {
        ticks.push_back(snap.tick);
        uint32_t i = static_cast<uint32_t>((snap.tick - 1) % 3);  // the step of its frame
        // The last step of a frame is stamped with the frame's time and earlier ones a step
        // further back each. Tick 4 is the first step of the frame at 11.0, so i = 0 and its stamp
        // is 11.0 - 2/60.
        EXPECT_DOUBLE_EQ(snap.time, 10.0 + frame - (2 - i) * kNetStepStep) << snap.tick;
        ASSERT_EQ(snap.tables.size(), 1u);
        EXPECT_EQ(*snap.tables[0].state.items.at(net::ItemKey::of(1)).find("x")->as_int(),
                  static_cast<int64_t>(snap.tick));  // read after that tick's fixed_update
      }
    }
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(g.write()->snapshots_built, c.ticks.size());
  }
}

TEST(NetStep, HostWithoutClientsAndOfflineGamesTakeNoSnapshots) {
  NetStepGame host(kNetStepBallGame);
  serve_one_peer(host, net::NetRole::Host, 60);
  host.write()->peers.erase(2);  // only the host's own player
  ASSERT_TRUE(host.step(3, 1.0));
  EXPECT_TRUE(take_snapshots(host).empty());
  EXPECT_EQ(host.write()->snapshots_built, 0u);

  // The role stays as loaded, while a peer and a send on every tick are set up, so missing
  // snapshots come from the role and not from a lack of receivers.
  NetStepGame offline(kNetStepBallGame);
  offline.write()->peers[1].id = 1;
  offline.write()->send_hz = 60;
  ASSERT_TRUE(offline.step(3, 1.0));
  EXPECT_TRUE(take_snapshots(offline).empty());
}

TEST(NetStep, OfflineGameRunsOneFixedUpdatePerStepAndCountsTicks) {
  NetStepGame g(kNetStepBallGame);
  g.game.state().time.clock.time_scale = 1.5;  // left by an earlier client session
  // 0 + 1 + 5 + 2 = 8 steps; the call with zero steps succeeds and runs no fixed_update.
  for (uint32_t steps : {0u, 1u, 5u, 2u}) ASSERT_TRUE(g.step(steps, 1.0));
  EXPECT_EQ(g.eval("return steps, net.tick(), dts[1] == 1/60, #dts"), "ok: 8, 8, true, 8");
  EXPECT_EQ(g.game.state().time.clock.time_scale, 1);
  // The same through the runtime's frames: one step a frame at 1/60 s.
  for (int i = 0; i < 3; ++i) g.game.frame();
  EXPECT_EQ(g.eval("return steps, net.tick()"), "ok: 11, 11");
}

// The game counts a step before it raises the error, so steps is 2: the failing step ran and the
// third did not. The failing step's tick counts too.
TEST(NetStep, FirstFixedUpdateErrorEndsTheFrame) {
  NetStepGame g(kNetStepBallGame);
  ASSERT_EQ(g.eval("fail_at = 2"), "ok:");
  auto r = g.step(3, 1.0);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("boom"), std::string::npos);
  EXPECT_EQ(g.eval("return steps, net.tick()"), "ok: 2, 2");
}

TEST(NetStep, NonFunctionFixedUpdateFails) {
  NetStepGame g("return {fixed_update = 5}\n");
  auto r = g.step(1, 1.0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Game.fixed_update must be a function, got number");
}

// The estimate is 99 at time 5.0, so the target is 100, compared with tick + alpha. More than 30
// ticks off either way snaps the tick to the target; exactly 30 still only changes the time scale.
// In these cases 2 or 3 ticks off changes it by 2%, 10 or 30 by 5%, and half a tick not at all.
TEST(NetStep, ClientFollowsTheServerClock) {
  // The target is the server tick at `now` plus one tick of lead (no rtt, no jitter).
  struct Case {
    uint64_t tick;
    double accumulator;  // in steps: the fraction alpha
    bool snaps;
    double scale;
  } cases[] = {
      {69, 0, true, 1},      // 31 behind
      {70, 0, false, 1.05},  // 30 behind
      {98, 0, false, 1.02},  // 2 behind
      {103, 0, false, 0.98}, // 3 ahead
      {110, 0, false, 0.95}, // 10 ahead
      {99, 0.5, false, 1},   // 0.5 behind
      {131, 0.5, true, 1},   // 31.5 ahead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    NetStepGame g("return {}\n");
    g.become_client(2, 5.0, 99);
    {
      // The block ends this write access before step() changes the same session.
      auto s = g.write();
      s->tick = c.tick;
      // Without this the step would seed the tick from the estimate, as the next test shows,
      // instead of correcting it.
      s->client.tick_seeded = true;
      // One recorded input makes it visible that a snap clears the history and a scale change
      // keeps it.
      s->client.input_history[c.tick] = net::NetValue();
    }
    g.game.state().time.clock.accumulator = c.accumulator * kNetStepStep;
    // With zero steps no fixed step advances the tick, so a changed tick can only come from the
    // snap.
    ASSERT_TRUE(g.step(0, 5.0));
    auto s = g.write();
    EXPECT_DOUBLE_EQ(g.game.state().time.clock.time_scale, c.scale);
    EXPECT_EQ(s->tick, c.snaps ? 100u : c.tick);
    EXPECT_EQ(s->client.clock_snaps, c.snaps ? 1u : 0u);
    EXPECT_EQ(s->client.input_history.empty(), c.snaps);
  }
}

TEST(NetStep, ClientSeedsItsTickOnceTheClockIsSynced) {
  NetStepGame g("return {}\n");
  g.become_client(2, 5.0, 99);
  // become_client() fills in an offset; clearing it gives a client whose clock has not synced yet.
  g.write()->client.clock.tick_offset.reset();
  ASSERT_TRUE(g.step(2, 5.0));
  EXPECT_EQ(g.write()->tick, 0u);  // nothing predicted before the clock synced
  EXPECT_FALSE(g.write()->client.tick_seeded);
  g.write()->client.clock.tick_offset = 99.4 - 5.0 * 60;
  ASSERT_TRUE(g.step(0, 5.0));
  EXPECT_EQ(g.write()->tick, 100u);  // 100.4 rounded
  EXPECT_TRUE(g.write()->client.tick_seeded);
  // Estimates below zero become tick 0, halves round up, and values too large for the type stop at
  // its maximum.
  EXPECT_EQ(tick_from_estimate(-3), 0u);
  EXPECT_EQ(tick_from_estimate(2.5), 3u);
  EXPECT_EQ(tick_from_estimate(1e30), UINT64_MAX);
}

// fixed_update is written without its dt parameter here, so the declared type has to accept a
// function that takes fewer arguments.
TEST(NetStep, TealGameDeclaresPredictAndReconcile) {
  testing::GameDir dir;
  const char* game =
      "local quarlo = require(\"quarlo\")\n"
      "local net = quarlo.net\n"
      "local Game: quarlo.Game = {}\n"
      "local me = { { id = 1, owner = 2, x = 0.0 } }\n"
      "net.replicate(\"me\", me, { key = \"id\", owner = \"owner\", predict = true })\n"
      "function Game.fixed_update() me[1].x = me[1].x + 1 end\n"
      "function Game.predict(dt: number, input: any) me[1].x = me[1].x + dt end\n"
      "function Game.reconcile(snap: net.Snapshot): boolean return snap.tick > 10 and #snap.tables[\"me\"] > 0 end\n"
      "return Game\n";
  EXPECT_EQ(testing::check_teal_main(dir, game), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarlo::script
