// driven_game.h: a Lua game run by the script plugin's own hooks on a private bus, as the headless host
// would run it, with synthetic platform messages and a record of what the plugin published.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game_dir.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/render/surface_slot.h"

struct lua_State;

namespace quarlo::script {
struct ScriptPlugin;
struct ScriptState;
}  // namespace quarlo::script

namespace quarlo::script::testing {

class DrivenGame {
 public:
  // Writes the entry file (main.lua unless named; and quarlo.toml when given), configures the thread
  // for it and loads the game.
  explicit DrivenGame(const std::string& main_source, const std::string& project = "",
                      const std::string& entry = "main.lua");
  ~DrivenGame();

  // Collects every message of `kind` that reaches the bus from now on.
  void watch(std::string_view kind);
  void publish(std::string_view kind, std::span<const uint8_t> payload);
  // One loop iteration: the dispatch, then a running (or paused) frame of 1/60 s.
  void frame(bool running = true);
  // A dispatch alone: what the last frame published reaches the watchers (and the game).
  void dispatch();
  // A window's surface of width x height pixels from now on, as the platform keeps it (none before).
  void set_surface(uint32_t width, uint32_t height);
  // Runs a Lua snippet in the game's state: "ok: results" or "error: text".
  std::string eval(std::string_view code);
  // The game's global list `name` joined by `separator`, emptied after.
  std::string take(const char* name, const char* separator = "|");

  ScriptPlugin& plugin();
  ScriptState& state();
  lua_State* lua();
  const GameDir& dir() const { return dir_; }
  std::vector<BusEvent> seen;  // watched messages, in delivery order
  // The payloads of the watched messages of one kind.
  std::vector<std::vector<uint8_t>> payloads(std::string_view kind) const;

  log::ScopedCapture log;  // every line logged while the game lives

 private:
  GameDir dir_;
  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
  PluginContext ctx_{1, bus_};
  PluginApi api_;
  render::SurfaceSlot slot_;
};

// Bytes of a text, for payload comparisons.
std::vector<uint8_t> bytes_of(std::string_view text);

}  // namespace quarlo::script::testing
