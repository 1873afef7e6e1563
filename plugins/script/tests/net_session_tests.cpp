// quarlo.net's session control through a Lua game on a private bus: the option tables of start, host and
// join (one bad key at a time), the queued commands as the wire codec encodes them, the build hash they
// carry, and the readers (role, me, peers, stats, time, interest, touch).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driven_game.h"
#include "ns/net/net_api.h"
#include "ns/net/net_session.h"
#include "quarlo/net/bus.h"
#include "quarlo/net/snapshot.h"
#include "quarlo/net/table.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// The chunk assigns quarlo and net without local, so they are globals that every later eval can
// use. The returned table is empty, so the game has no callbacks of its own that could queue
// commands or touch the session between evals.
const char* kNetSessionGame = "quarlo = require('quarlo')\nnet = quarlo.net\nreturn {}\n";

// The check is an EXPECT because the ASSERT macros need a function returning void.
NetSessionHandle session_of(DrivenGame& g) {
  NetSessionHandle s = net_state_of(g.lua());
  EXPECT_TRUE(s);
  return s;
}

// The outbox as the codec writes it, then emptied.
std::vector<uint8_t> take_outbox_bytes(DrivenGame& g) {
  // The write guard lives until the function returns, so callers must hold no other guard on the
  // same session here. The batch is encoded before the clear, and the clear makes the next call
  // see only the commands queued after this one.
  auto s = session_of(g)->write();
  std::vector<uint8_t> bytes = net::encode_command_batch(s->outbox);
  s->outbox.clear();
  return bytes;
}

// Callers use this both to inspect the commands and, with the result discarded, to drop what the
// setup queued.
std::vector<net::NetCommand> take_outbox(DrivenGame& g) {
  auto s = session_of(g)->write();
  std::vector<net::NetCommand> out = std::move(s->outbox);
  // A moved-from vector has no guaranteed contents, so the clear is what makes the outbox surely
  // empty.
  s->outbox.clear();
  return out;
}

// One Lua call and its expected outcome. The commands are listed in queue order, with option
// commands such as SnapshotBandwidth ahead of the Start or Host they came with; a refused call
// lists none.
struct OptionCase {
  const char* code;
  const char* want;                       // "ok:" or the error text
  std::vector<net::NetCommand> commands;  // what the call queued
};

// Each case gets a fresh game, because a call that succeeds leaves the role at connecting and
// would spoil the offline check of the next one.
void run_option_cases(std::initializer_list<OptionCase> cases) {
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.code);
    DrivenGame g(kNetSessionGame);
    // Declares the schema that the input = 'In' case names. Declaring it queues a command too, so
    // the outbox is dropped before the call under test.
    ASSERT_EQ(g.eval("net.schema('In', {x = net.num(-1, 1, 0.01)})"), "ok:");
    (void)take_outbox(g);
    // Taken after the schema is declared, since the hash covers it. The read guard is a temporary
    // that ends with this statement, which leaves the session free for the eval below.
    uint64_t build = declarations_hash(*session_of(g)->read());
    EXPECT_EQ(g.eval(c.code), c.want);
    std::vector<net::NetCommand> want = c.commands;
    for (net::NetCommand& cmd : want) {  // the cases leave the build hash 0; it is the declarations' one
      if (auto* start = std::get_if<net::command::Start>(&cmd)) start->build = build;
      if (auto* host = std::get_if<net::command::Host>(&cmd)) host->build = build;
      if (auto* join = std::get_if<net::command::Join>(&cmd)) join->build = build;
    }
    // Comparing encoded batches covers kinds, order and encoded fields at once. For a refused call
    // the expected side is an empty batch, which shows that a bad option leaves nothing half
    // queued, not even a command from a valid option beside it.
    EXPECT_EQ(net::encode_command_batch(take_outbox(g)), net::encode_command_batch(want));
    // The command that opens a session comes last, so the last one decides: {SnapshotBandwidth,
    // Start} means connecting. An empty list, as after an error, must leave the role offline.
    bool queued_session = !c.commands.empty() && !std::holds_alternative<net::command::SnapshotBandwidth>(c.commands.back()) &&
                          !std::holds_alternative<net::command::InputSchema>(c.commands.back());
    EXPECT_EQ(g.eval("return net.role()"), queued_session ? "ok: connecting" : "ok: offline");
  }
}

using net::command::Host;
using net::command::InputSchema;
using net::command::Join;
using net::command::SnapshotBandwidth;
using net::command::Start;

// send_hz and delay are range checked but do not show in the queued Start, while bandwidth and
// input become commands of their own ahead of it. A fractional bandwidth is cut down, not rounded:
// 1.9 gives 1. The 0/0 case is NaN, which has to be refused although it compares neither below 0
// nor above 10.
TEST(NetSession, StartOptions) {
  run_option_cases({
      {"net.start()", "ok:", {Start{}}},
      {"net.start({send_hz = 120})", "ok:", {Start{}}},
      {"net.start({delay = 0})", "ok:", {Start{}}},
      {"net.start({send_hz = 0})",
       "error: main.tl:1: quarlo.net.start: argument 1 (opts) field \"send_hz\" expected a number in 1..120", {}},
      {"net.start({delay = 10.5})",
       "error: main.tl:1: quarlo.net.start: argument 1 (opts) field \"delay\" expected a number in 0..10", {}},
      {"net.start({delay = 0/0})",
       "error: main.tl:1: quarlo.net.start: argument 1 (opts) field \"delay\" expected a number in 0..10", {}},
      {"net.start({bandwidth = 1000.7})", "ok:", {SnapshotBandwidth{1000}, Start{}}},
      {"net.start({bandwidth = 1.9})", "ok:", {SnapshotBandwidth{1}, Start{}}},
      {"net.start({bandwidth = 4294967295})", "ok:", {SnapshotBandwidth{4294967295u}, Start{}}},
      {"net.start({bandwidth = -1})",
       "error: main.tl:1: quarlo.net.start: argument 1 (opts) field \"bandwidth\" expected a number in 0..4294967295", {}},
      {"net.start({input = 'In'})", "ok:", {InputSchema{"In"}, Start{}}},
      {"net.start({input = 'Nope'})",
       "error: main.tl:1: quarlo.net.start: argument 1 (opts) field \"input\" names \"Nope\", which no net.schema defined", {}},
      {"net.start({input = 5})", "error: main.tl:1: quarlo.net.start: argument 1 (opts) field \"input\" expected a schema name", {}},
      {"net.start({port = 1})",
       "error: main.tl:1: quarlo.net.start: argument 1 (opts) unknown field \"port\" (expected send_hz, delay, input, bandwidth)",
       {}},
      {"net.start(5)", "error: main.tl:1: quarlo.net.start: argument 1 (opts) expected table, got number", {}},
  });
}

// The bare calls pin the defaults, port 7777 and 8 peers. Port is stricter than bandwidth: the
// float 7777.0 is refused although its value is whole. For join, an empty room counts as no room
// and skips the 1..=64 rule, a numeric address becomes its text, and an option's value type is
// checked before its name, so port = 5 and port = 'x' fail with different messages.
TEST(NetSession, HostAndJoinOptions) {
  run_option_cases({
      {"net.host()", "ok:", {Host{7777, 8, 0}}},
      {"net.host({port = 0})", "ok:", {Host{0, 8, 0}}},
      {"net.host({max_peers = 1024, port = 9000})", "ok:", {Host{9000, 1024, 0}}},
      {"net.host({send_hz = 30, bandwidth = 9})", "ok:", {SnapshotBandwidth{9}, Host{7777, 8, 0}}},
      {"net.host({port = 65536})", "error: main.tl:1: quarlo.net.host: argument 1 (opts) field \"port\" expected 0..65535", {}},
      {"net.host({port = 7777.0})", "error: main.tl:1: quarlo.net.host: argument 1 (opts) field \"port\" expected 0..65535", {}},
      {"net.host({max_peers = 0})",
       "error: main.tl:1: quarlo.net.host: argument 1 (opts) field \"max_peers\" expected 1..1024", {}},
      {"net.host({name = 'x'})",
       "error: main.tl:1: quarlo.net.host: argument 1 (opts) unknown field \"name\" (expected port, max_peers, send_hz, delay, "
       "input, bandwidth)",
       {}},
      {"net.join('127.0.0.1:7777')", "ok:", {Join{"127.0.0.1:7777", "", "", "", 0}}},
      {"net.join(7777, {room = 'lobby-2', name = 'Ann', token = 'abc'})", "ok:", {Join{"7777", "abc", "lobby-2", "Ann", 0}}},
      {"net.join('h:1', {room = ''})", "ok:", {Join{"h:1", "", "", "", 0}}},
      {"net.join('h:1', {room = 'a b'})",
       "error: main.tl:1: quarlo.net.join: argument 2 (opts) field \"room\" \"a b\" must be 1..=64 of A-Z a-z 0-9 _ -", {}},
      {"net.join('h:1', {room = string.rep('a', 65)})",
       "error: main.tl:1: quarlo.net.join: argument 2 (opts) field \"room\" \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" "
       "must be 1..=64 of A-Z a-z 0-9 _ -",
       {}},
      {"net.join('h:1', {port = 5})",
       "error: main.tl:1: quarlo.net.join: argument 2 (opts) field \"port\" expected string, got number", {}},
      {"net.join('h:1', {port = 'x'})",
       "error: main.tl:1: quarlo.net.join: argument 2 (opts) unknown field \"port\" (expected token, room, name)", {}},
      {"net.join({})", "error: main.tl:1: quarlo.net.join: argument 1 (addr) expected string, got table", {}},
  });
}

// Five commands are expected in call order: the schema, the table, the procedure 'buy', the start,
// then 'late'. The hash in the start must cover the first three only, so a declaration made after
// net.start does not change the build already queued.
TEST(NetSession, StartCarriesTheHashOfWhatWasDeclaredBefore) {
  DrivenGame g(kNetSessionGame);
  ASSERT_EQ(g.eval("net.schema('Item', {n = net.int(0, 9)}) items = {} "
                   "net.replicate('items', items, {key = 'id', owner = 'by', schema = 'Item', authority = 'owner'}) "
                   "net.rpc('buy', function() end) net.start() net.rpc('late', function() end)"),
            "ok:");
  std::vector<net::NetCommand> out = take_outbox(g);
  ASSERT_EQ(out.size(), 5u);
  auto* start = std::get_if<net::command::Start>(&out[3]);
  ASSERT_NE(start, nullptr);
  net::SchemaSet schemas;
  schemas.define(std::get<net::command::SchemaDef>(out[0]).schema);
  // The Lua options have to arrive here as key "id", owner "by" and schema "Item". The same
  // declaration then feeds the hash below, so a wrong binding would fail both checks.
  net::TableDecl items{"items", "id", "by", false, true, false, "Item"};
  EXPECT_EQ(std::get<net::command::Replicate>(out[1]).table, items);
  // Names enter the hash with their kind in front, in declaration order and without "rpc:late".
  std::vector<std::string> names = {"table:items", "rpc:buy"};
  EXPECT_EQ(start->build, net::build_hash(schemas, names, std::vector<net::TableDecl>{items}));
  // The table's binding is in the hash: the same names with another key field give another build.
  net::TableDecl other = items;
  other.key = "uid";
  EXPECT_NE(start->build, net::build_hash(schemas, names, std::vector<net::TableDecl>{other}));
  // A table and a procedure of one name are two entries.
  EXPECT_NE(net::build_hash(schemas, std::vector<std::string>{"table:x", "rpc:x"}),
            net::build_hash(schemas, std::vector<std::string>{"table:x"}));
}

TEST(NetSession, OutboxBytesAreTheCodecsForm) {
  DrivenGame g(kNetSessionGame);
  ASSERT_EQ(g.eval("net.start({bandwidth = 1000.7})"), "ok:");
  std::vector<uint8_t> bytes = take_outbox_bytes(g);
  // A count of 2, then kind 19 with varint 1000 (e8 07), then kind 1 with the 8-byte hash.
  ASSERT_EQ(bytes.size(), 1u + 3u + 9u);
  // The varint stores seven bits per byte, lowest first, with the top bit set while more follow:
  // 0xe8 gives 104 and 0x07 gives 7 * 128 = 896, together 1000.
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 19);
  EXPECT_EQ(bytes[2], 0xe8);
  EXPECT_EQ(bytes[3], 0x07);
  EXPECT_EQ(bytes[4], 1);
  // The eight hash bytes depend on the declarations, so they are checked by decoding the batch and
  // comparing with the session's own hash, not against fixed bytes.
  auto decoded = net::decode_command_batch(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<net::command::Start>((*decoded)[1]).build, declarations_hash(*session_of(g)->read()));
}

// With no session the game is its own authority: is_server is true and its peer id is 1. The room
// is an empty string, which shows as the gap between two commas.
TEST(NetSession, AGameSeesTheOfflineSessionAndItsReaders) {
  DrivenGame g(kNetSessionGame);
  EXPECT_EQ(g.eval("return net.role(), net.me(), net.is_server(), net.tick(), net.room(), #net.peers(), net.replaying()"),
            "ok: offline, 1, true, 0, , 0, false");
  // While connecting, the script no longer counts as server, yet runs_authority_step stays true
  // after a start and turns false only after a join. The two answers are separate and must not be
  // derived from each other.
  EXPECT_EQ(g.eval("net.start() return net.role(), net.is_server()"), "ok: connecting, false");
  EXPECT_TRUE(runs_authority_step(*session_of(g)->read()));
  EXPECT_EQ(g.eval("net.join('h:1') return net.role()"), "ok: connecting");
  EXPECT_FALSE(runs_authority_step(*session_of(g)->read()));
  // Leaving only queues the Leave command; the role does not change at the call itself.
  EXPECT_EQ(g.eval("net.leave() return net.role()"), "ok: connecting");
  EXPECT_TRUE(std::holds_alternative<net::command::Leave>(take_outbox(g).back()));
}

// The commands as "start", "host 9000", "join h:1", "leave", space separated.
std::string session_commands(const std::vector<net::NetCommand>& commands) {
  std::string out;
  // Only the port of a host and the address of a join are written, so a join under another name
  // reads the same as the first one. An unexpected command becomes "other" and makes the
  // comparison fail instead of vanishing.
  for (const net::NetCommand& command : commands) {
    if (!out.empty()) out += " ";
    if (std::holds_alternative<Start>(command)) out += "start";
    else if (auto* h = std::get_if<Host>(&command)) out += "host " + std::to_string(h->port);
    else if (auto* j = std::get_if<Join>(&command)) out += "join " + j->address;
    else if (std::holds_alternative<net::command::Leave>(command)) out += "leave";
    else out += "other";
  }
  return out;
}

// A reload's new session beside the old one's: its Game.load (`code`) goes on with a session the old
// version hosted, served or joined when it starts, or hosts or joins as the old version did; the
// reload starts it when the load asked for nothing; anything else opens what it asks.
TEST(NetSession, AReloadGoesOnWithTheSessionTheOldVersionRan) {
  // This is what net.host({port = 0}) asks for, with max_peers at its default of 8. The build
  // stays 0 while a real call carries the declarations' hash, so the "as before" cases also
  // require that the match ignores the build; a reload with changed declarations can then still go
  // on.
  Host hosted{0, 8, 0};
  Join joined{"h:1", "", "", "ann", 0};
  struct Case {
    const char* name;
    net::NetRole role;  // the old session's
    bool joining;
    // Empty when the old session has no host or join call to compare with, as for the dedicated
    // server and the launch's join. The role then decides what happens.
    std::optional<net::NetCommand> request;
    const char* code;
    const char* sent;
    bool joins;  // the new session waits as a client does
  } cases[] = {
      {"host as before", net::NetRole::Host, false, hosted, "net.host({port = 0})", "start", false},
      {"start then host as before", net::NetRole::Host, false, hosted, "net.start() net.host({port = 0})", "start", false},
      {"host twice as before", net::NetRole::Host, false, hosted, "net.host({port = 0}) net.host({port = 0})", "start", false},
      {"no call", net::NetRole::Host, false, hosted, "", "start", false},
      {"a dedicated server, no call", net::NetRole::Server, false, std::nullopt, "", "start", false},
      {"host elsewhere", net::NetRole::Host, false, hosted, "net.host({port = 9000})", "host 9000", false},
      {"join instead of hosting", net::NetRole::Host, false, hosted, "net.join('h:1', {name = 'ann'})", "join h:1", true},
      {"leave then host", net::NetRole::Host, false, hosted, "net.leave() net.host({port = 0})", "leave host 0", false},
      {"join as before", net::NetRole::Client, false, joined, "net.join('h:1', {name = 'ann'})", "start", true},
      {"join as before while connecting", net::NetRole::Connecting, true, joined, "net.join('h:1', {name = 'ann'})", "start",
       true},
      {"start a launch's join", net::NetRole::Client, false, std::nullopt, "net.start()", "start", true},
      {"join another name", net::NetRole::Client, false, joined, "net.join('h:1', {name = 'bob'})", "join h:1", true},
      {"a join request on a host", net::NetRole::Host, false, joined, "net.join('h:1', {name = 'ann'})", "join h:1", true},
      {"a session that ended", net::NetRole::Offline, false, hosted, "net.host({port = 0})", "host 0", false},
      {"offline, no call", net::NetRole::Offline, false, std::nullopt, "", "", false},
  };
  // The order is that of a reload: continue_session hands over the old state first, the load's
  // code runs next, and go_on_with_session comes last because only then is it known whether the
  // load asked for anything.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrivenGame g(kNetSessionGame);
    NetSessionHandle cell = session_of(g);
    NetSession old;
    old.role = c.role;
    old.joining = c.joining;
    old.request = c.request;
    // A nonzero tick tells a carried-over value from the 0 of a fresh session.
    old.tick = 42;
    continue_session(old, *cell->write());
    ASSERT_EQ(g.eval(c.code), "ok:");
    go_on_with_session(*cell->write());
    EXPECT_EQ(session_commands(take_outbox(g)), c.sent);
    auto s = cell->read();
    EXPECT_EQ(s->tick, 42u);
    EXPECT_TRUE(s->replaced);
    // With nothing sent no session opens, so the role and the joining flag are checked only for
    // the other cases.
    if (*c.sent != '\0') {
      EXPECT_EQ(s->role, net::NetRole::Connecting);
      EXPECT_EQ(s->joining, c.joins);
    }
  }
  // Once the session went on, asking for it again opens nothing and leaves the role as it is.
  DrivenGame g(kNetSessionGame);
  NetSession old;
  old.role = net::NetRole::Host;
  old.request = hosted;
  continue_session(old, *session_of(g)->write());
  // This first call matches the old request and is used up as the start; its command is dropped so
  // that the check at the end sees only what the second call queues.
  ASSERT_EQ(g.eval("net.host({port = 0})"), "ok:");
  (void)take_outbox(g);
  session_of(g)->write()->role = net::NetRole::Host;  // as the announcement says
  EXPECT_EQ(g.eval("net.host({port = 0}) return net.role()"), "ok: host");
  EXPECT_EQ(session_commands(take_outbox(g)), "");
}

// An input is checked where the game gives it, by the rule the authority applies: the start's input
// schema, else the schemaless one. A refused input raises naming the field and leaves the last one.
TEST(NetSession, AnInputThatDoesNotFitRaisesNamingTheField) {
  // Here "with" means that the session starts with Drive as its input schema. The schema is
  // declared in both setups, so the "without" cases also show that declaring alone does not select
  // it.
  struct Case {
    const char* setup;
    const char* input;
    const char* want;
  } cases[] = {
      {"with", "{steer = -1, gear = 5, boost = true}", "ok:"},
      {"with", "{steer = 1.5, gear = 2, boost = false}",
       "error: main.tl:1: quarlo.net.input: argument 1 (t) Drive.steer expected -1..1, got 1.5"},
      {"with", "{steer = 0, gear = 0, boost = false}",
       "error: main.tl:1: quarlo.net.input: argument 1 (t) Drive.gear expected 1..5, got 0"},
      {"with", "{steer = 0, boost = false}",
       "error: main.tl:1: quarlo.net.input: argument 1 (t) Drive.gear expected integer, got nil"},
      {"with", "{steer = 0, gear = 'top', boost = false}",
       "error: main.tl:1: quarlo.net.input: argument 1 (t) Drive.gear expected integer, got string"},
      {"with", "{steer = 0, gear = 2, boost = 1}",
       "error: main.tl:1: quarlo.net.input: argument 1 (t) Drive.boost expected boolean, got integer"},
      {"with", "{steer = 0, gear = 2, boost = false, turbo = true}",
       "error: main.tl:1: quarlo.net.input: argument 1 (t) Drive has unknown field \"turbo\""},
      {"with", "{}", "error: main.tl:1: quarlo.net.input: argument 1 (t) Drive.boost expected boolean, got nil"},
      {"without", "{x = -1, jump = true, y = 0.5}", "ok:"},
      {"without", "{}", "ok:"},
      {"without", "{x = 1.5}",
       "error: main.tl:1: quarlo.net.input: argument 1 (t) input field \"x\" must be a boolean or a number in [-1, 1] "
       "(give the input a schema for more)"},
      {"without", "{name = 'ann'}",
       "error: main.tl:1: quarlo.net.input: argument 1 (t) input field \"name\" must be a boolean or a number in [-1, 1] "
       "(give the input a schema for more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    DrivenGame g(kNetSessionGame);
    ASSERT_EQ(g.eval("net.schema('Drive', {steer = net.num(-1, 1, 0.01), gear = net.int(1, 5), boost = net.bool})"), "ok:");
    if (std::string_view(c.setup) == "with") ASSERT_EQ(g.eval("net.start({input = 'Drive'})"), "ok:");
    // Nil is accepted and leaves no input stored, so has_value below can be true only if the call
    // under test was accepted.
    ASSERT_EQ(g.eval("net.input(nil)"), "ok:");
    EXPECT_EQ(g.eval(std::string("net.input(") + c.input + ")"), c.want);
    EXPECT_EQ(session_of(g)->read()->input.has_value(), std::string_view(c.want) == "ok:");
  }
  // A refused input leaves the one before in place.
  DrivenGame g(kNetSessionGame);
  ASSERT_EQ(g.eval("net.input({x = 1})"), "ok:");
  EXPECT_NE(g.eval("net.input({x = 2})"), "ok:");
  // The stored 1 is an integer value, as Lua gave it, and not a double. The refused 2 lies outside
  // the -1..1 allowed without a schema.
  EXPECT_EQ(session_of(g)->read()->input, net::NetValue(net::NetMap{{"x", net::NetValue(int64_t{1})}}));
}

TEST(NetSession, PeersAndStatsRecords) {
  DrivenGame g(kNetSessionGame);
  NetSessionHandle cell = session_of(g);
  {
    // The guard is confined to this block because the readers called through eval borrow the same
    // session, and a read during a write aborts.
    auto s = cell->write();
    s->role = net::NetRole::Host;
    // Peer 2 is inserted before peer 1, yet the script must see peer 1 first: the list goes by id,
    // not by insertion.
    s->peers[2] = net::PeerInfo{2, "bob", "Bob", "main"};
    s->peers[1] = net::PeerInfo{1, "local", "local", "main"};
    s->link_stats[2] = PeerLink{0.05, 0.1, 100, 200, 50, 3};
    s->peer_inputs[2].misses = 4;
  }
  EXPECT_EQ(g.eval("local p = net.peers() return #p, p[1].id, p[1].is_local, p[2].user, p[2].name, p[2].room, p[2].rtt, "
                   "p[2].is_local"),
            "ok: 2, 1, true, bob, Bob, main, 0.05, false");
  EXPECT_EQ(g.eval("local s = net.stats(2) return s.rtt, s.loss, s.down_bps, s.up_bps, s.snapshot_bps, s.rpc_dropped, "
                   "s.input_misses, s.snapshot_ms"),
            "ok: 0.05, 0.1, 100.0, 200.0, 50.0, 3, 4, nil");
  EXPECT_EQ(g.eval("local s = net.stats() return s.rtt, s.rpc_dropped"), "ok: 0.0, 0");  // host: peer 1, no figures yet
  EXPECT_EQ(g.eval("return net.stats(-1)"), "error: main.tl:1: quarlo.net.stats: argument 1 (peer) expected a peer id, got -1");
  // A dedicated server has id 0 as its own, and peer 0 is in the list, but it must not be reported
  // as a local player. Comparing the id with me alone would give true here.
  cell->write()->role = net::NetRole::Server;
  cell->write()->me = 0;
  cell->write()->peers[0] = net::PeerInfo{0, "server", "server", "main"};
  EXPECT_EQ(g.eval("return net.peers()[1].is_local"), "ok: false");

  // Each sample is one reconcile, and corrections counts only the nonzero ones: {0, 0, 3} gives 1
  // correction in 3 reconciles. With no samples the maximum and the percentile are 0.0, not nil.
  struct Corrections {
    std::vector<double> samples;
    const char* want;  // corrections, reconciles, max, p99
  } cases[] = {
      {{}, "ok: 0, 0, 0.0, 0.0"},
      {{0, 0, 3}, "ok: 1, 3, 3.0, 3.0"},
      {{5}, "ok: 1, 1, 5.0, 5.0"},
  };
  std::vector<double> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back(i);
  cell->write()->role = net::NetRole::Client;
  for (const Corrections& c : cases) {
    cell->write()->client.corrections = c.samples;
    EXPECT_EQ(g.eval("local s = net.stats() return s.corrections, s.reconciles, s.max_correction, s.p99_correction"), c.want);
  }
  cell->write()->client.corrections = hundred;
  // Over the samples 1 to 100 the 99th percentile is the 99th smallest value and so differs from
  // the maximum. With three samples the rank 0.99 * 3 rounds up to 3, which is why the two agree
  // in the case above.
  EXPECT_EQ(g.eval("local s = net.stats() return s.max_correction, s.p99_correction"), "ok: 100.0, 99.0");
  cell->write()->link_stats[0] = PeerLink{0.2, 0, 0, 0, 0, 0};
  EXPECT_EQ(g.eval("return net.stats().rtt"), "ok: 0.2");  // a client's default is its link to the server
}

TEST(NetSession, ClientTimeFollowsTheClockStampUntilSynced) {
  DrivenGame g(kNetSessionGame);
  NetSessionHandle cell = session_of(g);
  // Two frames move the local clock off zero, so that a comparison of the two clocks means
  // something.
  g.frame();
  g.frame();
  EXPECT_EQ(g.eval("return net.time() == quarlo.time.now()"), "ok: true");
  {
    auto s = cell->write();
    s->role = net::NetRole::Client;
    s->clock_stamp = ClockStamp{10, 100.0, 0.0};
  }
  // The stamp pairs 100.0 with 0.0, an offset of 100. Checking the offset again after another
  // frame shows that net.time advances with the local clock and does not stand still at the
  // stamped value.
  const char* ahead = "return math.abs(net.time() - quarlo.time.now() - 100) < 1e-9, quarlo.time.now() > 0";
  EXPECT_EQ(g.eval(ahead), "ok: true, true");
  g.frame();
  EXPECT_EQ(g.eval(ahead), "ok: true, true");
}

// The cases share one game on purpose. The first stores a circle for peer 3, and the later refused
// calls for that peer must leave it as it was, which the block after the loop checks. 4294967296
// is 2^32, one past the largest 32-bit id, and touch checks its item's type before it looks up the
// table's name.
TEST(NetSession, InterestAndTouchArguments) {
  DrivenGame g(kNetSessionGame);
  NetSessionHandle cell = session_of(g);
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {
      {"net.interest(3, {x = 1, y = 2.5, radius = -5})", "ok:"},
      {"net.interest(-1)", "error: main.tl:1: quarlo.net.interest: argument 1 (peer) expected a peer id, got -1"},
      {"net.interest(4294967296)", "error: main.tl:1: quarlo.net.interest: argument 1 (peer) expected a peer id, got 4294967296"},
      {"net.interest(3, {x = 0, y = 0})", "error: main.tl:1: quarlo.net.interest: argument 2 (circle) field \"radius\" expected a number, got nil"},
      {"net.interest(3, {x = 0/0, y = 0, radius = 1})",
       "error: main.tl:1: quarlo.net.interest: argument 2 (circle) field \"x\" expected a number, got number"},
      {"net.touch('nope', 5)", "error: main.tl:1: quarlo.net.touch: argument 2 (item) expected an item (a table) or nil, got number"},
      {"net.touch('nope')", "error: main.tl:1: quarlo.net.touch: argument 1 (name) no replicated table \"nope\" (net.replicate binds one)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.eval(c.code), c.want);
  }
  {
    auto s = cell->read();
    ASSERT_EQ(s->interest.count(3), 1u);
    // The radius was given as -5: a negative radius is accepted and stored as 0, whereas a missing
    // or NaN one raises.
    EXPECT_EQ(s->interest.at(3).radius, 0);
    EXPECT_EQ(s->interest.at(3).y, 2.5);
  }
  // Leaving out the circle removes the peer's entry altogether.
  EXPECT_EQ(g.eval("net.interest(3) return 1"), "ok: 1");
  EXPECT_EQ(cell->read()->interest.count(3), 0u);

  // Only 'd' asked for dirty tracking, so touching the plain table is allowed but records nothing.
  // Touching d[1] twice leaves one mark, since marks go by the item's identity.
  ASSERT_EQ(g.eval("plain, d = {}, {{}, {}} net.replicate('plain', plain) net.replicate('d', d, {dirty = true}) "
                   "net.touch('plain', plain) net.touch('d', d[1]) net.touch('d', d[1])"),
            "ok:");
  {
    auto s = cell->read();
    EXPECT_TRUE(s->tables.at("plain").dirty_state.marked.empty());
    EXPECT_EQ(s->tables.at("d").dirty_state.marked.size(), 1u);
    EXPECT_FALSE(s->tables.at("d").dirty_state.all_marked);
  }
  // Without an item the whole table is marked, and the single marks are dropped because all_marked
  // already covers them.
  ASSERT_EQ(g.eval("net.touch('d')"), "ok:");
  EXPECT_TRUE(cell->read()->tables.at("d").dirty_state.all_marked);
  EXPECT_TRUE(cell->read()->tables.at("d").dirty_state.marked.empty());
}

TEST(NetSession, MarksBeyondTheBoundMarkEveryItem) {
  DirtyState marks;
  marks.items_last_read = 1;
  // The elements only lend their distinct addresses as identities, so their values are left unset.
  // The bound is 4 * 1 + 1024 = 1028 marks: 1028 still fit and the 1029th tips over.
  int items[1029];
  for (int i = 0; i < 1028; ++i) mark_touched(marks, &items[i]);
  EXPECT_FALSE(marks.all_marked);
  mark_touched(marks, &items[1028]);  // 4 * 1 + 1024 identities passed
  EXPECT_TRUE(marks.all_marked);
  EXPECT_TRUE(marks.marked.empty());
}

TEST(NetSession, InterpolationBufferAndHistories) {
  ClientState client(1.0 / 60);
  EXPECT_EQ(client.snapshot_interval_ticks(), 3.0);
  // Snapshots may come late or twice: the buffer sorts them to 10, 13, 15 and drops the second 13.
  // The gaps are then 3 and 2, and the expected interval of 2.0 is not their mean, 2.5. Before any
  // snapshot arrives the interval is 3 ticks.
  for (uint64_t tick : {15u, 10u, 13u, 13u}) client.add_snapshot(ClientSnapshot{tick, 0, {}, {}});
  ASSERT_EQ(client.buffer.size(), 3u);
  EXPECT_EQ(client.buffer.front().tick, 10u);
  EXPECT_EQ(client.snapshot_interval_ticks(), 2.0);
  // These are 33 snapshots on top of the 3 held. The buffer keeps the newest 32, ticks 101 to 132.
  for (uint64_t tick = 100; tick < 133; ++tick) client.add_snapshot(ClientSnapshot{tick, 0, {}, {}});
  ASSERT_EQ(client.buffer.size(), 32u);
  EXPECT_EQ(client.buffer.front().tick, 101u);
  for (uint64_t tick = 0; tick < 300; ++tick) client.input_history[tick] = net::NetValue(1);
  // History is kept for 120 ticks before the given one, two seconds at this step: 250 - 120 = 130.
  // For 50 the subtraction would go below zero, which in unsigned ticks wraps to a huge number and
  // would erase everything, so the second call must remove nothing.
  client.forget_history_before(250);
  EXPECT_EQ(client.input_history.begin()->first, 130u);
  client.forget_history_before(50);
  EXPECT_EQ(client.input_history.begin()->first, 130u);
}

// A host's table of `count` items (20,000 make 4.7 MB as a full snapshot), every item moved each
// snapshot when `moving`, in the form the bus carries it to the client's script.
std::vector<uint8_t> table_on_the_bus(uint64_t tick, bool moving, int64_t count = 20000) {
  net::Table t;
  t.items.reserve(static_cast<size_t>(count));
  for (int64_t i = 1; i <= count; ++i) {
    // Only x depends on the tick, and only when moving; one changed field is enough to make an
    // item differ from its copy in the previous snapshot. The long name gives each item its bulk.
    t.items.insert_or_assign(net::ItemKey::of(i), net::ItemFields{{"id", i},
                                                                  {"name", std::string(186, 'n') + std::to_string(i)},
                                                                  {"x", static_cast<double>(i) + (moving ? 0.5 * tick : 0)},
                                                                  {"y", 0.0}});
  }
  net::Writer w;
  net::encode_table_state(w, t);
  return w.take_bytes();
}

// The table as the script decodes it, every record fresh.
net::Table decoded(const std::vector<uint8_t>& bytes) {
  net::Reader r(bytes);
  return *net::decode_table_state(r);
}

// The interpolation buffer holds at most two copies of the state it is shown: a table that stays as it
// is keeps one copy of its items for every snapshot buffered, so the buffer affords many; one whose
// every item changes each snapshot (what a host can send) keeps fewer, the newest two always there to
// interpolate between. A small state keeps its 32 snapshots.
TEST(NetSession, TheInterpolationBufferHoldsABoundedMultipleOfTheState) {
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "every item moving" : "still");
    ClientState client(1.0 / 60);
    const uint64_t count = moving ? 8 : 20;
    std::vector<uint8_t> bytes;
    for (uint64_t n = 1; n <= count; ++n) {
      // The still table is encoded once, but it is decoded anew for each snapshot. Any sharing
      // between the buffered tables therefore has to come from add_snapshot finding equal items,
      // not from shared input.
      if (moving || n == 1) bytes = table_on_the_bus(n, moving);
      client.add_snapshot(ClientSnapshot{3 * n, 0.05 * static_cast<double>(n), {{"units", decoded(bytes)}}, {}});
    }
    // These pointers lead into the buffer, so no snapshot may be added while they are in use.
    std::vector<const net::Table*> kept;
    for (const ClientSnapshot& snap : client.buffer) kept.push_back(&snap.tables.at("units"));
    const net::Table& newest = client.buffer.back().tables.at("units");
    EXPECT_EQ(newest, decoded(bytes));
    // Storage shared between snapshots counts once, so this is the buffer's real size measured in
    // copies of the newest state.
    const double copies = static_cast<double>(net::distinct_heap_bytes(kept)) / static_cast<double>(newest.heap_bytes());
    EXPECT_LE(copies, 2.0);
    EXPECT_GE(client.buffer.size(), 2u);
    if (!moving) EXPECT_GE(client.buffer.size(), 8u);  // sharing its items, it affords many
  }
  // Ten items that change every time stay far from any memory limit, so here the count of 32 is
  // what trims the 40 snapshots.
  ClientState small(1.0 / 60);
  for (uint64_t n = 1; n <= 40; ++n) small.add_snapshot(ClientSnapshot{3 * n, 0, {{"units", decoded(table_on_the_bus(n, true, 10))}}, {}});
  EXPECT_EQ(small.buffer.size(), 32u);
}

// Ownership compares by number: 3 and 3.0 both match peer 3, while the string "3" and 3.5 do not.
// The nil case leaves the field out, as for an item without an owner. Without the table's predict
// flag even an own item is not predicted.
TEST(NetSession, PredictedItemsAreThisPeersOwnInAPredictingTable) {
  ReplicatedTable table;
  table.owner = "by";
  table.predict = true;
  struct Case {
    net::NetValue owner;
    bool want;
  } cases[] = {
      {net::NetValue(3), true}, {net::NetValue(3.0), true}, {net::NetValue(4), false},
      {net::NetValue("3"), false}, {net::NetValue(3.5), false}, {net::NetValue(), false},
  };
  for (const Case& c : cases) {
    net::ItemFields item;
    if (!c.owner.is_nil()) item.set("by", c.owner);
    EXPECT_EQ(is_predicted_item(table, item, 3), c.want);
  }
  net::ItemFields own;
  own.set("by", net::NetValue(3));
  table.predict = false;
  EXPECT_FALSE(is_predicted_item(table, own, 3));
}

// Reads may overlap each other, but a write must be alone. The borrow ends with the guard's scope,
// which is why the tests above keep their guards in short blocks.
TEST(NetSession, BorrowGuardsStopAForbiddenReEntry) {
  SessionCell cell(0);
  {
    auto a = cell.read();
    auto b = cell.read();
    EXPECT_TRUE(cell.borrowed());
  }
  EXPECT_FALSE(cell.borrowed());
  // The death test runs its statement in a child process, so the abort does not end this run, and
  // the text is matched against what the child prints to stderr.
  EXPECT_DEATH(
      {
        auto w = cell.write();
        auto r = cell.read();
      },
      "read while it is being written");
}

}  // namespace
}  // namespace quarlo::script
