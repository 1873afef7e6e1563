// scroll_view.h: content that scrolls vertically inside a fixed viewport: quarlo.ui.scroll, and the
// sheets, modals and popovers whose content is taller than the view gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ns/ui/layout.h"
#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {
struct WidgetState;
}

namespace quarlo::script {

class UiState;

// What a scrolled region keeps between frames, in a widget state of its own.
struct ScrollMemory {
  float offset = 0;           // px, 0 at the top
  uint64_t revealed = 0;      // the child last pulled into view; 0 none
  float top = 0, bottom = 0;  // its edges in content coordinates
  float content = 0;          // px: the height of what it held when last settled
};

ScrollMemory load_scroll(const ui::WidgetState& w);
void store_scroll(ui::WidgetState& w, const ScrollMemory& m);

// One frame of a scrolled region, once its content has been declared.
struct ScrollView {
  ui::Rect viewport;            // where the content shows this frame
  float content = 0;            // the height of what it holds (last placed)
  // Where the content's top is in the coordinates its children's rects were handed out in: for content
  // laid out at the offset of this frame, the viewport's top less that offset; for content moved by a
  // margin inside a flex box, whose children keep last frame's places, where it was placed then.
  float content_top = 0;
  float pad = 0;                // a child pulled into view stops this far inside the viewport
  size_t first_stop = 0;        // the content's focus stops are this frame's from here on
  // An element to bring into view when no focused child is among the content's stops (a dropdown's
  // current choice): its id and rect.
  uint64_t reveal_id = 0;
  ui::Rect reveal_rect;
};

// The wheel over the viewport moves the content (the innermost region under the pointer takes it); a
// focused child (else the element to reveal) is pulled into view when it changed or moved since it
// was last pulled, so the wheel can scroll it away again, and never while the pointer is on it or
// holds an element (a click on a row half in view lands on it); the offset stays within the content. The
// new offset is stored in `state` and a frame is asked for when it moved. A region with more content
// than room shows a thin bar at its right edge (how much of it is shown, and where) and is a scroll
// area of the frame, whose wheel the game's input does not see.
float settle_scroll(UiState& ui, ui::WidgetState& state, const ScrollView& view);

// A scrolled body inside a flex box (a sheet's, a modal's): a column moved up by the offset kept in
// `state` (a negative top margin, given back at its bottom so its box measures it whole), clipped to
// `viewport` widened on both sides by the room the focus ring of a full-width row takes, and above and
// below by the same where no content is scrolled out past that edge. Its children keep last frame's
// places, so a change of offset shows a frame later.
struct ScrolledBody {
  OpenBox box;
  ScrollView view;
  uint64_t state = 0;  // the widget state of the offset
};
ScrolledBody open_scrolled_body(UiState& ui, uint64_t state, const ui::Rect& viewport, LayoutProps inner);
// Closes the column and the clip after the body, and settles the offset.
void close_scrolled_body(UiState& ui, ScrolledBody& body);

}  // namespace quarlo::script
