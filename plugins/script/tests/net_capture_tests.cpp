// Snapshot capture on a server: which items each peer may not see (owner, interest circle with its
// hysteresis, a visibility function), the travelling form of schema fields, and tables that cannot
// be read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net_step_fixture.h"
#include "ns/net/net_capture.h"
#include "ns/net/net_inbound.h"

namespace quarlo::script {
namespace {

using testing::NetStepGame;

// A server serving peers 2 and 3, one snapshot every tick.
std::unique_ptr<NetStepGame> serving(const std::string& source) {
  auto g = std::make_unique<NetStepGame>(source);
  {
    auto s = g->write();
    s->role = net::NetRole::Server;
    s->me = 0;
    s->send_hz = 60;
    for (uint32_t id : {2u, 3u}) s->peers[id].id = id;
  }
  return g;
}

// One send tick; the snapshot command it queued, or none.
std::optional<net::command::Snapshot> capture(NetStepGame& g) {
  auto r = g.step(1, 1.0);
  EXPECT_TRUE(r) << (r ? "" : to_string(r.error()));
  std::optional<net::command::Snapshot> out;
  auto s = g.write();
  for (net::NetCommand& c : s->outbox) {
    if (auto* snap = std::get_if<net::command::Snapshot>(&c)) out = std::move(*snap);
  }
  s->outbox.clear();
  return out;
}

// The hidden keys of the first table by peer, as "peer:key,key;peer:..." (integer keys).
std::string hidden_text(const net::command::Snapshot& snap) {
  std::string out;
  for (const auto& [peer, keys] : snap.tables.at(0).hidden) {
    if (!out.empty()) out += ";";
    out += std::to_string(peer) + ":";
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i) out += ",";
      if (auto* k = std::get_if<int64_t>(&keys[i].v)) out += std::to_string(*k);
      else out += "one";
    }
  }
  return out;
}

TEST(NetCapture, TargetsLeaveOutOnlyAHostsOwnId) {
  NetSession s;
  for (uint32_t id : {1u, 4u, 7u}) s.peers[id].id = id;
  s.me = 1;
  s.role = net::NetRole::Host;
  EXPECT_EQ(snapshot_targets(s), (std::vector<uint32_t>{4, 7}));
  s.role = net::NetRole::Server;
  EXPECT_EQ(snapshot_targets(s), (std::vector<uint32_t>{1, 4, 7}));
}

TEST(NetCapture, OwnerVisibilityShowsEachPeerItsOwnItems) {
  auto owned = serving(
      "net = require('quarlo').net\n"
      "ships = {{id = 1, owner = 2}, {id = 2, owner = 3}, {id = 3, owner = 2.0}, {id = 4}, {id = 5, owner = '2'}}\n"
      "net.replicate('ships', ships, {key = 'id', reliable = false, visible = {owner = 'owner'}})\n"
      "return {}\n");
  NetStepGame& g = *owned;
  auto snap = capture(g);
  ASSERT_TRUE(snap);
  EXPECT_EQ(hidden_text(*snap), "2:2,4,5;3:1,3,4,5");
  EXPECT_EQ(snap->tables[0].state.items.size(), 5u);  // every item travels; the plugin filters
  EXPECT_FALSE(snap->tables[0].position);
}

TEST(NetCapture, CircleEntersAtTheRadiusAndLeavesPastOnePointTwo) {
  auto owned = serving(
      "net = require('quarlo').net\n"
      "dots = {{id = 1, x = 5, y = 0}, {id = 2, x = 11, y = 0}, {id = 3, name = 'unplaced'}}\n"
      "net.replicate('dots', dots, {key = 'id', reliable = false, visible = {x = 'x', y = 'y'}})\n"
      "net.interest(2, {x = 0, y = 0, radius = 10})\n"
      "return {}\n");
  NetStepGame& g = *owned;
  struct Frame {
    const char* move;  // run before the capture
    const char* hidden;
  } frames[] = {
      {"", "2:2"},                      // 1.1 r from outside: hidden
      {"dots[2].x = 9", ""},            // enters
      {"dots[2].x = 11", ""},           // 1.1 r while visible: stays
      {"dots[2].x = 12.5", "2:2"},      // past 1.2 r: leaves
      {"dots[2].x = 11", "2:2"},        // and stays out at 1.1 r
      {"net.interest(2, nil)", ""},     // no circle: sees everything
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.move);
    ASSERT_EQ(g.eval(f.move), "ok:");
    auto snap = capture(g);
    ASSERT_TRUE(snap);
    EXPECT_EQ(hidden_text(*snap), f.hidden);
    ASSERT_TRUE(snap->tables[0].position);
    EXPECT_EQ(snap->tables[0].position->first, "x");
  }
  EXPECT_FALSE(g.write()->snapshot_peers.contains({"dots", 2}));  // dropped with the circle
  ASSERT_EQ(g.eval("net.interest(3, {x = 1, y = 2, radius = 3})"), "ok:");
  auto snap = capture(g);
  ASSERT_EQ(snap->circles.size(), 1u);
  EXPECT_EQ(snap->circles[0].peer, 3u);
  EXPECT_EQ(snap->circles[0].circle.radius, 3);
}

TEST(NetCapture, VisibilityFunctionHidesWhatItRefuses) {
  auto owned = serving(
      "net = require('quarlo').net\n"
      "calls = {}\n"
      "items = {{id = 1}, {id = 2}, {id = 3}}\n"
      "flag = {on = true}\n"
      "local function hide(peer, key, e) calls[#calls + 1] = peer .. ':' .. tostring(key); return false end\n"
      "net.replicate('items', items, {key = 'id', reliable = false, visible = hide})\n"
      "net.replicate('flag', flag, {reliable = false, visible = function(peer, key, t) return peer ~= 2 end})\n"
      "return {}\n");
  NetStepGame& g = *owned;
  auto snap = capture(g);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->tables.size(), 2u);
  EXPECT_EQ(snap->tables[0].name, "flag");
  EXPECT_EQ(hidden_text(*snap), "2:one");
  std::swap(snap->tables[0], snap->tables[1]);
  EXPECT_EQ(hidden_text(*snap), "2:1,2,3;3:1,2,3");
  EXPECT_EQ(g.eval("return table.concat(calls, ' ')"), "ok: 2:1 2:2 2:3 3:1 3:2 3:3");
}

TEST(NetCapture, VisibilityFunctionErrorAbortsTheCapture) {
  auto owned = serving(
      "net = require('quarlo').net\n"
      "items = {{id = 1}}\n"
      "net.replicate('items', items, {key = 'id', reliable = false, visible = function() error('no view') end})\n"
      "return {}\n");
  NetStepGame& g = *owned;
  g.write()->outbox.clear();  // the declaration
  auto r = g.step(1, 1.0);
  ASSERT_FALSE(r);
  EXPECT_NE(to_string(r.error()).find("no view"), std::string::npos);
  auto s = g.write();
  EXPECT_TRUE(s->outbox.empty());
  EXPECT_EQ(s->snapshots_built, 0u);
  EXPECT_EQ(s->snapshot_seconds, 0);
}

TEST(NetCapture, SchemaFieldsTravelQuantised) {
  auto owned = serving(
      "net = require('quarlo').net\n"
      "net.schema('Dot', {x = net.num(0, 10, 0.5)})\n"
      "dot = {x = 3.3, note = 3.3}\n"
      "net.replicate('dot', dot, {reliable = false, schema = 'Dot'})\n"
      "return {}\n");
  NetStepGame& g = *owned;
  auto snap = capture(g);
  ASSERT_TRUE(snap);
  const net::ItemFields& f = snap->tables[0].state.items.at(net::ItemKey::one());
  EXPECT_EQ(*f.find("x")->as_num(), 3.5);
  EXPECT_EQ(*f.find("note")->as_num(), 3.3);  // not declared: as read
  EXPECT_EQ(g.eval("return dot.x"), "ok: 3.3");  // the game's table is untouched
}

TEST(NetCapture, UnreadableTableIsLeftOutAndLoggedOnce) {
  auto owned = serving(
      "net = require('quarlo').net\n"
      "bad = {{id = 1, f = print}}\n"
      "good = {v = 1}\n"
      "net.replicate('bad', bad, {key = 'id', reliable = false})\n"
      "net.replicate('good', good, {reliable = false})\n"
      "return {}\n");
  NetStepGame& g = *owned;
  for (int i = 0; i < 3; ++i) {
    auto snap = capture(g);
    ASSERT_TRUE(snap);
    ASSERT_EQ(snap->tables.size(), 1u);
    EXPECT_EQ(snap->tables[0].name, "good");
  }
  auto count_lines = [&] {
    int n = 0;
    for (const std::string& m : g.game.log.messages()) n += m.find("table bad is not sent until it is fixed") != std::string::npos;
    return n;
  };
  EXPECT_EQ(count_lines(), 1);
  ASSERT_EQ(g.eval("bad[1].f = nil"), "ok:");
  auto snap = capture(g);
  EXPECT_EQ(snap->tables.size(), 2u);
  EXPECT_EQ(count_lines(), 1);
}

// Integer keys as "1,2,3".
std::string keys_text(const std::vector<net::ItemKey>& keys) {
  std::string out;
  for (const net::ItemKey& k : keys) out += (out.empty() ? "" : ",") + std::to_string(std::get<int64_t>(k.v));
  return out;
}

// After the first command, which carries a table whole, each carries only what changed since the one
// before: the items new or changed, whole, and the keys gone. Folded in turn they are the table as the
// game holds it (in its travelling form) at every tick, and an item left as it was keeps its record.
TEST(NetCapture, EachCommandCarriesWhatChangedSinceTheOneBefore) {
  auto owned = serving(
      "net = require('quarlo').net\n"
      "net.schema('Ship', {x = net.num(0, 100, 0.5)})\n"
      "ships = {{id = 1, x = 3.3, pos = {x = 1, y = 2}, tags = {'a', 'b'}}, {id = 2, hp = 3, name = 'abc'},\n"
      "         {id = 3, on = true, cargo = string.rep('c', 4000)}}\n"
      "net.replicate('ships', ships, {key = 'id', reliable = false, schema = 'Ship'})\n"
      "return {}\n");
  NetStepGame& g = *owned;
  struct Frame {
    const char* change;  // run before the capture
    const char* written;
    const char* removed;
  } frames[] = {
      {"", "1,2,3", ""},  // the first command: the table whole
      {"", "", ""},
      {"ships[1] = {id = 1, x = 3.3, pos = {x = 1, y = 2}, tags = {'a', 'b'}}", "", ""},  // a new table, as it was
      {"ships[1].x = 3.4", "", ""},  // travels as 3.5 either way
      {"ships[1].x = 3.8", "1", ""},
      {"ships[1].pos.x = 1.5", "1", ""},
      {"ships[1].tags[2] = 'c'", "1", ""},
      {"ships[1].tags[3] = 'd'", "1", ""},
      {"ships[1].tags = {}", "1", ""},
      {"ships[2].hp = 3.0", "2", ""},  // an integer became a float
      {"ships[2].name = 'abd'", "2", ""},
      {"ships[2].name = nil", "2", ""},
      {"ships[3].cargo = string.rep('c', 3999) .. 'd'", "3", ""},
      {"ships[3].on = false; ships[3].extra = 1", "3", ""},
      {"ships[4] = {id = 4}", "4", ""},
      {"table.remove(ships, 1)", "", "1"},
      {"ships[1].id = 20", "20", "2"},
      {"ships[1], ships[2] = ships[2], ships[1]", "", ""},  // the order in the list is no change
  };
  net::Table kept;
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.change);
    ASSERT_EQ(g.eval(f.change), "ok:");
    auto snap = capture(g);
    ASSERT_TRUE(snap);
    ASSERT_EQ(snap->tables.size(), 1u);
    net::TableSnapshot& t = snap->tables[0];
    EXPECT_EQ(t.whole, std::string(f.written) == "1,2,3");
    std::vector<net::ItemKey> written;
    for (const auto& [key, fields] : t.state.items) written.push_back(key);
    EXPECT_EQ(keys_text(written), f.written);
    EXPECT_EQ(keys_text(t.removed), f.removed);
    const net::Table before = kept;
    if (t.whole) kept = t.state;
    else kept.write_changes(t.state, t.removed);
    auto s = g.write();
    const ReplicatedTable& ships = s->tables.at("ships");
    ASSERT_TRUE(ships.captured);
    EXPECT_TRUE(kept == *ships.captured);
    for (const auto& [key, fields] : ships.captured->items) {
      auto was = before.items.find(key);
      if (was != before.items.end() && !t.state.items.contains(key)) EXPECT_TRUE(fields.shares_entries_with(was->second));
    }
  }
  // What was folded is the table as a fresh read gives it, in its travelling form.
  EXPECT_EQ(g.eval("return ships[1].id .. ' ' .. ships[2].id .. ' ' .. ships[3].id .. ' ' .. #ships"), "ok: 3 20 4 3");
  auto s = g.write();
  const net::ItemFields& moved = kept.items.at(net::ItemKey::of(20));
  EXPECT_EQ(*moved.find("hp")->as_num(), 3.0);
  EXPECT_FALSE(moved.contains("name"));
  EXPECT_TRUE(*kept.items.at(net::ItemKey::of(3)).find("extra") == net::NetValue(1));
  EXPECT_EQ(kept.items.size(), 3u);
}

// A role change starts the server afresh: the next command carries every table whole again.
TEST(NetCapture, ASessionNoticeMakesTheNextCommandWhole) {
  auto owned = serving(
      "net = require('quarlo').net\n"
      "items = {{id = 1}, {id = 2}}\n"
      "net.replicate('items', items, {key = 'id', reliable = false})\n"
      "return {}\n");
  NetStepGame& g = *owned;
  ASSERT_TRUE(capture(g));
  auto again = capture(g);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->tables[0].whole);
  EXPECT_TRUE(again->tables[0].state.items.empty());
  EXPECT_TRUE(apply_notices(g.game.lua(), *g.session, 0, {net::notice::Session{net::NetRole::Server, 0, "main", ""}}, 1.0)
                  .empty());
  for (uint32_t id : {2u, 3u}) g.write()->peers[id].id = id;
  auto whole = capture(g);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->tables[0].whole);
  EXPECT_EQ(whole->tables[0].state.items.size(), 2u);
}

}  // namespace
}  // namespace quarlo::script
