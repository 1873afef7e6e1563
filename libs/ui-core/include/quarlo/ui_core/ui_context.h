// ui_context.h: the immediate-mode UI frame context: input, ids, layout and clip stacks, draw calls, focus.
//
// Index:
//   UiStyle, WidgetState, Interaction   records the context hands out or reads
//   UiContext                           the context: fields, then operations by group (frame lifecycle,
//                                       input, ids, widget state, repaint, layout, clip, draw, interaction,
//                                       focus, overlays, last item, what the script UI reads)
//
// Main thread only; nothing here is locked. Every "ui_core: " check guards the toolkit's own call order
// (each scope it opens it closes), so a game's script never reaches one; each stops the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarlo/ui_core/draw_list.h"
#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_core/image.h"
#include "quarlo/ui_core/layout.h"
#include "quarlo/ui_core/text_measure.h"
#include "quarlo/ui_core/ui_input.h"

namespace quarlo::ui {

class MemoHost;  // the style layer's; the core only keeps it

// Colours and metrics of the core's own widgets; the style layer sets them from the active theme.
struct UiStyle {
  Color text_color = 0xFFEBE6E6;
  Color field_color = 0xFF483E3A;        // text field fill
  Color field_hover_color = 0xFF5E504A;  // hovered text field that is not being pressed
  Color selection_color = 0x6EFF9C56;
  Color caret_color = 0xFFF5F0F0;
  Color focus_ring_color = 0xA0FF9C56;
  uint32_t text_font = 0;   // 0 the regular face
  float text_size = 16.0f;  // used when a caller passes a size of 0 or less
  float row_height = 28.0f; // height of an item asking for 0 or less
  float padding = 8.0f;     // text field's text inset from its left edge
  float spacing = 6.0f;     // gap of the root layout
  float radius = 4.0f;      // text field corner radius
};

// Per-element memory kept across frames; all zero when created.
struct WidgetState {
  union {
    float slots[4];     // animation values of the components
    uint64_t words[2];  // visibility and open flags of the script UI
  } data{};
  uint64_t frame = 0;   // frame in which it was last asked for
  float values[4] = {}; // values[1]: a scroll region's vertical offset
  uint64_t caret = 0;   // text field byte offsets
  uint64_t anchor = 0;
};

// What the pointer did to one element in this frame.
struct Interaction {
  Vec2 drag;             // pointer minus press position while active; (0, 0) otherwise
  bool hovered = false;  // over it and no other element holds the pointer
  bool pressed = false;  // became active in this frame
  bool held = false;     // active and the primary button is down
  bool released = false; // was active and the pointer was released in this frame
  bool clicked = false;  // released while over it
  bool dragged = false;  // held and drag is not (0, 0)
  bool focused = false;
};

// How an overlay takes keys. A layer that holds them (a modal, a sheet) is the floor below which no
// element takes a key while it is open; one on top takes Escape and the back action from those
// beneath it.
enum class OverlayKeys : uint8_t {
  None = 0,  // takes no key of its own (a region drawn above an earlier overlay)
  Top = 1,   // closes on Escape when it is the topmost that takes keys (a popover, a list)
  Hold = 2,  // also keeps the keys from everything beneath it
};

struct TextInputState {
  bool active = false;  // the focused element is the text field that drew its caret last
  Rect rect;            // that field's caret rect
};

// State that survives frames (focus, active, widget states, last frame's focus order and overlay rects)
// lives on here; the frame's lists, stacks and draw lists are cleared, never freed, at every frame.
struct UiContext {
  UiContext();
  UiContext(const UiContext&) = delete;
  UiContext& operator=(const UiContext&) = delete;

  // --- fields -------------------------------------------------------------------------------------
  std::vector<UiKeyEvent> keys;          // this frame's key records, in arrival order
  std::vector<uint32_t> chars;           // this frame's typed characters
  std::vector<uint32_t> char_keys;       // ORDER: one per `chars` entry, how many `keys` arrived before it
  std::vector<UiPointerEvent> pending_pointer;
  std::vector<UiKeyEvent> pending_keys;
  std::vector<uint32_t> pending_chars;
  std::vector<uint32_t> pending_char_keys;  // one per `pending_chars` entry, as `char_keys`
  std::vector<uint64_t> focus_order;        // focus stops of this frame, in call order
  std::vector<uint64_t> prev_focus_order;   // last frame's: what Tab moves through
  std::vector<uint64_t> focus_layers;       // ORDER: one per `focus_order` entry, its `layer()`
  std::vector<uint64_t> prev_focus_layers;  // ORDER: one per `prev_focus_order` entry
  std::vector<uint64_t> id_stack;
  std::vector<LayoutEntry> layouts;  // entry 0 is the frame's root layout
  std::vector<Rect> clips;           // entry 0 is the screen rect
  std::vector<Rect> overlay_rects;       // overlays opened in this frame, in opening order
  std::vector<Rect> prev_overlay_rects;  // last frame's: what blocks the pointer
  std::vector<uint64_t> open_overlays;   // for each open overlay, its index in `overlay_rects`
  std::vector<OverlayKeys> overlay_keys;       // ORDER: one per `overlay_rects` entry
  std::vector<OverlayKeys> prev_overlay_keys;  // last frame's: which layers take keys
  struct OverlayMark {
    size_t commands = 0;  // `overlay_list` length when it opened
    size_t lifted = 0;    // `lifted` length when it opened
  };
  std::vector<OverlayMark> overlay_marks;  // ORDER: one per `open_overlays` entry
  DrawList base_list;
  DrawList overlay_list;  // drawn into while an overlay is open; moved behind the base list at the end
  // The commands of overlays opened inside another overlay, moved out of `overlay_list` when they end
  // (their texts stay in its buffer) and drawn after it, so an overlay opened from an overlay's
  // content lies above all of that content; one opened later inside it lies above it in turn.
  std::vector<DrawCmd> lifted;
  // Drawn over every layer, after the lifted commands (a tooltip): what is drawn between
  // `begin_topmost` and `end_topmost`, wherever that is in the frame.
  DrawList top_list;
  uint32_t top_depth = 0;
  std::optional<float> wake_in;  // seconds: the soonest requested delay before another frame
  PointerState pointer;
  std::unique_ptr<TextMeasure> text_measure;
  std::shared_ptr<MemoHost> memo_host;  // installed by the style layer; never called here
  std::unordered_map<uint64_t, WidgetState> widget_states;
  uint64_t text_box_id = 0;  // the focused text field that drew its caret last
  Rect text_box_rect;        // its caret rect
  uint64_t frame = 0;        // 0 before the first frame, 1 in the first
  double time = 0;           // seconds: the sum of every frame's dt
  Vec2 screen;
  uint64_t hot = 0;     // element under the pointer in this frame
  uint64_t active = 0;  // element the pointer went down on and was not released from
  uint64_t focus = 0;
  uint64_t active_called = 0;  // `active` as last passed to `interact` in this frame
  uint64_t overlay_depth = 0;
  Rect last_rect;
  uint64_t last_rect_frame = 0;
  UiStyle style;
  float dt = 0;  // seconds, as passed to begin_frame
  float pixel_size = 1;  // UI units per device pixel (1 / the UI scale); the caller sets it for its frames
  bool use_text_events = false;  // text fields insert `chars` and ignore the keys' characters
  bool in_frame = false;
  bool repaint = false;     // another frame is wanted as soon as possible
  bool wheel_used = false;  // a scroll region consumed this frame's wheel motion

  // --- frame lifecycle ----------------------------------------------------------------------------
  void begin_frame(float dt, Vec2 screen);
  // The base list followed by the overlay commands; owned here, valid until the next begin_frame.
  const DrawList& end_frame();

  // --- input (between frames) ---------------------------------------------------------------------
  void push_key(const UiKeyEvent& event);
  void push_text(std::string_view text);  // every Unicode scalar value, in order
  void push_pointer(const UiPointerEvent& event);
  bool key_pressed(uint16_t code, bool allow_repeat) const;
  // This frame's presses of the key were used up before any widget ran (Escape leaving a text box):
  // `key_pressed` no longer sees them.
  void spend_key(uint16_t code);

  // --- text measuring -----------------------------------------------------------------------------
  void set_text_measure(std::unique_ptr<TextMeasure> measure);  // null restores the estimate
  Vec2 measure_text(std::string_view text, float size);          // size <= 0 or NaN: style.text_size
  // How far a text may be wider than the room it is given and still be drawn whole: half a device
  // pixel. Widths handed out by the layout come back a rounding error short of what they were sized
  // for, and a label that hugs its widget must never be cut for that.
  float fit_slack() const { return 0.5f * pixel_size; }

  // --- ids ----------------------------------------------------------------------------------------
  void push_id(uint64_t id);
  void pop_id();
  uint64_t make_id(std::string_view label) const;
  uint64_t make_id_u64(uint64_t n) const;

  // --- widget state and repaint -------------------------------------------------------------------
  WidgetState& widget_state(uint64_t id);
  void request_repaint();
  void request_repaint_in(float seconds);  // NaN or <= 0: now; the soonest request wins
  std::optional<float> next_wake() const;

  // --- layout stack -------------------------------------------------------------------------------
  void push_layout(const Rect& rect, float gap);
  void push_layout_entry(LayoutEntry entry);
  LayoutEntry pop_layout();
  LayoutEntry& current_layout();
  Rect allocate_rect(Vec2 size);
  // An item that takes the width its layout gives it, its content needing `min_width` (a plain entry
  // gives its whole width, as for a width of 0). A line short of room may give it less, never less than
  // `least`: the least the widget works at (a label's first characters); past that the line overflows.
  Rect allocate_fill_rect(float min_width, float height, float least = 0);
  // An item of `size` that may be given less width than that, down to `least` (a text that wraps or is
  // cut to fit keeps at least that much of itself).
  Rect allocate_text_rect(Vec2 size, float least = 0);
  void add_space(float amount);

  // --- clip stack ---------------------------------------------------------------------------------
  void push_scissor(const Rect& rect);
  void pop_scissor();
  const Rect& clip_rect() const;

  // --- draw calls (into the overlay list while an overlay is open, else the base list) ------------
  // Between these two, draw calls go to `top_list`, painted above everything the frame draws.
  void begin_topmost();
  void end_topmost();
  DrawList& current_draw_list();
  void fill_rect(const Rect& rect, Color color, float radius);
  void draw_rect_stroke(const Rect& rect, Color color, const Radii& radii, Color border_color, float border_width);
  void draw_shadow(const Rect& rect, Color color, const Radii& radii, Vec2 offset, float blur);
  void draw_text(Vec2 pos, std::string_view text, Color color, uint32_t font, float size);
  void draw_label(Vec2 pos, std::string_view text, Color color, float size);
  void draw_path(const Rect& rect, uint64_t texture, Vec2 uv_min, Vec2 uv_max, Color tint, float rotation);
  void draw_image(const Rect& rect, uint64_t texture, Vec2 uv_min, Vec2 uv_max, Color tint);
  void push_command(const DrawCmd& command);
  Rect image(Vec2 size, const UiImage& image);  // the allocated rect, not the fitted one

  // --- interaction, focus, overlays, last item ----------------------------------------------------
  Interaction interact(uint64_t id, const Rect& rect);
  void add_focus_stop(uint64_t id);
  void set_focus(uint64_t id);  // 0 clears the focus
  void focus_step(int32_t direction);  // +1 next, -1 previous stop of last frame's order; 0 nothing
  void overlay_begin(const Rect& rect);
  void overlay_end();
  bool pointer_covered(Vec2 point) const;
  // Whether the pointer is on the visible part of `rect` (inside the clip, under no overlay above the
  // current layer): where `interact` hovers an element.
  bool pointer_reaches(const Rect& rect) const;
  // The layer being drawn: 0 the base layer, k + 1 inside the overlay opened k-th in this frame.
  uint64_t layer() const { return open_overlays.empty() ? 0 : open_overlays.back() + 1; }
  // Marks the innermost open overlay as taking keys.
  void claim_keys(OverlayKeys keys);
  // The floor of last frame's key layers: the layer of the last overlay that held the keys, else 0.
  // Elements of a lower layer take no key (they are not `focused` to `interact`, Tab passes them).
  uint64_t key_floor() const;
  // The same for this frame's overlays so far.
  uint64_t frame_key_floor() const;
  bool keys_reach() const { return layer() >= key_floor(); }
  // Whether the overlay opening (or open) as index `index` gets Escape and the back action: no overlay
  // opened after it in the previous frame took keys.
  bool keys_on_top(size_t index) const;
  // Whether the focus is on one of last frame's stops drawn in a layer above `layer` (a hud's button
  // over a modal): a modal or sheet moving the focus into itself leaves such a stop the focus.
  bool focus_above(uint64_t layer) const;
  // Whether the point lies in a rect of last frame's overlays from index `first` (in opening order) on:
  // an overlay about to open as index n is covered by those from n + 1 on, the ones opened from it.
  bool covered_from(size_t first, Vec2 point) const;
  void set_last_rect(const Rect& rect);
  std::optional<Rect> last_item() const;
  TextInputState text_input_state() const;

  // --- what the script UI reads and adjusts -------------------------------------------------------
  size_t draw_list_len(bool overlay) const;
  size_t lifted_len() const { return lifted.size(); }
  // Inserts before the command at `index` (clamped to the list's length).
  void insert_command(bool overlay, size_t index, const DrawCmd& command);
  // Moves the frame's pointer record and key and text lists out (the lists are left empty; the
  // pointer stays as it is) and puts them back whole.
  UiFrameInput take_frame_input();
  void restore_frame_input(UiFrameInput&& input);

 private:
  void take_pointer_input();
  void take_key_input();
};

}  // namespace quarlo::ui
