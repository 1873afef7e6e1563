// The script standard library: what each module gives, its argument errors at the caller's line,
// seeding from the run seed, and what stays hidden from the game.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>

#include "lua_eval.h"
#include "quarlo/log/log.h"
#include "quarlo/net/rng_vectors.h"
#include "runtime.h"
#include "script_stdlib.h"
#include "tasks.h"
#include "teal.h"

namespace quarlo::script {
namespace {

using testing::eval;

// Makes a separate runtime with a state of its own, so generators and globals of one test do not
// reach another.
std::unique_ptr<ScriptRuntime> runtime_with_seed(uint64_t seed) {
  StateHandle state = new_script_state("main.tl");
  // The seed has to be in the state before the runtime is built from it, so that whatever is
  // seeded during that step starts from this value.
  state->time.seed = seed;
  auto rt = new_script_runtime("main.tl", state);
  EXPECT_TRUE(rt) << to_string(rt.error());
  return std::move(*rt);
}

constexpr const char* kPrelude =
    "local q = require('quarlo')\n"
    "local M, A, V, S, F = q.math, q.array, q.vec2, q.string, q.format\n"
    "local function list(t) local o = {} for i = 1, #t do o[i] = tostring(t[i]) end return '{' .. table.concat(o, ' ') .. '}' end\n"
    "local function v2(v) return string.format('(%g, %g)', v.x, v.y) end\n";

struct Case {
  const char* code;  // after the prelude, on its line 5
  const char* want;
};

// The cases of one table share a runtime but are separate chunks: their locals end with them,
// while globals and the count of unseeded generators would carry over.
void run_cases(std::span<const Case> cases) {
  auto rt = runtime_with_seed(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(eval(rt->lua(), std::string(kPrelude) + c.code), c.want);
  }
}

TEST(StdlibMath, ScalarFunctions) {
  // lerp does not clamp, so 1.5 goes past the end: 10 + 10 * 1.5 = 25. The default tolerance of
  // approx lets a difference of 1e-7 pass but not one of 0.1.
  const Case cases[] = {
      {"return M.clamp(-1, 0, 1), M.clamp(2, 0, 1), M.clamp(0.5, 0, 1)", "ok: 0, 1, 0.5"},
      {"return M.lerp(10, 20, 0.25), M.lerp(10, 20, 1.5)", "ok: 12.5, 25.0"},
      {"return M.sign(-3), M.sign(0), M.sign(0.1)", "ok: -1, 0, 1"},
      {"return M.approx(1, 1 + 1e-7), M.approx(1, 1.1), M.approx(1, 1.1, 0.2)", "ok: true, false, true"},
      {"return M.dist(0, 0, 3, 4)", "ok: 5.0"},
      {"return M.angle(0, 0, 0, 1) == math.pi / 2, M.angle(0, 0, -1, 0) == math.pi", "ok: true, true"},
      // Wraps into (-pi, pi]: a quarter turn short of a full one is a quarter turn back; a half turn is +pi.
      {"return M.approx(M.angle_diff(0, 1.5 * math.pi), -0.5 * math.pi), M.angle_diff(0, math.pi) == math.pi, "
       "M.angle_diff(math.pi, 0) == math.pi",
       "ok: true, true, true"},
  };
  run_cases(cases);
}

TEST(StdlibMath, GeneratorIsDeterministicAndChecksItsArguments) {
  // The parentheses in return (f()) keep the call from being a tail call, which would drop the
  // caller's frame and with it the line named in the message. range stops short of its upper
  // bound, while int includes both ends: 1000 draws of int(1, 6) fill 1 to 6 and leave 0 and 7
  // untouched. 2 ^ 53 is a float but whole, so it is taken as a seed; 1.5 is not.
  const Case cases[] = {
      // The state is the seed through the splitmix64 finaliser: seed 0 gives its published first output.
      {"return string.format('%x', M.random(0).state)", "ok: e220a8397b1dcdaf"},
      {"local a, b = M.random(7), M.random(7)\n"
       "for i = 1, 100 do assert(a:next() == b:next()) end\n"
       "local r = M.random(7)\nreturn r:next(), r:next()",
       "ok: 0.093379818925889, 0.68232445413241"},
      {"local r = M.random(3)\nfor i = 1, 1000 do local x = r:next(); assert(x >= 0 and x < 1) end\n"
       "for i = 1, 1000 do local x = r:range(-2, 5); assert(x >= -2 and x < 5) end\n"
       "local seen = {}\nfor i = 1, 1000 do local n = r:int(1, 6); assert(math.type(n) == 'integer'); seen[n] = true end\n"
       "return #seen, seen[0], seen[7], r:int(3, 3)",
       "ok: 6, nil, nil, 3"},
      {"return M.random(2 ^ 53) ~= nil, M.random(-5):int(0, 0)", "ok: true, 0"},
      {"return (M.random(1.5))", "error: main.tl:5: quarlo.math.random: argument 1 (seed) expected integer, got number"},
      {"return (M.random({}))", "error: main.tl:5: quarlo.math.random: argument 1 (seed) expected integer, got table"},
      {"local r = M.random(1)\nreturn (r:int(3, 2))", "error: main.tl:6: quarlo.math.Rng.int: argument 2 (hi) expected >= 3, got 2"},
  };
  run_cases(cases);
}

// quarlo.math.random is the networked generator: the reference vectors both sides are tested against.
TEST(StdlibMath, GeneratorFollowsTheSharedReferenceVectors) {
  auto rt = runtime_with_seed(1);
  // Lua wraps a hexadecimal literal to 64 bits, so a state with its top bit set compares equal to
  // the signed integer the script sees. In decimal such a number would turn into a float.
  auto hex = [](uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64, v);
    return std::string(buf);
  };
  for (const net::RngVector& v : net::kRngVectors) {
    SCOPED_TRACE(v.seed);
    // The cast keeps the seed's bits and prints a large one as a negative number, because an
    // unsigned decimal beyond Lua's integer range would be read as a float.
    std::string code = std::string(kPrelude) + "local r = M.random(" + std::to_string(static_cast<int64_t>(v.seed)) +
                       ")\nassert(r.state == " + hex(v.state) + ", 'seeded state')\n";
    for (int i = 0; i < v.draws; ++i) {
      char value[40];
      // 17 significant digits bring back the same double, so the script can compare with == and no
      // tolerance.
      std::snprintf(value, sizeof value, "%.17g", v.values[i]);
      code += std::string("assert(r:next() == ") + value + ", 'draw')\n";
      // A state of 0 in the table means that none is given for this draw, so the draw's value
      // alone is checked.
      if (v.states[i] != 0) code += "assert(r.state == " + hex(v.states[i]) + ", 'state after the draw')\n";
    }
    // The draws are one chunk, so a single generator runs through them in order. A failed assert
    // turns the result into an error text that says which kind of check broke.
    EXPECT_EQ(eval(rt->lua(), code + "return true"), "ok: true");
  }
}

TEST(StdlibMath, RunSeedSeedsLuaAndUnseededGenerators) {
  // Unseeded generators take the run seed and the run seed + 1; Lua's own random starts from the run seed.
  const char* draw =
      "local M = require('quarlo').math\n"
      "local a, b = M.random(), M.random()\n"
      "local c, d = M.random(42), M.random(43)\n"
      "return a:next() == c:next(), b:next() == d:next(), math.random(1000000), a:next()";
  auto one = runtime_with_seed(42);
  auto two = runtime_with_seed(42);
  auto other = runtime_with_seed(43);
  std::string first = eval(one->lua(), draw);
  // The prefix is 15 characters long and covers the two comparisons. What follows, Lua's own
  // random number and one more draw, is compared between the runtimes below.
  EXPECT_EQ(first.substr(0, 15), "ok: true, true,");
  EXPECT_EQ(eval(two->lua(), draw), first);  // a new state starts the count afresh
  std::string third = eval(other->lua(), draw);
  // With seed 43 the unseeded generators start from 43 and 44 but are compared with 42 and 43, so
  // both comparisons are false, and the prefix grows to 17 characters.
  EXPECT_EQ(third.substr(0, 17), "ok: false, false,");
  EXPECT_NE(third.substr(17), first.substr(15));
}

TEST(StdlibArray, SequenceFunctions) {
  // reduce starts from 10 and gives 101, 1012, then 10123; on an empty table it returns the start
  // value without calling the function, or error would have been raised. find gives the value, not
  // its index. remove_if works in place and closes the gaps, and rawget shows that the slot after
  // the last kept item is cleared.
  const Case cases[] = {
      {"return list(A.map({1, 2, 3}, function(x) return x * 10 end)), list(A.map({}, tostring))", "ok: {10 20 30}, {}"},
      {"return list(A.filter({1, 2, 3, 4}, function(x) return x % 2 == 0 end))", "ok: {2 4}"},
      {"return A.find({5, 6, 7}, function(x) return x > 5 end), A.find({1}, function() return false end)", "ok: 6, nil"},
      {"local seen = {}\nA.each({'a', 'b'}, function(v, i) seen[#seen + 1] = i .. v end)\nreturn list(seen)", "ok: {1a 2b}"},
      {"return A.reduce({1, 2, 3}, 10, function(a, x) return a * 10 + x end), A.reduce({}, 'init', error)", "ok: 10123, init"},
      {"local t = {1, 2, 3, 4, 5, 6}\nA.remove_if(t, function(x) return x % 3 ~= 0 end)\nreturn list(t), #t, rawget(t, 3)",
       "ok: {3 6}, 2, nil"},
      {"local t = {'a', 'b', 'a'}\nreturn A.index_of(t, 'a'), A.index_of(t, 'b'), A.index_of(t, 'z'), A.contains(t, 'b'), "
       "A.contains(t, 'z')",
       "ok: 1, 2, nil, true, false"},
      // Fisher-Yates from the end with the generator: a permutation, the same for the same seed.
      {"local a, b = {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}\n"
       "A.shuffle(a, M.random(9)); A.shuffle(b, M.random(9))\n"
       "local sorted = {table.unpack(a)}; table.sort(sorted)\n"
       "return list(a) == list(b), list(sorted), list(a) ~= list(sorted)",
       "ok: true, {1 2 3 4 5 6 7 8}, true"},
  };
  run_cases(cases);
}

TEST(StdlibVec2, NewTablesAndNoChangedArguments) {
  // a and b are printed after the calls to show they are unchanged, and s ~= a that the result is
  // a new table. The zero vector normalises to a new zero vector instead of dividing by its
  // length. Results that pass through sine and cosine are compared with approx, as they need not
  // be exact.
  const Case cases[] = {
      {"local a, b = V.new(1, 2), V.new(3, 5)\nlocal s = V.add(a, b)\n"
       "return v2(s), v2(V.sub(b, a)), v2(V.scale(a, 3)), v2(a), v2(b), s ~= a",
       "ok: (4, 7), (2, 3), (3, 6), (1, 2), (3, 5), true"},
      {"return V.len(V.new(3, 4)), V.dist(V.new(1, 1), V.new(4, 5)), V.dot(V.new(1, 2), V.new(3, 4))", "ok: 5.0, 5.0, 11"},
      {"return v2(V.lerp(V.new(0, 0), V.new(10, 20), 0.5)), v2(V.lerp(V.new(0, 0), V.new(10, 20), 2))", "ok: (5, 10), (20, 40)"},
      {"local z = V.new(0, 0)\nlocal n = V.normalize(z)\nreturn v2(V.normalize(V.new(0, 5))), v2(n), n ~= z", "ok: (0, 1), (0, 0), true"},
      {"local r = V.rotate(V.new(1, 0), math.pi / 2)\nreturn M.approx(r.x, 0), M.approx(r.y, 1)", "ok: true, true"},
      {"local a, b = V.from_angle(math.pi), V.from_angle(0, 3)\nreturn M.approx(a.x, -1), M.approx(a.y, 0), v2(b)",
       "ok: true, true, (3, 0)"},
  };
  run_cases(cases);
}

TEST(StdlibString, PlainTextSplittingAndAffixes) {
  // Separators and affixes are plain text, not Lua patterns: '.+' splits at those two characters,
  // and 'a.b' does not start with '.'. Empty pieces are kept, so 'a,,b' gives three and ',' gives
  // two empty ones. An empty affix matches, but an empty separator is refused.
  const Case cases[] = {
      {"return list(S.split('a,,b', ',')), list(S.split('abc', ',')), list(S.split(',', ','))", "ok: {a  b}, {abc}, { }"},
      {"local t = S.split('x.+y.+', '.+')\nreturn #t, t[1], t[2], t[3] == ''", "ok: 3, x, y, true"},
      {"return (S.split('a', ''))", "error: main.tl:5: quarlo.string.split: argument 2 (sep) expected a non-empty string, got \"\""},
      {"return '[' .. S.trim('  \\t hi there \\n') .. ']', '[' .. S.trim('   ') .. ']'", "ok: [hi there], []"},
      {"return S.starts_with('hello', 'he'), S.starts_with('hello', ''), S.starts_with('he', 'hello'), "
       "S.starts_with('a.b', '.')",
       "ok: true, true, false, false"},
      {"return S.ends_with('hello', 'lo'), S.ends_with('hello', ''), S.ends_with('lo', 'hello'), S.ends_with('a%', '%')",
       "ok: true, true, false, true"},
      {"return S.format == string.format", "ok: true"},
  };
  run_cases(cases);
}

TEST(StdlibFormat, NumbersAsAUiShowsThem) {
  // Halves go up, so 2.5 gives 3 and 0.005 gives 1%, and -0.4 loses its minus sign. short rounds
  // before it settles on a unit: 999.6e3 would show as 1000K and becomes 1M. T is the last unit,
  // so 999.9e12 stays 1000T and larger values switch to an exponent. duration cuts fractions off,
  // 59.9 giving 0:59, and shows negative times as 0:00; 3725 is 3600 + 2 * 60 + 5.
  const Case cases[] = {
      {"return F.int(-0.4), F.int(12480), F.int(-1234567.6), F.int(999), F.int(1000), F.int(2.5)",
       "ok: 0, 12,480, -1,234,568, 999, 1,000, 3"},
      {"return F.short(999.6e3), F.short(1500), F.short(999.4), F.short(12345), F.short(-2e6), F.short(100)",
       "ok: 1M, 1.5K, 999, 12.3K, -2M, 100"},
      {"return F.short(1.24e9), F.short(125e12), F.short(999.9e12), F.short(1.5e15), F.short(2.5e20)",
       "ok: 1.24B, 125T, 1000T, 1.5e15, 2.5e20"},
      {"return F.duration(3725), F.duration(75), F.duration(59.9), F.duration(-5), F.duration(36000)",
       "ok: 1:02:05, 1:15, 0:59, 0:00, 10:00:00"},
      {"return F.percent(0.62), F.percent(1), F.percent(0.005), F.percent(-0.25)", "ok: 62%, 100%, 1%, -25%"},
  };
  run_cases(cases);
}

TEST(StdlibClass, ClassesParentsAndTheRegistry) {
  // B has neither init nor hi, so b:hi() giving A3 shows both were found through the parent. A
  // class that brings its own new keeps it, and one without init still makes instances. A plain
  // table is refused as a parent.
  const Case cases[] = {
      {"local A = q.class('A', {})\nfunction A:init(x) self.x = x end\nfunction A:hi() return 'A' .. self.x end\n"
       "local B = q.class('B', {}, A)\nlocal b = B.new(3)\n"
       "return b:hi(), b.class_name, b:is_a(A), b:is_a(B), A.new(1):is_a(B), getmetatable(b) == B, B.__index == B",
       "ok: A3, B, true, true, false, true, true"},
      {"local C = q.class('C', {new = function() return 'own' end})\nlocal D = q.class('D', {})\n"
       "return C.new(), type(D.new()), D.new().x",
       "ok: own, table, nil"},
      {"return (q.class(1, {}))", "error: main.tl:5: quarlo.class: argument 1 (name) expected string, got number"},
      {"return (q.class('X', 'x'))", "error: main.tl:5: quarlo.class: argument 2 (class) expected table, got string"},
      {"return (q.class('X', {}, {}))",
       "error: main.tl:5: quarlo.class: argument 3 (parent) expected a class made by quarlo.class, got table"},
  };
  run_cases(cases);
}

// The class registry lives in the Lua registry only; a later class of a name replaces the earlier one.
TEST(StdlibClass, RegistryIsOutOfReachAndKeepsTheLatestClass) {
  auto rt = runtime_with_seed(1);
  lua_State* L = rt->lua();
  // first and second are globals so that the C side can fetch second once the chunk has ended.
  ASSERT_EQ(eval(L, "local q = require('quarlo')\nfirst = q.class('A', {})\nsecond = q.class('A', {})\nreturn true"), "ok: true");
  lua_getfield(L, LUA_REGISTRYINDEX, "quarlo.classes");
  ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
  lua_getfield(L, -1, "A");
  lua_getglobal(L, "second");
  // At this point -1 is second and -2 the registered class. The raw comparison asks whether they
  // are the same table, without metamethods.
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  // Takes off the registry table, the class and the global, leaving the stack as it was.
  lua_pop(L, 3);
}

TEST(Stdlib, HiddenFunctionsAreGone) {
  auto rt = runtime_with_seed(1);
  // rawget looks in _G itself, without any metamethod that might answer for a missing name.
  EXPECT_EQ(eval(rt->lua(), "local q = require('quarlo')\nreturn q.async.step, q.math.set_seed, rawget(_G, 'registry')"),
            "ok: nil, nil, nil");
}

TEST(Stdlib, ModulesCompileOnceAndAFailingModuleNamesItsDiagnostics) {
  auto compiled = compiled_stdlib();
  ASSERT_TRUE(compiled) << compiled.error();
  // The same address from two calls shows that one stored result is handed out and not compiled
  // again.
  EXPECT_EQ(&compiled_stdlib(), &compiled_stdlib());
  std::string names;
  for (const StdlibModule& m : *compiled) names += m.name + " ";
  EXPECT_EQ(names, "math array vec2 string async format texgen ");

  // The first module compiles and the second does not, so the message must name the one that
  // failed. Finding the text with rfind at position 0 is a test for a prefix.
  const EmbeddedFile broken[] = {{"math.tl", "local M = {}\nreturn M\n"}, {"array.tl", "local x: = 1\n"}};
  auto failed = compile_stdlib(broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("quarlo/array.tl:1:", 0), 0u) << failed.error();
}

// Plays the game data/stdlib/<entry> for five frames (update and the tasks' step), then unloads it;
// a Teal entry is checked against the API declarations and compiled as the player does. The printed
// lines without the game's label, or the first error.
std::string play(const std::string& entry) {
  // The path is relative, so the working directory has to be the one that holds data/stdlib.
  ScriptConfig config(std::filesystem::path("data/stdlib"));
  config.entry = entry;
  auto source = compile_source(config);
  if (!source) return "load failed: " + to_string(source.error().front());
  StateHandle state = new_script_state(entry);
  // One fixed seed for every entry, so that a Teal game and its Lua twin draw the same random
  // numbers.
  state->time.seed = 5;
  auto rt = new_script_runtime(entry, state);
  if (!rt) return "no runtime: " + to_string(rt.error());
  // Starts after the source is compiled and the runtime made, so messages from those steps stay
  // out of the result.
  log::ScopedCapture capture;
  std::string out;
  // Errors are added while the game runs and the printed lines after it has ended, so errors come
  // first in the result whenever they happened.
  auto note = [&](const ScriptError& e) { out += "error: " + to_string(e) + "\n"; };
  auto chunk = std::span(reinterpret_cast<const uint8_t*>(source->data()), source->size());
  // A load error is noted and the frames still run, so later errors are collected too.
  if (auto loaded = load_text_entry(**rt, chunk, entry); !loaded) note(loaded.error());
  for (int i = 0; i < 5; ++i) {
    if (auto r = call_game_callback(**rt, "update", 1.0 / 60.0); !r) note(r.error());
    // The tasks step after update in each frame, and one step can report several errors.
    for (const ScriptError& e : async_step(**rt, *state)) note(e);
  }
  if (auto r = call_game_callback(**rt, "unload"); !r) note(r.error());
  // The label holds the entry's name, which differs between .lua and .tl; cutting it off makes the
  // two outputs comparable. Messages without it are dropped.
  const std::string label = "[" + entry + "] ";
  for (const std::string& m : capture.messages()) {
    if (m.starts_with(label)) out += m.substr(label.size()) + "\n";
  }
  return out;
}

TEST(StdlibPrograms, TealGamesMatchTheirLuaTwins) {
  for (const char* name : {"inventory", "motion", "classes", "tasks"}) {
    SCOPED_TRACE(name);
    std::string want = play(std::string(name) + ".lua");
    // Demands at least one line, so that two games that print nothing cannot pass as twins.
    EXPECT_GE(std::count(want.begin(), want.end(), '\n'), 1);
    // Searches the whole text, so these games must not print the word "error" themselves.
    EXPECT_EQ(want.find("error"), std::string::npos) << want;
    EXPECT_EQ(play(std::string(name) + ".tl"), want);
  }
}

}  // namespace
}  // namespace quarlo::script
