// The script's end of net.out / net.in with a scripted feeder: batches encoded by the wire codec are
// published on the game's private bus, and what the pump publishes is decoded back. Covers the
// subscription, the order and cadence of a flush, bad payloads, routing by endpoint, a failing notice
// in a batch, one dispatch of reply latency, and what each notice does to the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driven_game.h"
#include "ns/net/net_bus.h"
#include "ns/net/net_events.h"
#include "ns/net/net_session.h"
#include "plugin_state.h"
#include "quarlo/net/bus.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
namespace c = net::command;
namespace n = net::notice;
using net::NetRole;
using net::NetValue;

// The globals quarlo, net, log and persist_result are what tests reach through eval.
// persist_result is nil until a test sets it. The callbacks and rpcs append one line each to log,
// which take("log") returns joined by "|" and empties. Three rpcs cover the ways a call can end:
// add replies with a sum, fn returns a function, which cannot be sent, and boom raises an error.
const char* kNetBusGame = R"(quarlo = require('quarlo')
net = quarlo.net
log = {}
local function note(s) log[#log + 1] = s end
local Game = {}
function Game.peer_joined(p) note('joined ' .. p.id .. ' ' .. p.name) end
function Game.peer_left(p, why) note('left ' .. p.id .. ' ' .. p.user .. ' ' .. why) end
function Game.persist() return persist_result end
function Game.restore(d) note('restore ' .. d.level) end
net.rpc('boom', function() error('kaboom') end)
net.rpc('fn', function() return function() end end)
net.rpc('add', function(from, p) note('add from ' .. from.id .. ' ' .. from.user) return p.a + p.b end)
net.rpc('flash', function(from, p) note('flash ' .. p.at) end)
return Game
)";

NetSessionHandle session_of(DrivenGame& g) { return net_state_of(g.lua()); }

// One publish and one dispatch, so the notices have been applied on return. What the game
// publishes in answer is still queued then and needs another dispatch, which is why many tests
// call feed, then g.dispatch(), then sent(g). Endpoint 0 is the one the game under test answers
// to.
void feed(DrivenGame& g, const std::vector<net::NetNotice>& notices, uint32_t endpoint = 0) {
  g.publish(net::kNetInKind, net::encode_net_in(endpoint, notices));
  g.dispatch();
}

// The commands of every net.out the watcher saw since the last call, in order; the list is emptied.
std::vector<net::NetCommand> sent(DrivenGame& g) {
  std::vector<net::NetCommand> out;
  for (const auto& payload : g.payloads(net::kNetOutKind)) {
    auto batch = net::decode_net_out(payload);
    // A batch that does not decode fails the test without ending it, and the commands of the other
    // batches are still collected.
    EXPECT_TRUE(batch) << batch.error();
    if (batch) out.insert(out.end(), batch->commands.begin(), batch->commands.end());
  }
  // Without this the next call would return the same commands again. Tests also call sent(g) and
  // drop its result, so that what the setup published does not mix with what they check.
  g.seen.clear();
  return out;
}

std::string kinds(const std::vector<net::NetCommand>& commands) {
  // Indexed by the variant index of NetCommand, so the names must stand in the order of its
  // alternatives, with one entry for each. Index 8 gives "patch", and a patch also gets its table,
  // as in "patch:a". A command added in the middle of the variant would shift every later name.
  static const char* const names[] = {"launch", "start",  "host",  "join",     "leave",   "schema",   "replicate",
                                      "rpc",    "patch",  "call",  "reply",    "kick",    "clock",    "conditions",
                                      "persist", "input", "snapshot", "input_schema", "event", "bandwidth"};
  std::string out;
  for (const net::NetCommand& command : commands) {
    if (!out.empty()) out += " ";
    out += names[command.index()];
    if (auto* p = std::get_if<c::Patch>(&command)) out += ":" + p->table;
  }
  return out;
}

// The room is fixed to "main". With the default empty message the role change writes no line to
// the log.
n::Session session_notice(NetRole role, uint32_t me, std::string message = "") {
  return n::Session{role, me, "main", std::move(message)};
}

// The user is the name with a "u" in front, so an expected text shows which of the two fields the
// game was given: "joined 4 ann" uses the name, "left 4 uann timeout" the user.
net::PeerInfo peer(uint32_t id, std::string name) { return net::PeerInfo{id, "u" + name, name, "main"}; }

TEST(NetBus, SubscribesOnceAndSendsNothingForAQuietGame) {
  // n is local to the script, and joined is the global copy that eval can read.
  DrivenGame g("quarlo = require('quarlo')\nlocal n = 0\nreturn { peer_joined = function() n = n + 1 joined = n end }\n");
  g.watch(net::kNetOutKind);
  for (int i = 0; i < 5; ++i) g.frame();  // every frame's pump checks the subscription again
  feed(g, {n::PeerJoined{peer(2, "bob")}});
  EXPECT_EQ(g.eval("return joined"), "ok: 1");  // one subscription: the batch was applied once
  // One more pump, then a dispatch to deliver whatever it might have published. Without them an
  // empty list would prove nothing about the frame after the batch.
  g.frame();
  g.dispatch();
  EXPECT_TRUE(g.payloads(net::kNetOutKind).empty());
}

TEST(NetBus, AFlushSendsTheClockThenPatchesByNameThenTheQueue) {
  // b is created and replicated before a, so seeing patch:a first below shows that patches are
  // sorted by name and do not follow the order of registration.
  DrivenGame g("quarlo = require('quarlo')\nnet = quarlo.net\nb = {}\na = {}\nnet.replicate('b', b)\n"
               "net.replicate('a', a)\nreturn {}\n");
  g.watch(net::kNetOutKind);
  feed(g, {session_notice(NetRole::Host, 1)});
  g.dispatch();
  (void)sent(g);
  ASSERT_EQ(g.eval("a.x = 1 b.y = 2 net.call('flash', {at = 1}, {to = 2})"), "ok:");
  auto cell = session_of(g);
  // Called directly, the flush returns its commands and does not publish them. The call to flash
  // was made in the same eval as the table changes, yet it comes after both patches because the
  // queue goes last.
  EXPECT_EQ(kinds(flush_table_patches(g.lua(), *cell, 0.25)), "clock patch:a patch:b call");
  struct Step {
    double now;
    const char* want;
  };
  // One clock for every time the game's clock moved to, forwards or backwards; none for the same time again.
  for (Step step : {Step{0.25, ""}, Step{0.26, "clock"}, Step{0.74, "clock"}, Step{0.3, "clock"}, Step{0.3, ""}}) {
    SCOPED_TRACE(step.now);
    // Neither table has changed since the flush at 0.25, so no patch may show up again and the
    // clock is the one command that can appear.
    EXPECT_EQ(kinds(flush_table_patches(g.lua(), *cell, step.now)), step.want);
  }
  // The frame's pump publishes the same shape behind the instance's batch header.
  ASSERT_EQ(g.eval("a.x = 2"), "ok:");
  g.frame();
  g.dispatch();
  auto payloads = g.payloads(net::kNetOutKind);
  ASSERT_EQ(payloads.size(), 1u);
  auto batch = net::decode_net_out(payloads[0]);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->endpoint, 0u);
  EXPECT_EQ(kinds(batch->commands), "clock patch:a");  // the game's time is not the last one sent above
  ASSERT_EQ(batch->commands.size(), 2u);
  // Only the changed field is sent. A table replicated without a key option travels as a single
  // item under ItemKey::one(), and the Lua integer 2 arrives as an int64_t.
  EXPECT_EQ(std::get<c::Patch>(batch->commands[1]).ops,
            (std::vector<net::PatchOp>{net::PatchOp::upsert(net::ItemKey::one(), {{"x", NetValue(int64_t{2})}})}));
}

TEST(NetBus, WhichTablesEachRoleDiffs) {
  const char* game = R"(quarlo = require('quarlo')
net = quarlo.net
units = {}
world = {}
net.replicate('units', units, {key = 'id', owner = 'owner', authority = 'owner'})
net.replicate('world', world)
return {})";
  struct Case {
    NetRole role;
    uint32_t me;
    const char* want;
  };
  // The schema comes from the queue and goes out in every role, while table patches depend on who
  // has authority. units gives authority to the owner of an item, so a client may send its own
  // items there; world has no such option and is sent by the host alone. The clock, too, comes
  // from the host alone.
  for (Case k : {Case{NetRole::Offline, 1, "schema"}, Case{NetRole::Connecting, 0, "schema"},
                 Case{NetRole::Client, 2, "patch:units schema"}, Case{NetRole::Host, 1, "clock patch:units patch:world schema"}}) {
    SCOPED_TRACE(net::role_name(k.role));
    DrivenGame g(game);
    g.watch(net::kNetOutKind);
    feed(g, {session_notice(k.role, k.me)});
    g.dispatch();
    (void)sent(g);
    // For the client, which is player 2, item 1 is its own and item 2 belongs to player 3. Its
    // patch therefore holds one op, with key 1, although both items are new.
    ASSERT_EQ(g.eval("units[1] = {id = 1, owner = 2, hp = 5} units[2] = {id = 2, owner = 3, hp = 5} "
                     "world.day = 1 net.schema('S', {x = net.int(0, 1)})"),
              "ok:");
    auto commands = flush_table_patches(g.lua(), *session_of(g), 1.0);
    EXPECT_EQ(kinds(commands), k.want);
    if (k.role == NetRole::Client) {  // only the client's own item
      EXPECT_EQ(std::get<c::Patch>(commands[0]).ops.size(), 1u);
      EXPECT_EQ(std::get<c::Patch>(commands[0]).ops[0].key, net::ItemKey::of(1));
    }
  }
}

TEST(NetBus, ATableThatCannotBeSentIsLoggedOnceAndSentWhenFixed) {
  DrivenGame g("quarlo = require('quarlo')\nnet = quarlo.net\nt = {}\nnet.replicate('t', t)\nreturn {}\n");
  feed(g, {session_notice(NetRole::Host, 1)});
  auto cell = session_of(g);
  ASSERT_EQ(g.eval("t.f = print"), "ok:");
  // The time differs in each flush of this test, so a clock is expected every time, and a missing
  // patch is the only sign that the table was held back.
  EXPECT_EQ(kinds(flush_table_patches(g.lua(), *cell, 0.1)), "clock");
  EXPECT_EQ(kinds(flush_table_patches(g.lua(), *cell, 0.2)), "clock");
  int lines = 0;
  // Each comparison adds 0 or 1, which counts the matching lines. A plain contains check could not
  // tell one line from two.
  for (const std::string& m : g.log.messages()) lines += m.find("; table t is not sent until it is fixed") != std::string::npos;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(g.log.contains("[net] t.f is a function, not plain data; table t is not sent until it is fixed"));
  ASSERT_EQ(g.eval("t.f = 3"), "ok:");
  EXPECT_EQ(kinds(flush_table_patches(g.lua(), *cell, 0.3)), "clock patch:t");
}

TEST(NetBus, BadBatchesAreDroppedAndOnlyDecodeFaultsLogged) {
  DrivenGame g(kNetBusGame);
  g.watch(net::kNetOutKind);
  g.dispatch();
  (void)sent(g);
  std::vector<uint8_t> good = net::encode_net_in(0, {session_notice(NetRole::Host, 1)});
  // The three payloads fail at different depths: this one is cut to 11 bytes, the next has another
  // version in its first byte, and the last lacks its final byte, so its version is accepted but a
  // message inside ends early.
  std::vector<uint8_t> short_payload(good.begin(), good.begin() + 11);
  std::vector<uint8_t> version = good;
  version[0] = 2;
  std::vector<uint8_t> body = good;
  body.resize(body.size() - 1);
  // Remembers how long the log was, so that lines written during the setup are cut off before
  // counting.
  size_t before = g.log.messages().size();
  for (const auto& payload : {short_payload, version, body}) {
    g.publish(net::kNetInKind, payload);
    g.dispatch();
  }
  std::vector<std::string> logged = g.log.messages();
  logged.erase(logged.begin(), logged.begin() + static_cast<long>(before));
  // Three bad payloads but two lines: the short one is dropped without a word, and the version and
  // the decode fault are reported in the order they were sent.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "[net] net.in batch version 2 ignored");
  EXPECT_TRUE(logged[1].starts_with("[net] net.in: malformed message: ")) << logged[1];
  EXPECT_EQ(g.eval("return net.role()"), "ok: offline");

  // An endpoint no instance has changes nothing, and the pump still runs once.
  ASSERT_EQ(g.eval("net.schema('S', {x = net.int(0, 1)})"), "ok:");
  // The host notice is meant for endpoint 7, so the role stays offline. The dispatch still runs
  // the pump, which publishes the schema queued just before; the next dispatch delivers it to the
  // watcher.
  feed(g, {session_notice(NetRole::Host, 1)}, 7);
  EXPECT_EQ(g.eval("return net.role()"), "ok: offline");
  g.dispatch();
  EXPECT_EQ(kinds(sent(g)), "schema");
}

TEST(NetInbound, AFailingNoticeEndsOnlyItself) {
  DrivenGame g(kNetBusGame);
  feed(g, {session_notice(NetRole::Host, 1)});
  uint32_t errors = g.plugin().error_count;
  // The failing call sits between two joins, so hearing of peer 3 shows that the rest of the batch
  // is still applied. The error count is compared with its value before the batch and must rise by
  // exactly one.
  feed(g, {n::PeerJoined{peer(2, "bob")}, n::Call{2, 0, "boom", {}}, n::PeerJoined{peer(3, "eve")}});
  EXPECT_EQ(g.take("log"), "joined 2 bob|joined 3 eve");
  EXPECT_EQ(g.plugin().error_count, errors + 1);
  EXPECT_NE(g.plugin().last_error.find("kaboom"), std::string::npos) << g.plugin().last_error;
}

TEST(NetInbound, CallsAreAnsweredOneDispatchLater) {
  DrivenGame g(kNetBusGame);
  g.watch(net::kNetOutKind);
  feed(g, {session_notice(NetRole::Host, 1), n::PeerJoined{peer(2, "bob")}});
  g.dispatch();
  (void)sent(g);
  // The second number of a call is its id, which the reply repeats: 5 is answered with 2 + 3 = 5.
  // The call with id 0 runs and leaves its line in the log, but gets no reply.
  feed(g, {n::Call{2, 5, "add", NetValue(net::NetMap{{"a", int64_t{2}}, {"b", int64_t{3}}})}, n::Call{2, 0, "add", NetValue(net::NetMap{{"a", int64_t{1}}, {"b", int64_t{1}}})},
           n::Call{2, 6, "fn", {}}, n::Call{2, 7, "boom", {}}});
  EXPECT_TRUE(g.payloads(net::kNetOutKind).empty());  // queued in this dispatch, delivered at the next
  g.dispatch();
  std::vector<net::NetCommand> replies = sent(g);
  ASSERT_EQ(replies.size(), 3u);  // id 0 wants no answer
  EXPECT_EQ(std::get<c::Reply>(replies[0]), (c::Reply{2, 5, true, NetValue(int64_t{5})}));
  const auto& bad = std::get<c::Reply>(replies[1]);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(*bad.value.as_str(), "rpc \"fn\": the reply is a function, not plain data");
  // The caller gets a fixed text that names the rpc, not the "kaboom" the script raised.
  EXPECT_EQ(std::get<c::Reply>(replies[2]), (c::Reply{2, 7, false, NetValue("rpc \"boom\" failed on the server")}));
  EXPECT_EQ(g.take("log"), "joined 2 bob|add from 2 ubob|add from 2 ubob");
}

TEST(NetInbound, SessionNotices) {
  DrivenGame g(kNetBusGame);
  feed(g, {session_notice(NetRole::Host, 1), n::PeerJoined{peer(2, "bob")}});
  size_t before = g.log.messages().size();
  feed(g, {n::Session{NetRole::Connecting, 1, "main", ""}});
  EXPECT_EQ(g.eval("return #net.peers()"), "ok: 1");  // connecting keeps the peers
  EXPECT_EQ(g.log.messages().size(), before);        // no message, no line
  {
    // Plants values that a new session must treat differently: jumps has to return to 0 while step
    // has to stay 0.02. The braces end the write access before the next notice is fed.
    auto s = session_of(g)->write();
    s->client.step = 0.02;
    s->client.jumps = 4;
  }
  feed(g, {n::Session{NetRole::Client, 3, "lobby", "joined"}});
  EXPECT_TRUE(g.log.contains("[net] connecting -> client: joined"));
  EXPECT_EQ(g.eval("return #net.peers(), net.me(), net.room(), net.role()"), "ok: 0, 3, lobby, client");
  auto s = session_of(g)->read();
  EXPECT_EQ(s->client.jumps, 0u);  // the prediction state starts over but keeps its step
  EXPECT_EQ(s->client.step, 0.02);
  EXPECT_EQ(s->status_text, "joined");
}

TEST(NetInbound, PeersOnTheAuthorityAndOnAClient) {
  DrivenGame g(kNetBusGame);
  // Peer 0 leaves without having joined. The game is still told, and the peer appears under the
  // user name "server".
  feed(g, {session_notice(NetRole::Host, 1), n::PeerLeft{0, "gone"}, n::PeerJoined{peer(4, "ann")}});
  EXPECT_EQ(g.take("log"), "left 0 server gone|joined 4 ann");
  {
    auto s = session_of(g)->write();
    // Gives peer 4 an input and an area of interest. Without them the two checks after its leaving
    // would pass even if nothing were removed.
    s->peer_inputs[4].insert(1, {NetValue(net::NetMap{{"x", 1.0}})}, 0);
    s->interest[4] = net::Circle{0, 0, 5};
  }
  feed(g, {n::PeerLeft{4, "timeout"}});
  EXPECT_EQ(g.take("log"), "left 4 uann timeout");
  {
    auto s = session_of(g)->read();
    EXPECT_FALSE(s->peer_inputs.contains(4));
    EXPECT_FALSE(s->interest.contains(4));
  }
  feed(g, {session_notice(NetRole::Client, 2), n::PeerJoined{peer(5, "zed")}});
  EXPECT_EQ(g.eval("return #net.peers()"), "ok: 1");
  EXPECT_EQ(g.take("log"), "");  // a client lists the peer without the callback
}

// This process's own player is announced by every move between offline and hosting; the game hears of
// it once, while every other peer is heard of each time it joins.
TEST(NetInbound, TheOwnPlayerIsHeardOfOnceFromOfflineToHosting) {
  // Both local and hosting describe player 1, first as user "local" and then as "uhost", so the
  // tests can see which of the two announcements the game heard.
  n::Session offline = session_notice(NetRole::Offline, 1), host = session_notice(NetRole::Host, 1);
  n::PeerJoined local{net::PeerInfo{1, "local", "local", ""}}, hosting{peer(1, "host")}, bob{peer(2, "bob")};
  struct Case {
    const char* name;
    std::vector<std::vector<net::NetNotice>> batches;
    const char* heard;
  } cases[] = {
      {"start then host in one frame", {{offline, local, host, hosting}}, "joined 1 local"},
      {"start, host frames later", {{offline, local}, {host, hosting, bob}}, "joined 1 local|joined 2 bob"},
      {"host, leave, host again", {{host, hosting, bob}, {offline}, {host, hosting}}, "joined 1 host|joined 2 bob"},
      {"host, leave, start", {{host, hosting}, {offline}, {offline, local}}, "joined 1 host"},
      {"a client goes offline and starts", {{session_notice(NetRole::Client, 3)}, {offline, local}}, "joined 1 local"},
      {"offline, then a client, then offline", {{offline, local}, {session_notice(NetRole::Client, 3)}, {offline, local}},
       "joined 1 local|joined 1 local"},
  };
  // Each case gets a fresh game, and each inner list is a batch with its own dispatch. In the last
  // case the player is heard of twice because the process was a client in between; moves between
  // offline and hosting alone do not repeat it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrivenGame g(kNetBusGame);
    for (const auto& batch : c.batches) feed(g, batch);
    EXPECT_EQ(g.take("log"), c.heard);
  }
  DrivenGame g(kNetBusGame);  // the peer list says who the own player is now
  feed(g, {offline, local, host, hosting});
  // One entry with the user "uhost" means the second announcement replaced the first and did not
  // add a second player, even though the game heard only of the first.
  EXPECT_EQ(g.eval("local p = net.peers() return #p, p[1].user, p[1].is_local"), "ok: 1, uhost, true");
}

TEST(NetInbound, RepliesReachTheReplyFunction) {
  DrivenGame g(kNetBusGame);
  feed(g, {session_notice(NetRole::Client, 2)});
  ASSERT_EQ(g.eval("net.call('add', {a = 1, b = 2}, {reply = function(v, why) log[#log + 1] = tostring(v) .. ' ' .. "
                   "tostring(why) end}) net.call('add', {a = 1, b = 2}, {reply = function(v, why) "
                   "log[#log + 1] = tostring(v) .. ' ' .. tostring(why) end})"),
            "ok:");
  // Call ids count up from 1, so the first two replies match the two calls above. A failed reply
  // passes nil and the reason to the function; the reason 42 is not a string, so the log shows "?"
  // for it. Id 9 belongs to no call and is still logged.
  feed(g, {n::Reply{1, true, NetValue(int64_t{3})}, n::Reply{2, false, NetValue(int64_t{42})}, n::Reply{9, false, "nope"}});
  EXPECT_EQ(g.take("log"), "3 nil|nil 42");
  EXPECT_TRUE(g.log.contains("[net] call 2 failed: ?"));
  EXPECT_TRUE(g.log.contains("[net] call 9 failed: nope"));
  EXPECT_TRUE(session_of(g)->read()->pending_replies.empty());
}

TEST(NetInbound, ClockStatsInputsSnapshotsAndEvents) {
  DrivenGame g(kNetBusGame);
  feed(g, {session_notice(NetRole::Client, 2), n::Clock{600, 10.0}, n::Stats{0, 0.05, 0.1, 1, 2, 3, 4},
           n::Event{120, "flash", NetValue(net::NetMap{{"at", int64_t{120}}})}});
  EXPECT_EQ(g.eval("local s = net.stats() return s.rtt, s.loss, s.rpc_dropped, net.peers()[1]"),
            "ok: 0.05, 0.1, 4, nil");
  // No frame runs between the feed and this line, so this is also the game time at which the clock
  // notice was stamped.
  double now = g.state().time.elapsed;
  {
    auto s = session_of(g)->read();
    EXPECT_EQ(s->clock_stamp.server_tick, 600u);
    EXPECT_EQ(s->clock_stamp.local_time, now);
    ASSERT_EQ(s->client.events.size(), 1u);
  }
  net::Table units;
  units.items[net::ItemKey::of(1)] = net::ItemFields{{"x", 1.0}};
  using net::ItemKey;
  // The table entry holds a list of changed items, each with key, tick and fields, followed by a
  // list of removed keys. The flag true marks a full snapshot; the two later ones pass false and
  // build on the state before them.
  feed(g, {n::Snapshot{130, 2.0, 3, 0.1, 77, true, {{"units", {{{ItemKey::of(1), 130, {{"x", 1.0}}}}, {}}}}}});
  {
    auto s = session_of(g)->read();
    EXPECT_TRUE(s->client.clock.synced());
    EXPECT_EQ(s->client.snapshots_received, 1u);
    EXPECT_EQ(s->client.snapshot_bytes, 77u);
    EXPECT_EQ(s->client.lead, 3);
    ASSERT_EQ(s->client.received.size(), 1u);
    EXPECT_EQ(s->client.received[0].tables.at("units"), units);
  }
  // Nothing is buffered for interpolation yet, so the event is due at once.
  ASSERT_TRUE(deliver_net_events(g.lua(), *session_of(g), now, 1.0 / 60));
  EXPECT_EQ(g.take("log"), "flash 120");

  // Later notices hold only what changed: item 2 comes while item 1 keeps its record and its older
  // state's tick; then item 1 goes.
  feed(g, {n::Snapshot{133, 2.05, 3, 0.1, 20, false, {{"units", {{{ItemKey::of(2), 133, {{"x", 2.0}}}}, {}}}}}});
  feed(g, {n::Snapshot{136, 2.1, 3, 0.1, 20, false, {{"units", {{}, {ItemKey::of(1)}}}}}});
  {
    auto s = session_of(g)->read();
    ASSERT_EQ(s->client.received.size(), 3u);
    const net::Table& both = s->client.received[1].tables.at("units");
    units.items[ItemKey::of(2)] = net::ItemFields{{"x", 2.0}};
    EXPECT_EQ(both, units);
    // The unchanged item shares its record with the older state, so a partial snapshot does not
    // copy it.
    EXPECT_TRUE(both.items.at(ItemKey::of(1)).shares_entries_with(s->client.received[0].tables.at("units").items.at(ItemKey::of(1))));
    // One tick for each item, in key order: item 1 is still from tick 130 and item 2 came at 133.
    // Removing item 1 must remove its tick as well, which leaves 133 alone.
    EXPECT_EQ(s->client.received[1].ticks.at("units"), (std::vector<uint64_t>{130, 133}));
    units.items.erase(ItemKey::of(1));
    EXPECT_EQ(s->client.received[2].tables.at("units"), units);
    EXPECT_EQ(s->client.received[2].ticks.at("units"), (std::vector<uint64_t>{133}));
  }

  feed(g, {session_notice(NetRole::Host, 1), n::PeerInputs{2, 1, {NetValue(net::NetMap{{"x", 0.5}})}}});
  // The script sees the input after this has run with 1, the same number the notice carries.
  collect_tick_inputs(*session_of(g)->write(), 1);
  EXPECT_EQ(g.eval("return net.input_of(2).x"), "ok: 0.5");
}

TEST(NetInbound, PersistAndRestore) {
  DrivenGame g(kNetBusGame);
  g.watch(net::kNetOutKind);
  feed(g, {session_notice(NetRole::Host, 1)});
  g.dispatch();
  (void)sent(g);
  uint32_t errors = g.plugin().error_count;
  // persist_result is still nil here, so the request is neither answered nor counted as an error.
  // The error count checked further down rises by one for the function value alone.
  feed(g, {n::PersistRequest{}});
  ASSERT_EQ(g.eval("persist_result = {f = print}"), "ok:");
  feed(g, {n::PersistRequest{}});
  EXPECT_EQ(g.plugin().error_count, errors + 1);
  EXPECT_NE(g.plugin().last_error.find("Game.persist's result.f is a function, not plain data"), std::string::npos) << g.plugin().last_error;
  ASSERT_EQ(g.eval("persist_result = {level = 3}"), "ok:");
  feed(g, {n::PersistRequest{}, n::Restore{NetValue(net::NetMap{{"level", int64_t{9}}})}});
  g.dispatch();
  // Of the three requests only the last, with {level = 3}, led to a command. The restore in the
  // same batch reached the game as well.
  EXPECT_EQ(kinds(sent(g)), "persist");
  EXPECT_EQ(g.take("log"), "restore 9");
}

}  // namespace
}  // namespace quarlo::script
