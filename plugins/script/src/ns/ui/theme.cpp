// theme.cpp: presets, theme files and tones. A theme file is read anew on every call, through the
// game-file reader that keeps every name inside the game; it is applied whole or not at all, and its
// colour overrides are visited in ascending key order so the first bad one reported does not depend
// on how the file was written.
#include "ns/ui/theme.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <nlohmann/json.hpp>

#include "game_file_reads.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"

namespace quarlo::script {
namespace {

// Each range is tested on its own, and a letter's value starts at 10: 'c' gives 99 - 97 + 10 = 12.
// A bad character gives no value rather than 0, so it can't pass for the digit '0'.
std::optional<uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

std::string slot_list() {
  std::string out;
  for (const char* s : kThemeSlotNames) out += (out.empty() ? "" : ", ") + std::string(s);
  return out;
}

// Presets are tried before the file suffix, so "slate" and "arcade" cost no file read. Each error
// returns before set_theme is reached, so a name that is unknown, can't be read or doesn't parse
// leaves the current theme in place.
ArgResult<int> theme_body(const UiBodyData&, lua_State*, const UiHandles& h, const CallArgs& args) {
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  std::optional<ui::Theme> theme = theme_preset(*name);
  if (!theme) {
    if (!name->ends_with(".json")) {
      return err(arg_error(args, 1, "name",
                           fmt::format("expected \"slate\", \"arcade\" or a .json theme file, got \"{}\"", *name)));
    }
    Result<std::string> text = read_game_text(*h.script, *name);
    if (!text) return err(arg_error(args, 1, "name", theme_read_error(*name, text.error())));
    Result<ui::Theme, std::string> loaded = load_theme_file(*name, *text);
    if (!loaded) return err(arg_error(args, 1, "name", loaded.error()));
    theme = *loaded;
  }
  borrow_ui_state(h.ui)->set_theme(*name, *theme);
  return 0;
}

constexpr UiFunction kTheme{"theme", "quarlo.ui.theme", true, theme_body, {}};

}  // namespace

std::optional<ui::Theme> theme_preset(std::string_view name) {
  if (name == "slate") return ui::dark_tokens();
  if (name == "arcade") return ui::arcade_tokens();
  return std::nullopt;
}

// `offset` counts characters, not bytes of colour: in six digits the last pair starts at 4. A pair
// that would run past the end gives none, so callers may pass any small offset without checking
// the length first.
std::optional<uint8_t> parse_hex_byte(std::string_view digits, size_t offset) {
  if (offset + 2 > digits.size()) return std::nullopt;
  std::optional<uint8_t> hi = hex_digit(digits[offset]), lo = hex_digit(digits[offset + 1]);
  if (!hi || !lo) return std::nullopt;
  // The first digit is the high half: "7f" gives 7 << 4 = 112, and 112 | 15 = 127.
  return static_cast<uint8_t>(*hi << 4 | *lo);
}

std::optional<ui::Color> parse_hex_color(std::string_view text) {
  if (!text.starts_with('#')) return std::nullopt;
  std::string_view digits = text.substr(1);
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  // Alpha starts at 255, so six digits, which fill only the first three entries, give an opaque
  // colour. Eight digits run the loop a fourth time and replace it.
  std::array<uint8_t, 4> c = {0, 0, 0, 255};
  for (size_t i = 0; i < digits.size() / 2; ++i) {
    std::optional<uint8_t> b = parse_hex_byte(digits, i * 2);
    if (!b) return std::nullopt;
    c[i] = *b;
  }
  // Alpha is widened to unsigned before its shift, because a byte promotes to a signed int and 255
  // << 24 doesn't fit in one. "#102030" packs to 0xff302010.
  return static_cast<ui::Color>(c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint32_t>(c[3]) << 24);
}

// The pointer aims into `t` itself, so it is good only as long as that theme lives. Names and
// slots are paired by position and the loop is bounded by the names alone: a slot added to one
// list must be added at the same place in the other.
ui::Color* theme_color_slot(ui::Theme& t, std::string_view slot) {
  // ORDER: kThemeSlotNames.
  ui::Color* slots[] = {&t.primary,   &t.primary_content, &t.secondary, &t.secondary_content, &t.accent,
                        &t.accent_content, &t.base_100,   &t.base_200,  &t.base_300,          &t.base_content,
                        &t.success,   &t.warning,         &t.error,     &t.info,              &t.surface_0,
                        &t.surface_1, &t.surface_2,       &t.surface_3, &t.text_muted,        &t.text_faint};
  for (size_t i = 0; i < kThemeSlotNames.size(); ++i) {
    if (slot == kThemeSlotNames[i]) return slots[i];
  }
  return nullptr;
}

// Works on its own copy of the preset, so an error halfway through the colours discards the
// earlier overrides with it. A document that isn't an object, such as [], gives plain slate.
Result<ui::Theme, std::string> parse_theme_json(std::string_view text, std::string_view file) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return err(fmt::format("theme file {}: {}", file, e.what()));
  }
  std::string base = "slate";
  if (doc.is_object()) {
    auto b = doc.find("base");
    if (b != doc.end() && b->is_string()) base = b->get<std::string>();
  }
  // A `base` that is missing or not a string has fallen back to slate by now, while a string that
  // names no preset is an error.
  std::optional<ui::Theme> theme = theme_preset(base);
  if (!theme) return err(fmt::format("theme file {}: base \"{}\" is not a preset (\"slate\" or \"arcade\")", file, base));
  if (!doc.is_object()) return *theme;
  auto colors = doc.find("colors");
  if (colors == doc.end() || !colors->is_object()) return *theme;
  // An object's members iterate in ascending byte order of their keys.
  for (const auto& [key, value] : colors->items()) {
    // The type is checked first because get_ref throws on any other type, and this loop runs
    // outside the try block above.
    if (!value.is_string()) return err(fmt::format("theme file {}: colors.{} must be a \"#RRGGBB\" string", file, key));
    const std::string& s = value.get_ref<const std::string&>();
    std::optional<ui::Color> c = parse_hex_color(s);
    if (!c) return err(fmt::format("theme file {}: colors.{}: \"{}\" is not #RRGGBB or #RRGGBBAA", file, key, s));
    ui::Color* slot = theme_color_slot(*theme, key);
    if (!slot) return err(fmt::format("theme file {}: unknown color slot \"{}\" (slots: {})", file, key, slot_list()));
    *slot = *c;
    // Called after the store with the colour just written, once per override. Key order makes that
    // base_100 before primary, whatever the order in the file.
    ui::derive_from(*theme, *slot);
  }
  return *theme;
}

std::string theme_read_error(std::string_view file, std::string_view reason) {
  return fmt::format("cannot read theme file {}: {}", file, reason);
}

// Returns a copy, so a colour fetched earlier doesn't follow a later change of theme. Tone 3,
// "primary", picks t.primary; a new tone needs an entry at the same index here and in kToneNames.
ui::Color tone_color(const ui::Theme& t, size_t tone) {
  // ORDER: kToneNames.
  const ui::Color colors[] = {t.base_content, t.text_muted, t.text_faint, t.primary, t.secondary, t.accent,
                              t.success,      t.warning,    t.error,      t.info,    t.hud};
  return tone < std::size(colors) ? colors[tone] : t.base_content;
}

void register_ui_theme(lua_State* L, int table_index) { register_ui_function(L, table_index, kTheme); }

}  // namespace quarlo::script
