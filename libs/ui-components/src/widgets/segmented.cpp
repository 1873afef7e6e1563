// segmented.cpp: the segmented control. Labels are measured again where segments are laid out (size,
// click, drawing) rather than kept, so a frame allocates nothing for them. Given less width than its
// segments want, the widest segments give up width first, none below the 64 units every segment has,
// and a label is cut only where its segment has less room than it needs; given less than that, the
// control keeps its least width and its line overflows.
#include "quarlo/ui_components/widgets/segmented.h"

#include <algorithm>

#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_core/cut_level.h"
#include "quarlo/ui_style/elevation.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

constexpr float kSegmentHeight = 36;
constexpr float kSegmentMin = 64;  // every segment is at least this wide, squeezed or not

float segment_width(const Theme& t, Vec2 label_size) { return std::max(label_size.x + 2 * t.space(4), kSegmentMin); }

// The least a segment is at with its label whole: the label and a small inset on each side.
float whole_width(const Theme& t, Vec2 label_size) { return std::max(label_size.x + 2 * t.space(2), kSegmentMin); }

float label_size_of(const Theme& t) { return t.type_size(1); }

// The track's pads and the gaps between n segments.
float track_extra(const Theme& t, size_t n) { return 2 * t.space(1) + (n > 0 ? t.space(1) * float(n - 1) : 0); }

}  // namespace

float segmented_width(UiContext& ui, const Theme& t, std::span<const std::string_view> options) {
  float width = track_extra(t, options.size());
  for (std::string_view o : options) width += segment_width(t, measure_button_label(ui, t, t.label_font, o, label_size_of(t)));
  return width;
}

float segmented_whole_width(UiContext& ui, const Theme& t, std::span<const std::string_view> options) {
  float width = track_extra(t, options.size());
  for (std::string_view o : options) width += whole_width(t, measure_button_label(ui, t, t.label_font, o, label_size_of(t)));
  return width;
}

float segmented_min_width(const Theme& t, size_t options) { return track_extra(t, options) + kSegmentMin * float(options); }

bool segmented_widget(StyleCtx& style, UiContext& ui, std::string_view key, std::span<const std::string_view> options,
                      uint32_t& selected, bool disabled, float max_width, std::span<Rect> segment_rects) {
  const Theme t = style.theme();
  const float pad = t.space(1);
  const size_t n = options.size();
  const float ls = label_size_of(t);
  const float natural = segmented_width(ui, t, options);
  const bool squeezed = max_width > 0 && max_width < natural && n > 0;
  const float width = squeezed ? std::max(max_width, segmented_min_width(t, n)) : natural;
  // Squeezed, segments first give up the inset their labels do not need, the widest first; only below
  // that do they cut labels, the widest first again, down to the least every segment keeps. Each
  // segment is then min(its start, max(level, its floor)).
  const float whole = squeezed ? segmented_whole_width(ui, t, options) : natural;
  const bool cutting = width < whole;
  auto start_and_floor = [&](std::string_view o) {
    const Vec2 lm = measure_button_label(ui, t, t.label_font, o, ls);
    return cutting ? std::pair{whole_width(t, lm), kSegmentMin} : std::pair{segment_width(t, lm), whole_width(t, lm)};
  };
  const float level = !squeezed ? 0
                                : cut_level(
                                      [&](auto&& body) {
                                        for (std::string_view o : options) {
                                          const auto [from, floor] = start_and_floor(o);
                                          body(from, floor);
                                        }
                                      },
                                      (cutting ? whole : natural) - width);
  const Rect rect = ui.allocate_rect({width, kSegmentHeight + 2 * pad});
  ui.set_last_rect(rect);
  const uint64_t id = ui.make_id(key);
  const uint32_t entry = selected;

  // The segment at x (advancing x past it and its gap), and its label as it fits the segment.
  auto segment_at = [&](float& x, std::string_view label, FittedLabel& fitted) {
    const Vec2 lm = measure_button_label(ui, t, t.label_font, label, ls);
    const auto [from, floor] = start_and_floor(label);
    const float w = squeezed ? std::max(floor, std::min(from, level)) : from;
    fitted = w < whole_width(t, lm) ? fit_button_label(ui, t, t.label_font, label, ls, w - 2 * t.space(2))
                                    : FittedLabel{label, false, lm.x};
    const Rect r{{x, rect.min.y + pad}, {x + w, rect.min.y + pad + kSegmentHeight}};
    x += w + pad;
    return r;
  };
  const WidgetInput in = interaction_step(ui, id, rect, disabled || n == 0);
  if (in.interaction.clicked) {
    float x = rect.min.x + pad;
    FittedLabel fitted;
    for (size_t i = 0; i < n; ++i) {
      if (segment_at(x, options[i], fitted).contains(ui.pointer.pos)) {
        selected = uint32_t(i);
        break;
      }
    }
  }
  if (in.interaction.focused) {
    if (ui.key_pressed(kKeyLeft, true) && selected > 0) selected -= 1;
    if (ui.key_pressed(kKeyRight, true)) selected = std::min<uint32_t>(selected + 1, uint32_t(n - 1));
  }
  const WidgetMotion mo = widget_motion(ui, t, id, in.hovered, in.active, in.focused, disabled);
  const float op = disabled ? 0.4f : 1.0f;

  const float md = t.radius(2);
  const float sm = t.radius(1);
  draw_focus_ring(ui, t, rect, md, mo.focus);
  ui.draw_rect_stroke(rect, color_fade(t.base_200, op), all_radii(md), color_fade(t.border, op), t.border_width);
  float x = rect.min.x + pad;
  for (size_t i = 0; i < n; ++i) {
    FittedLabel fitted;
    const Rect seg = segment_at(x, options[i], fitted);
    if (segment_rects.size() == n) segment_rects[i] = seg;
    const bool on = i == selected;
    if (on) {
      draw_elevation(ui, seg, all_radii(sm), t.elevation(1));
      ui.draw_rect_stroke(seg, color_fade(mix_color(t.surface_3, t.base_200), op), all_radii(sm),
                          color_fade(t.border_strong, op), t.border_width);
    } else if (seg.contains(ui.pointer.pos) && mo.hover > 0) {
      ui.fill_rect(seg, color_fade(t.hover_tint, mo.hover), sm);
    }
    const float lh = measure_button_label(ui, t, t.label_font, options[i], ls).y;
    const Vec2 pos{(seg.min.x + seg.max.x - fitted.width) / 2, (seg.min.y + seg.max.y - lh) / 2};
    draw_fitted_label(ui, t, pos, fitted, color_fade(on ? t.base_content : t.text_muted, op), ls, t.label_font);
  }
  return selected != entry;
}

}  // namespace quarlo::ui
