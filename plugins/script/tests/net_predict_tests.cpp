// Client prediction, reconciliation and presentation: the input command, the match tolerance, which
// snapshot is reconciled, a teleport corrected with one replay, correction offsets blending out, the
// display delay and the interpolated tables the game sees.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "net_step_fixture.h"
#include "ns/net/net_predict.h"
#include "ns/net/net_events.h"
#include "ns/net/net_present.h"

namespace quarlo::script {
namespace {

using testing::NetStepGame;
using testing::item;
using testing::snapshot_of;
using testing::table_of;

// Game seconds per tick at 60 ticks a second. Game time 5.0, where the tests start, is therefore
// 300 ticks before the clock's offset is added.
constexpr double kNetPredictStep = 1.0 / 60;

// A predicted player (id 7, owned by peer 2) that Game.predict moves one unit a tick.
const char* kPlayerGame =
    "net = require('quarlo').net\n"
    "players = {{id = 7, owner = 2, x = 0}, {id = 8, owner = 3, x = 0}}\n"
    "net.replicate('players', players, {key = 'id', owner = 'owner', predict = true, lerp = {'x'}, smooth = rawget(_G, 'SMOOTH') or 0.1})\n"
    "log, reconciles = {}, {}\n"
    "return {\n"
    "  predict = function(dt, input)\n"
    "    players[1].x = players[1].x + 1\n"
    "    log[#log + 1] = net.tick() .. (net.replaying() and 'r' or '') .. '=' .. tostring(input and input.dx)\n"
    "  end,\n"
    "  reconcile = function(snap)\n"
    "    reconciles[#reconciles + 1] = snap.tick .. ':' .. snap.tables.players[1].x\n"
    "    return rawget(_G, 'keep')\n"
    "  end,\n"
    "}\n";

// A client of that game seeded at tick 100 (frame at game time 5.0).
std::unique_ptr<NetStepGame> seeded_client(const char* prelude = "") {
  // The prelude goes in front of the game source because SMOOTH is read while net.replicate runs;
  // setting it after loading would change nothing.
  auto g = std::make_unique<NetStepGame>(std::string(prelude) + kPlayerGame);
  // The clock estimate is 99 at game time 5.0 and the client runs one tick ahead of it, so the
  // step below, which predicts no tick, seeds the tick at 100.
  g->become_client(2, 5.0, 99);
  EXPECT_TRUE(g->step(0, 5.0));
  EXPECT_EQ(g->write()->tick, 100u);
  return g;
}

// Snapshot values are doubles while the game counts in Lua integers, so a printed "3.0" shows that
// a correction went through x and a plain "3" that none did.
net::Table players(double x7, double x8 = 0) {
  auto a = item(7, {{"owner", net::NetValue(int64_t{2})}, {"x", net::NetValue(x7)}});
  auto b = item(8, {{"owner", net::NetValue(int64_t{3})}, {"x", net::NetValue(x8)}});
  return table_of({a, b});
}

// Only queues the snapshot. Buffering and reconciling happen in the next g.step, so a test has to
// step before it looks at the effects.
void receive(NetStepGame& g, ClientSnapshot snap) { g.write()->client.received.push_back(std::move(snap)); }

// Returns the Input commands in queue order and throws away the rest of the outbox, so a second
// call sees only what later steps queued.
std::vector<net::command::Input> take_inputs(NetStepGame& g) {
  std::vector<net::command::Input> out;
  auto s = g.write();
  for (net::NetCommand& c : s->outbox) {
    if (auto* in = std::get_if<net::command::Input>(&c)) out.push_back(std::move(*in));
  }
  s->outbox.clear();
  return out;
}

// Each entry is followed by a space, hence the trailing space in expected strings; an entry
// without an integer dx prints as "-".
std::string dx_list(const net::command::Input& in) {
  std::string out;
  for (const net::NetValue& v : in.inputs) {
    const net::NetValue* dx = v.as_map() ? v.as_map()->find("dx") : nullptr;
    out += dx && dx->as_int() ? std::to_string(*dx->as_int()) : "-";
    out += " ";
  }
  return out;
}

TEST(NetPredict, InputCommandCarriesFiveTicksAndStopsAtAGap) {
  auto g_owned = seeded_client();
  NetStepGame& g = *g_owned;
  {
    auto s = g.write();
    // At game time 5.0 this gives 300 - 290 = 10 as the estimate, which agrees with the tick set
    // below.
    s->client.clock.tick_offset = 10 - 5.0 * 60;  // the target runs at tick 11: no clock snap
    s->tick = 10;
    // Each recorded dx equals its own tick, so the list sent later shows exactly which ticks were
    // taken from the history.
    for (int64_t t = 6; t <= 10; ++t) s->client.input_history[t] = net::NetValue(net::NetMap{{"dx", net::NetValue(t)}});
    s->input = net::NetValue(net::NetMap{{"dx", net::NetValue(int64_t{1})}});
  }
  ASSERT_TRUE(g.step(0, 5.0));
  EXPECT_TRUE(take_inputs(g).empty());  // no step, no command
  ASSERT_TRUE(g.step(3, 5.0));
  auto sent = take_inputs(g);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].tick, 13u);
  // Newest first: ticks 13, 12 and 11 used the current input (dx = 1), then 10 and 9 come from the
  // history. Five is the limit, so 8 and older are left out.
  EXPECT_EQ(dx_list(sent[0]), "1 1 1 10 9 ");
  EXPECT_EQ(g.eval("return table.concat(log, ' ')"), "ok: 11=1 12=1 13=1");

  // Right after a clock snap only the ticks predicted since travel; a nil input is an empty record.
  {
    auto s = g.write();
    // With the history gone, the two ticks stepped below (14 and 15) are all the command can
    // carry; it must not fill up to five with made-up entries.
    s->client.clear_histories();
    s->input.reset();
  }
  ASSERT_TRUE(g.step(2, 5.0));
  sent = take_inputs(g);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].tick, 15u);
  ASSERT_EQ(sent[0].inputs.size(), 2u);
  // Index 0 is the newest tick, 15. The game sees nil for it, but the command carries an empty
  // map, so the entry still holds its place in the list.
  EXPECT_EQ(sent[0].inputs[0], net::NetValue(net::NetMap{}));
  EXPECT_EQ(g.eval("return log[#log]"), "ok: 15=nil");

  ClientState early;
  early.input_history[0] = net::NetValue();
  early.input_history[1] = net::NetValue();
  // Walking back from tick 1 reaches tick 0 and ends there, giving 2 entries instead of 5.
  EXPECT_EQ(input_command(early, 1).inputs.size(), 2u);  // nothing below tick 0
}

TEST(NetPredict, MatchToleranceFollowsTheSchemaStep) {
  // The server has x = 100.0 in each case. A difference of 0.004 passes with a step of 0.01 but
  // not with 0.001; 0.0102 is more than the coarser step allows. Integer fields and tables without
  // a schema get no tolerance for 0.004.
  struct Case {
    const char* schema;  // the field type of x, or none
    double predicted;
    bool matches;
  } cases[] = {
      {"num 0.01", 100.004, true}, {"num 0.001", 100.004, false}, {nullptr, 100.004, false},
      {nullptr, 100.0, true},      {"num 0.01", 100.0102, false}, {"int", 100.004, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema ? c.schema : "none");
    NetSession s;
    ReplicatedTable t;
    if (c.schema) {
      net::Schema schema{"P", {}};
      std::string kind = c.schema;
      schema.fields["x"] = kind == "int" ? net::FieldType::integer(0, 1000)
                                         : net::FieldType::number(0, 1000, kind == "num 0.01" ? 0.01 : 0.001);
      s.schemas.define(schema);
      // The table refers to its schema by name, so the definition in s.schemas and this name must
      // agree for the step to be found.
      t.schema = "P";
    }
    s.tables.emplace("me", t);
    PredictionState then{{"me", table_of({item(1, {{"x", net::NetValue(c.predicted)}})})}};
    PredictionState server{{"me", table_of({item(1, {{"x", net::NetValue(100.0)}})})}};
    EXPECT_EQ(prediction_matches(s, &then, server), c.matches);
  }
}

TEST(NetPredict, MatchNeedsTheSameItemsAndFields) {
  NetSession s;
  s.tables.emplace("me", ReplicatedTable{});
  auto one = item(1, {{"x", net::NetValue(1.0)}});
  auto two = item(2, {{"x", net::NetValue(1.0)}});
  PredictionState server{{"me", table_of({one})}};
  PredictionState extra{{"me", table_of({one, two})}};
  PredictionState none{{"me", net::Table{}}};
  // A copy, so adding y leaves the item inside server and extra as it was.
  auto more_fields = one;
  more_fields.second.set("y", net::NetValue(1.0));
  PredictionState wider{{"me", table_of({more_fields})}};
  EXPECT_TRUE(prediction_matches(s, &server, server));
  // A null prediction stands for a tick with no recorded state; it counts as a mismatch, so the
  // server's state wins.
  EXPECT_FALSE(prediction_matches(s, nullptr, server));
  EXPECT_FALSE(prediction_matches(s, &extra, server));
  EXPECT_FALSE(prediction_matches(s, &none, server));
  EXPECT_FALSE(prediction_matches(s, &wider, server));
  PredictionState empty_server{{"me", net::Table{}}};
  PredictionState other_table{{"you", table_of({one})}};
  EXPECT_TRUE(prediction_matches(s, &other_table, empty_server));  // a missing table matches only when empty
  EXPECT_FALSE(prediction_matches(s, &other_table, server));
}

TEST(NetPredict, OnlyTheNewestSnapshotIsReconciled) {
  auto g_owned = seeded_client();
  NetStepGame& g = *g_owned;
  ASSERT_TRUE(g.step(5, 5.0));  // ticks 101..105; player 7 at x = tick - 100
  // Arrives before the older 101 on purpose. The predicted x at tick 104 is the integer 4 and the
  // snapshot holds 4.0; they compare as numbers and match.
  receive(g, snapshot_of(104, "players", players(4)));
  receive(g, snapshot_of(101, "players", players(1)));
  ASSERT_TRUE(g.step(0, 5.0));
  {
    auto s = g.write();
    EXPECT_EQ(s->client.last_reconciled, 104u);
    EXPECT_EQ(s->client.buffer.size(), 2u);  // both buffered, in tick order
    EXPECT_EQ(s->client.buffer[0].tick, 101u);
    // A reconciliation that finds a match still records a correction, of size 0, so the length of
    // this list counts the snapshots reconciled.
    EXPECT_EQ(s->client.corrections, (std::vector<double>{0}));  // matched: no Game.reconcile
  }
  EXPECT_EQ(g.eval("return #reconciles"), "ok: 0");
  // Its x of 40 against a predicted 3 would be a large correction if it were looked at, so an
  // unchanged list proves that it was skipped.
  receive(g, snapshot_of(103, "players", players(40)));  // older than the last reconciled
  ASSERT_TRUE(g.step(0, 5.0));
  EXPECT_EQ(g.write()->client.corrections.size(), 1u);
  EXPECT_EQ(g.eval("return #reconciles"), "ok: 0");
}

TEST(NetPredict, TeleportIsOneCorrectionWithOneReplayThenBlendsOut) {
  auto g_owned = seeded_client();
  NetStepGame& g = *g_owned;
  ASSERT_TRUE(g.step(3, 5.0));  // ticks 101..103, x = 1, 2, 3
  // The prediction for tick 102 was x = 2. The state is reset to 50, tick 103 is replayed to give
  // 51, and the step's new tick 104 makes it 52.
  receive(g, snapshot_of(102, "players", players(50)));
  ASSERT_TRUE(g.step(1, 5.0));
  EXPECT_EQ(g.eval("return table.concat(reconciles, ' ')"), "ok: 102:50.0");
  EXPECT_EQ(g.eval("return table.concat(log, ' ')"), "ok: 101=nil 102=nil 103=nil 103r=nil 104=nil");
  {
    auto s = g.write();
    ASSERT_EQ(s->client.corrections.size(), 1u);
    EXPECT_DOUBLE_EQ(s->client.corrections[0], 48);  // shown at 3, corrected to 51
    EXPECT_FALSE(s->replaying);
    EXPECT_EQ(s->tick, 104u);
  }
  // Shown where it was before the correction, moved on by the tick predicted since, then decaying.
  EXPECT_EQ(g.eval("return players[1].x, players[2].x"), "ok: 4.0, 0.0");
  // No ticks are predicted here; only game time moves, so x stays 52 underneath. An offset of 48
  // shrinks by exp(-1/2) a frame and is 0.001 or less after 22 frames, so 30 are enough.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(g.step(0, 5.0 + (i + 1) * kNetPredictStep));
  EXPECT_EQ(g.eval("return players[1].x"), "ok: 52.0");
  EXPECT_TRUE(g.write()->client.correction_offsets.empty());
  EXPECT_EQ(g.write()->client.corrections.size(), 1u);

  // With smooth = 0 no offset is kept, and the corrected 52 is visible in the same step.
  auto jump_owned = seeded_client("SMOOTH = 0\n");
  NetStepGame& jump = *jump_owned;
  ASSERT_TRUE(jump.step(3, 5.0));
  receive(jump, snapshot_of(102, "players", players(50)));
  ASSERT_TRUE(jump.step(1, 5.0));
  EXPECT_EQ(jump.eval("return players[1].x"), "ok: 52.0");
  EXPECT_TRUE(jump.write()->client.correction_offsets.empty());
}

// A snapshot that did not refresh the client's own item (the server writes it into every snapshot, so
// its budget held it back or the part that carried it was lost) holds an older state of it: that is no
// cause to take the prediction back.
TEST(NetPredict, AnOwnItemTheSnapshotDidNotRefreshCausesNoCorrection) {
  auto g_owned = seeded_client();
  NetStepGame& g = *g_owned;
  ASSERT_TRUE(g.step(3, 5.0));  // x = 1, 2, 3
  ClientSnapshot held = snapshot_of(102, "players", players(-20));
  // One tick per item, in the order of the table's items: player 7 dates from 90, player 8 from
  // 102.
  held.ticks["players"] = {90, 102};  // player 7 as the snapshot of tick 90 had it
  receive(g, held);
  ASSERT_TRUE(g.step(1, 5.0));
  // The integer 4, not 4.0, shows that the predicted value was left alone. The -20 in the snapshot
  // would otherwise have been a mismatch with the predicted 2.
  EXPECT_EQ(g.eval("return #reconciles, players[1].x"), "ok: 0, 4");
  EXPECT_EQ(g.write()->client.corrections, (std::vector<double>{0}));
}

TEST(NetPredict, ReconcileKeepsThePredictionOnlyForExactlyTrue) {
  // Both 1 and 'true' are truthy in Lua yet do not keep the prediction, so a handler that returns
  // some value by accident still gets the server's state.
  struct Case {
    const char* keep;
    bool kept;
  } cases[] = {{"true", true}, {"1", false}, {"nil", false}, {"'true'", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    // The temporary string lives until this full expression ends, and seeded_client copies it into
    // the game source before that.
    auto g_owned = seeded_client((std::string("keep = ") + c.keep + "\n").c_str());
  NetStepGame& g = *g_owned;
    ASSERT_TRUE(g.step(3, 5.0));
    receive(g, snapshot_of(102, "players", players(50)));
    ASSERT_TRUE(g.step(0, 5.0));
    EXPECT_EQ(g.eval("return #reconciles"), "ok: 1");
    EXPECT_EQ(g.eval("return players[1].x"), c.kept ? "ok: 3" : "ok: 3.0");  // shown: prediction plus offset
    // Keeping the prediction records 0. Otherwise the size is the distance from the shown 3 to the
    // corrected 51.
    EXPECT_EQ(g.write()->client.corrections, (std::vector<double>{c.kept ? 0.0 : 48.0}));
  }
}

TEST(NetPredict, CorrectionMeasuresEveryFieldUnlessLerpNamesSome) {
  NetSession s;
  ReplicatedTable t;
  t.smooth = 0.1;
  s.tables.emplace("me", t);
  auto was = item(1, {{"x", net::NetValue(3.0)}, {"y", net::NetValue(4.0)}, {"tag", net::NetValue("a")}});
  auto now = item(1, {{"x", net::NetValue(0.0)}, {"y", net::NetValue(int64_t{0})}, {"tag", net::NetValue("b")}});
  // The size is the Euclidean length over the numeric fields: x differs by 3 and y by 4, giving 5.
  // The string tag has no difference and is skipped, and y mixes a double with an integer.
  EXPECT_DOUBLE_EQ(smooth_corrections(s, {{"me", table_of({was})}}, {{"me", table_of({now})}}), 5);
  const net::ItemFields& off = s.client.correction_offsets.at({"me", net::ItemKey::of(1)});
  EXPECT_EQ(*off.find("x"), net::NetValue(3.0));
  EXPECT_EQ(*off.find("y"), net::NetValue(4.0));
  EXPECT_EQ(off.find("tag"), nullptr);
  // The return value measures only the two states passed in, so it is 5 again, while the stored
  // offset grows from 3 to 6.
  EXPECT_DOUBLE_EQ(smooth_corrections(s, {{"me", table_of({was})}}, {{"me", table_of({now})}}), 5);
  EXPECT_EQ(*s.client.correction_offsets.at({"me", net::ItemKey::of(1)}).find("x"), net::NetValue(6.0));  // added

  // Once lerp names fields, the others drop out of the measure: y's difference of 4 no longer
  // counts and 3 remains.
  s.tables["me"].lerp = {LerpRule::Kind::Fields, {"x"}};
  s.client.correction_offsets.clear();
  EXPECT_DOUBLE_EQ(smooth_corrections(s, {{"me", table_of({was})}}, {{"me", table_of({now})}}), 3);
}

TEST(NetPredict, ValueArithmetic) {
  using net::NetMap;
  using net::NetValue;
  EXPECT_EQ(*add_values(NetValue(int64_t{2}), NetValue(0.5)), NetValue(2.5));
  // A map result keeps only keys that both sides have and that can be subtracted: s is text and z
  // is missing on the left, so x alone is left.
  EXPECT_EQ(*subtract_values(NetValue(NetMap{{"x", NetValue(3.0)}, {"s", NetValue("a")}}),
                             NetValue(NetMap{{"x", NetValue(1.0)}, {"s", NetValue("b")}, {"z", NetValue(1.0)}})),
            NetValue(NetMap{{"x", NetValue(2.0)}}));
  EXPECT_FALSE(add_values(NetValue("a"), NetValue(1.0)));
  EXPECT_FALSE(add_values(NetValue(1.0), NetValue(NetMap{})));
  EXPECT_EQ(scale_value(NetValue(int64_t{4}), 0.5), NetValue(2.0));
  // Unlike subtraction, scaling passes values that are not numbers through unchanged, so s
  // survives here and the boolean below does too.
  EXPECT_EQ(scale_value(NetValue(NetMap{{"x", NetValue(2.0)}, {"s", NetValue("a")}}), 2),
            NetValue(NetMap{{"x", NetValue(4.0)}, {"s", NetValue("a")}}));
  EXPECT_EQ(scale_value(NetValue(true), 2), NetValue(true));
}

// The display trails the clock estimate (the server's present) by half the round trip, where the newest
// state received stands, and the interpolation delay, which is clamped; the round trip is not.
TEST(NetPresent, DisplayTrailsHalfTheRoundTripAndAClampedDelay) {
  // The delay counts snapshot intervals. Ticks 100, 103, 106 are 0.05 s apart, so delay 2 gives
  // 0.1 s, plus twice the jitter of 0.02 is 0.14. That part is clamped to 0.05..0.25 s; half the
  // round trip is added afterwards, so 10 intervals with rtt 0.6 give 0.25 + 0.3 = 0.55. With no
  // snapshots an interval of 0.05 s is assumed.
  struct Case {
    double delay, jitter;
    std::vector<uint64_t> ticks;  // buffered
    double want;
    double rtt = 0;
  } cases[] = {
      {2, 0.02, {100, 103, 106}, 0.14}, {10, 0, {100, 103}, 0.25},       {0, 0, {100, 103}, 0.05},
      {2, 0, {}, 0.1},                  {2, 0, {100, 101}, 0.05},         {2, 0, {100, 103}, 0.25, 0.3},
      {10, 0, {100, 103}, 0.55, 0.6},
  };
  for (const Case& c : cases) {
    NetSession s;
    s.delay = c.delay;
    s.client.clock.jitter = c.jitter;
    s.client.clock.rtt = c.rtt;
    for (uint64_t t : c.ticks) s.client.add_snapshot(ClientSnapshot{t, 0, {}, {}});
    // The estimate is tick 0 at time 0 in a fresh session, so the display tick is minus the lag;
    // negating it and multiplying by the step gives seconds.
    EXPECT_NEAR(-display_tick(s, 0, kNetPredictStep) * kNetPredictStep, c.want, 1e-12)
        << c.delay << " " << c.jitter << " " << c.rtt;
  }
}

TEST(NetPresent, CorrectionOffsetsDecay) {
  NetSession s;
  ReplicatedTable smooth;
  smooth.smooth = 0.1;
  ReplicatedTable jumps;
  jumps.smooth = 0;
  s.tables.emplace("smooth", smooth);
  s.tables.emplace("jumps", jumps);
  auto& offsets = s.client.correction_offsets;
  offsets[{"smooth", net::ItemKey::of(1)}].set("x", net::NetValue(10.0));
  offsets[{"smooth", net::ItemKey::of(2)}].set("p", net::NetValue(net::NetMap{{"x", net::NetValue(10.0)}}));
  offsets[{"jumps", net::ItemKey::of(1)}].set("x", net::NetValue(10.0));
  offsets[{"gone", net::ItemKey::of(1)}].set("x", net::NetValue(10.0));
  // One frame multiplies an offset by exp(-3 * (1/60) / 0.1) = exp(-1/2), so 10 becomes 6.0653,
  // inside nested maps too. Offsets of a table with smooth = 0 or without a declaration are
  // dropped at once, which leaves two.
  decay_corrections(s, kNetPredictStep);
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_NEAR(*offsets.at({"smooth", net::ItemKey::of(1)}).find("x")->as_num(), 6.0653, 1e-4);
  const net::NetValue* nested = offsets.at({"smooth", net::ItemKey::of(2)}).find("p");
  EXPECT_NEAR(*nested->as_map()->find("x")->as_num(), 6.0653, 1e-4);
  // Starts at 1 because one decay already ran above. The limit of 1000 ends the loop if an offset
  // fails to vanish.
  int frames = 1;
  while (!offsets.empty() && frames < 1000) {
    decay_corrections(s, kNetPredictStep);
    ++frames;
  }
  EXPECT_EQ(frames, 19);  // 10 exp(-n / 2) first reaches 0.001 or less at n = 19
}

// The kept global is a second reference to balls, used to check that presentation fills the game's
// own table instead of replacing it. The flags table travels in snapshots too but has no lerp.
const char* kNetPredictBallGame =
    "net = require('quarlo').net\n"
    "balls = {}\n"
    "flags = {}\n"
    "kept = balls\n"
    "net.replicate('balls', balls, {key = 'id', lerp = true})\n"
    "net.replicate('flags', flags, {key = 'id', reliable = false})\n"
    "return {}\n";

TEST(NetPresent, TablesShowTheSnapshotsAtTheDisplayTick) {
  NetStepGame g(kNetPredictBallGame);
  g.become_client(2, 5.0, 107.5);  // display tick 101.5: 6 ticks of delay behind 107.5
  EXPECT_EQ(g.eval("return #balls"), "ok: 0");
  ClientSnapshot a = snapshot_of(100, "balls", table_of({item(1, {{"x", net::NetValue(int64_t{0})}}),
                                                          item(2, {{"x", net::NetValue(5.0)}})}));
  a.tables.emplace("flags", table_of({item(1, {{"on", net::NetValue(false)}})}));
  ClientSnapshot b = snapshot_of(103, "balls", table_of({item(1, {{"x", net::NetValue(int64_t{30})}})}));
  b.tables.emplace("flags", table_of({item(1, {{"on", net::NetValue(true)}})}));
  receive(g, a);
  receive(g, b);
  ASSERT_TRUE(g.step(0, 5.0));
  // Tick 101.5 is halfway from 100 to 103, so x is halfway from 0 to 30. Item 2 is missing from
  // the later snapshot but stays until the display reaches it.
  EXPECT_EQ(g.eval("return #balls, balls[1].x, balls[2].x, kept == balls"), "ok: 2, 15.0, 5.0, true");
  EXPECT_EQ(g.eval("return #flags, flags[1].on"), "ok: 1, true");  // lerp off: the newest
  uint64_t writes = g.write()->client.table_writes;
  ASSERT_TRUE(g.step(0, 5.0));  // still: nothing written
  EXPECT_EQ(g.write()->client.table_writes, writes);
  // The estimate moves to 110, and 6 ticks behind it is 104, one past the newest snapshot. Item 1
  // gained 10 a tick, so it goes on from 30 to 40.
  ASSERT_TRUE(g.step(0, 5.0 + 2.5 * kNetPredictStep));  // display 104: item 2 gone, item 1 extrapolated
  EXPECT_EQ(g.eval("return #balls, balls[1].x"), "ok: 1, 40.0");
  EXPECT_GT(g.write()->client.table_writes, writes);
}

}  // namespace
}  // namespace quarlo::script
