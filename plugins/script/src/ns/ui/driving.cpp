// driving.cpp: the UI frame around Game.ui, the input fed to it between frames, the paint of its draw
// list and the bookkeeping after every update.
//
// Access order is always the script state first, then the UI state through a short borrow; neither is
// held while Lua runs (Game.ui, the action queries), since that code calls quarlo.ui again. The input
// queued here is taken by the next UI frame's start, so a UI frame sees what the same loop iteration's
// dispatch delivered.
#include <lua.hpp>

#include <algorithm>

#include "frame.h"
#include "ns/ui/paint.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "quarlo/core/frame_requests.h"
#include "quarlo/core/plugin.h"
#include "quarlo/input/input_id.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/platform_events.h"
#include "quarlo/render/render_frame.h"

namespace quarlo::script {
namespace {

// One action query (a function under registry reference `ref`) for `name`; a Lua error counts as false.
bool ask(lua_State* L, int ref, const char* name) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushstring(L, name);
  bool yes = lua_pcall(L, 1, 1, 0) == LUA_OK && lua_toboolean(L, -1);
  lua_pop(L, 1);
  return yes;
}

ui::Vec2 to_ui(const render::ViewTransform& v, float x, float y) {
  math::Vec2 p = v.to_logical({x, y});
  return {p.x, p.y};
}

}  // namespace

render::ViewTransform ui_view_or_identity(const ScriptState& s) {
  render::ViewTransform v = ui_view(s);
  if (v.valid_scale()) return v;
  render::ViewTransform identity;
  identity.view_size = surface_size(s);
  return identity;
}

std::array<float, 4> ui_safe_insets(const ScriptState& s, const render::ViewTransform& view) {
  math::Vec2 surface = surface_size(s);
  float right = view.offset.x + view.view_size.x * view.scale;
  float bottom = view.offset.y + view.view_size.y * view.scale;
  std::array<float, 4> margins = {view.offset.x, view.offset.y, surface.x - right, surface.y - bottom};
  std::array<float, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    out[i] = std::max(0.0f, s.window.safe_insets[i] - std::max(0.0f, margins[i])) / view.scale;
  }
  return out;
}

namespace {

// Which of the UI actions a gamepad input holds down this frame.
std::array<bool, 7> pad_actions(const ScriptState& s) {
  std::array<bool, 7> out{};
  if (!s.input.names) return out;
  for (size_t i = 0; i < kUiActionNames.size(); ++i) {
    std::optional<input::ActionId> id = s.input.names->find(kUiActionNames[i]);
    out[i] = id && s.input.state.pad_down(*id);
  }
  return out;
}

void begin_ui_state_frame(ScriptState& s, const std::array<bool, 7>& presses, const std::array<bool, 4>& holds,
                          float dt) {
  render::ViewTransform view = ui_view_or_identity(s);
  std::array<float, 4> insets = ui_safe_insets(s, view);
  std::array<bool, 7> pads = pad_actions(s);
  UiBorrow ui = borrow_ui_state(s.ui.handle);
  ui->insets = insets;
  ui->pad_actions = pads;
  ui->begin_frame({view.view_size.x, view.view_size.y}, presses, holds, view.scale, dt);
}

}  // namespace

UiFrameOpening open_ui_frame(ScriptState& s, lua_State* L) {
  float dt = static_cast<float>(s.time.dt);
  int pressed_ref = s.input.ui_pressed_ref, down_ref = s.input.ui_down_ref;
  std::array<bool, 7> presses{};
  UiFrameOpening opening;
  if (pressed_ref != 0 && down_ref != 0 && dt > 0) {
    for (size_t i = 0; i < kUiActionNames.size(); ++i) {
      presses[i] = ask(L, pressed_ref, kUiActionNames[i]);
      if (i < opening.holds.size()) opening.holds[i] = ask(L, down_ref, kUiActionNames[i]);
    }
  }
  begin_ui_state_frame(s, presses, opening.holds, dt);
  opening.stats = ui_stats::ui_stats_enabled();
  if (opening.stats) opening.t0 = ui_stats::Clock::now();
  return opening;
}

// The repeat keeps the same action presses out (and the held directions' timers where they were),
// and the game's own queries of this frame's presses and releases answer false while it runs.
void reopen_ui_frame(ScriptState& s, UiFrameOpening& opening) {
  ++opening.declarations;
  s.input.edges_spent = true;
  begin_ui_state_frame(s, {}, opening.holds, 0);
}

bool close_ui_frame(ScriptState& s, UiFrameOpening& opening, bool counted) {
  ui_stats::Clock::time_point t1 = opening.stats ? ui_stats::Clock::now() : ui_stats::Clock::time_point{};
  s.input.edges_spent = false;
  UiBorrow ui = borrow_ui_state(s.ui.handle);
  ui->end_frame(&s.input.ui);
  if (!counted) {
    ui->draw_list.clear();
    return false;
  }
  constexpr int kMaxDeclarations = 3;
  // An overlay that opened in this frame blocks what lies beneath it only from the next declaration on
  // (the pointer tests read the last one's overlays), so its first frame is declared again, as a new
  // layout is: nothing beneath a dialog that just opened is hovered or shows its tooltip.
  const bool overlay_opened = ui->ui->overlay_rects.size() > ui->ui->prev_overlay_rects.size();
  if (opening.declarations < kMaxDeclarations &&
      (opening.declarations == 1 ? ui->style.new_layout() || overlay_opened : ui->style.settling())) {
    return true;
  }
  if (opening.stats) {
    ui->stats.add_frame(t1 - opening.t0, ui_stats::Clock::now() - t1, ui->ids.used_count(), ui->draw_list.commands.size());
  }
  return false;
}

void ui_on_platform_event(ScriptState& s, const BusEvent& event) {
  if (event.is(PointerEvent::kKind)) {
    auto p = decode_pointer_event(event.payload());
    if (!p) return;
    render::ViewTransform view = ui_view_or_identity(s);
    ui::UiPointerEvent e;
    e.id = p->pointer_id;
    e.touch = p->device == 1;
    e.phase = static_cast<ui::PointerPhase>(p->phase);
    e.button = p->button;
    e.pos = to_ui(view, p->x, p->y);
    if (e.phase == ui::PointerPhase::Wheel) e.wheel = {p->dx, p->dy};
    borrow_ui_state(s.ui.handle)->ui->push_pointer(e);
  } else if (event.is(KeyEvent::kKind)) {
    auto k = decode_key_event(event.payload());
    if (!k) return;
    if (k->key_code == input::kMouse1) {
      // The primary button as a key becomes a press or release of the pointer where it last was.
      math::Vec2 at = window_to_view(s, s.input.pointer.pos);
      ui::UiPointerEvent e;
      e.phase = k->pressed ? ui::PointerPhase::Down : ui::PointerPhase::Up;
      e.button = 1;
      e.pos = {at.x, at.y};
      borrow_ui_state(s.ui.handle)->ui->push_pointer(e);
      return;
    }
    // Typed text reaches the UI only through ui_on_text, so the key carries no character.
    ui::UiKeyEvent e{k->key_code, 0, k->modifiers, k->pressed != 0, k->repeat != 0};
    borrow_ui_state(s.ui.handle)->ui->push_key(e);
  }
}

void ui_follow_surface(ScriptState& s) {
  const std::vector<PointerEntry>& list = s.input.pointer.list;
  auto mouse = std::find_if(list.begin(), list.end(), [](const PointerEntry& e) { return e.is_mouse; });
  if (mouse == list.end()) return;
  ui::Vec2 at = to_ui(ui_view_or_identity(s), mouse->pixels.x, mouse->pixels.y);
  UiBorrow ui = borrow_ui_state(s.ui.handle);
  if (ui->ui->pointer.touch_id != 0) return;
  ui->ui->pointer.pos = ui->ui->pointer.prev_pos = at;
}

void ui_on_text(ScriptState& s, std::string_view text) { borrow_ui_state(s.ui.handle)->ui->push_text(text); }

bool ui_on_renderer_reply(ScriptState& s, const BusEvent& event) {
  UiBorrow ui = borrow_ui_state(s.ui.handle);
  bool ready = on_icon_atlas_reply(ui->icon_atlas, event);
  if (ready) ui->ui->request_repaint();
  return ready;
}

bool ui_wants_text_input(const ScriptState& s) { return read_ui_state(s.ui.handle)->ui->text_input_state().active; }

void send_ui_uploads(ScriptState& s, Bus& bus) {
  std::optional<BusEvent> upload = std::exchange(borrow_ui_state(s.ui.handle)->icon_upload, std::nullopt);
  if (upload) bus.publish(std::move(*upload));
}

void ui_request_icons_at_load(ScriptState& s, bool game_has_ui, Bus& bus) {
  if (!game_has_ui) return;
  {
    UiBorrow ui = borrow_ui_state(s.ui.handle);
    if (std::optional<BusEvent> upload = request_icon_atlas(ui->icon_atlas)) ui->icon_upload = std::move(upload);
  }
  send_ui_uploads(s, bus);
}

void paint_ui_overlay(ScriptState& s, render::RenderFrame& frame) {
  render::ViewTransform view = ui_view_or_identity(s);
  UiBorrow ui = borrow_ui_state(s.ui.handle);
  if (ui->draw_list.commands.empty()) return;
  bool stats = ui_stats::ui_stats_enabled();
  ui_stats::Clock::time_point t0 = stats ? ui_stats::Clock::now() : ui_stats::Clock::time_point{};
  size_t quads = frame.ui_quads.size(), shadows = frame.ui_shadows.size();
  ui_paint::PaintCounts counts = ui_paint::paint_draw_list(ui->painter, frame, ui->draw_list,
                                                           {view.offset.x, view.offset.y, view.scale},
                                                           s.draw.fonts.get());
  if (stats) {
    ui->stats.add_paint(ui_stats::Clock::now() - t0, frame.ui_quads.size() - quads, frame.ui_shadows.size() - shadows,
                        counts.glyphs);
  }
}

void ui_update(ScriptState& s, PluginContext& ctx) {
  UiBorrow ui = borrow_ui_state(s.ui.handle);
  if (std::optional<double> request = std::exchange(ui->frame_request, std::nullopt)) ctx.request_frame_in(*request);
  if (std::optional<float> wake = ui->ui->next_wake()) ctx.request_frame_in(static_cast<double>(*wake));
  if (!ui_stats::ui_stats_enabled()) return;
  std::optional<ui_stats::HostCounters> host;
  if (const FrameRequests* f = ctx.frame_requests()) host = ui_stats::HostCounters{f->iterations, f->frames_run, f->idle_waits};
  if (std::optional<std::string> line = ui->stats.report(ui_stats::Clock::now(), host)) {
    QLOG(Info, "script", "{}", *line);
  }
}

}  // namespace quarlo::script
