// A bounded fuzz run of the whole Lua API: a game calls every function of every quarlo.* namespace and
// of the standard library with hostile values inside pcall, from a fixed seed, between real frames.
// Nothing may crash, and every refusal must be a Lua error (a string or the engine's error object),
// never a junk value.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "driven_game.h"
#include "quarlo/save/save_store.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// The game. Its own generator (xorshift) keeps the sequence fixed whatever math.randomseed is given.
// Left out: functions that may run for hours or take gigabytes on a valid large number
// (string.rep, table.move) and print (the API's log lines are covered by quarlo.log).
constexpr const char* kFuzzGame = R"lua(
local quarlo = require('quarlo')
local pcall, type, tostring, pairs, select, error = pcall, type, tostring, pairs, select, error
local skip = { ['string.rep'] = true, ['table.move'] = true, ['print'] = true }

local targets, names = {}, {}
local function add(name, fn)
  if type(fn) == 'function' and not skip[name] then
    targets[#targets + 1] = fn
    names[#names + 1] = name
  end
end
for _, lib in ipairs({ 'string', 'table', 'math', 'utf8', 'coroutine' }) do
  local keys = {}
  for k in pairs(_G[lib]) do keys[#keys + 1] = k end
  table.sort(keys)
  for _, k in ipairs(keys) do add(lib .. '.' .. k, _G[lib][k]) end
end
for _, k in ipairs({ 'assert', 'collectgarbage', 'error', 'getmetatable', 'ipairs', 'next', 'pairs', 'pcall',
                     'rawequal', 'rawget', 'rawlen', 'rawset', 'select', 'setmetatable', 'tonumber', 'tostring',
                     'type', 'xpcall', 'unpack', 'require' }) do
  add(k, _G[k])
end
local spaces = {}
for k, v in pairs(quarlo) do if type(v) == 'table' then spaces[#spaces + 1] = k end end
table.sort(spaces)
for _, space in ipairs(spaces) do
  local keys = {}
  for k in pairs(quarlo[space]) do keys[#keys + 1] = k end
  table.sort(keys)
  for _, k in ipairs(keys) do add('quarlo.' .. space .. '.' .. k, quarlo[space][k]) end
end

local ok_err, error_object = pcall(quarlo.save.write, '', 1, {})
local raised = {}  -- what the game's own failing function raises
local cycle = {} cycle.self = cycle cycle[1] = cycle
local shared = true for _ = 1, 12 do shared = { a = shared, b = shared } end
local angry = setmetatable({}, { __index = function() error('index') end, __tostring = function() error('tostring') end,
                                __len = function() error('len') end, __eq = function() error('eq') end })
local values = {
  nil, true, false, 0, 1, -1, 2, 3, 7, 255, 256, 65535, 2^31, -2^31, 2^53, 2^63, math.maxinteger, math.mininteger,
  0.5, -0.0, 1e300, -1e300, math.huge, -math.huge, 0/0, 8192, 8193, 44100,
  '', 'x', 'main', 'a.png', 'script.x', 'app.quit', '\0', 'QUARLO_NET_TOKEN_KEY\0x', '\xff\xfe', '%', '%s%d%99999d',
  '(((', '[', '../../etc/passwd', '/dev/zero', '/', 'é', string.rep('w', 300),
  {}, { 1, 2, 3 }, { x = 1, y = 2 }, { r = 1, g = 0.5, b = 0 }, { r = 'x' }, { 1, nil, 3 }, { [1.5] = 1 },
  { [true] = 1 }, cycle, shared, angry, { a = { b = { c = {} } } },
  function() end, function() error('boom') end, function(...) return ... end, function() error(raised) end,
  coroutine.create(function() end), error_object, quarlo.assets.texture('a.png'),
}
local nvalues = 60  -- slots; a slot past the list is nil

local state = 0x2545F4914F6CDD1D
local function next_int(n)
  state = state ~ (state << 13)
  state = state ~ (state >> 7)
  state = state ~ (state << 17)
  return (state >> 1) % n + 1
end

-- A refusal is a Lua error: a string, or the engine's error object. A value the game raised itself
-- (error and assert given a hostile value, or a hostile function called back) passes through
-- untouched: it is one of the values above, or NaN.
local function is_refusal(e)
  if type(e) == 'string' or e ~= e or rawequal(e, raised) then return true end
  if type(e) == 'userdata' and getmetatable(e) == false then return type(tostring(e)) == 'string' end
  for i = 1, nvalues do
    if rawequal(e, values[i]) then return true end
  end
  return false
end

-- A global: requiring 'main' (one of the values) runs this chunk again and makes a fresh fuzz.
function fuzz(n)
  local calls, bad = 0, {}
  for _ = 1, n do
    local which = next_int(#targets)
    local argc = next_int(5) - 1
    local a1, a2, a3, a4 = values[next_int(nvalues)], values[next_int(nvalues)], values[next_int(nvalues)], values[next_int(nvalues)]
    local ok, e
    if argc == 0 then ok, e = pcall(targets[which])
    elseif argc == 1 then ok, e = pcall(targets[which], a1)
    elseif argc == 2 then ok, e = pcall(targets[which], a1, a2)
    elseif argc == 3 then ok, e = pcall(targets[which], a1, a2, a3)
    else ok, e = pcall(targets[which], a1, a2, a3, a4) end
    calls = calls + 1
    if not ok then
      local fine, refusal = pcall(is_refusal, e)
      if not (fine and refusal) and #bad < 10 then bad[#bad + 1] = names[which] .. ': ' .. type(e) end
    end
  end
  return calls, #bad, table.concat(bad, '; ')
end

return {}
)lua";

TEST(ApiFuzz, HostileCallsOfEveryFunctionEndInLuaErrors) {
  DrivenGame g(kFuzzGame);
  std::filesystem::path saves = g.dir().root().parent_path() / "fuzz-saves";
  save::set_save_root(saves);
  // 4 million calls at most, about 20 s; a slow (sanitized, loaded) build stops at the time budget,
  // but never before the first 400,000 calls.
  constexpr int kRounds = 1000, kSureRounds = 100, kCallsPerRound = 4000;
  constexpr auto kBudget = std::chrono::seconds(20);
  const auto start = std::chrono::steady_clock::now();
  const std::string clean = "ok: " + std::to_string(kCallsPerRound) + ", 0, ";
  for (int round = 0; round < kRounds; ++round) {
    if (round >= kSureRounds && std::chrono::steady_clock::now() - start > kBudget) break;
    log::ScopedCapture round_log;  // each round's log lines are dropped with it
    ASSERT_EQ(g.eval("return fuzz(" + std::to_string(kCallsPerRound) + ")"), clean) << "round " << round;
    g.frame();
  }
  save::reset_save_root();
  std::filesystem::remove_all(saves);
}

}  // namespace
}  // namespace quarlo::script
