// ui_state.h: the script UI's per-game state (toolkit context and style, scopes, element ids, focus and
// navigation, inert sections, animations, theme) and its shared handle with checked borrows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fonts/font_state.h"
#include "ns/ui/icon_atlas.h"
#include "ns/ui/ids.h"
#include "ns/ui/paint.h"
#include "ns/ui/stats.h"
#include "ns/ui/tree.h"
#include "ns/ui/ui_side.h"
#include "quarlo/ui_core/text_wrap.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::script {

struct UiInputView;

inline constexpr uint64_t kRootScopeId = 0x9E3779B97F4A7C15ull;

// ORDER: the seven UI actions, everywhere in this order; the first four are the directions.
inline constexpr std::array<const char*, 7> kUiActionNames = {
    "navigate_up", "navigate_down", "navigate_left", "navigate_right", "confirm", "back", "menu"};
enum UiActionIndex : size_t { kNavUp = 0, kNavDown, kNavLeft, kNavRight, kConfirm, kBack, kMenu };

// Held navigation repeats first after this long, then at every step.
inline constexpr float kRepeatDelay = 0.4f;  // seconds
inline constexpr float kRepeatStep = 0.08f;  // seconds
// Animation entries untouched this many frames go at the next pruning frame (every such frame count).
inline constexpr uint64_t kAnimPruneFrames = 240;

struct UiScope {
  bool grid = false;
  uint32_t columns = 0;   // grid only
  uint64_t cells = 0;     // grid cells opened so far
  float cell_width = 0;   // grid cell width in layout units; 0 sizes a cell to its content
  uint64_t id = 0;        // the element id children take as their parent
  uint64_t menu = 0;      // innermost enclosing menu's id; 0 outside any menu
};

struct FocusStop {
  ui::Rect rect;
  uint64_t id = 0;
  uint64_t depth = 0;  // the toolkit's overlay depth when drawn: 0 the base layer
  uint64_t layer = 0;  // the toolkit's layer when drawn (`UiContext::layer`): what keys must reach
  uint64_t menu = 0;   // enclosing menu; 0 none
  bool adjustable = false;  // left and right change its value instead of moving focus
  bool text_box = false;
};

struct MenuEntry {
  uint64_t menu = 0;
  uint64_t entry = 0;  // the item focus goes to when the menu needs one
  uint64_t depth = 0;
  uint64_t layer = 0;  // of the first stop
};

// A sheet on screen and the focus it opened over, given back in the first frame that draws it no more.
struct SheetFocus {
  uint64_t sheet = 0;  // its element id
  uint64_t saved = 0;
};

struct AnimState {
  uint64_t frame = 0;  // UI frame of the last change
  float value = 0;
};

// Lengths of the base and overlay draw lists (and of the lifted overlay commands) at one moment.
struct DrawMark {
  size_t base = 0;
  size_t overlay = 0;
  size_t lifted = 0;
};

// A quarlo.ui.screens element: the route shown last frame and the one fading out (empty: none).
struct ScreenState {
  std::string shown, outgoing;
};

// What an inert section puts back when it ends.
struct InertSave {
  ui::UiFrameInput input;
};

// Fields group by use, as the operations below do. Invariants: element ids are never 0; inside a frame
// `scopes` is never empty; `inert_depth == inert_saves.size()`. Main thread only, reached through a
// UiCell's borrows.
class UiState {
 public:
  UiState();
  UiState(const UiState&) = delete;
  UiState& operator=(const UiState&) = delete;

  // --- toolkit --------------------------------------------------------------------------------------
  std::unique_ptr<ui::UiContext> ui;  // never null; behind a pointer so `reset` can build a new one
  ui::StyleCtx style;
  ui::DrawList draw_list;  // the last finished UI frame's commands, base then overlay; painted each frame
  ui_paint::Painter painter;  // kept only for its storage between paints

  // --- theme ----------------------------------------------------------------------------------------
  std::string theme_name = "slate";
  std::optional<ui::Theme> pending_theme;  // set inside a frame, applied when the next begins

  // --- scopes, identity, focus ----------------------------------------------------------------------
  std::vector<UiScope> scopes;
  ui_ids::ElementIds ids;
  std::vector<FocusStop> focus_stops, prev_focus_stops;
  std::vector<MenuEntry> menus;
  std::optional<uint64_t> pending_focus;  // focused by the next begin_frame
  std::vector<SheetFocus> sheets, prev_sheets;  // this frame's sheets, and last frame's
  uint64_t autofocused = 0;  // the item autofocus focused in this frame; 0 none

  // --- the frame's input ------------------------------------------------------------------------------
  std::array<bool, 7> actions{};       // after auto-repeat and the text-box rule, kUiActionNames order
  // Which actions a gamepad input holds down in this frame (kUiActionNames order), set by the frame
  // driver before begin_frame: the pad's up and down leave a text box, a letter key does not.
  std::array<bool, 7> pad_actions{};
  std::array<float, 4> hold_timers{};  // seconds each direction has been held
  bool confirm_activates_flag = false;
  std::array<float, 4> insets{};       // left, top, right, bottom safe-area insets, UI units

  // --- inert sections, per-element memory -------------------------------------------------------------
  uint32_t inert_depth = 0;
  std::vector<InertSave> inert_saves;
  std::unordered_map<uint64_t, AnimState> anims;
  std::unordered_map<uint64_t, ScreenState> screen_states;  // by screens element id

  // --- flags ----------------------------------------------------------------------------------------
  bool recording = false;  // the element tree is built (test mode)
  bool in_frame = false;   // between begin_frame and end_frame: Game.ui runs
  bool changed = false;    // a bound widget wrote its field this frame
  bool overlay_open = false, overlay_was_open = false;
  bool modal_open = false;  // a modal is drawn this frame: no input counts for a game action
  bool first_use = false;  // the first accepted quarlo.ui call happened (the atlas was asked for)
  bool menu_open = false;  // the last finished frame drew a menu item (the input namespace's snapshot)

  // --- element tree and scroll areas ----------------------------------------------------------------
  UiTree tree;       // being built in this frame (recording only)
  UiTree last_tree;  // the last finished frame's: what the test hooks read
  std::vector<ui::Rect> scroll_areas;  // this frame's overflowing scroll viewports; kept for the input view
  std::vector<ui::TextLine> wrap_lines;  // scratch of quarlo.ui.text: the lines of the text being drawn

  // --- text, atlas, statistics, pacing -------------------------------------------------------------
  std::shared_ptr<float> ui_scale = std::make_shared<float>(1.0f);  // device px per UI unit this frame
  IconAtlas icon_atlas;
  std::optional<BusEvent> icon_upload;  // the atlas's create message, sent with the font uploads
  FontHandle fonts;  // the script's fonts the text measure reads; none measures by estimate
  ui_stats::UiStats stats;
  std::optional<double> frame_request;  // seconds: the soonest quarlo.ui.request_frame_in since the update

  // --- construction ---------------------------------------------------------------------------------
  // A new state in place, keeping the icon atlas (and its waiting upload), `fonts` and `recording`; the
  // text measure is installed again.
  void reset();
  // Gives the context the script's text measurer over `fonts`, which reads `ui_scale`.
  void install_text_measure();

  // --- frame ----------------------------------------------------------------------------------------
  void begin_frame(ui::Vec2 size, const std::array<bool, 7>& presses, const std::array<bool, 4>& holds, float scale,
                   float dt);
  // Closes the frame; `view`, when given, receives what the input namespace asks of this frame.
  void end_frame(UiInputView* view);

  // --- scopes and elements --------------------------------------------------------------------------
  struct Opened {
    uint64_t id = 0;
    bool cell = false;  // a grid cell was opened around the element
  };
  Opened open_element(uint64_t site, std::string_view kind, std::string_view label,
                      std::optional<std::string_view> key);
  void close_element(bool cell);
  void push_scope(uint64_t id, bool is_menu, bool grid = false, uint32_t columns = 0, float cell_width = 0);
  void pop_scope();
  UiScope top_scope() const;
  // Closes the innermost open tree node (a container whose body has run); nothing when not recording.
  void end_tree_node();

  // --- focus and navigation -------------------------------------------------------------------------
  void add_focus_stop(uint64_t id, const ui::Rect& rect, bool adjustable);
  void autofocus(uint64_t id, bool primary);
  void set_menu_entry(uint64_t id);
  void mark_text_box(uint64_t id);
  // Grows this frame's stops with that id to cover `rect` too: a labelled control is navigated to as
  // the whole settings row it is drawn in.
  void extend_focus_stop(uint64_t id, const ui::Rect& rect);
  size_t element_count() const { return focus_stops.size(); }
  // The focused element's rect when it is among this frame's stops from `start` on, drawn at overlay
  // depth `depth` (not in an overlay opened above that layer).
  std::optional<ui::Rect> focused_in_range(size_t start, uint64_t depth) const;
  bool confirm_activates(uint64_t id) const;
  bool back_pressed() const;
  bool back_pops_screen() const;
  ui::Rect last_item() const;
  void navigate();
  // Where this frame's stops and menus stood when a modal's or sheet's layer opened.
  struct LayerMark {
    size_t stops = 0;
    size_t menus = 0;
  };
  LayerMark layer_mark() const { return {focus_stops.size(), menus.size()}; }
  // A modal or sheet keeps the focus among its own stops (or one drawn above it). When the focus is
  // elsewhere (the element it opened over), a menu of its own layer takes it as a menu drawn with nothing
  // focused would: its entry item, the primary one else the first. Without such a menu the layer's end
  // gives it to its first stop.
  void focus_layer_entry(const LayerMark& mark);
  // A sheet takes the focus as a modal does: `open_sheet` as its layer opens notes the focus it opened
  // over (or keeps the one it noted when it first showed) and returns the count of toolkit stops before
  // it; `close_sheet` moves the focus onto its first stop, or to nothing, unless one of its own (or one
  // drawn above it) has it. The first frame without the sheet gives back the focus it noted.
  size_t open_sheet(uint64_t id);
  void close_sheet(size_t first_stop);

  // --- inert sections -------------------------------------------------------------------------------
  void begin_inert();
  void end_inert();
  bool is_inert() const { return inert_depth > 0; }

  // --- theme ----------------------------------------------------------------------------------------
  void set_theme(std::string_view name, const ui::Theme& theme);
  ui::Theme theme() const { return style.theme(); }

  // --- animation and draw-list operations -----------------------------------------------------------
  float animate(uint64_t id, bool target, float duration_ms);
  void restart_animation(uint64_t id, float value);
  DrawMark draw_mark() const;
  void fade_since(DrawMark mark, float opacity, float offset);
  void insert_draw_command(DrawMark mark, const ui::DrawCmd& command);

 private:
  const UiScope& current_scope() const;
  void repeat_directions(const std::array<bool, 4>& holds, float dt);
  void apply_text_box_rule();
};

// The handle's target: the state and its borrow flags. An overlapping borrow is a bug of ours (a borrow
// held across a call into Lua) and stops the program.
class UiCell {
 public:
  UiState state;
  uint32_t readers = 0;
  bool writer = false;
};

UiHandle new_shared_ui_state();

// Exclusive access, given up when it goes.
class UiBorrow {
 public:
  explicit UiBorrow(UiCell& cell);
  ~UiBorrow();
  UiBorrow(const UiBorrow&) = delete;
  UiBorrow& operator=(const UiBorrow&) = delete;
  UiState& operator*() const { return cell_->state; }
  UiState* operator->() const { return &cell_->state; }

 private:
  UiCell* cell_;
};

// Shared access, for pure reads.
class UiRead {
 public:
  explicit UiRead(UiCell& cell);
  ~UiRead();
  UiRead(const UiRead&) = delete;
  UiRead& operator=(const UiRead&) = delete;
  const UiState& operator*() const { return cell_->state; }
  const UiState* operator->() const { return &cell_->state; }

 private:
  UiCell* cell_;
};

inline UiBorrow borrow_ui_state(const UiHandle& handle) { return UiBorrow(*handle); }
inline UiRead read_ui_state(const UiHandle& handle) { return UiRead(*handle); }

}  // namespace quarlo::script
