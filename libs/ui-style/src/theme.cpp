// The two token sets, written once as tables in the colour notation designers read (#RRGGBBAA), and
// the theme's accessors. Alphas given as fractions were turned into bytes by truncating f x 255 + 0.5.
#include "quarlo/ui_style/theme.h"

#include "quarlo/core/check.h"

namespace quarlo::ui {
namespace {

// The three scales below are shared by both presets and are read by position through type_size,
// radius and space, so an index and not a size travels with a style. Index 2 here gives 16.
// Inserting or reordering an entry changes what the indexes already in use resolve to.
constexpr std::array<float, 8> kTypeSizes{12, 14, 16, 18, 20, 24, 30, 36};
constexpr std::array<float, 6> kRadii{0, 4, 8, 12, 16, 9999};
constexpr std::array<float, 9> kSpacing{0, 4, 8, 12, 16, 24, 32, 48, 64};

constexpr ShadowLayer layer(float y, float blur, uint32_t rrggbbaa) { return {y, blur, rgba(rrggbbaa)}; }
// An elevation is a pair of layers, and a level that needs fewer fills the rest with kNone.
constexpr Elevation level(ShadowLayer a, ShadowLayer b) { return Elevation{{a, b}}; }

// Zero offset, zero blur and zero alpha. Level 0 uses it twice in both presets, and arcade's level
// 1 uses it as its second layer.
constexpr ShadowLayer kNone = layer(0, 0, 0x00000000);

// Designated initialisers must follow the order in which Theme declares its members, so a new
// token goes in at its declared place. The focus tokens repeat primary's 5ED8EE with their own
// alphas (99, 52, 1F), and menu_row_focus_text repeats base_content. Those repeats are literals:
// editing primary here means editing them too, since nothing recomputes them when the table is
// built.
constexpr Theme kDark{
    .type_sizes = kTypeSizes,
    .elevations = {level(kNone, kNone),
                   level(layer(1, 1, 0x0000004D), layer(2, 4, 0x00000033)),
                   level(layer(2, 2, 0x0000004D), layer(8, 12, 0x0000005C)),
                   level(layer(4, 4, 0x0000004D), layer(24, 32, 0x0000008F))},
    .name = "dark",
    .radii = kRadii,
    .focus_ring = rgba(0x5ED8EE99),
    .focus_ring_width = 2,
    .focus_ring_offset = 2,
    .focus_glow = rgba(0x5ED8EE52),
    .focus_glow_blur = 8,
    .focus_fill = rgba(0x5ED8EE1F),
    .motion = {80, 120, 200, 320},
    .pressed_scale = 0.97f,
    .rise = 8,
    .unit = 4,
    .spacing = kSpacing,
    .border_width = 1,
    .outline_width = 2,
    .body_font = 0,
    .label_font = 0,
    .primary = rgba(0x5ED8EEFF),
    .primary_content = rgba(0x03161BFF),
    .secondary = rgba(0xA99CFFFF),
    .secondary_content = rgba(0x110C33FF),
    .accent = rgba(0xF5C86BFF),
    .accent_content = rgba(0x2A1D00FF),
    .neutral = rgba(0x0B0F16FF),
    .neutral_content = rgba(0xDCE3ECFF),
    .base_100 = rgba(0x05070BFF),
    .base_200 = rgba(0x0C1118FF),
    .base_300 = rgba(0x1C2534FF),
    .base_content = rgba(0xE8EDF4FF),
    .info = rgba(0x6CB8FFFF),
    .info_content = rgba(0x021426FF),
    .success = rgba(0x4ADE9BFF),
    .success_content = rgba(0x032015FF),
    .warning = rgba(0xFFB547FF),
    .warning_content = rgba(0x2B1A00FF),
    .error = rgba(0xFF6B78FF),
    .error_content = rgba(0x2D0307FF),
    .hud = rgba(0xF2F6FAFF),
    .surface_0 = rgba(0x0A0E158F),
    .surface_1 = rgba(0x0E131CCC),
    .surface_2 = rgba(0x161D29E0),
    .surface_3 = rgba(0x1E2736F0),
    .surface_top = rgba(0x0D121BED),
    .border = rgba(0xFFFFFF14),
    .border_strong = rgba(0xFFFFFF24),
    .text_muted = rgba(0xA6B1C2FF),
    .text_faint = rgba(0x8590A3FF),
    .scrim = rgba(0x0305099E),
    .track = rgba(0xFFFFFF1A),
    .hover_tint = rgba(0xFFFFFF0F),
    .press_tint = rgba(0xFFFFFF08),
    .sheen = rgba(0xFFFFFF0F),
    .sheen_extent = 0.4f,
    .sheen_enabled = false,
    .label_tracking = 0.01f,
    .surface_border_width = 1,
    .bevel_depth = 0,
    .bevel_primary = rgba(0x00000000),
    .bevel_base = rgba(0x00000000),
    .display_shadow_offset = 0,
    .display_shadow_color = rgba(0x00000000),
    .menu_row_fill = rgba(0x00000000),
    .menu_row_border = rgba(0x00000000),
    .menu_row_focus_text = rgba(0xE8EDF4FF),
    .uppercase_labels = false,
    .uppercase_headings = false,
    .menu_focus_marker = false,
    .dark = true,
};

// As in the dark table, values that follow another colour are spelled out: the focus tokens carry
// primary's FFB238, menu_row_fill equals surface_1 and menu_row_focus_text equals primary_content.
// Here focus_fill is fully opaque, where dark has a faint tint, so the text on a focused row takes
// the colour paired with primary.
constexpr Theme kArcade{
    .type_sizes = kTypeSizes,
    .elevations = {level(kNone, kNone),
                   level(layer(2, 3, 0x06020E80), kNone),
                   level(layer(4, 0, 0x06020E8C), layer(12, 14, 0x06020E80)),
                   level(layer(6, 0, 0x06020E99), layer(28, 32, 0x06020EB3))},
    .name = "arcade",
    .radii = kRadii,
    .focus_ring = rgba(0xFFB238F2),
    .focus_ring_width = 2,
    .focus_ring_offset = 4,
    .focus_glow = rgba(0xFFB2388C),
    .focus_glow_blur = 12,
    .focus_fill = rgba(0xFFB238FF),
    .motion = {80, 120, 200, 320},
    .pressed_scale = 0.97f,
    .rise = 8,
    .unit = 4,
    .spacing = kSpacing,
    .border_width = 1,
    .outline_width = 2,
    .body_font = 0,
    .label_font = 0,
    .primary = rgba(0xFFB238FF),
    .primary_content = rgba(0x1E1100FF),
    .secondary = rgba(0xFF5C9AFF),
    .secondary_content = rgba(0x2B0012FF),
    .accent = rgba(0x6FE7FFFF),
    .accent_content = rgba(0x001B21FF),
    .neutral = rgba(0x120C1EFF),
    .neutral_content = rgba(0xF2E6FFFF),
    .base_100 = rgba(0x0A0612FF),
    .base_200 = rgba(0x150F24FF),
    .base_300 = rgba(0x2E2446FF),
    .base_content = rgba(0xFFF4E6FF),
    .info = rgba(0x6FE7FFFF),
    .info_content = rgba(0x001B21FF),
    .success = rgba(0x7CF29AFF),
    .success_content = rgba(0x00210BFF),
    .warning = rgba(0xFFB238FF),
    .warning_content = rgba(0x1E1100FF),
    .error = rgba(0xFF5C7AFF),
    .error_content = rgba(0x2B0010FF),
    .hud = rgba(0xFFF4E6FF),
    .surface_0 = rgba(0x120C20B8),
    .surface_1 = rgba(0x181128F0),
    .surface_2 = rgba(0x221938F7),
    .surface_3 = rgba(0x30244EFF),
    .surface_top = rgba(0x181128F7),
    .border = rgba(0xFFECD224),
    .border_strong = rgba(0xFFECD247),
    .text_muted = rgba(0xD2C2E0FF),
    .text_faint = rgba(0xA896BCFF),
    .scrim = rgba(0x080410B8),
    .track = rgba(0xFFECD21F),
    .hover_tint = rgba(0xFFECD214),
    .press_tint = rgba(0xFFECD20A),
    .sheen = rgba(0xFFECD212),
    .sheen_extent = 0.5f,
    .sheen_enabled = false,
    .label_tracking = 0.06f,
    .surface_border_width = 2,
    .bevel_depth = 4,
    .bevel_primary = rgba(0x9A5A00FF),
    .bevel_base = rgba(0x07040DFF),
    .display_shadow_offset = 6,
    .display_shadow_color = rgba(0x5A1E3CFF),
    .menu_row_fill = rgba(0x181128F0),
    .menu_row_border = rgba(0xFFECD224),
    .menu_row_focus_text = rgba(0x1E1100FF),
    .uppercase_labels = true,
    .uppercase_headings = true,
    .menu_focus_marker = true,
    .dark = true,
};

constexpr Color kWhite = rgba(0xFFFFFFFF);
constexpr Color kBlack = rgba(0x000000FF);

// What each preset derives from which of its colours: the token takes the source's colour (with its
// own alpha), or that colour shaded toward black.
struct Derived {
  std::string_view preset;  // Theme::name
  // Pointers to members name a field without tying it to one Theme object, so one constant table
  // serves whichever theme is passed in.
  Color Theme::*source;
  Color Theme::*token;
  bool darker = false;
};

constexpr float kBevelShade = 0.4f;  // arcade's lip is its primary 40 % toward black

// None of the tokens written here is the source of another row, so a single pass is enough and the
// order of rows does not matter. Rows are picked by the theme's name, so a theme carrying any
// other name derives nothing.
constexpr Derived kDerived[] = {
    {"dark", &Theme::primary, &Theme::focus_ring},
    {"dark", &Theme::primary, &Theme::focus_glow},
    {"dark", &Theme::primary, &Theme::focus_fill},
    {"dark", &Theme::base_content, &Theme::menu_row_focus_text},
    {"arcade", &Theme::primary, &Theme::focus_ring},
    {"arcade", &Theme::primary, &Theme::focus_glow},
    {"arcade", &Theme::primary, &Theme::focus_fill},
    {"arcade", &Theme::primary, &Theme::bevel_primary, true},
    {"arcade", &Theme::primary_content, &Theme::menu_row_focus_text},
    {"arcade", &Theme::surface_1, &Theme::menu_row_fill},
};

}  // namespace

// Both functions return a copy, so a caller can adjust its tokens without touching the preset.
Theme dark_tokens() { return kDark; }
Theme arcade_tokens() { return kArcade; }

// Call it after changing a colour, passing that very member: derive_from(theme, theme.primary) on
// the dark preset recolours the three focus tokens and leaves their alphas at 99, 52 and 1F. A
// colour that no row names as a source changes nothing.
void derive_from(Theme& theme, const Color& source) {
  for (const Derived& d : kDerived) {
    // The source is recognised by address, so a copy of the colour matches no row. Comparing
    // values would confuse fields: arcade's primary and warning are both FFB238FF, and passing
    // warning would then rewrite the focus tokens.
    if (d.preset != theme.name || &(theme.*d.source) != &source) continue;
    Color& token = theme.*d.token;
    const Color c = d.darker ? shade_color(source, kBlack, kBevelShade) : source;
    // The token's old alpha is read before the assignment replaces it.
    token = with_alpha(c, alpha_of(token));
  }
}

// The index is unsigned, so the upper bound is the one check needed.
float Theme::type_size(uint8_t index) const {
  QUARLO_CHECK(index < type_sizes.size(), "ui_style: type size index out of range");
  return type_sizes[index];
}

float Theme::radius(uint8_t index) const {
  QUARLO_CHECK(index < radii.size(), "ui_style: radius index out of range");
  return radii[index];
}

// Takes a step on the scale, not a distance: space(3) is 12.
float Theme::space(uint8_t index) const {
  QUARLO_CHECK(index < spacing.size(), "ui_style: spacing index out of range");
  return spacing[index];
}

Elevation Theme::elevation(uint8_t lvl) const {
  QUARLO_CHECK(lvl < elevations.size(), "ui_style: elevation level out of range");
  return elevations[lvl];
}

// Levels 2 and 3 sit over other panels, so their fills are made opaque over the darkest background.
SurfaceStyle Theme::surface_style(uint8_t lvl) const {
  // The elevations are indexed directly further down, so this check guards that access as well as
  // the choice of colours.
  QUARLO_CHECK(lvl < 4, "ui_style: surface level out of range");
  SurfaceStyle s;
  // Levels 0 and 1 share surface_1 and keep its transparency. In the dark preset level 2 mixes
  // 1E2736 at alpha F0 over 05070B: red is 30 x 0.94 + 5 x 0.06, about 29, and the whole fill
  // comes to 1D2533FF.
  s.fill = lvl == 2 ? mix_color(surface_3, base_100) : lvl == 3 ? mix_color(surface_top, base_100) : surface_1;
  s.border = lvl < 2 ? border : border_strong;
  s.border_width = surface_border_width;
  s.elevation = elevations[lvl];
  s.level = lvl;
  // Both presets leave the sheen off, so s.sheen keeps its default unless a theme turns it on, and
  // then for level 0 alone.
  if (sheen_enabled && lvl == 0) s.sheen = sheen_gradient();
  return s;
}

// The far end is the same colour at alpha 0, so the sheen fades in opacity without drifting in
// hue.
LinearPaint Theme::sheen_gradient() const { return LinearPaint{180, sheen, with_alpha(sheen, 0), 0, sheen_extent}; }

// Moves the colour away from the background: lighter on a dark theme, darker on a light one. Pass
// the resting colour, as shading a shaded one adds up.
Color Theme::hover_shade(Color c) const { return dark ? shade_color(c, kWhite, 0.12f) : shade_color(c, kBlack, 0.10f); }

// Uses the same directions as hover_shade with larger steps, so a pressed element stands out
// further than a hovered one.
Color Theme::press_shade(Color c) const { return dark ? shade_color(c, kWhite, 0.22f) : shade_color(c, kBlack, 0.18f); }

}  // namespace quarlo::ui
