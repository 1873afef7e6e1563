// Measuring, bottom-up: a container wants the sum of its children along its main axis (gaps between
// them) and the largest child across it, plus its pad. A wrapping container cannot know its lines
// before it knows its width, so it breaks them at last frame's placed length; never placed, it stays
// one line for a frame.
#include "flex/axes.h"

namespace quarlo::ui {
namespace {

// A child's length along `a` before any layout: a fixed size, else what it measured.
float fixed_or_measured(const FlexNode& c, Axis a) {
  const SizeSpec& spec = spec_along(c.style, a);
  return spec.kind == SizeKind::Px ? spec.value : along(c.measured, a);
}

}  // namespace

void measure_node(StyleState& s, int32_t index) {
  FlexNode& n = s.nodes[size_t(index)];
  const FlexStyle& st = n.style;
  if (n.is_container) {
    const Axis a = main_axis(st);
    const Axis b = cross_of(a);
    float sum = 0;
    float max_cross = 0;
    int32_t count = 0;
    for (int32_t i = n.first_child; i != -1; i = s.nodes[size_t(i)].next_sibling) {
      const FlexNode& c = s.nodes[size_t(i)];
      sum += before(c.style.margin, a) + fixed_or_measured(c, a) + after(c.style.margin, a);
      max_cross = max_number(max_cross, before(c.style.margin, b) + fixed_or_measured(c, b) + after(c.style.margin, b));
      count += 1;
    }
    if (count > 1) sum += st.gap * float(count - 1);
    if (st.wrap) {
      if (const std::optional<Vec2> lines = measure_wrapped(s, index, a)) {
        sum = lines->x;
        max_cross = lines->y;
      }
    }
    along(n.measured, a) = sum + pad_along(st.pad, a);
    along(n.measured, b) = max_cross + pad_along(st.pad, b);
  } else {
    n.measured = {n.content_size.x + pad_along(st.pad, Axis::X), n.content_size.y + pad_along(st.pad, Axis::Y)};
  }
  if (st.width.kind == SizeKind::Px) n.measured.x = st.width.value;
  if (st.height.kind == SizeKind::Px) n.measured.y = st.height.value;
  n.measured.x = clamp_along(st, n.measured.x, Axis::X);
  n.measured.y = clamp_along(st, n.measured.y, Axis::Y);
}

std::optional<Vec2> measure_wrapped(const StyleState& s, int32_t index, Axis a) {
  const FlexNode& n = s.nodes[size_t(index)];
  const FlexStyle& st = n.style;
  const Axis b = cross_of(a);
  float length = 0;
  if (spec_along(st, a).kind == SizeKind::Px) {
    length = spec_along(st, a).value;
  } else {
    const PlacedRect* last = s.last_placement(index, n.key);
    if (last == nullptr) return std::nullopt;
    length = a == Axis::X ? last->rect.width() : last->rect.height();
  }
  const float inner = max_number(length - pad_along(st.pad, a), 0.0f);

  float line_len = 0, line_cross = 0, max_len = 0, total_cross = 0;
  int32_t count = 0, lines = 0;
  for (int32_t i = n.first_child; i != -1; i = s.nodes[size_t(i)].next_sibling) {
    const FlexNode& c = s.nodes[size_t(i)];
    const SizeSpec& main = spec_along(c.style, a);
    const float m = main.kind == SizeKind::Px         ? main.value
                    : main.kind == SizeKind::Fraction ? main.value * inner
                                                      : along(c.measured, a);
    const float t = clamp_along(c.style, m, a) + before(c.style.margin, a) + after(c.style.margin, a);
    if (count > 0 && inner + 0.01f < line_len + st.gap + t) {
      total_cross += line_cross + (lines > 0 ? st.gap : 0.0f);
      lines += 1;
      line_len = 0;
      line_cross = 0;
      count = 0;
    }
    line_len = t + (count > 0 ? st.gap : 0.0f) + line_len;
    max_len = max_number(max_len, line_len);
    count += 1;
    const float cross = clamp_along(c.style, fixed_or_measured(c, b), b);
    line_cross = max_number(line_cross, cross + before(c.style.margin, b) + after(c.style.margin, b));
  }
  if (count > 0) total_cross += line_cross + (lines > 0 ? st.gap : 0.0f);
  return Vec2{max_len, total_cross};
}

}  // namespace quarlo::ui
