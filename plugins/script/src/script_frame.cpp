// script_frame.cpp: the update hook and the two kinds of game frame.
//
// Order within a running frame: the due fixed steps, Game.update, the async tasks, Game.draw, Game.ui;
// errors are reported after all of them, in that order, so no error stops a later callback. A failing
// Game.draw drops the frame's 2D drawing rather than showing half of it.
#include "script_frame.h"

#include <lua.hpp>

#include <vector>

#include "bus_flow.h"
#include "fonts/font_hooks.h"
#include "error_overlay.h"
#include "frame.h"
#include "ns/net/net_step.h"
#include "ns/ui/ui.h"
#include "plugin_state.h"
#include "quarlo/core/plugin.h"
#include "run_limit.h"
#include "runtime.h"
#include "tasks.h"
#include "testmode.h"
#include "quarlo/payloads/ui_messages.h"

namespace quarlo::script {
namespace {

void collect(std::vector<ScriptError>& errors, Result<bool, ScriptError> r) {
  if (!r) errors.push_back(std::move(r).error());
}

int game_text_probe(lua_State* L) {  // (Game table) -> whether Game.text is a function
  lua_getfield(L, 1, "text");
  lua_pushboolean(L, lua_type(L, -1) == LUA_TFUNCTION);
  return 1;
}

// Game.draw; on failure everything the game drew this frame is dropped.
void draw_or_drop(ScriptPlugin& p, std::vector<ScriptError>& errors) {
  auto drawn = call_game_callback(*p.runtime, "draw");
  if (!drawn) {
    end_frame_draws(*p.state);
    errors.push_back(std::move(drawn).error());
  }
}

// The UI frame around Game.ui, in the running and the paused frame alike.
Result<bool, ScriptError> run_game_ui(ScriptPlugin& p) {
  return run_ui_frame(*p.state, p.runtime->lua(), [&] { return call_game_callback(*p.runtime, "ui"); });
}

}  // namespace

void script_pre_update(PluginContext& ctx, float) { ctx.state<ScriptPlugin>().pre_update_mark = true; }

void run_frame(ScriptPlugin& p, math::Vec2 surface, float dt) {
  if (!p.runtime || !p.state) return;
  begin_frame(*p.state, dt, surface);
  uint32_t steps = fixed_step_advance(p.state->time.clock, static_cast<double>(dt));
  std::vector<ScriptError> errors;
  if (auto stepped = net_fixed_update(*p.runtime, *p.state, p.runtime->game_ref(), steps); !stepped) {
    errors.push_back(std::move(stepped).error());
  }
  collect(errors, call_game_callback(*p.runtime, "update", static_cast<double>(dt)));
  for (ScriptError& e : async_step(*p.runtime, *p.state)) errors.push_back(std::move(e));
  draw_or_drop(p, errors);
  collect(errors, run_game_ui(p));
  for (const ScriptError& e : errors) report_script_error(p, e);
}

void run_paused_frame(ScriptPlugin& p, math::Vec2 surface) {
  if (!p.runtime || !p.state) return;
  begin_paused_frame(*p.state, surface);
  std::vector<ScriptError> errors;
  draw_or_drop(p, errors);
  collect(errors, run_game_ui(p));
  for (const ScriptError& e : errors) report_script_error(p, e);
}

bool text_input_wanted(ScriptPlugin& p) {
  if (p.runtime && p.runtime->has_game()) {
    lua_State* L = p.runtime->lua();
    lua_pushcfunction(L, game_text_probe);
    p.runtime->push_game();
    bool wanted = lua_pcall(L, 1, 1, 0) == LUA_OK && lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (wanted) return true;  // the game's own wish goes first
  }
  return p.state && ui_wants_text_input(*p.state);
}

void publish_text_input_wanted(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  bool wanted = text_input_wanted(p);
  if (wanted == p.last_text_input_wanted) return;
  ctx.bus().publish(TextInputRequest::kKind, encode_text_input_request({.wanted = wanted}));
  p.last_text_input_wanted = wanted;
}

void script_update(PluginContext& ctx, float dt) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  FrameBudget budget;
  math::Vec2 surface{0, 0};
  std::array<float, 4> insets{};
  float scale = 0;
  if (const render::SurfaceSlot* slot = ctx.surface_slot(); slot && slot->has_surface()) {
    surface = {static_cast<float>(slot->width), static_cast<float>(slot->height)};
    insets = safe_area_insets(*slot);
    scale = slot->scale_factor;
  }
  if (p.state) {
    p.state->window.safe_insets = insets;
    p.state->window.scale_factor = scale;
  }
  if (p.test_runner) {
    test_mode_frame(ctx);  // the whole frame: no hot reload, no pause, no game frame of its own
    return;
  }
  poll_hot_reload(p, dt);
  publish_text_input_wanted(ctx);
  bool paused = p.pre_update_mark == false;
  if (p.pre_update_mark) p.pre_update_mark = false;
  if (!p.running) {
    flush_engine_messages(ctx);  // no game: only the network pump has work
    return;
  }
  if (paused) {
    run_paused_frame(p, surface);
  } else {
    if (p.play && p.config && p.runtime && p.state) {
      auto played = play_file_frame(*p.play, p.config->game_dir, *p.runtime, p.state, dt, ctx.bus());
      if (!played) report_script_error(p, played.error());
    }
    run_frame(p, surface, dt);
  }
  if (p.state && error_overlay_on()) paint_error_overlay(*p.state, p.reload_failure ? &*p.reload_failure : nullptr,
                                                        p.first_error ? &*p.first_error : nullptr);
  if (p.state && ctx.frame()) finish_frame(*p.state, *ctx.frame());
  if (p.state) ui_update(*p.state, ctx);
  flush_font_uploads(ctx);
  flush_engine_messages(ctx);
  sync_event_subscriptions(ctx);
}

}  // namespace quarlo::script
