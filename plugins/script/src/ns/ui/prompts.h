// prompts.h: input prompts: the keycaps that show which key or pad button performs an action, for the
// device used last and the action's bindings at this moment.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ns/input/input_side.h"
#include "quarlo/input/input_id.h"
#include "quarlo/ui_components/widgets/keycap.h"

namespace quarlo::script {

// The caps of one prompt: none, one, or two for the paired directions. Table texts are static; a name
// no table knows is one cap of the prompt's own upper-cased text.
struct Prompt {
  std::array<ui::KeyLabel, 2> caps{};
  size_t count = 0;
  std::string upper;       // the name in upper case, when `upper_cap`
  bool upper_cap = false;  // the one cap shows `upper`

  // The caps to draw; the first `count` are used. A cap's text may view this prompt's `upper`.
  std::array<ui::KeyLabel, 2> labels() const {
    std::array<ui::KeyLabel, 2> out = caps;
    if (upper_cap) out[0] = ui::KeyLabel::of_text(upper);
    return out;
  }
};

// The cap text of a key or pad input name whose cap is not simply the name in upper case.
std::optional<std::string_view> keycap_text(std::string_view name);
// The pad's cap for the UI actions and the direction pseudo-names; none for other names.
std::optional<Prompt> gamepad_prompt(std::string_view name);
// Never empty: a table row, else the keycap text, else the name in upper case.
Prompt keyboard_prompt(std::string_view name);
// The name in Unicode upper case; returned, never kept ("f5" gives "F5").
std::string upper_name(std::string_view name);
// What the player sees for `name` (an action or a key name): nothing on touch; else what the first
// binding for the device kind is named, or the name itself, through the tables.
Prompt action_prompt(std::string_view name, Device device, std::span<const input::InputId> bindings);

// A text cap's text; the four arrows "Up", "Down", "Left", "Right"; any other icon "icon".
std::string_view prompt_part_name(const ui::KeyLabel& cap);
// The caps' names joined with single blanks ("Up Down").
std::string prompt_caption(std::span<const ui::KeyLabel> caps);

}  // namespace quarlo::script
