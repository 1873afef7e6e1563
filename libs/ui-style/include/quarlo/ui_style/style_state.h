// style_state.h: the state behind a style context: the frame's flex nodes, last frame's placements, the theme.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_core/layout.h"
#include "quarlo/ui_style/flex_node.h"
#include "quarlo/ui_style/placed_map.h"
#include "quarlo/ui_style/text_size_cache.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

struct StyleState;

// One node of a memoised layout: the declaration fields of a `FlexNode`.
struct MemoNode {
  uint64_t key = 0;
  Vec2 content_size;
  Vec2 origin;
  int32_t parent = -1;  // index within the recording; -1 outside it
  FlexStyle style;
  bool is_container = false;
  bool is_root = false;
  bool is_anonymous = false;
};

struct MemoEntry {
  std::vector<MemoNode> nodes;
  uint64_t frame = 0;      // UI frame counter at the last commit or replay
  int32_t root_items = 0;  // recorded anonymous children of a node outside the recording
};

struct MemoMark {
  uint64_t key = 0;
  int32_t first = 0;  // index of the first node declared after the mark
};

// The token step of style resolution for recently used token sets, direct-mapped by a hash of the
// set. Every entry is for `StyleState::theme` as it is now: setting a theme empties the cache.
struct TokenStyleCache {
  static constexpr size_t kSlots = 64;
  struct Slot {
    uint64_t low = 0, high = 0;  // the token set
    bool used = false;
    FlexStyle style;             // `resolve_tokens` of the theme and the set
  };
  std::array<Slot, kSlots> slots{};
  void clear() {
    for (Slot& s : slots) s.used = false;
  }
};

struct OpenContainer {
  int32_t node = 0;
  bool clip = false;  // pushed a scissor
};

// The state's side of ui-core's layout host. It lives inside the state; the handles ui-core keeps
// in its layout entries point here and share ownership of the whole state, so an open container keeps
// the state alive and making one allocates nothing.
class FlexLayoutHost final : public LayoutHost {
 public:
  explicit FlexLayoutHost(StyleState& state) : state_(state) {}
  Rect allocate(UiContext& ui, Vec2 size) override;
  Rect allocate_fill(UiContext& ui, float min_width, float height, float least) override;
  Rect allocate_text(UiContext& ui, Vec2 size, float least) override;

 private:
  enum class Item : uint8_t { Sized, Fill, Text };
  Rect declare_item(UiContext& ui, Vec2 size, float min_width, float least, Item kind);
  StyleState& state_;
};

// Main thread only. Every list keeps its storage from frame to frame. `held` is set while an operation
// has the state to itself: operations never nest, and one that does stops the program.
struct StyleState {
  StyleState() : host(*this) {}
  StyleState(const StyleState&) = delete;
  StyleState& operator=(const StyleState&) = delete;

  std::vector<FlexNode> nodes;                 // this style frame's, in declaration order
  std::vector<OpenContainer> open_containers;  // innermost last
  Theme theme;                                 // written only by create and set_theme, which clear `token_styles`
  TokenStyleCache token_styles;                // for `theme`
  PlacedMap placed;                                 // by element key; outlives frames
  std::vector<uint32_t> placed_slots;               // by node index: the `placed` slot last frame's node wrote
  TextSizeCache text_sizes;                         // this style frame's text measurements
  std::weak_ptr<StyleState> self_handle;            // the state's own handle, without owning it
  Rect last_rect;                                   // of the element declared or closed last
  bool in_frame = false;                            // a style frame is open
  bool new_layout = false;                          // the last frame placed an estimated element elsewhere
  bool settling = false;                            // the last frame placed an element away from where it
                                                    //   drew it and from where the frame before placed it
  std::vector<MemoMark> memo_marks;                 // open memo marks, innermost last
  std::unordered_map<uint64_t, MemoEntry> memos;    // by memo key

  FlexLayoutHost host;
  bool held = false;

  // Where `key` was last placed, trying first the slot that node `index` wrote last frame.
  const PlacedRect* last_placement(int32_t index, uint64_t key) const {
    const size_t i = size_t(index);
    return placed.find(key, i < placed_slots.size() ? placed_slots[i] : PlacedMap::kNoSlot);
  }
};

}  // namespace quarlo::ui
