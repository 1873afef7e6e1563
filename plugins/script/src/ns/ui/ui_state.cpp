// ui_state.cpp: the UI state's life, its frame and its scopes, inert sections, animations and draw-list
// edits. Focus and navigation are in navigation.cpp.
//
// A UI frame runs from begin_frame to end_frame around Game.ui; every quarlo.ui body works on the state
// in between, each through a short borrow of the UiCell. What must survive a frame (focus, ids,
// animations, the finished draw list) lives here; the toolkit keeps its own per-element memory.
#include "ns/ui/ui_state.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "fonts/font_state.h"
#include "ns/input/input_side.h"
#include "quarlo/core/check.h"
#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_style/motion.h"

namespace quarlo::script {
namespace {

// The measurer the toolkit calls for every label: the script's font at `ui_scale` (the run laid out at
// size x scale, its width divided by the scale), or the toolkit's estimate while no faces are parsed.
class ScriptTextMeasure final : public ui::TextMeasure {
 public:
  // Shares the scale by pointer, so the value begin_frame writes reaches the measurer without
  // installing it again. The font handle is its own copy.
  ScriptTextMeasure(std::shared_ptr<float> scale, FontHandle fonts) : scale_(std::move(scale)), fonts_(std::move(fonts)) {}
  ui::Vec2 measure(uint32_t font, std::string_view text, float size) override {
    if (!fonts_ || !fonts_->faces_parsed) return ui::estimate_text_size(text, size);
    // The text is measured at device size and the width brought back to UI units; the height is
    // just `size`, already in UI units.
    return {measure_text(*fonts_, font != 0, text, size, *scale_), size};
  }

 private:
  std::shared_ptr<float> scale_;
  FontHandle fonts_;
};

// Halves round up: alpha 255 at 0.5 gives 127.5, stored as 128. A NaN would pass through the clamp
// into the cast, so `a` must be a number; fade_since sees to that.
uint8_t faded_alpha(uint8_t alpha, float a) {
  float v = std::round(static_cast<float>(alpha) * a);  // std::round is half away from zero
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// Alpha is the top byte and the low 24 bits stay as they are: 0x80FFFFFF at 0.5 becomes
// 0x40FFFFFF.
ui::Color fade(ui::Color c, float a) {
  return (c & 0x00FFFFFFu) | (static_cast<ui::Color>(faded_alpha(static_cast<uint8_t>(c >> 24), a)) << 24);
}

void move_rect(ui::Rect& r, float dy) {
  r.min.y += dy;
  r.max.y += dy;
}

void fade_command(ui::DrawCmd& c, float a, float dy) {
  switch (c.tag) {
    case ui::DrawTag::Rect:
    case ui::DrawTag::RectLinear:
    case ui::DrawTag::RectRadial:
      c.rect.color = fade(c.rect.color, a);
      c.rect.border_color = fade(c.rect.border_color, a);
      move_rect(c.rect.rect, dy);
      break;
    case ui::DrawTag::Shadow:
      c.shadow.color = fade(c.shadow.color, a);
      move_rect(c.shadow.rect, dy);
      break;
    case ui::DrawTag::Line:
      c.line.color = fade(c.line.color, a);
      c.line.from.y += dy;
      c.line.to.y += dy;
      break;
    case ui::DrawTag::Image:
      c.image.tint = fade(c.image.tint, a);
      move_rect(c.image.rect, dy);
      break;
    // A clip moves with the content it cuts; left in place, it would crop the shifted commands at
    // the old position.
    case ui::DrawTag::PushClip: move_rect(c.clip.rect, dy); break;
    case ui::DrawTag::PopClip: break;
    case ui::DrawTag::Text:
      c.text.color = fade(c.text.color, a);
      c.text.pos.y += dy;
      break;
  }
}

// From corners to origin and size: min (10, 20), max (110, 52) gives {10, 20, 100, 32}.
render::RectF rect_f(const ui::Rect& r) { return {r.min.x, r.min.y, r.width(), r.height()}; }

}  // namespace

// `style` is created from `*ui`, so `ui` must stay declared before it in the class. No text
// measurer is installed here; new_shared_ui_state and reset do that.
UiState::UiState() : ui(std::make_unique<ui::UiContext>()), style(ui::StyleCtx::create(*ui, ui::dark_tokens())) {}

void UiState::reset() {
  IconAtlas kept_atlas = icon_atlas;
  FontHandle kept_fonts = fonts;
  bool kept_recording = recording;
  ui = std::make_unique<ui::UiContext>();
  style = ui::StyleCtx::create(*ui, ui::dark_tokens());
  draw_list.clear();
  theme_name = "slate";
  pending_theme.reset();
  scopes.clear();
  ids = ui_ids::ElementIds{};
  focus_stops.clear();
  prev_focus_stops.clear();
  menus.clear();
  pending_focus.reset();
  sheets.clear();
  prev_sheets.clear();
  autofocused = 0;
  actions = {};
  pad_actions = {};
  hold_timers = {};
  confirm_activates_flag = false;
  insets = {};
  // Cleared together with `inert_saves`, since the depth must equal the number of saves.
  inert_depth = 0;
  inert_saves.clear();
  anims.clear();
  screen_states.clear();
  tree.clear();
  last_tree.clear();
  scroll_areas.clear();
  in_frame = changed = overlay_open = overlay_was_open = modal_open = first_use = menu_open = false;
  // A new pointer, not a write through the old one, so anything still holding the old scale is cut
  // off from this state.
  ui_scale = std::make_shared<float>(1.0f);
  stats = ui_stats::UiStats{};
  frame_request.reset();
  icon_atlas = kept_atlas;
  fonts = std::move(kept_fonts);
  recording = kept_recording;
  // Has to follow the new context and the new `ui_scale`: a measurer made earlier would belong to
  // the old context or read a scale that begin_frame no longer writes.
  install_text_measure();
}

// The measurer copies the `fonts` handle, so pointing `fonts` at another object takes effect only
// after another call of this.
void UiState::install_text_measure() {
  ui->set_text_measure(std::make_unique<ScriptTextMeasure>(ui_scale, fonts));
}

void UiState::begin_frame(ui::Vec2 size, const std::array<bool, 7>& presses, const std::array<bool, 4>& holds,
                          float scale, float dt) {
  *ui_scale = scale > 0 ? scale : 1.0f;
  // One device pixel in UI units: 0.5 at scale 2. The fallback to 1 above keeps this division from
  // meeting zero.
  ui->pixel_size = 1.0f / *ui_scale;
  // The exchange empties the pending value as it is used, so a theme set during one frame is
  // applied once.
  if (pending_theme) style.set_theme(*ui, *std::exchange(pending_theme, std::nullopt));
  if (pending_focus) ui->set_focus(*std::exchange(pending_focus, std::nullopt));
  std::optional<uint64_t> atlas = icon_atlas_texture(icon_atlas);
  ui::set_icon_bindings(atlas.has_value(), atlas.value_or(0), *ui_scale);
  ui->begin_frame(dt, size);
  style.begin_frame(*ui);
  ids.begin_frame();
  tree.clear();
  tree.context = recording ? ui.get() : nullptr;
  scroll_areas.clear();
  scopes.clear();
  // The root scope keeps `scopes` non-empty for the whole frame, which current_scope checks, and
  // gives top-level elements a parent id.
  scopes.push_back(UiScope{.id = kRootScopeId});
  changed = false;
  in_frame = true;
  // Last frame's stops move to `prev_focus_stops`; the older list comes back and is cleared, so
  // its storage is reused.
  std::swap(prev_focus_stops, focus_stops);
  focus_stops.clear();
  menus.clear();
  autofocused = 0;
  overlay_was_open = overlay_open;
  overlay_open = modal_open = false;

  // The order matters: raw presses first, then auto-repeat, then the text-box rule. The confirm
  // flag and navigate come after, so they work on the adjusted actions.
  actions = presses;
  repeat_directions(holds, dt);
  apply_text_box_rule();
  constexpr uint16_t kEnter = 40, kSpace = 44;
  // True only for a confirm that arrives while neither Enter nor Space is newly pressed, such as
  // one from another input.
  confirm_activates_flag = actions[kConfirm] && !ui->key_pressed(kEnter, false) && !ui->key_pressed(kSpace, false);
  navigate();
}

void UiState::end_frame(UiInputView* view) {
  while (inert_depth > 0) end_inert();
  // A sheet that went away gives the focus back to where it was when it showed.
  for (const SheetFocus& was : prev_sheets) {
    // A sheet counts as gone when last frame had it and this frame does not: with A in
    // `prev_sheets` and `sheets` empty, focus returns to A's saved element.
    auto same = [&](const SheetFocus& now) { return now.sheet == was.sheet; };
    if (std::none_of(sheets.begin(), sheets.end(), same)) ui->set_focus(was.saved);
  }
  std::swap(sheets, prev_sheets);
  sheets.clear();
  // The focus repair looks only at what keys reach: a stop or menu beneath an open modal or sheet
  // neither keeps the focus nor takes it.
  const uint64_t floor = ui->frame_key_floor();
  // Looks the focus up anew at each call, because the repair below may change it before the input
  // view asks again. The pointer leads into `focus_stops` and holds only while that list is
  // unchanged.
  auto focused_stop = [&] {
    auto it = std::find_if(focus_stops.begin(), focus_stops.end(),
                           [&](const FocusStop& s) { return s.id == ui->focus && s.layer >= floor; });
    return it == focus_stops.end() ? nullptr : &*it;
  };
  if (!focused_stop()) {
    const MenuEntry* top = nullptr;
    for (const MenuEntry& m : menus) {
      // With `>=` the later of two equally deep menus wins: depths 0, 1, 1 pick the third. If no
      // menu qualifies, the focus stays as it is.
      if (m.layer >= floor && (!top || m.depth >= top->depth)) top = &m;
    }
    if (top) ui->set_focus(top->entry);
  }
  style.end_frame(*ui);
  const ui::DrawList& finished = ui->end_frame();
  // Copied, since `finished` refers to the context's own list, while `draw_list` must last for
  // painting between UI frames.
  draw_list.commands.assign(finished.commands.begin(), finished.commands.end());
  draw_list.text.assign(finished.text);
  menu_open = !menus.empty();
  if (view) {
    view->navigation_active = menu_open;
    view->typing = ui->text_input_state().active;
    // A focused stop that is neither adjusted by the directions nor typed into activates on confirm.
    const FocusStop* focused = focused_stop();
    view->confirm_taken = focused && !focused->adjustable && !focused->text_box;
    view->modal_open = modal_open;
    view->pointer_held = overlay_open || ui->active != 0;
    view->input_areas.clear();
    // Every stop of the frame counts here, including those below the key floor.
    for (const FocusStop& s : focus_stops) view->input_areas.push_back(rect_f(s.rect));
    view->wheel_areas.clear();
    for (const ui::Rect& r : scroll_areas) view->wheel_areas.push_back(rect_f(r));
  }
  // Must come before the swap, so that `last_tree` receives the placed rects and the focus, hover
  // and press states.
  if (recording) tree.finish(*ui, style);
  std::swap(tree, last_tree);
  ids.end_frame();
  in_frame = false;
  uint64_t frame = ui->frame;
  if (frame % kAnimPruneFrames == 0) {
    // At frame 480 an entry last touched at 239 goes and one from 240 stays. An element whose
    // entry was dropped animates from 0 again.
    std::erase_if(anims, [&](const auto& entry) { return entry.second.frame + kAnimPruneFrames < frame; });
  }
}

const UiScope& UiState::current_scope() const {
  QUARLO_CHECK(!scopes.empty(), "ui scope stack");
  return scopes.back();
}

// Returns a copy, which stays valid when later pushes make the scope vector reallocate.
UiScope UiState::top_scope() const { return current_scope(); }

UiState::Opened UiState::open_element(uint64_t site, std::string_view kind, std::string_view label,
                                      std::optional<std::string_view> key) {
  Opened out;
  // The id is resolved under the parent scope before any cell is opened, because the cell's name
  // is built from it.
  out.id = ids.resolve(current_scope().id, site, kind, label, key);
  UiScope& scope = scopes.back();
  if (scope.grid) {
    ++scope.cells;
    ui::StyleProps props;
    if (scope.cell_width > 0) props.width = ui::SizeSpec{scope.cell_width, ui::SizeKind::Px};
    // "cell " plus at most 20 digits is 25 characters, so the name fits. It has no terminating
    // zero; its length comes from `written.out`.
    char name[32];  // "cell {id}" without a heap string per cell and frame
    auto written = fmt::format_to_n(name, sizeof name, "cell {}", out.id);
    style.begin(*ui, std::string_view(name, written.out - name), ui::StyleTokens{}, props);
    out.cell = true;
  }
  ui->push_id(out.id);
  return out;
}

void UiState::close_element(bool cell) {
  // Undoes open_element in reverse: the id was pushed inside the cell, so it is popped before the
  // cell ends. Pass the `cell` value that open_element returned.
  ui->pop_id();
  if (cell) style.end(*ui);
}

void UiState::push_scope(uint64_t id, bool is_menu, bool grid, uint32_t columns, float cell_width) {
  // A scope that is no menu inherits the enclosing menu's id, so items nested in plain containers
  // still belong to that menu. This reads the current scope, so one must be open.
  uint64_t menu = is_menu ? id : current_scope().menu;
  scopes.push_back(UiScope{.grid = grid, .columns = columns, .cells = 0, .cell_width = cell_width, .id = id, .menu = menu});
}

void UiState::end_tree_node() {
  if (recording) tree.close_node();
}

void UiState::pop_scope() {
  QUARLO_CHECK(!scopes.empty(), "ui scope stack");
  scopes.pop_back();
}

void UiState::begin_inert() {
  // The input is taken before the pointer is overwritten, so the save holds what the section
  // found. A nested section saves the already emptied input, and ending it leaves the outer one
  // inert.
  InertSave save{ui->take_frame_input()};
  // Far outside the layout, so that no element in the section lies under the pointer.
  ui->pointer.pos = {-1000000.0f, -1000000.0f};
  ui->pointer.wheel = {0, 0};
  ui->pointer.down = ui->pointer.pressed = ui->pointer.released = false;
  inert_saves.push_back(std::move(save));
  ++inert_depth;
}

void UiState::end_inert() {
  // A call without an open section does nothing. Otherwise the newest save is restored first,
  // which makes sections nest.
  if (inert_saves.empty()) return;
  ui->restore_frame_input(std::move(inert_saves.back().input));
  inert_saves.pop_back();
  if (inert_depth > 0) --inert_depth;
}

void UiState::set_theme(std::string_view name, const ui::Theme& theme) {
  // The name changes at once even inside a frame, while the style follows at the next begin_frame.
  // A second call in the same frame replaces the waiting theme.
  theme_name = std::string(name);
  if (in_frame) {
    pending_theme = theme;
  } else {
    style.set_theme(*ui, theme);
  }
}

float UiState::animate(uint64_t id, bool target, float duration_ms) {
  // An unknown id starts at value 0, so an element first seen with `target` true animates in from
  // 0 instead of appearing at 1.
  AnimState& a = anims[id];
  float goal = target ? 1.0f : 0.0f;
  a.value = ui::motion_step(a.value, goal, ui->dt, duration_ms);
  a.frame = ui->frame;
  // Repaints are requested until the value equals the goal exactly, so the step has to land on it,
  // not just approach it.
  if (a.value != goal) ui->request_repaint();
  return a.value;
}

void UiState::restart_animation(uint64_t id, float value) { anims[id] = AnimState{ui->frame, value}; }

DrawMark UiState::draw_mark() const { return {ui->draw_list_len(false), ui->draw_list_len(true), ui->lifted_len()}; }

void UiState::fade_since(DrawMark mark, float opacity, float offset) {
  if (opacity >= 1 && offset == 0) return;
  float a = std::clamp(opacity, 0.0f, 1.0f);
  // std::clamp lets a NaN through because its comparisons are false; here it becomes fully
  // transparent.
  if (std::isnan(a)) a = 0;
  for (auto [list, start] : {std::pair{&ui->base_list.commands, mark.base}, std::pair{&ui->overlay_list.commands, mark.overlay},
                              std::pair{&ui->lifted, mark.lifted}}) {
    // Changes only what was added after the mark: with a mark of 5 and 8 commands, indices 5 to 7.
    // A mark beyond the end touches nothing.
    for (size_t i = std::min(start, list->size()); i < list->size(); ++i) fade_command((*list)[i], a, offset);
  }
}

void UiState::insert_draw_command(DrawMark mark, const ui::DrawCmd& command) {
  // The overlay depth at this call, not at the mark, chooses the list, and the mark's length for
  // that list is the position.
  bool overlay = ui->overlay_depth > 0;
  ui->insert_command(overlay, overlay ? mark.overlay : mark.base, command);
}

UiHandle new_shared_ui_state() {
  auto cell = std::make_shared<UiCell>();
  // The constructor leaves the context without the script's measurer. `fonts` is still empty here,
  // so labels are measured by estimate until fonts are set and the measurer is installed again.
  cell->state.install_text_measure();
  return cell;
}

// Needs the cell wholly free: one reader or another writer fails the check. The borrow keeps a
// plain pointer, so the handle must outlive it.
UiBorrow::UiBorrow(UiCell& cell) : cell_(&cell) {
  QUARLO_CHECK(!cell.writer && cell.readers == 0, "ui state borrowed while already borrowed");
  cell.writer = true;
}
UiBorrow::~UiBorrow() { cell_->writer = false; }

// Reads may overlap one another, hence a count instead of a flag; only an exclusive borrow rules
// them out.
UiRead::UiRead(UiCell& cell) : cell_(&cell) {
  QUARLO_CHECK(!cell.writer, "ui state read while borrowed exclusively");
  ++cell.readers;
}
UiRead::~UiRead() { --cell_->readers; }

}  // namespace quarlo::script
