// segmented.h: one of several labelled options side by side in a track.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

// A click picks the segment under the pointer; Left then Right step the focused control. True when
// `selected` differs from its value at entry.
bool segmented_widget(StyleCtx& style, UiContext& ui, std::string_view key, std::span<const std::string_view> options,
                      uint32_t& selected, bool disabled);

}  // namespace quarlo::ui
