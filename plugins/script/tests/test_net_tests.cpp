// Networked tests as a test author writes them: test files run in test mode with the network plugin on
// the same bus, each quarlo.test.net simulation a server and clients of a small game in Lua states of
// their own over the simulated network.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <lua.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ns/net/net_bus.h"
#include "ns/test/net/net_sim.h"
#include "test_run.h"

namespace quarlo::script {
namespace {

using testing::TestRun;

// Every peer counts its frames and logs whether "right" is down in each; the server keeps a
// replicated list of the players and counts the clients' "Hit" button presses.
const char* kTestNetGame = R"(local quarlo = require('quarlo')
local net = quarlo.net
local Game = { state = { frames = 0, downs = '', hits = 0 } }
local players = {}
net.schema('Hit', { n = net.int(0, 10) })
net.replicate('players', players, { key = 'id' })
net.rpc('hit', function(from, p) Game.state.hits = Game.state.hits + p.n end, { schema = 'Hit' })
function Game.load()
  quarlo.input.bind('right', 'd')
  net.start()
end
function Game.peer_joined(p) players[#players + 1] = { id = p.id, user = p.user } end
function Game.peer_left(p)
  for i = #players, 1, -1 do
    if players[i].id == p.id then table.remove(players, i) end
  end
end
function Game.update(dt)
  local s = Game.state
  s.frames = s.frames + 1
  s.downs = s.downs .. (quarlo.input.down('right') and '1' or '0')
end
function Game.ui()
  if net.role() == 'client' and quarlo.ui.button('Hit') then net.call('hit', { n = 1 }) end
  if net.role() == 'server' and quarlo.ui.button('Reset') then Game.state.hits = 0 end
end
return Game
)";

const char* kBoom = R"(local quarlo = require('quarlo')
local Game = {}
function Game.load() quarlo.net.start() end
function Game.peer_joined(p)
  error('no joins here')
end
return Game
)";

// Every peer saves its own id under one name in the frame it first knows it, then reads that name back.
const char* kSaves = R"(local quarlo = require('quarlo')
local net = quarlo.net
local Game = { state = { saved = -1, read = -1, listed = -1 } }
function Game.load() net.start() end
function Game.update()
  local s = Game.state
  if s.saved >= 0 then
    s.read = quarlo.save.read('best', 1, { by = -1 }).by
    s.listed = #quarlo.save.list()
  elseif net.role() == 'server' or net.role() == 'client' then
    s.saved = net.me()
    quarlo.save.write('best', 1, { by = s.saved })
  end
end
return Game
)";

std::string test_file(const std::string& body) {
  return R"(local quarlo = require('quarlo')
local t = quarlo.test
local net = t.net
local G = { entry = 'main.lua' }
local function fails(fn, want)
  local ok, e = pcall(fn)
  t.expect(not ok, 'no error for ' .. want)
  t.expect(string.find(tostring(e), want, 1, true), tostring(e))
end
)" + body;
}

TestRun net_run(const std::string& body) {
  return TestRun({{"main.lua", kTestNetGame}, {"boom.lua", kBoom}, {"saves.lua", kSaves}, {"tests/t.lua", test_file(body)}},
                 "tests/t.lua", true, true);
}

// The results of a test file with `body`, run to its end.
std::string results_of(const std::string& body) {
  TestRun run = net_run(body);
  run.run(3000);
  return run.results_text();
}

// The instance numbers of the peers registered with the pump after each host frame.
struct Instances {
  std::set<uint32_t> seen;
  std::set<uint32_t> last;
};
Instances run_watching(TestRun& run, int limit = 3000) {
  Instances r;
  for (int i = 0; i < limit && run.frame(); ++i) {
    r.last.clear();
    for (const PeerVm& vm : peer_vms(run.lua())) r.last.insert(vm.session->read()->endpoint);
    r.seen.insert(r.last.begin(), r.last.end());
  }
  return r;
}

TEST(TestNet, BadCountsAndOptionsFailBeforeAnyPeerLoads) {
  TestRun run = net_run(R"(
local ok, top = pcall(net.clients, 1, G)
t.test('top', function() t.expect_eq(ok, false) t.expect(top:find('quarlo.test.net.clients: called outside a test function', 1, true), top) end)
t.test('options', function()
  local n = 'quarlo.test.net.clients: argument 1 (n) expected 1..16 clients, got '
  fails(function() net.clients(0) end, n .. '0')
  fails(function() net.clients(17) end, n .. '17')
  fails(function() net.clients(2.0) end, n .. '2.0')
  fails(function() net.clients(1, 'x') end, 'quarlo.test.net.clients: argument 2 (opts) expected table, got string')
  fails(coroutine.wrap(function() net.clients(1, G) end), 'quarlo.test.net.clients: called outside a test function')
  fails(function() net.clients(1, { entry = 'main.lua', room = 'a' }) end,
    'quarlo.test.net.clients: argument 2 (opts) unknown field "room" (expected entry, latency_ms, jitter_ms, loss, dup, reorder, seed)')
  fails(function() net.clients(1, { entry = 'main.lua', latency_ms = 20000 }) end,
    'quarlo.test.net.clients: argument 2 (opts) field "latency_ms" expected 0..10000, got number')
  fails(function() net.clients(1, { entry = 'main.lua', loss = 'x' }) end,
    'quarlo.test.net.clients: argument 2 (opts) field "loss" expected 0..1, got string')
  fails(function() net.clients(1, { entry = 'nowhere.lua' }) end, 'quarlo.test.net.clients: ')
  fails(function() net.clients(1, { entry = true }) end, 'main.tl')
  local sim = net.clients(1, { entry = 'main.lua', loss = 1 - 1, latency_ms = 0, seed = 'seven' })
  t.expect_eq(sim:role(1), 'client')
end)
)");
  Instances r = run_watching(run);
  EXPECT_EQ(run.results_text(), "top: ok\noptions: ok");
  // The failed loads of a missing entry and of the default one a boolean entry falls back to reserved
  // numbers (1 to 4), and loaded nothing.
  EXPECT_EQ(r.seen, (std::set<uint32_t>{5, 6}));
}

// Without an entry option the peers load the game's own entry: the project file's, or the ".lua" that a
// missing default ".tl" gives way to, as the player does.
TEST(TestNet, PeersLoadTheProjectsEntryWhenNoneIsGiven) {
  const struct {
    const char* name;
    const char* project;
  } cases[] = {
      {"the entry the project names", "name = 'Lua game'\nentry = 'main.lua'\n"},
      {"no entry in the project", "name = 'Lua game'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun run({{"quarlo.toml", c.project}, {"main.lua", kTestNetGame}, {"tests/t.lua", test_file(R"(
t.test('own entry', function()
  local sim = net.clients(1, { latency_ms = 10 })
  sim:step(0.5)
  t.expect_eq(sim:role(1), 'client')
  t.expect_eq(#sim:table(0, 'players'), 1)
end)
)")}},
                "tests/t.lua", true, true);
    run.run(3000);
    EXPECT_EQ(run.results_text(), "own entry: ok");
  }
}

TEST(TestNet, StepsPeersAndTheirMessages) {
  EXPECT_EQ(results_of(R"(
t.test('sim', function()
  local sim = net.clients(2, G)
  t.expect_eq(sim:role(0), 'server')
  t.expect_eq(sim:role(2), 'client')
  t.expect_eq(sim:stats(0).snapshot_ms, 0)
  t.expect_eq(sim:stats(1).snapshot_ms, nil)
  local f0 = sim:state(0).frames
  sim:step(0.004)
  t.expect_eq(sim:state(0).frames, f0)
  sim:step(1 / 120)
  t.expect_eq(sim:state(0).frames, f0 + 1)
  t.expect_eq(sim:state(2).frames, f0 + 1)
  local s = 'quarlo.test.net.step: argument 1 (seconds) expected 0..3600, got '
  fails(function() sim:step(3601) end, s .. '3601')
  fails(function() sim:step(0 / 0) end, s .. tostring(0 / 0))
  fails(function() sim:press(3, 'right') end, 'quarlo.test.net.press: argument 1 (i) expected a peer 0..2 (0 = the server), got 3')
  fails(function() sim:state(1.0) end, 'quarlo.test.net.state: argument 1 (i) expected a peer 0..2 (0 = the server), got 1.0')
  fails(function() sim:drop(0) end, 'quarlo.test.net.drop: argument 1 (i) the server (0) cannot drop; drop a client')
  fails(function() sim:rejoin(0) end, 'quarlo.test.net.rejoin: argument 1 (i) the server (0) cannot rejoin')
  fails(function() sim:press(1, 'zz') end, 'quarlo.test.net.press: argument 2 (name) unknown action or key name "zz"')
  fails(function() sim:release(1, 'zz') end, 'quarlo.test.net.release: argument 2 (name) unknown action or key name "zz"')
  fails(function() sim:table(0, 'nope') end, 'quarlo.test.net.table: argument 2 (name) no replicated table "nope" on peer 0')
  fails(function() sim:link(1, 'x') end, 'quarlo.test.net.link: argument 2 (opts) expected table, got string')
  fails(function() sim:link(1, { loss = 2 }) end, 'quarlo.test.net.link: argument 2 (opts) field "loss" expected 0..1, got number')
  sim:link(0, { latency_ms = 10 })
  -- A press of 0 s holds for exactly one frame; releasing what is not held does nothing.
  local d = #sim:state(1).downs
  sim:press(1, 'right', 0)
  sim:step(3 / 60)
  t.expect_eq(sim:state(1).downs:sub(d + 1), '100')
  sim:release(1, 'right')
  sim:press(2, 'd')
  sim:step(2 / 60)
  sim:release(2, 'd')
  sim:step(2 / 60)
  t.expect_eq(sim:state(2).downs:sub(-4), '1100')
  sim:link(2, { loss = 1, latency_ms = 0 })  -- both ends of the ranges are accepted
end)
)"),
            "sim: ok");
}

TEST(TestNet, ClientsShareTheServersTableAndClickTheirOwnUi) {
  EXPECT_EQ(results_of(R"(
t.test('share', function()
  local sim = net.clients(2, G)
  sim:step(0.5)
  local players = sim:table(2, 'players')
  t.expect_eq(#players, 2)
  t.expect_eq(players[1].user .. ' ' .. players[2].user, 'player1 player2')
  t.expect_eq(sim:me(1), players[1].id)
  t.expect_eq(sim:find(1, 'Hit').kind, 'button')
  fails(function() sim:find(0, 'Hit') end, 'quarlo.test.net.find: argument 2 (label) ')
  sim:click(1, 'Hit')
  sim:step(0.5)
  t.expect_eq(sim:state(0).hits, 1)
  -- Peer 0 is the server's own UI.
  fails(function() sim:find(1, 'Reset') end, 'quarlo.test.net.find: argument 2 (label) ')
  sim:click(0, 'Reset')
  sim:step(0.1)
  t.expect_eq(sim:state(0).hits, 0)
end)
)"),
            "share: ok");
}

// The server, each client and the test keep their saves apart, as separate players do.
TEST(TestNet, EveryPeerReadsItsOwnSave) {
  EXPECT_EQ(results_of(R"(
t.test('saves', function()
  quarlo.save.write('best', 1, { by = 99 })
  local sim = net.clients(2, { entry = 'saves.lua' })
  sim:step(0.1)
  for i = 0, 2 do
    t.expect_eq(sim:state(i).saved, sim:me(i))
    t.expect_eq(sim:state(i).read, sim:me(i))
    t.expect_eq(sim:state(i).listed, 1)
  end
  t.expect(sim:me(1) ~= sim:me(2), 'two clients')
  t.expect_eq(quarlo.save.read('best', 1).by, 99)
end)
)"),
            "saves: ok");
}

TEST(TestNet, ADroppedClientRejoinsUnderLossWithItsName) {
  EXPECT_EQ(results_of(R"(
t.test('rejoin', function()
  local sim = net.clients(2, { entry = 'main.lua', latency_ms = 50, loss = 0.05, seed = 7 })
  sim:drop(1)
  sim:step(1)
  t.expect_eq(sim:role(1), 'offline')
  t.expect_eq(#sim:table(0, 'players'), 1)
  local before = sim:state(1).frames
  sim:rejoin(1)
  t.expect_eq(sim:role(1), 'client')
  t.expect(sim:state(1).frames > before, 'at least one frame')
  local users = {}
  for _, p in ipairs(sim:table(0, 'players')) do users[#users + 1] = p.user end
  table.sort(users)
  t.expect_eq(table.concat(users, ' '), 'player1 player2')
  -- With client 2 away too, client 1's rejoin waits for client 1 alone.
  sim:drop(2)
  sim:drop(1)
  sim:step(0.5)
  sim:rejoin(1)
  t.expect_eq(sim:role(1), 'client')
  t.expect_eq(sim:role(2), 'offline')
  -- While the server's link carries nothing no client can come back: the rejoin waits out its 300 frames.
  sim:drop(1)
  sim:step(0.5)
  sim:link(0, { loss = 1 })
  fails(function() sim:rejoin(1) end, 'quarlo.test.net.rejoin: client 1 did not join within 5 s of sim time')
end)
)"),
            "rejoin: ok");
}

// A server whose reliable list and snapshot list get a nil in the middle: each is refused with one log
// line and sends nothing (a change to item 3 meanwhile stays on the server), no client loses an item,
// and once both are sequences again the clients get their new contents.
const char* kHoles = R"(local quarlo = require('quarlo')
local net = quarlo.net
local Game = {}
local units, marks = {}, {}
for i = 1, 4 do units[i] = { id = i, hp = i } marks[i] = { id = i, x = i } end
net.replicate('units', units, { key = 'id' })
net.replicate('marks', marks, { key = 'id', reliable = false })
function Game.load() net.start() end
function Game.ui()
  if net.role() ~= 'server' then return end
  if quarlo.ui.button('Hole') then
    units[2], marks[2] = nil, nil
    units[3].hp, marks[3].x = 30, 30
  end
  if quarlo.ui.button('Close') then
    units[2], units[3], units[4] = units[3], units[4], nil
    marks[2], marks[3], marks[4] = marks[3], marks[4], nil
  end
end
return Game
)";

// A test file with `body`, run to its end beside one more game file.
std::unique_ptr<TestRun> run_beside(const std::string& file, const char* game, const std::string& body) {
  auto run = std::make_unique<TestRun>(std::map<std::string, std::string>{{file, game}, {"tests/t.lua", test_file(body)}},
                                       "tests/t.lua", true, true);
  run->run(3000);
  return run;
}

TEST(TestNet, AHoleInAServersListSendsNothingAndNoClientLosesAnItem) {
  auto run = run_beside("holes.lua", kHoles, R"(
local H = { entry = 'holes.lua' }
local function items(list)
  local s = {}
  for _, it in ipairs(list) do s[#s + 1] = it.id .. '/' .. (it.hp or it.x) end
  return table.concat(s, ' ')
end
t.test('holes', function()
  local sim = net.clients(2, H)
  sim:step(0.5)
  -- Both clients hold `want` in both lists a second after the server's button.
  local function after(button, want)
    sim:click(0, button)
    sim:step(1)
    for i = 1, 2 do
      t.expect_eq(items(sim:table(i, 'units')), want)
      t.expect_eq(items(sim:table(i, 'marks')), want)
    end
  end
  after('Hole', '1/1 2/2 3/3 4/4')
  after('Close', '1/1 3/30 4/4')
end)
)");
  EXPECT_EQ(run->results_text(), "holes: ok");
  for (const char* table : {"units", "marks"}) {
    std::string line = fmt::format("[net] {0}[2] is nil but {0}[3] is not; a replicated list has no holes; table {0} is "
                                   "not sent until it is fixed",
                                   table);
    int lines = 0;
    for (const std::string& m : run->log.messages()) lines += m == line;
    EXPECT_EQ(lines, 1) << line;
  }
}

// A snapshot list shown to each item's owner. Every press of "Next" on the server runs one change: an
// item's field, an element of a nested list, an item that appears, one that vanishes, one handed from
// one peer to the other, one replaced by a new table as it was.
const char* kShips = R"(local quarlo = require('quarlo')
local net = quarlo.net
local Game = {}
local ships, peers, stage = {}, {}, 0
net.replicate('ships', ships, { key = 'id', reliable = false, visible = { owner = 'owner' } })
local function find(id)
  for i, s in ipairs(ships) do if s.id == id then return i, s end end
end
local stages = {
  function()
    ships[1] = { id = 1, owner = peers[1], hp = 3, cargo = string.rep('c', 3000) }
    ships[2] = { id = 2, owner = peers[2], hp = 3, tags = { 'a' } }
    ships[3] = { id = 3, owner = peers[1], hp = 1 }
    ships[4] = { id = 9, hp = 9 }
  end,
  function() select(2, find(1)).hp = 4 end,
  function() select(2, find(2)).tags[2] = 'b' end,
  function() ships[#ships + 1] = { id = 4, owner = peers[2], hp = 0 } end,
  function() table.remove(ships, (find(3))) end,
  function() select(2, find(1)).owner = peers[2] end,
  function()
    local i, s = find(2)
    ships[i] = { id = 2, owner = s.owner, hp = s.hp, tags = { 'a', 'b' } }
  end,
  function() select(2, find(1)).owner = peers[1] end,
}
function Game.load() net.start() end
function Game.peer_joined(p) peers[#peers + 1] = p.id end
function Game.ui()
  if net.role() == 'server' and quarlo.ui.button('Next') then
    stage = stage + 1
    stages[stage]()
  end
end
return Game
)";

// Between snapshots that share their unchanged items, every client holds exactly the server's items it
// owns, as the server has them, after each change.
TEST(TestNet, EachClientHoldsItsOwnItemsAsTheServerHasThemAfterEveryChange) {
  auto run = run_beside("ships.lua", kShips, R"(
local S = { entry = 'ships.lua', latency_ms = 40, loss = 0.05, seed = 3 }
local function seen(list, owner)
  local out = {}
  for _, s in ipairs(list) do
    if owner == nil or s.owner == owner then
      out[#out + 1] = string.format('%d/%s/%s/%s/%d', s.id, tostring(s.owner), tostring(s.hp),
                                    s.tags and table.concat(s.tags, ',') or '-', s.cargo and #s.cargo or 0)
    end
  end
  table.sort(out)
  return table.concat(out, ' ')
end
t.test('ships', function()
  local sim = net.clients(2, S)
  sim:step(0.5)
  for stage = 1, 8 do
    sim:click(0, 'Next')
    sim:step(1)
    for i = 1, 2 do
      local want = seen(sim:table(0, 'ships'), sim:me(i))
      t.expect(want ~= '' or stage == 6 or stage == 7, 'stage ' .. stage .. ': client ' .. i .. ' owns nothing')
      t.expect_eq(seen(sim:table(i, 'ships')), want)
    end
  end
end)
)");
  EXPECT_EQ(run->results_text(), "ships: ok");
}

// Each peer owns one item of an owner-authority list. Client 1 writes the other's item (never sent) and
// then claims it (sent, refused by the server): both come back to the server's value on client 1, while
// its writes to its own item still go through.
const char* kOwners = R"(local quarlo = require('quarlo')
local net = quarlo.net
local Game = {}
local units = {}
net.replicate('units', units, { key = 'id', owner = 'owner', authority = 'owner' })
function Game.load() net.start() end
function Game.peer_joined(p) units[#units + 1] = { id = p.id, owner = p.id, hp = 10 } end
local function other()
  for _, u in ipairs(units) do
    if u.owner ~= net.me() then return u end
  end
end
function Game.ui()
  if net.role() ~= 'client' then return end
  if quarlo.ui.button('Poke') then other().hp = 0 end
  if quarlo.ui.button('Take') then other().owner = net.me() end
  if quarlo.ui.button('Heal') then
    for _, u in ipairs(units) do
      if u.owner == net.me() then u.hp = 20 end
    end
  end
end
return Game
)";

TEST(TestNet, AWriteToAnotherPeersItemIsUndoneOnTheWriter) {
  auto run = run_beside("owners.lua", kOwners, R"(
local O = { entry = 'owners.lua' }
local function view(list)
  local s = {}
  for _, u in ipairs(list) do s[#s + 1] = u.id .. ':' .. u.owner .. ':' .. u.hp end
  table.sort(s)
  return table.concat(s, ' ')
end
t.test('undo', function()
  local sim = net.clients(2, O)
  sim:step(0.5)
  local served = view(sim:table(0, 'units'))
  t.expect_eq(served, '1:1:10 2:2:10')
  sim:click(1, 'Poke')
  sim:step(0.5)
  t.expect_eq(view(sim:table(1, 'units')), served)
  sim:click(1, 'Take')
  sim:step(0.5)
  t.expect_eq(view(sim:table(1, 'units')), served)
  t.expect_eq(view(sim:table(0, 'units')), served)
  sim:click(1, 'Heal')
  sim:step(0.5)
  for i = 0, 2 do t.expect_eq(view(sim:table(i, 'units')), '1:1:20 2:2:10') end
end)
)");
  EXPECT_EQ(run->results_text(), "undo: ok");
}

// Four times a second the server makes a move, 32 in all: it marks a cell of the board, counts the move
// and writes a long history line, three tables changed in one frame whose patches take more than one
// datagram.
// Every frame each client counts the frames in which its tables disagree.
const char* kMoves = R"(local quarlo = require('quarlo')
local net = quarlo.net
local Game = { state = { torn = 0, frames = 0 } }
local board = { cells = {} }
for i = 1, 32 do board.cells[i] = 0 end
local game = { moves = 0 }
local history = { line = '' }
net.replicate('board', board)
net.replicate('game', game)
net.replicate('history', history)
local since = 0
function Game.load() net.start() end
function Game.update(dt)
  if net.role() == 'server' then
    since = since + dt
    if since >= 0.25 and game.moves < 32 then
      since = 0
      game.moves = game.moves + 1
      board.cells[game.moves] = 1
      history.line = string.rep(tostring(game.moves % 10), 3000)
    end
  elseif net.role() == 'client' then
    local marked = 0
    for _, c in ipairs(board.cells) do marked = marked + c end
    local last = history.line:sub(1, 1)
    if marked ~= game.moves or (game.moves > 0 and last ~= tostring(game.moves % 10)) then
      Game.state.torn = Game.state.torn + 1
    end
    Game.state.frames = Game.state.frames + 1
  end
end
return Game
)";

TEST(TestNet, AServerTicksTablesReachAClientTogetherOverALossyLink) {
  auto run = run_beside("moves.lua", kMoves, R"(
t.test('together', function()
  local sim = net.clients(2, { entry = 'moves.lua', latency_ms = 40, jitter_ms = 30, loss = 0.15, seed = 11 })
  sim:step(6)
  -- A rejoin's whole state is one tick too.
  sim:drop(1)
  sim:step(0.5)
  sim:rejoin(1)
  sim:step(3)
  t.expect_eq(sim:table(0, 'game').moves, 32)
  for i = 1, 2 do
    t.expect_eq(sim:table(i, 'game').moves, 32)
    t.expect_eq(sim:state(i).torn, 0)
  end
end)
)");
  EXPECT_EQ(run->results_text(), "together: ok");
}

// The server changes one field of its record, one item of its list and one item of its dirty list twice
// a second; a client writes other fields and items of all three whenever "w" goes down.
const char* kLocalWrites = R"(local quarlo = require('quarlo')
local net = quarlo.net
local Game = {}
local game = { turn = 0, score = 0 }
local board = { { id = 1, v = 0 }, { id = 2, v = 0 } }
local marks = { { id = 1, v = 0 }, { id = 2, v = 0 } }
net.replicate('game', game)
net.replicate('board', board, { key = 'id' })
net.replicate('marks', marks, { key = 'id', dirty = true })
local since = 0
function Game.load()
  quarlo.input.bind('write', 'w')
  net.start()
end
function Game.update(dt)
  if net.role() == 'server' then
    since = since + dt
    if since >= 0.5 then
      since = 0
      game.turn = game.turn + 1
      board[1].v = game.turn
      marks[1].v = game.turn
      net.touch('marks', marks[1])
    end
  elseif net.role() == 'client' and quarlo.input.pressed('write') then
    game.score, game.note = 99, 'mine'
    board[2].v = 99
    board[#board + 1] = { id = 9, v = 9 }
    marks[1].w, marks[2].v = 99, 99
  end
end
return Game
)";

TEST(TestNet, AClientsOwnWriteIsUndoneByTheNextPatchOfItsTable) {
  auto run = run_beside("writes.lua", kLocalWrites, R"(
local function record(r) return string.format('turn %s score %s note %s', r.turn, r.score, r.note) end
local function list(b)
  local s = {}
  for _, it in ipairs(b) do s[#s + 1] = it.id .. '=' .. it.v end
  return table.concat(s, ' ')
end
t.test('undone', function()
  local sim = net.clients(1, { entry = 'writes.lua', latency_ms = 30 })
  sim:step(0.2)
  sim:press(1, 'write', 0)
  sim:step(0.05)
  t.expect_eq(sim:table(1, 'game').score, 99)  -- the client's own copy holds its write until a patch comes
  sim:step(1)  -- the server changed turn and board[1] since
  t.expect_eq(record(sim:table(1, 'game')), record(sim:table(0, 'game')))
  t.expect_eq(list(sim:table(1, 'board')), list(sim:table(0, 'board')))
  t.expect_eq(sim:table(1, 'game').score, 0)
  -- A dirty table's patch restores the items it names: the other one keeps the write until one names it.
  t.expect_eq(list(sim:table(1, 'marks')), '1=' .. sim:table(0, 'marks')[1].v .. ' 2=99')
  t.expect_eq(sim:table(1, 'marks')[1].w, nil)
end)
)");
  EXPECT_EQ(run->results_text(), "undone: ok");
}

// A client asks the server to double a number whenever "a" goes down, noting each answer with its role
// at the time.
const char* kAsks = R"(local quarlo = require('quarlo')
local net = quarlo.net
local Game = { state = { answers = {} } }
net.schema('Ask', { n = net.int(0, 10) })
net.rpc('ask', function(from, p) return p.n * 2 end, { schema = 'Ask' })
function Game.load()
  quarlo.input.bind('ask', 'a')
  net.start()
end
local function note(r, why)
  local a = Game.state.answers
  a[#a + 1] = tostring(r) .. ' ' .. tostring(why) .. ' ' .. net.role()
end
function Game.update()
  if net.role() == 'client' and quarlo.input.pressed('ask') then net.call('ask', { n = 2 }, { reply = note }) end
end
return Game
)";

TEST(TestNet, ACallInFlightWhenItsSessionEndsIsAnsweredWithWhy) {
  auto run = run_beside("asks.lua", kAsks, R"(
t.test('in flight', function()
  local sim = net.clients(1, { entry = 'asks.lua', latency_ms = 200 })
  sim:press(1, 'ask', 0)
  sim:step(1)
  t.expect_eq(table.concat(sim:state(1).answers, '|'), '4 nil client')
  sim:press(1, 'ask', 0)
  sim:step(0.1)  -- the call is on its way to the server
  sim:drop(1)
  sim:step(0.1)
  t.expect_eq(table.concat(sim:state(1).answers, '|'), '4 nil client|nil the session ended offline')
  sim:step(1)  -- and the server's answer, which went to a session that is gone, adds nothing
  t.expect_eq(#sim:state(1).answers, 2)
end)
)");
  EXPECT_EQ(run->results_text(), "in flight: ok");
}

TEST(TestNet, ANewSimulationContinuesTheNumbersAndReleasesTheOldOne) {
  TestRun run = net_run(R"(
t.test('two', function()
  local a = net.clients(2, G)
  local b = net.clients(1, G)
  t.expect_eq(b.id, a.id + 1)
  t.expect_eq(a:role(1) .. ' ' .. a:role(2), 'offline offline')
  t.expect_eq(a:state(1), nil)
  t.expect_eq(b:role(1), 'client')
  a:step(1 / 60)
  b:step(0.1)
end)
)");
  Instances r = run_watching(run);
  EXPECT_EQ(run.results_text(), "two: ok");
  EXPECT_EQ(r.seen, (std::set<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.last, (std::set<uint32_t>{4, 5}));
}

TEST(TestNet, AServerCallbackErrorFailsTheNextFrame) {
  EXPECT_EQ(results_of("t.test('boom', function() net.clients(1, { entry = 'boom.lua' }) end)\n"),
            "boom: FAIL tests/t.lua: server: boom.lua:5: no joins here");
}

// A relaunch sends the launch record of the peer's creation, whatever link it was given since, then a
// start with the session's build; the role is connecting until the network answers.
TEST(TestNet, ARelaunchSendsTheCreationsLaunchRecord) {
  SimPeer peer;
  peer.session = new_net_session(4);
  peer.launch.kind = net::SimLaunch::Kind::Client;
  peer.launch.name = "player3";
  peer.launch.conditions.latency_ms = 50;
  std::unique_ptr<lua_State, decltype(&lua_close)> lua(luaL_newstate(), &lua_close);
  lua_createtable(lua.get(), 0, 1);
  lua_pushnumber(lua.get(), 0.5);
  lua_setfield(lua.get(), -2, "loss");
  ASSERT_TRUE(sim_set_conditions(peer, lua.get(), -1));
  lua_pop(lua.get(), 1);
  sim_leave(peer);
  sim_relaunch(peer);
  auto s = peer.session->read();
  EXPECT_EQ(s->role, net::NetRole::Connecting);
  ASSERT_EQ(s->outbox.size(), 4u);
  EXPECT_EQ(std::get<net::command::Conditions>(s->outbox[0]).conditions.loss, 0.5);
  EXPECT_TRUE(std::holds_alternative<net::command::Leave>(s->outbox[1]));
  EXPECT_EQ(std::get<net::command::Launch>(s->outbox[2]).launch, peer.launch);
  EXPECT_EQ(std::get<net::command::Start>(s->outbox[3]).build, declarations_hash(*s));
}

// The soak's generator, as a test expects it to run: xorshift from seed * 2654435761 + 1 (1 for 0).
uint64_t first_state(uint64_t seed) {
  uint64_t s = seed * 2654435761u + 1;
  return s == 0 ? 1 : s;
}
uint64_t draw(uint64_t& s, uint64_t k) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return (s >> 33) % k + 1;
}
// One client, one action: '1' for each of `frames` frames that holds it.
std::string soak_pattern(uint64_t state, int frames) {
  std::string out;
  int64_t hold = 0;
  bool down = false;
  for (int f = 0; f < frames; ++f) {
    if (hold <= 0) {
      down = draw(state, 2) == 1;
      hold = 5 + static_cast<int64_t>(draw(state, 31));
    }
    hold -= 1;
    out += down ? '1' : '0';
  }
  return out;
}

TEST(TestNet, SoakDrawsFromTheSeedAndNeverFromAStuckState) {
  // The seed whose first state would be 0: seed * 2654435761 = -1 (mod 2^64).
  uint64_t inverse = 2654435761u;
  for (int i = 0; i < 6; ++i) inverse *= 2 - 2654435761u * inverse;
  uint64_t stuck = 0 - inverse;
  ASSERT_EQ(stuck * 2654435761u + 1, 0u);
  struct Case {
    uint64_t seed, first;
  } cases[] = {{1, 2654435762u}, {stuck, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    ASSERT_EQ(first_state(c.seed), c.first);
    std::string pattern = soak_pattern(c.first, 120);
    ASSERT_NE(pattern.find('1'), std::string::npos);
    EXPECT_EQ(results_of(fmt::format(R"(
t.test('soak', function()
  local sim = net.clients(1, {{ entry = 'main.lua', seed = {} }})
  local before = #sim:state(1).downs
  local r = sim:soak(2, {{ actions = {{ 'right' }} }})
  t.expect_eq(sim:state(1).downs:sub(before + 1), '{}')
  t.expect_eq(r.seconds, 2)
  t.expect_eq(#r.clients, 1)
  local c = r.clients[1]
  t.expect(c.down_bps_peak > 0, 'a rate was sampled')
  t.expect(c.down_bps_peak >= c.down_bps, 'the peak of the samples')
  t.expect_eq(r.worst.down_bps, c.down_bps)
  sim:step(2 / 60)
  t.expect_eq(sim:state(1).downs:sub(-1), '0', 'released at the end')
  local quiet = sim:soak(0.5)
  t.expect_eq(quiet.clients[1].down_bps, 0, 'no sample under 1 s')
end)
)",
                                     static_cast<int64_t>(c.seed), pattern)),
              "soak: ok");
  }
}

// The join check over hand-set sessions: a refused or lost client fails the check at once, by its
// index; the server's session is never looked at.
TEST(TestNet, TheJoinCheckFailsOnTheFirstRefusedClient) {
  using net::NetRole;
  struct Peer {
    NetRole role;
    const char* status;
  };
  struct Case {
    std::vector<Peer> peers;  // the server first
    bool joined;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {{{NetRole::Server, ""}, {NetRole::Client, ""}, {NetRole::Client, ""}}, true, std::nullopt},
      {{{NetRole::Offline, "server stopped"}, {NetRole::Client, ""}}, true, std::nullopt},
      {{{NetRole::Server, ""}, {NetRole::Client, ""}, {NetRole::Connecting, ""}}, false, std::nullopt},
      {{{NetRole::Server, ""}, {NetRole::Offline, ""}, {NetRole::Host, ""}}, false, std::nullopt},
      {{{NetRole::Server, ""}, {NetRole::Connecting, ""}, {NetRole::Offline, "server full"}, {NetRole::Offline, "timed out"}},
       false, "client 2 could not join: server full"},
  };
  for (const Case& c : cases) {
    NetSimulation sim;
    for (size_t i = 0; i < c.peers.size(); ++i) {
      SimPeer peer;
      peer.session = new_net_session(static_cast<uint32_t>(i + 1));
      auto s = peer.session->write();
      s->role = c.peers[i].role;
      s->status_text = c.peers[i].status;
      sim.peers.push_back(std::move(peer));
    }
    JoinCheck check = net_sim_joined(sim);
    EXPECT_EQ(check.joined, c.joined) << c.peers.size() << " peers";
    EXPECT_EQ(check.failure, c.failure) << c.peers.size() << " peers";
  }
}

}  // namespace
}  // namespace quarlo::script
