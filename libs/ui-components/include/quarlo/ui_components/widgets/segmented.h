// segmented.h: one of several labelled options side by side in a track.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

// A click picks the segment under the pointer; Left then Right step the focused control. True when
// `selected` differs from its value at entry. With a `width` above 0 narrower than the segments' own,
// the segments give up the inset their labels can spare, then (below segmented_whole_width) the widest
// cut their labels, each keeping 64 units: the control is never narrower than that. When
// `segment_rects` holds one rect per option, each receives where its segment was drawn.
bool segmented_widget(StyleCtx& style, UiContext& ui, std::string_view key, std::span<const std::string_view> options,
                      uint32_t& selected, bool disabled, float width = 0, std::span<Rect> segment_rects = {});

// The width the control takes with its segments' own widths; the least at which every label is still
// whole; and the least a `width` may give it.
float segmented_width(UiContext& ui, const Theme& theme, std::span<const std::string_view> options);
float segmented_whole_width(UiContext& ui, const Theme& theme, std::span<const std::string_view> options);
float segmented_min_width(const Theme& theme, size_t options);

}  // namespace quarlo::ui
