// Teal compiler figures: a cold load (new Lua state, compiler and driver run); parse + generate of a
// 2,000-line module, reported in bytes of source a second; a check of a 20-line program and of a
// 3,000-line module in a new environment, as Teal itself is run; the type check of a 500-line game against
// about 200 KB of API-shaped declarations (the fixture in libs/teal/tests/data/fixture) cold, warm,
// warm with declarations that changed, and through the check cache; check + generate of about 500 KB
// of varied Teal (the conformance corpus and the API declarations); the example game's warm check.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quarlo/script/api_declarations.h"
#include "quarlo/teal/check_cache.h"
#include "quarlo/teal/teal_compiler.h"

namespace {

void BM_load_teal_cold(benchmark::State& state) {
  for (auto _ : state) {
    auto c = quarlo::teal::load_teal();
    if (!c) state.SkipWithError(c.error().c_str());
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_load_teal_cold)->Unit(benchmark::kMillisecond);

// The compiler module as the global TL of a compiler state, for chunks that call it directly.
bool load_tl_global(benchmark::State& state, lua_State* lua) {
  std::string_view tl_text = quarlo::teal::compiler_source();
  if (luaL_loadbufferx(lua, tl_text.data(), tl_text.size(), "@tl.lua", "t") != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK) {
    state.SkipWithError("cannot load tl");
    return false;
  }
  lua_setglobal(lua, "TL");
  return true;
}

// About `lines` lines of typical game code: records with methods, typed locals, loops, unions.
std::string game_module(int lines) {
  std::string s = "local record Entity\n   x: number\n   y: number\n   hp: integer\n   name: string\nend\n\n";
  for (int i = 0; std::count(s.begin(), s.end(), '\n') < lines; ++i) {
    std::string n = std::to_string(i);
    s += "-- update " + n + "\nfunction Entity.update_" + n + "(e: Entity, dt: number): boolean\n"
         "   local speed: number = 3.5 * dt + " + n + "\n"
         "   for k = 1, 10 do\n"
         "      e.x = e.x + speed * k // 2\n"
         "      if e.hp > 0 and e.name ~= \"dead\" then\n"
         "         e.y = (e.y - 1) as number\n"
         "      end\n"
         "   end\n"
         "   local v: string | number = e.name\n"
         "   return v is string and #v > " + n + "\n"
         "end\n\n";
  }
  return s + "return Entity\n";
}

void BM_parse_generate_2000_lines(benchmark::State& state) {
  auto c = quarlo::teal::load_teal();
  if (!c) { state.SkipWithError(c.error().c_str()); return; }
  lua_State* lua = (*c)->lua;
  std::string src = game_module(2000);
  lua_pushlstring(lua, src.data(), src.size());
  lua_setglobal(lua, "SRC");
  const char* code =
      "local ast, errs = TL.parse(SRC, 'm.tl')\n"
      "assert(#errs == 0, errs[1] and errs[1].msg)\n"
      "return assert(TL.generate(ast, '5.4', { preserve_newlines = true, preserve_indent = true }))";
  if (!load_tl_global(state, lua)) return;
  if (luaL_loadstring(lua, code) != LUA_OK) { state.SkipWithError(lua_tostring(lua, -1)); return; }
  int fn = luaL_ref(lua, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, fn);
    if (lua_pcall(lua, 0, 1, 0) != LUA_OK) { state.SkipWithError(lua_tostring(lua, -1)); return; }
    lua_pop(lua, 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
  state.counters["source_bytes"] = static_cast<double>(src.size());
}
BENCHMARK(BM_parse_generate_2000_lines)->Unit(benchmark::kMillisecond);

std::string fixture(const char* name) {
  std::ifstream in(std::string(QUARLO_TEAL_FIXTURE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& fixture_declarations() {
  static const std::string text = fixture("quarlo_fixture.d.tl");
  return text;
}
const std::string& fixture_game() {
  static const std::string text = fixture("game500.tl");
  return text;
}

// 20 lines of typical code: a record, two functions, a loop filling an array, a loop over it.
const char* const kProgram20Lines = R"(local record Point
   x: number
   y: number
end
local function add(a: Point, b: Point): Point
   return { x = a.x + b.x, y = a.y + b.y }
end
local function len(p: Point): number
   return math.sqrt(p.x * p.x + p.y * p.y)
end
local pts: {Point} = {}
for i = 1, 10 do
   table.insert(pts, { x = i, y = i * 2 })
end
local total: Point = { x = 0, y = 0 }
for _, p in ipairs(pts) do
   total = add(total, p)
end
print(string.format("%.2f", len(total)), #pts)
return total
)";

// One check as Teal itself is run: a new environment (tl.new_env) and tl.check_string, in a
// compiler state that has checked before, so that what it builds once (the standard library's
// declarations) is built already and what each check sets up is counted.
void check_in_new_env(benchmark::State& state, const std::string& src) {
  auto c = quarlo::teal::load_teal();
  if (!c) { state.SkipWithError(c.error().c_str()); return; }
  lua_State* lua = (*c)->lua;
  if (!load_tl_global(state, lua)) return;
  lua_pushlstring(lua, src.data(), src.size());
  lua_setglobal(lua, "SRC");
  const char* code =
      "local env = TL.new_env({ defaults = { feat_lax = 'off', gen_target = '5.4', gen_compat = 'off' } })\n"
      "local r = TL.check_string(SRC, env, 'm.tl')\n"
      "local e = r.syntax_errors[1] or r.type_errors[1]\n"
      "assert(not e, e and (e.y .. ':' .. e.x .. ': ' .. e.msg))";
  if (luaL_loadstring(lua, code) != LUA_OK) { state.SkipWithError(lua_tostring(lua, -1)); return; }
  int fn = luaL_ref(lua, LUA_REGISTRYINDEX);
  lua_rawgeti(lua, LUA_REGISTRYINDEX, fn);
  if (lua_pcall(lua, 0, 0, 0) != LUA_OK) { state.SkipWithError(lua_tostring(lua, -1)); return; }
  for (auto _ : state) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, fn);
    if (lua_pcall(lua, 0, 0, 0) != LUA_OK) { state.SkipWithError(lua_tostring(lua, -1)); return; }
  }
  state.counters["lines"] = static_cast<double>(std::count(src.begin(), src.end(), '\n'));
}

void BM_check_20_lines(benchmark::State& state) { check_in_new_env(state, kProgram20Lines); }
BENCHMARK(BM_check_20_lines)->Unit(benchmark::kMillisecond);

void BM_check_3000_lines(benchmark::State& state) { check_in_new_env(state, game_module(3000)); }
BENCHMARK(BM_check_3000_lines)->Unit(benchmark::kMillisecond);

// A fresh compiler each time: the compiler load and the first check, declarations included.
void BM_check_cold(benchmark::State& state) {
  for (auto _ : state) {
    quarlo::teal::TealCell cell;
    auto r = quarlo::teal::teal_check(cell, ".", fixture_game(), "main.tl", fixture_declarations());
    if (!r) state.SkipWithError(to_string(r.error().front()).c_str());
  }
}
BENCHMARK(BM_check_cold)->Unit(benchmark::kMillisecond);

// The same compiler again and again, as a test suite that loads a game per test does.
void BM_check_warm(benchmark::State& state) {
  quarlo::teal::TealCell cell;
  (void)quarlo::teal::teal_check(cell, ".", fixture_game(), "main.tl", fixture_declarations());  // loads it
  for (auto _ : state) {
    auto r = quarlo::teal::teal_check(cell, ".", fixture_game(), "main.tl", fixture_declarations());
    if (!r) state.SkipWithError(to_string(r.error().front()).c_str());
  }
}
BENCHMARK(BM_check_warm)->Unit(benchmark::kMillisecond);

// A warm compiler, but declarations that differ from the last check: they are checked again.
void BM_check_warm_new_declarations(benchmark::State& state) {
  quarlo::teal::TealCell cell;
  std::string decl[2] = {fixture_declarations(), fixture_declarations() + "\n"};
  (void)quarlo::teal::teal_check(cell, ".", fixture_game(), "main.tl", decl[0]);
  int i = 0;
  for (auto _ : state) {
    auto r = quarlo::teal::teal_check(cell, ".", fixture_game(), "main.tl", decl[++i & 1]);
    if (!r) state.SkipWithError(to_string(r.error().front()).c_str());
  }
}
BENCHMARK(BM_check_warm_new_declarations)->Unit(benchmark::kMillisecond);

// A check-cache hit: the stored pass found again (hashing the declarations, the game and its modules).
void BM_check_cache_hit(benchmark::State& state) {
  const std::filesystem::path dir = ".";
  auto first = quarlo::teal::cached_teal_check(dir, "main.tl", fixture_game(), fixture_declarations());
  if (!first) { state.SkipWithError(to_string(first.error().front()).c_str()); return; }
  const uint64_t calls_before = quarlo::teal::teal_driver_calls();
  for (auto _ : state) {
    auto r = quarlo::teal::cached_teal_check(dir, "main.tl", fixture_game(), fixture_declarations());
    benchmark::DoNotOptimize(r);
  }
  state.counters["driver_calls"] = static_cast<double>(quarlo::teal::teal_driver_calls() - calls_before);  // 0: all hits
}
BENCHMARK(BM_check_cache_hit)->Unit(benchmark::kMicrosecond);

// About 500 KB of varied Teal: every clean program of the conformance corpus that needs no module,
// and the quarlo API declarations, repeated until the total passes 500 KB; each checked (a new
// environment per file, as the driver does) and compiled to Lua.
struct Module {
  std::string name;
  std::string text;
};

const std::vector<Module>& corpus_500k() {
  static const std::vector<Module> modules = [] {
    std::vector<Module> one_round;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(QUARLO_TEAL_CORPUS_DIR)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name.find("_ok") != std::string::npos && e.path().extension() == ".tl") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (text.str().find("require(") == std::string::npos) one_round.push_back({f.filename().string(), text.str()});
    }
    one_round.push_back({"quarlo.d.tl", std::string(quarlo::script::api_declaration_text())});
    std::vector<Module> all;
    size_t bytes = 0;
    while (bytes < 500 * 1024) {
      for (const Module& m : one_round) {
        all.push_back(m);
        bytes += m.text.size();
      }
    }
    return all;
  }();
  return modules;
}

void BM_check_generate_500k(benchmark::State& state) {
  quarlo::teal::TealCell cell;
  const char* decl = "local record quarlo\n   log: function(string)\nend\nreturn quarlo\n";
  size_t bytes = 0;
  for (const Module& m : corpus_500k()) bytes += m.text.size();
  for (auto _ : state) {
    for (const Module& m : corpus_500k()) {
      auto checked = quarlo::teal::teal_check(cell, QUARLO_TEAL_CORPUS_DIR, m.text, m.name, decl);
      benchmark::DoNotOptimize(checked);
      auto code = quarlo::teal::teal_compile(cell, QUARLO_TEAL_CORPUS_DIR, m.text, m.name);
      if (!code) { state.SkipWithError(to_string(code.error().front()).c_str()); return; }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["source_bytes"] = static_cast<double>(bytes);
  state.counters["files"] = static_cast<double>(corpus_500k().size());
}
BENCHMARK(BM_check_generate_500k)->Unit(benchmark::kMillisecond);

// The example game checked against the real API declarations, on a warm compiler.
void BM_example_game_check_warm(benchmark::State& state) {
  std::ifstream in(std::string(QUARLO_EXAMPLE_DIR) + "/main.tl", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string game = text.str();
  const std::string_view decl = quarlo::script::api_declaration_text();
  quarlo::teal::TealCell cell;
  if (auto r = quarlo::teal::teal_check(cell, QUARLO_EXAMPLE_DIR, game, "main.tl", decl); !r) {
    state.SkipWithError(to_string(r.error().front()).c_str());
    return;
  }
  for (auto _ : state) {
    auto r = quarlo::teal::teal_check(cell, QUARLO_EXAMPLE_DIR, game, "main.tl", decl);
    if (!r) state.SkipWithError(to_string(r.error().front()).c_str());
  }
}
BENCHMARK(BM_example_game_check_warm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
