// ui.h: the quarlo.ui namespace as the rest of the plugin sees it: registration and the call frame, the
// UI frame around Game.ui, the input feed, the paint into the frame record and the per-update steps.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "binding.h"
#include "ns/ui/stats.h"
#include "ns/ui/ui_side.h"
#include "quarlo/core/result.h"
#include "quarlo/render/view_transform.h"
#include "script_state.h"

namespace quarlo {
class Bus;
class BusEvent;
class PluginContext;
namespace render {
struct RenderFrame;
}
}  // namespace quarlo

namespace quarlo::script {

// What every function of one quarlo.ui table shares.
struct UiHandles {
  UiHandle ui;
  StateHandle script;
};

// The data a body is bound with: the row flag of column/row, the kind of banner/notification.
struct UiBodyData {
  bool row = false;
  const char* kind = nullptr;
};

// A body's result meaning: raise the value on top of the stack unchanged (a body function's error,
// passed on once the element is closed).
inline constexpr int kUiRaiseTop = -1;

// A body reads its arguments, works on the UI state through short borrows (none held while it calls
// Lua) and returns its number of results or its error, which the call frame raises unchanged.
using UiBody = ArgResult<int> (*)(const UiBodyData& data, lua_State* L, const UiHandles& handles, const CallArgs& args);

// One quarlo.ui function. Records are static: the Lua function keeps a pointer to its record.
struct UiFunction {
  const char* name;       // "button"
  const char* full_name;  // "quarlo.ui.button", the name its errors carry
  bool anywhere;          // callable outside Game.ui
  UiBody body;
  UiBodyData data;
};

// The namespace's registration, in its place in namespace_list.cpp.
void register_ui_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);
// Adds one function to the quarlo.ui table at `table_index`, bound to the handles made by the last
// register_ui_api of this Lua state. Lua errors propagate.
void register_ui_function(lua_State* L, int table_index, const UiFunction& function);

// The UI view, or the identity over the surface when its scale is 0.001 or less.
render::ViewTransform ui_view_or_identity(const ScriptState& s);
// The safe-area insets in UI units: what the letterbox margins leave of the device insets.
std::array<float, 4> ui_safe_insets(const ScriptState& s, const render::ViewTransform& view);

// --- the UI frame: open, Game.ui, close ---------------------------------------------------------------
struct UiFrameOpening {
  bool stats = false;  // the statistics are on
  ui_stats::Clock::time_point t0;
  std::array<bool, 4> holds{};  // the directions held, as the frame read them
  int declarations = 1;         // how many times this frame has been declared
};
UiFrameOpening open_ui_frame(ScriptState& s, lua_State* L);
// `counted`: Game.ui was present and returned without error; otherwise nothing of the frame is painted.
// True when the frame placed elements new to it away from where they were drawn: it is then declared
// again (reopen_ui_frame, Game.ui, close_ui_frame) before anything of it is painted, and again while a
// repeat still moves something (a text that wraps learns its width in one declaration and the height
// that width gives it in the next), three declarations at most.
bool close_ui_frame(ScriptState& s, UiFrameOpening& opening, bool counted);
// A repeated declaration of a frame: no time passes and no input arrives (the first one took it all).
void reopen_ui_frame(ScriptState& s, UiFrameOpening& opening);

inline bool ui_call_counted(const Result<bool, ScriptError>& r) { return r && *r; }  // called and no error
inline bool ui_call_counted(const Result<void, std::string>& r) { return static_cast<bool>(r); }

// One UI frame around `call` (the way this caller runs Game.ui); returns what `call` returned. No borrow
// is held while it runs. The first frame of a new layout runs `call` two or three times: the first run
// measures and places, the last draws where things were placed.
template <class Call>
auto run_ui_frame(ScriptState& s, lua_State* L, Call&& call) {
  UiFrameOpening opening = open_ui_frame(s, L);
  auto result = call();
  while (close_ui_frame(s, opening, ui_call_counted(result))) {
    reopen_ui_frame(s, opening);
    result = call();
  }
  return result;
}

// --- between frames -----------------------------------------------------------------------------------
// platform.pointer and platform.key for the next UI frame; other kinds and wrong sizes are ignored.
void ui_on_platform_event(ScriptState& s, const BusEvent& event);
void ui_on_text(ScriptState& s, std::string_view text);
// After the surface changed size: the UI's pointer, while the mouse holds it, stands where the mouse's
// last report now lies in the UI view, without counting as a move.
void ui_follow_surface(ScriptState& s);
// The icon atlas's renderer reply; true (and a repaint asked for) when the atlas became available.
bool ui_on_renderer_reply(ScriptState& s, const BusEvent& event);
// Whether the focused UI element is a text box.
bool ui_wants_text_input(const ScriptState& s);

// With the font uploads: the icon atlas's create message when one waits.
void send_ui_uploads(ScriptState& s, Bus& bus);
// Asks for the icon atlas as the game loads, as the glyph atlas is asked for, so that its handle is
// there for the game's first UI frame; a game without Game.ui asks nothing until it first calls quarlo.ui.
void ui_request_icons_at_load(ScriptState& s, bool game_has_ui, Bus& bus);
// Paints the last UI frame's draw list into `frame` above everything else.
void paint_ui_overlay(ScriptState& s, render::RenderFrame& frame);
// After finish_frame: the UI's frame requests to the host, then the statistics line when due.
void ui_update(ScriptState& s, PluginContext& ctx);

}  // namespace quarlo::script
