// Hot reload: a 20-module Teal game reloaded from the detected change to the new version running
// (target under 30 ms warm, the check cache answering for the unchanged modules), and the copy of a
// Game.state of 100,000 entries into a new Lua state (target under 50 ms).
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "carry_state.h"
#include "plugin_state.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/handover/handover_slots.h"
#include "quarlo/log/log.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"
#include "reload.h"
#include "runtime.h"

namespace {

namespace fs = std::filesystem;
using namespace quarlo::script;

constexpr int kModules = 20;

std::string entry_text(int version) {
  std::string text = "local quarlo = require(\"quarlo\")\n";
  for (int i = 0; i < kModules; ++i) text += "local m" + std::to_string(i) + " = require(\"mod" + std::to_string(i) + "\")\n";
  text += "local Game: quarlo.Game = {}\nfunction Game.update(dt: number)\n  local sum: number = 0\n";
  for (int i = 0; i < kModules; ++i) text += "  sum = sum + m" + std::to_string(i) + ".value(dt)\n";
  text += "  if sum < 0 then print(" + std::to_string(version) + ") end\nend\nreturn Game\n";
  return text;
}

std::string module_text(int i) {
  return "local record M\n  value: function(number): number\nend\nlocal M: M = {}\nfunction M.value(x: number): number\n"
         "  return x * " + std::to_string(i + 1) + "\nend\nreturn M\n";
}

void BM_HotReload(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("quarlo_reload_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (int i = 0; i < kModules; ++i) std::ofstream(dir / ("mod" + std::to_string(i) + ".tl")) << module_text(i);
  std::ofstream(dir / "main.tl") << entry_text(0);
  quarlo::log::set_filter(quarlo::log::Filter::parse("warn"));
  ScriptConfig config(dir);
  config.entry = "main.tl";
  configure(config);
  set_hot_reload_allowed(true);
  auto bus = std::make_shared<quarlo::Bus>();
  quarlo::PluginContext ctx{1, bus};
  quarlo::PluginApi api;
  script_plugin_desc(api);
  ctx.set_state(api.new_state());
  api.init(ctx);
  api.on_load(ctx);
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  int version = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(dir / "main.tl") << entry_text(++version);
    state.ResumeTiming();
    hot_reload(p);
  }
  if (!p.running || !p.last_error.empty()) state.SkipWithError(p.last_error.c_str());
  api.shutdown(ctx);
  set_hot_reload_allowed(false);
  fs::remove_all(dir);
}
BENCHMARK(BM_HotReload)->Unit(benchmark::kMillisecond);

std::unique_ptr<ScriptRuntime> runtime_of(const std::string& source) {
  auto rt = new_script_runtime("main.lua", new_script_state("main.lua"));
  if (!rt) return nullptr;
  auto ran = run_entry_chunk(**rt, std::span(reinterpret_cast<const uint8_t*>(source.data()), source.size()), false,
                             "main.lua");
  return ran ? std::move(*rt) : nullptr;
}

void BM_CarryState(benchmark::State& state) {
  // 100,000 entries: 1,000 records of a name, a position pair, a score and a flag list, plus a list of
  // 93,000 numbers (records count their fields and nested entries).
  auto old_rt = runtime_of(R"(
local s = { records = {}, numbers = {} }
for i = 1, 1000 do s.records[i] = { name = "enemy" .. i, pos = { x = i, y = -i }, score = i * 1.5 } end
for i = 1, 93000 do s.numbers[i] = i end
return { state = s }
)");
  for (auto _ : state) {
    state.PauseTiming();
    auto new_rt = runtime_of("return {}");
    state.ResumeTiming();
    auto carried = carry_game_state(*old_rt, *new_rt, "main.lua");
    if (!carried || !*carried) state.SkipWithError("not carried");
    state.PauseTiming();
    new_rt.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CarryState)->Unit(benchmark::kMillisecond);

}  // namespace
