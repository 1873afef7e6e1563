// protocol.h: what every component shares: variants, sizes, forced looks, the standard interaction step,
// the focus ring, the anchor rect and the variant colour pairs.
#pragma once

#include <cstdint>
#include <utility>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

class StyleCtx;

enum class Variant : uint8_t {
  Default = 0, Neutral, Primary, Secondary, Accent, Info, Success, Warning, Error, Ghost, Outline,
};

enum class ControlSize : uint8_t { Md = 0, Sm = 1, Lg = 2, Xl = 3 };

// Anything but Auto makes the widget inert and fixes its look.
enum class ForcedState : uint8_t { Auto = 0, Idle = 1, Hovered = 2, Focused = 3, Pressed = 4 };

inline constexpr uint16_t kKeyEnter = 0x28;  // USB HID usages
inline constexpr uint16_t kKeyEscape = 0x29;
inline constexpr uint16_t kKeySpace = 0x2C;
inline constexpr uint16_t kKeyRight = 0x4F;
inline constexpr uint16_t kKeyLeft = 0x50;

// The flags a widget animates with, and whether it was activated this frame.
struct WidgetInput {
  Interaction interaction;  // all clear when the step was skipped
  bool hovered = false;
  bool active = false;
  bool focused = false;
  bool activated = false;
};

// Focus stop, interact, focus on press, activation by click or Enter/Space without repeat. Skipped when
// disabled (all flags clear) or forced (flags from the forced look).
WidgetInput interaction_step(UiContext& ui, uint64_t id, const Rect& rect, bool disabled,
                             ForcedState state = ForcedState::Auto);

// Whether the widget ignores input: disabled, or any forced look.
inline bool widget_inert(bool disabled, ForcedState state) { return disabled || state != ForcedState::Auto; }

// Glow and outline of a widget whose eased focus is `amount`; nothing at 0 or less.
void draw_focus_ring(UiContext& ui, const Theme& theme, const Rect& rect, float radius, float amount);

// The widget rect set this frame, else the style context's last placed rect.
Rect last_rect(const StyleCtx& style, const UiContext& ui);

// Tags of the states overlays and tooltips keep inside their key's id scope: apart from one another,
// and from the widget state a control with the same label keeps under the key's own id. Scroll is the
// scroll offset a caller keeps for the content of an overlay.
enum class StateKind : uint64_t {
  Popover = 0x706F706F766572,
  Modal = 0x6D6F64616C,
  Tooltip = 0x746F6F6C746970,
  Scroll = 0x7363726F6C6C,
};

// The id of a kind's state inside the scope of `id`.
uint64_t kind_state_id(UiContext& ui, uint64_t id, StateKind kind);

// (fill, content).
std::pair<Color, Color> variant_colors(const Theme& theme, Variant variant);

}  // namespace quarlo::ui
