// driven_game.cpp: the driven game of the namespace tests.
#include "driven_game.h"

#include <lua.hpp>

#include <fmt/format.h>

#include "lua_eval.h"
#include "plugin_state.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::script::testing {
namespace {

// Writes a game to a directory, loads it through the plugin's own hooks and steps it by hand.
// Messages travel over a private bus, where on_watched copies the watched kinds into seen, and
// eval reaches into the running Lua state.
constexpr uint32_t kWatcherId = 99;

void on_watched(void* data, const BusEvent& event) { static_cast<DrivenGame*>(data)->seen.push_back(event); }

}  // namespace

DrivenGame::DrivenGame(const std::string& main_source, const std::string& project, const std::string& entry) {
  dir_.write(entry, main_source);
  if (!project.empty()) dir_.write("quarlo.toml", project);
  ScriptConfig config(dir_.root());
  config.entry = entry;
  configure(config);
  script_plugin_desc(api_);
  // The state has to be in the context before init and on_load run, since the hooks are handed
  // only the context.
  ctx_.set_state(api_.new_state());
  api_.init(ctx_);
  api_.on_load(ctx_);
}

DrivenGame::~DrivenGame() { api_.shutdown(ctx_); }

void DrivenGame::watch(std::string_view kind) { bus_->subscribe(kWatcherId, kind, on_watched, this); }

void DrivenGame::publish(std::string_view kind, std::span<const uint8_t> payload) { bus_->publish(kind, payload); }

void DrivenGame::frame(bool running) {
  // Dispatching first lets the game see messages published earlier before it updates. A paused
  // frame skips pre_update but still runs update.
  bus_->dispatch();
  if (running) api_.pre_update(ctx_, 1.0f / 60.0f);
  api_.update(ctx_, 1.0f / 60.0f);
}

void DrivenGame::dispatch() { bus_->dispatch(); }

void DrivenGame::set_surface(uint32_t width, uint32_t height) {
  slot_.backend = 1;
  slot_.width = width;
  slot_.height = height;
  slot_.viewport = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  ctx_.set_surface_slot(&slot_);
}

std::string DrivenGame::eval(std::string_view code) { return testing::eval(lua(), code); }

std::string DrivenGame::take(const char* name, const char* separator) {
  // For the name log this runs: local s = table.concat(log, '|') log = {} return s. The doubled
  // braces are fmt's escape for an empty table, and the separator sits inside single quotes, so it
  // must not contain one.
  std::string r = eval(fmt::format("local s = table.concat({0}, '{1}') {0} = {{}} return s", name, separator));
  return r.starts_with("ok: ") ? r.substr(4) : r;  // an error shows itself
}

ScriptPlugin& DrivenGame::plugin() { return ctx_.state<ScriptPlugin>(); }
ScriptState& DrivenGame::state() { return *plugin().state; }
lua_State* DrivenGame::lua() { return plugin().runtime->lua(); }

std::vector<std::vector<uint8_t>> DrivenGame::payloads(std::string_view kind) const {
  std::vector<std::vector<uint8_t>> out;
  for (const BusEvent& e : seen) {
    if (e.is(kind)) out.emplace_back(e.payload().begin(), e.payload().end());
  }
  return out;
}

std::vector<uint8_t> bytes_of(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace quarlo::script::testing
