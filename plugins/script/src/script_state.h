// script_state.h: the loaded game's ScriptState, shared by the plugin and every API function.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "listener.h"
#include "ns/app/app_side.h"
#include "ns/assets/asset_table.h"
#include "ns/audio/audio_side.h"
#include "ns/draw/draw_side.h"
#include "ns/draw3d/scene_side.h"
#include "ns/draw3d/sprite_view_memory.h"
#include "ns/events/events_side.h"
#include "ns/input/input_side.h"
#include "ns/map/map_side.h"
#include "ns/mesh/upload_table.h"
#include "ns/time/time_side.h"
#include "ns/ui/ui_side.h"
#include "ns/window/window_side.h"
#include "quarlo/core/events.h"
#include "quarlo/game/game_image.h"

struct lua_State;

namespace quarlo::script {

// The test harness's part of the state; present only in test mode. Defined by the test harness.
struct TestState;

// One game's state: what the runtime itself keeps, then one sub-record per namespace, each declared in
// its namespace's folder. The plugin and every API function of the game's Lua state hold a shared
// handle; a borrow (a reference taken from the handle) is short and never held across a call into Lua,
// because game code calls API functions that borrow it again. Main thread only.
struct ScriptState {
  std::string entry_name;                        // the entry file's name; label of print and quarlo.log
  std::optional<std::filesystem::path> game_dir; // set by the load
  SharedEntries image;                           // the packed game's entries; null for a game directory
  int async_step_ref = 0;                        // registry reference of the async module's hidden step; 0 none
  std::vector<BusEvent> engine_messages;         // queued by the namespaces, published after the frame

  AppSide app;                                   // quarlo.app
  DrawSide draw;                                 // quarlo.draw and the frame record
  TimeSide time;                                 // quarlo.time and the frame clock
  WindowSide window;                             // quarlo.window and the view
  InputSide input;                               // quarlo.input
  AssetTable assets;                             // quarlo.assets' table; handle i is entry i - 1
  SharedHandleLives asset_lives = std::make_shared<HandleLives>();  // generated assets' live handle values
  std::vector<uint32_t> released_assets;         // Released entries' indices, reused by the next new assets
  EventsSide events;                             // quarlo.events
  MapSide map;                                   // quarlo.map's mesh records
  MeshUploads mesh_uploads;                      // quarlo.mesh's renderer meshes
  MeshUploads model_uploads;                     // quarlo.model's renderer meshes
  UiSide ui;                                     // quarlo.ui's state, kept across hot reloads
  AudioSide audio;                               // quarlo.audio's waiting loops and 3D plays
  std::optional<Listener> listener;              // the last 3D camera; kept across frames
  SceneSide scene;                               // quarlo.draw3d's props, models and maps of the frame
  SpriteViewMemory sprite_views;                 // quarlo.draw3d sprites' last views by id; kept across frames

  std::shared_ptr<TestState> test;               // test mode only
};

using StateHandle = std::shared_ptr<ScriptState>;

StateHandle new_script_state(std::string entry_name);

// The ScriptState of a Lua state made by create_lua_state (kept in the state's extra space).
ScriptState& script_state(lua_State* L);
// A further handle of that ScriptState, for objects that keep it (a Map reaches its mesh records).
StateHandle script_state_handle(lua_State* L);
// Ties `state` to a new Lua state: the Lua state keeps a handle until it is closed.
void attach_script_state(lua_State* L, const StateHandle& state);

}  // namespace quarlo::script
