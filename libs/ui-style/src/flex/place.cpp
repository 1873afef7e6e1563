// Placing, top-down. A container's children are broken into lines (one line unless it wraps), each
// line shares its leftover main-axis length by `grow` (or gives up its overflow from its `shrink`
// children, the widest first, none below its least: a short line cuts its longest labels by what they
// lack and leaves the short ones whole), is justified, and its children are aligned across the line.
// Values are computed in the order written here and never snapped: the same tree gives the same floats
// on every machine built without fast-math. Nothing is allocated; links are plain indices, -1 for none.
//
// Walks are few: one over a container's children breaks and totals its lines, and each line, once
// complete, is sized and placed in one more (two when it is justified away from the start). A child
// container's own children are placed as soon as the child is: a subtree reads nothing of its siblings.
#include "flex/axes.h"
#include "quarlo/ui_core/cut_level.h"

namespace quarlo::ui {
namespace {

constexpr float kFitSlack = 0.01f;  // a child this close to fitting stays on its line

// Each child of a container in order; the body gets the child's index and record.
template <typename Body>
void for_children(StyleState& s, const FlexNode& parent, Body&& body) {
  for (int32_t i = parent.first_child; i != -1; i = s.nodes[size_t(i)].next_sibling) body(i, s.nodes[size_t(i)]);
}

// A child's length along `a` in a box whose extent along `a` is `extent`: fixed, a fraction of the
// box, or what it measured.
float spec_length(const FlexNode& c, Axis a, float extent) {
  const SizeSpec& spec = spec_along(c.style, a);
  if (spec.kind == SizeKind::Px) return spec.value;
  if (spec.kind == SizeKind::Fraction) return spec.value * extent;
  return along(c.measured, a);
}

float outer(const FlexNode& c, Axis a, float length) {
  return before(c.style.margin, a) + length + after(c.style.margin, a);
}

// The least a child keeps of its basis along `a` when its line is short of room (a least is a width).
float floor_of(const FlexNode& c, Axis a) { return a == Axis::X ? min_number(c.style.least, c.basis) : 0.0f; }

bool has_growing_child(StyleState& s, const FlexNode& n) {
  for (int32_t i = n.first_child; i != -1; i = s.nodes[size_t(i)].next_sibling) {
    if (s.nodes[size_t(i)].style.grow > 0) return true;
  }
  return false;
}

}  // namespace

void lay_out(StyleState& s) {
  // A parent comes before its children, so its links are reset before the first child joins them.
  for (size_t i = 0; i < s.nodes.size(); ++i) {
    FlexNode& n = s.nodes[i];
    n.first_child = n.last_child = n.next_sibling = -1;
    const int32_t p = n.parent;
    if (p < 0) continue;
    FlexNode& parent = s.nodes[size_t(p)];
    if (parent.first_child == -1) {
      parent.first_child = int32_t(i);
    } else {
      s.nodes[size_t(parent.last_child)].next_sibling = int32_t(i);
    }
    parent.last_child = int32_t(i);
  }
  for (size_t i = s.nodes.size(); i-- > 0;) measure_node(s, int32_t(i));
  for (size_t i = 0; i < s.nodes.size(); ++i) {
    if (s.nodes[i].parent == -1) place_root(s, int32_t(i));
  }
}

void place_root(StyleState& s, int32_t index) {
  FlexNode& r = s.nodes[size_t(index)];
  r.pos = r.rect.min;
  const float width = r.rect.width();
  const SizeSpec& h = r.style.height;
  float height = h.kind == SizeKind::Px         ? h.value
                 : h.kind == SizeKind::Fraction ? r.rect.height()
                                                : r.measured.y;
  // A column whose children grow (a flexible spacer, a scroll that fills) takes the room its layout has
  // below it, as a column of fixed height gives its growing children what is left.
  if (h.kind == SizeKind::Auto && r.is_container && r.style.direction == Direction::Column && has_growing_child(s, r)) {
    height = max_number(height, r.room);
  }
  r.size = {clamp_along(r.style, width, Axis::X), clamp_along(r.style, height, Axis::Y)};
  if (r.is_container) place_children(s, index);
}

namespace {

// What placing one line needs from the container, and the line's totals gathered while breaking lines.
struct LineRun {
  int32_t first = -1;  // node index of the line's first child; the rest follow by `next_sibling`
  int32_t count = 0;
  int32_t line = 0;
  float used = 0;          // outer bases, gaps not yet added
  float total_grow = 0;
  float total_shrink = 0;  // bases of the shrinking children
  float line_cross = 0;    // the longest outer cross extent of its children: a wrapped line's cross extent
};

// The length the shrinking children of a line are cut down to so that the line gives up `deficit`
// (cut_level): the widest give up length first, none below its least.
float shrink_level(StyleState& s, const LineRun& run, Axis a, float deficit) {
  return cut_level(
      [&](auto&& body) {
        int32_t i = run.first;
        for (int32_t k = 0; k < run.count; ++k) {
          const FlexNode& c = s.nodes[size_t(i)];
          if (c.style.shrink) body(c.basis, floor_of(c, a));
          i = c.next_sibling;
        }
      },
      deficit);
}

// Sizes the line's children along the main axis (growing or shrinking them), justifies and aligns
// them, then places each child container's own children. Returns the line's cross extent.
float place_line(StyleState& s, int32_t index, const LineRun& run, float avail, float cross_extent, Vec2 box_min,
                 float cross_cursor) {
  const FlexNode& p = s.nodes[size_t(index)];
  const FlexStyle& ps = p.style;
  const Axis a = main_axis(ps);
  const Axis b = cross_of(a);
  const int32_t n = run.count;
  float used = run.used;
  const float total_grow = run.total_grow;
  const float total_shrink = run.total_shrink;
  if (n > 1) used += ps.gap * float(n - 1);
  const float line_cross = ps.wrap ? run.line_cross : cross_extent;
  if (!ps.wrap && avail < used && total_grow > 0) used = cap_growing_items(s, index, run.line, used, avail, total_grow);

  const float free = avail - used;
  const float level = free < 0 && total_shrink > 0 ? shrink_level(s, run, a, -free) : 0;
  auto main_size = [&](FlexNode& c) {
    float m = c.basis;
    if (free > 0 && total_grow > 0 && c.style.grow > 0) {
      m = c.basis + (free * c.style.grow) / total_grow;
    } else if (free < 0 && total_shrink > 0 && c.style.shrink) {
      m = max_number(floor_of(c, a), min_number(c.basis, level));
    }
    c.main_size = clamp_along(c.style, max_number(m, 0.0f), a);
    return outer(c, a, c.main_size);
  };
  // Placing at the start needs no total of the sizes, so sizing and placing share one walk.
  const bool at_start = ps.justify == Justify::Start;
  JustifyOffsets j = justify_offsets(Justify::Start, n, 0, ps.gap);
  if (!at_start) {
    float used2 = 0;
    int32_t i = run.first;
    for (int32_t k = 0; k < n; ++k) {
      FlexNode& c = s.nodes[size_t(i)];
      used2 += main_size(c);
      i = c.next_sibling;
    }
    used2 += ps.gap * float(n - 1);
    j = justify_offsets(ps.justify, n, avail - used2, ps.gap);
  }

  float cursor = along(box_min, a) + j.offset;
  int32_t i = run.first;
  for (int32_t k = 0; k < n; ++k) {
    FlexNode& c = s.nodes[size_t(i)];
    if (at_start) main_size(c);
    const SizeSpec& cs = spec_along(c.style, b);
    const float mb = before(c.style.margin, b);
    const float me = after(c.style.margin, b);
    float cross = 0;
    if (cs.kind == SizeKind::Px) {
      cross = cs.value;
    } else if (cs.kind == SizeKind::Fraction) {
      cross = cs.value * cross_extent;
    } else if (cs.kind == SizeKind::Hug || ps.align != Align::Stretch) {
      cross = along(c.measured, b);
    } else {
      cross = line_cross - mb - me;
    }
    cross = clamp_along(c.style, max_number(cross, 0.0f), b);
    if (cs.kind != SizeKind::Px && cs.kind != SizeKind::Fraction) {
      // Where the line does not stretch, a widget that fills its row or column takes its longest
      // sibling's extent (a centred menu is one block of rows as wide as the widest). Neither it nor a
      // shrinking one runs past the line (what it draws is cut to fit), even below its own size, but
      // never below its widget's least: then it overflows the line.
      if (c.style.fill_across && cs.kind != SizeKind::Hug && ps.align != Align::Stretch) {
        cross = clamp_along(c.style, max_number(cross, run.line_cross - mb - me), b);
      }
      if (c.style.fill_across || c.style.shrink || c.style.fit_across) {
        const float least = b == Axis::X ? min_number(c.style.least, cross) : 0.0f;
        cross = max_number(min_number(cross, line_cross - mb - me), least);
      }
    }
    const float o = line_cross - (mb + cross + me);
    const float cross_offset = ps.align == Align::Center ? o * 0.5f : ps.align == Align::End ? o : 0.0f;
    along(c.pos, a) = cursor + before(c.style.margin, a);
    along(c.pos, b) = cross_cursor + cross_offset + mb;
    along(c.size, a) = c.main_size;
    along(c.size, b) = cross;
    cursor += outer(c, a, c.main_size) + j.spacing;
    // A child's subtree reads only the child's placement, so it may be placed before its siblings.
    if (c.is_container) place_children(s, i);
    i = c.next_sibling;
  }
  return line_cross;
}

}  // namespace

void place_children(StyleState& s, int32_t index) {
  const FlexNode& p = s.nodes[size_t(index)];
  const FlexStyle& ps = p.style;
  const Axis a = main_axis(ps);
  const Axis b = cross_of(a);
  const Vec2 box_min{p.pos.x + ps.pad.left, p.pos.y + ps.pad.top};
  const Vec2 box_max{p.pos.x + p.size.x - ps.pad.right, p.pos.y + p.size.y - ps.pad.bottom};
  const float avail = along(box_max, a) - along(box_min, a);
  const float cross_extent = along(box_max, b) - along(box_min, b);

  // One walk breaks the children into lines and totals each line; a line is placed once it is complete.
  float cross_cursor = along(box_min, b);
  LineRun run;
  float line_len = 0;
  for (int32_t i = p.first_child; i != -1;) {
    FlexNode& c = s.nodes[size_t(i)];
    c.basis = clamp_along(c.style, spec_length(c, a, avail), a);
    const float len = outer(c, a, c.basis);
    if (ps.wrap && run.count > 0 && line_len + ps.gap + len > avail + kFitSlack) {
      cross_cursor += place_line(s, index, run, avail, cross_extent, box_min, cross_cursor) + ps.gap;
      run = LineRun{i, 0, run.line + 1};
      line_len = 0;
    }
    if (run.count == 0) run.first = i;
    line_len = len + (run.count > 0 ? ps.gap : 0.0f) + line_len;
    run.count += 1;
    c.line = run.line;
    run.used += len;
    run.total_grow += c.style.grow;
    if (c.style.shrink) run.total_shrink += c.basis;
    run.line_cross = max_number(run.line_cross, outer(c, b, clamp_along(c.style, spec_length(c, b, cross_extent), b)));
    i = c.next_sibling;
  }
  if (run.count > 0) place_line(s, index, run, avail, cross_extent, box_min, cross_cursor);
}

JustifyOffsets justify_offsets(Justify justify, int32_t count, float free, float gap) {
  switch (justify) {
    case Justify::Center: return {free * 0.5f, gap};
    case Justify::End: return {free, gap};
    case Justify::Between: return count > 1 ? JustifyOffsets{0, gap + free / float(count - 1)} : JustifyOffsets{0, gap};
    case Justify::Start: break;
  }
  return {0, gap};
}

float cap_growing_items(StyleState& s, int32_t container, int32_t line, float used, float available, float total_grow) {
  const FlexNode& p = s.nodes[size_t(container)];
  float growing = 0;
  for_children(s, p, [&](int32_t, FlexNode& c) {
    if (c.line == line && c.style.grow > 0) growing += c.basis;
  });
  const float room = max_number(available - (used - growing), 0.0f);
  for_children(s, p, [&](int32_t, FlexNode& c) {
    if (c.line != line || !(c.style.grow > 0)) return;
    const float share = max_number((room * c.style.grow) / total_grow, floor_of(c, main_axis(p.style)));
    if (c.basis > share) {
      used -= c.basis - share;
      c.basis = share;
    }
  });
  return used;
}

}  // namespace quarlo::ui
