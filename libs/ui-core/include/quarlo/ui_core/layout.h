// layout.h: one entry of the layout stack and the host interface a flex layout plugs in through.
#pragma once

#include <cstdint>
#include <memory>

#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

struct UiContext;

// Decides every rect handed out inside the entries that carry it. Shared between its owner and those
// entries, and used by one caller at a time: `UiContext::allocate_rect` holds it for the duration of
// one `allocate`, and a host that asks the context for a rect from inside it breaks that contract.
class LayoutHost {
 public:
  virtual ~LayoutHost() = default;
  // The rect of the next item of `size` (a component of 0 or less gives no value for it), placed in
  // the container named by the top entry's `host_node`.
  virtual Rect allocate(UiContext& ui, Vec2 size) = 0;
  // The rect of an item as wide as the container gives it, its content needing `min_width`; where its
  // line has too little room it is narrower, but never narrower than `least`. A host that lays out no
  // such items hands out a `size.x` 0 item.
  virtual Rect allocate_fill(UiContext& ui, float /*min_width*/, float height, float /*least*/) {
    return allocate(ui, {0, height});
  }
  // The rect of an item whose content is `size` but which may be narrower, down to `least`: it gives up
  // width where its line has too little (a text that wraps or cuts itself to what it is given).
  virtual Rect allocate_text(UiContext& ui, Vec2 size, float /*least*/) { return allocate(ui, size); }

 private:
  friend struct UiContext;
  bool held_ = false;  // inside an `allocate` call
};

struct LayoutEntry {
  Rect rect;                          // the area items are laid into
  std::shared_ptr<LayoutHost> host;   // when set, every rect asked for here comes from it
  uint64_t host_node = 0;             // the host's own value (its container index); 0 for plain entries
  float cursor = 0;                   // offset of the next item's top edge below rect.min.y
  float gap = 0;                      // added after each item
};

}  // namespace quarlo::ui
