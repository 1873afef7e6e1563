// Remote procedures and replicated-table declarations through a Lua game: rpc's and call's options,
// the role table of call, handlers that call back in, and the kinds and cross rules of replicate.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>

#include <string>
#include <vector>

#include "driven_game.h"
#include "ns/net/net_session.h"
#include "quarlo/net/bus.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

const char* kNetRpcGame = R"(quarlo = require('quarlo')
net = quarlo.net
trace = {}
net.schema('Sum', {a = net.int(0, 100), b = net.int(0, 100)})
net.rpc('add', function(from, p) trace[#trace + 1] = 'add from ' .. from.id .. ' ' .. from.user; return p.a + p.b end,
        {schema = 'Sum'})
net.rpc('none', function() trace[#trace + 1] = 'none' end)
net.rpc('boom', function() error('boom') end)
net.rpc('fx', function(from, p) trace[#trace + 1] = 'fx from ' .. from.id .. ' ' .. from.user end)
net.rpc('nested', function(from, p)
  quarlo.net.call('add', {a = 1, b = 1}, {reply = function(r) trace[#trace + 1] = 'inner ' .. r end})
  return 'outer'
end)
return {}
)";

// Finds the session through the game's Lua state, so the tests look at the same session that the
// net functions called from Lua work on.
NetSessionHandle session_of(DrivenGame& g) { return net_state_of(g.lua()); }

// Empties the outbox and returns what was in it. Tests call it once right after loading, to throw
// away the commands that the game's own declarations queued; later counts then cover only the code
// under test. The explicit clear is needed because a moved-from vector is not guaranteed to be
// empty.
std::vector<net::NetCommand> take_outbox(DrivenGame& g) {
  auto s = session_of(g)->write();
  std::vector<net::NetCommand> out = std::move(s->outbox);
  s->outbox.clear();
  return out;
}

TEST(NetRpc, RegisteringReadsOptionsAndQueuesTheProcedure) {
  DrivenGame g(kNetRpcGame);
  (void)take_outbox(g);
  // Without a rate option the queued command carries 10 calls a second. A rate must be greater
  // than 0, and 0/0 is refused as well, since NaN passes no such comparison.
  struct Case {
    const char* code;
    const char* want;
    double rate;  // of the queued command; 0 when none is queued
  } cases[] = {
      {"net.rpc('r', print)", "ok:", 10},
      {"net.rpc('r', print, {rate = 0.5})", "ok:", 0.5},
      {"net.rpc('r', print, {rate = 1})", "ok:", 1},
      {"net.rpc('r', print, {schema = 'Sum'})", "ok:", 10},
      {"net.rpc('', print)", "error: main.tl:1: quarlo.net.rpc: argument 1 (name) expected an RPC name, got \"\"", 0},
      {"net.rpc('r', 5)", "error: main.tl:1: quarlo.net.rpc: argument 2 (fn) expected function, got number", 0},
      {"net.rpc('r', print, {rate = 0})",
       "error: main.tl:1: quarlo.net.rpc: argument 3 (opts) field \"rate\" expected calls per second > 0, got 0", 0},
      {"net.rpc('r', print, {rate = -1})",
       "error: main.tl:1: quarlo.net.rpc: argument 3 (opts) field \"rate\" expected calls per second > 0, got -1", 0},
      {"net.rpc('r', print, {rate = 0/0})",
       "error: main.tl:1: quarlo.net.rpc: argument 3 (opts) field \"rate\" expected calls per second > 0, got NaN", 0},
      {"net.rpc('r', print, {rate = 'x'})",
       "error: main.tl:1: quarlo.net.rpc: argument 3 (opts) field \"rate\" expected calls per second > 0, got string", 0},
      {"net.rpc('r', print, {schema = 5})",
       "error: main.tl:1: quarlo.net.rpc: argument 3 (opts) unknown field \"schema\" (expected schema, rate)", 0},
      {"net.rpc('r', print, {schema = 'Nope'})",
       "error: main.tl:1: quarlo.net.rpc: argument 3 (opts) field \"schema\" names \"Nope\", which net.schema did not define", 0},
  };
  // One game serves all the cases, so 'r' is registered several times over; that is allowed and
  // queues a command each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.eval(c.code), c.want);
    std::vector<net::NetCommand> out = take_outbox(g);
    // Zero can mark a refused registration because no accepted rate is zero. A refused one must
    // leave nothing in the outbox, or the network side would learn of a procedure the script
    // failed to register.
    if (c.rate == 0) {
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(std::get<net::command::Rpc>(out[0]).rate, c.rate);
    }
  }
  // Registered twice: the second handler answers.
  ASSERT_EQ(g.eval("net.rpc('twice', function() return 1 end) net.rpc('twice', function() return 2 end)"), "ok:");
  // Both registrations are queued, though only the later handler stays in use.
  EXPECT_EQ(take_outbox(g).size(), 2u);
  // Offline, the reply runs inside net.call, so the local is already set when the chunk returns
  // it.
  EXPECT_EQ(g.eval("local got net.call('twice', {}, {reply = function(r) got = r end}) return got"), "ok: 2");
}

TEST(NetRpc, OfflineCallsRunTheHandlerBeforeCallReturns) {
  DrivenGame g(kNetRpcGame);
  (void)take_outbox(g);
  // The offline caller appears as peer 1 with an empty user name, hence the space at the end of
  // "add from 1 ". In the 'none' case got starts at 1, so a final nil proves that the reply ran
  // and received nil. In the nested case the inner call and its reply finish before the outer
  // handler returns, so the trace reads "add from 1 |inner 2" and the outer reply comes last. An
  // error in a reply reaches the caller after the handler has done its work.
  struct Case {
    const char* code;
    const char* want;
    const char* trace;
  } cases[] = {
      {"local got net.call('add', {a = 2, b = 3}, {reply = function(r) got = r end}) return got", "ok: 5", "add from 1 "},
      {"local got = 1 net.call('none', nil, {reply = function(r) got = r end}) return got", "ok: nil", "none"},
      {"net.call('missing', {})", "error: main.tl:1: quarlo.net.call: argument 1 (name) no RPC \"missing\" (net.rpc registers one)", ""},
      {"net.call('add', {a = 2, b = 300})", "error: main.tl:1: quarlo.net.call: argument 2 (payload) Sum.b expected 0..100, got 300", ""},
      {"net.call('add', {a = print})", "error: main.tl:1: quarlo.net.call: argument 2 (payload) payload.a is a function, not plain data", ""},
      {"net.call('boom', {})", "error: main.lua:8: boom", ""},
      {"net.call('none', {}, {reply = function() error('in reply') end})", "error: main.tl:1: in reply", "none"},
      {"local got net.call('nested', {}, {reply = function(r) got = r end}) return got", "ok: outer", "add from 1 |inner 2"},
      {"net.call('none', {}, {to = -1})",
       "error: main.tl:1: quarlo.net.call: argument 3 (opts) field \"to\" expected \"server\", \"all\" or a peer id, got -1", ""},
      {"net.call('none', {}, {to = 'ALL'})",
       "error: main.tl:1: quarlo.net.call: argument 3 (opts) field \"to\" expected \"server\", \"all\" or a peer id, got string", ""},
      {"net.call('none', {}, {reply = 5})",
       "error: main.tl:1: quarlo.net.call: argument 3 (opts) unknown field \"reply\" (expected to, reply, reliable)", ""},
      {"net.call('none', {}, {via = 1})",
       "error: main.tl:1: quarlo.net.call: argument 3 (opts) unknown field \"via\" (expected to, reply, reliable)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.eval(c.code), c.want);
    // Entries are joined with "|" and removed as they are read, so each case in the shared game
    // starts with an empty trace. An empty trace next to an error shows that the call was refused
    // before a handler recorded anything.
    EXPECT_EQ(g.take("trace"), c.trace);
    // Checked for failing calls as well: offline, neither a call nor its reply goes through the
    // outbox.
    EXPECT_TRUE(take_outbox(g).empty());
  }
}

TEST(NetRpc, CallsByRole) {
  using Kind = net::CallTarget::Kind;
  // A client only queues: its own handlers do not run, and an unknown name is accepted, since the
  // answer has to come from the server. A host calling all peers or itself queues the command and
  // also runs its handler as "server", id 0. The command is queued before that handler runs, so
  // 'boom' raises an error and still leaves its call behind. A dedicated server takes no part in a
  // call to all, but runs a call to itself directly and queues nothing.
  struct Case {
    const char* name;
    net::NetRole role;
    uint32_t me;
    const char* code;
    const char* want;
    const char* trace;
    std::vector<net::NetCommand> commands;
  } cases[] = {
      {"connecting", net::NetRole::Connecting, 1, "net.call('add', {a = 1, b = 1})",
       "error: main.tl:1: quarlo.net.call: a connecting may call the server only (to = \"server\"), not other peers", "", {}},
      {"client to all", net::NetRole::Client, 3, "net.call('fx', {}, {to = 'all'})",
       "error: main.tl:1: quarlo.net.call: a client may call the server only (to = \"server\"), not other peers", "", {}},
      {"client to the server", net::NetRole::Client, 3,
       "net.call('add', {a = 1, b = 2}, {reply = print, reliable = false}) net.call('missing', 7)", "ok:", "",
       {net::command::Call{1, "add", net::NetMap{{"a", 1}, {"b", 2}}, {Kind::Server, 0}},
        net::command::Call{2, "missing", 7, {Kind::Server, 0}}}},
      {"host to all, one-shot", net::NetRole::Host, 1, "net.call('fx', 'hit', {to = 'all', reliable = false})", "ok:",
       "fx from 0 server", {net::command::Event{"fx", "hit", {Kind::All, 0}, 42}}},
      {"host to itself", net::NetRole::Host, 1, "net.call('fx', 1, {to = 1})", "ok:", "fx from 0 server",
       {net::command::Call{0, "fx", 1, {Kind::Peer, 1}}}},
      {"host to peer 2", net::NetRole::Host, 1, "net.call('fx', 1, {to = 2, reply = print})", "ok:", "",
       {net::command::Call{0, "fx", 1, {Kind::Peer, 2}}}},
      {"host one-shot with a reply", net::NetRole::Host, 1, "net.call('fx', 1, {to = 'all', reliable = false, reply = print})",
       "error: main.tl:1: quarlo.net.call: argument 3 (opts) a one-shot call (reliable = false) has no reply", "", {}},
      {"host to all, missing handler", net::NetRole::Host, 1, "net.call('missing', 1, {to = 'all'})", "ok:", "",
       {net::command::Call{0, "missing", 1, {Kind::All, 0}}}},
      {"host to all, failing handler", net::NetRole::Host, 1, "net.call('boom', 1, {to = 'all'})", "error: main.lua:8: boom", "",
       {net::command::Call{0, "boom", 1, {Kind::All, 0}}}},
      {"dedicated server to all", net::NetRole::Server, 0, "net.call('fx', 1, {to = 'all'})", "ok:", "",
       {net::command::Call{0, "fx", 1, {Kind::All, 0}}}},
      {"dedicated server to itself", net::NetRole::Server, 0, "net.call('add', {a = 4, b = 4}, {reply = function(r) trace[#trace + 1] = r end})",
       "ok:", "add from 0 server|8", {}},
      {"host to peer 0", net::NetRole::Host, 1, "net.call('fx', 1, {to = 0})", "ok:", "",
       {net::command::Call{0, "fx", 1, {Kind::Peer, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new game for each case, because the role, the call ids and the pending replies would
    // otherwise carry over; the expected ids 1 and 2 rely on a fresh count.
    DrivenGame g(kNetRpcGame);
    (void)take_outbox(g);
    {
      // The handle is gone at the closing brace, before eval runs code that works on the same
      // session.
      auto s = session_of(g)->write();
      s->role = c.role;
      s->me = c.me;
      // The one-shot case expects this tick in its Event command; the Call commands carry none.
      s->tick = 42;
    }
    EXPECT_EQ(g.eval(c.code), c.want);
    EXPECT_EQ(g.take("trace"), c.trace);
    // Comparing the encoded batches checks the order, kinds and contents of the commands at once,
    // and an empty expected list also proves that nothing was queued.
    EXPECT_EQ(net::encode_command_batch(take_outbox(g)), net::encode_command_batch(c.commands));
    // Selects the one case where a client makes two calls. Only the first passed a reply, so only
    // id 1 is waiting, yet both calls used up an id and the next is 3.
    if (c.role == net::NetRole::Client && c.commands.size() == 2) {
      auto s = session_of(g)->read();
      EXPECT_EQ(s->pending_replies.size(), 1u);
      EXPECT_EQ(s->pending_replies.count(1), 1u);
      EXPECT_EQ(s->next_call_id, 3u);
    }
  }
}

TEST(NetRpc, ClientCallIdsWrapPastZero) {
  NetSession s;
  // After the largest id the count goes on at 1 and skips 0, the id that calls queued by a host or
  // server carry.
  s.next_call_id = UINT32_MAX;
  EXPECT_EQ(take_call_id(s), UINT32_MAX);
  EXPECT_EQ(take_call_id(s), 1u);
  EXPECT_EQ(take_call_id(s), 2u);
}

TEST(NetReplicate, KindsOfTheDeclaration) {
  // A table becomes a snapshot table through reliable = false, a lerp that is true or names
  // fields, or predict; an empty list or false for lerp does not count. The owner field can come
  // from owner, from predict given as a string, or from visible.owner. The flag owner_visible is
  // set for reliable tables only: the same visible = {owner = 'by'} gives true there and false
  // with reliable = false.
  struct Case {
    const char* opts;
    const char* error;  // nullptr: accepted
    bool snapshot = false;
    const char* owner = "";
    bool owner_visible = false;
  } cases[] = {
      {"nil", nullptr},
      {"{lerp = {'x'}}", nullptr, true},
      {"{lerp = {'x'}, key = 'id'}", nullptr, true},
      {"{predict = true, owner = 'by'}", nullptr, true, "by"},
      {"{lerp = {'x'}, reliable = true}", "lerp and predict need a snapshot table: drop reliable = true"},
      {"{lerp = {}}", nullptr, false},
      {"{lerp = false}", nullptr, false},
      {"{lerp = true}", nullptr, true},
      {"{predict = 'owner_id'}", nullptr, true, "owner_id"},
      {"{predict = true}", "predict = true needs the owner field (owner = \"field\", or predict = \"field\")"},
      {"{authority = 'owner', visible = {owner = 'by'}}", nullptr, false, "by", true},
      {"{authority = 'owner'}",
       "authority = \"owner\" needs the owner field (owner = \"field\" or visible = { owner = \"field\" })"},
      {"{reliable = false, authority = 'owner', owner = 'by'}",
       "authority = \"owner\" works on reliable tables only; predict = \"owner\" is the snapshot way"},
      {"{visible = {x = 'x', y = 'y'}}", "visible = function or { x, y } works on snapshot tables (reliable = false)"},
      {"{visible = {x = 'x', y = 'y'}, reliable = false}", nullptr, true},
      {"{visible = function() return true end, reliable = false}", nullptr, true},
      {"{visible = {x = 'x'}}", "field \"visible\" takes { owner = field } or { x = field, y = field }"},
      {"{visible = {}}", "field \"visible\" takes { owner = field } or { x = field, y = field }"},
      {"{visible = {z = 'z'}}", "unknown field \"visible.z\" (expected owner, or x and y)"},
      {"{visible = {x = 1}}", "field \"visible.x\" expected a field name"},
      {"{visible = 5}",
       "field \"visible\" expected { owner = field }, { x = field, y = field } or function(peer, key, entry), got number"},
      {"{visible = {owner = 'by'}, reliable = false}", nullptr, true, "by", false},
      {"{smooth = -1}", "field \"smooth\" expected a number >= 0, got -1"},
      {"{smooth = 'x'}", "field \"smooth\" expected a number >= 0, got string"},
      {"{snap = 1/0}", "field \"snap\" expected a number >= 0, got inf"},
      {"{smooth = 0}", nullptr},
      {"{reliable = 1}", "field \"reliable\" expected boolean"},
      {"{dirty = 'yes'}", "field \"dirty\" expected boolean"},
      {"{key = 5}", "field \"key\" expected string, got number"},
      {"{authority = 'peer'}", "field \"authority\" expected \"server\" or \"owner\", got \"peer\""},
      {"{lerp = {'x', 3}}", "field \"lerp\" expected field names, got a number"},
      {"{lerp = 'x'}", "field \"lerp\" expected true or a list of field names, got string"},
      {"{predict = 3}", "field \"predict\" expected true or the owner field's name, got number"},
      {"{weight = 1}",
       "unknown field \"weight\" (expected key, owner, authority, visible, reliable, lerp, predict, smooth, snap, schema, dirty)"},
      {"{schema = 'Later'}", "field \"schema\" names \"Later\", which no net.schema defined (define it first)"},
      {"{schema = 'Sum'}", nullptr},
      {"{schema = '', key = ''}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts);
    // A new game for each case, so an accepted declaration cannot hide a later refused one: the
    // error branch expects no tables at all.
    DrivenGame g(kNetRpcGame);
    (void)take_outbox(g);
    std::string got = g.eval(std::string("t = {} net.replicate('t', t, ") + c.opts + ")");
    std::vector<net::NetCommand> out = take_outbox(g);
    auto s = session_of(g)->read();
    // The options are checked as a whole before anything takes effect, so a refused declaration
    // leaves neither a queued command nor a record in the session.
    if (c.error != nullptr) {
      EXPECT_EQ(got, std::string("error: main.tl:1: quarlo.net.replicate: argument 3 (opts) ") + c.error);
      EXPECT_TRUE(out.empty());
      EXPECT_TRUE(s->tables.empty());
      continue;
    }
    EXPECT_EQ(got, "ok:");
    ASSERT_EQ(out.size(), 1u);
    const net::TableDecl& decl = std::get<net::command::Replicate>(out[0]).table;
    EXPECT_EQ(decl.snapshot, c.snapshot);
    EXPECT_EQ(decl.owner, c.owner);
    EXPECT_EQ(decl.owner_visible, c.owner_visible);
    ASSERT_EQ(s->tables.count("t"), 1u);
    // The declaration is kept in two places, the session's record and the queued command. They
    // must agree, or this side would treat the table differently from what it announced. The name
    // is passed in because the record is stored under it.
    EXPECT_EQ(s->tables.at("t").decl("t"), decl);
  }
}

TEST(NetReplicate, DefaultsArgumentsAndRedeclaration) {
  DrivenGame g(kNetRpcGame);
  (void)take_outbox(g);
  EXPECT_EQ(g.eval("net.replicate('', {})"), "error: main.tl:1: quarlo.net.replicate: argument 1 (name) expected a table name, got \"\"");
  EXPECT_EQ(g.eval("net.replicate('t', 5)"), "error: main.tl:1: quarlo.net.replicate: argument 2 (t) expected table, got number");
  // The second declaration replaces the record of the first but is queued as a command of its own,
  // so there are two commands and one table. a and b are globals because a later chunk compares b
  // with the bound table. Field names repeated in lerp are kept as written.
  ASSERT_EQ(g.eval("a, b = {}, {} net.replicate('t', a) net.replicate('t', b, {dirty = true, lerp = {'x', 'x'}, key = 'id'})"),
            "ok:");
  EXPECT_EQ(take_outbox(g).size(), 2u);
  {
    auto s = session_of(g)->read();
    ASSERT_EQ(s->tables.size(), 1u);
    const ReplicatedTable& t = s->tables.at("t");
    EXPECT_TRUE(t.dirty);
    EXPECT_EQ(t.lerp.fields, (std::vector<std::string>{"x", "x"}));
    EXPECT_EQ(t.smooth, 0.1);
    // Infinity is the default for snap when the option is left out, although an explicit snap =
    // 1/0 is refused.
    EXPECT_TRUE(std::isinf(t.snap));
    EXPECT_EQ(t.visible.kind, Visibility::Kind::Everyone);
  }
  // The record holds the game's own table, not a copy.
  auto ref = session_of(g)->read()->tables.at("t").table_ref;
  // table_ref is a key in the Lua registry. rawgeti pushes the table found under it and setglobal
  // pops it again, so the Lua stack ends as it began.
  lua_rawgeti(g.lua(), LUA_REGISTRYINDEX, ref);
  lua_setglobal(g.lua(), "bound");
  // rawequal compares identity without metamethods, so a copy with equal contents would fail. It
  // also shows that the second declaration bound b in place of a.
  EXPECT_EQ(g.eval("return rawequal(bound, b)"), "ok: true");
  // Declarations are accepted in any role.
  session_of(g)->write()->role = net::NetRole::Client;
  // Only the declaration is checked here: a client can run the same net.replicate lines as a
  // server, so one game script can serve both.
  EXPECT_EQ(g.eval("net.replicate('c', {})"), "ok:");
}

}  // namespace
}  // namespace quarlo::script
