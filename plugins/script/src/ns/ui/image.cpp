// image.cpp: quarlo.ui.image. The element is sized like the toolkit's image (the cell's own pixel size
// unless `w` or `h` is given; 16 x 16 px while the texture loads) and drawn by the toolkit's fitted
// image. A texture still loading, or a tint with no alpha, keeps the element's place and draws nothing;
// the built-in white texture draws at once.
#include "ns/ui/image.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "errors.h"
#include "ns/assets/assets.h"
#include "ns/ui/ids.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "quarlo/ui_components/widgets/image.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::script {
namespace {

constexpr const char* kImageFields[] = {"w", "h", "cell", "cells", "tint", "fit", "label", "key"};
// ORDER: ui::ImageFit.
constexpr const char* kFitNames[] = {"contain", "cover", "stretch"};
constexpr float kLoadingSize = 16;  // px each way while the texture loads

// Pops the value pushed for a check when it goes.
struct Popped {
  lua_State* L;
  ~Popped() { lua_pop(L, 1); }
};

// The number at `at` when it is integral and within lo..hi.
std::optional<double> whole_in(lua_State* L, int at, double lo, double hi) {
  double v = lua_tonumber(L, at);
  if (std::trunc(v) != v || v < lo || v > hi) return std::nullopt;
  return v;
}

ScriptError tint_error(const Props& p, int at) {
  return props_error(p, fmt::format("field tint expected a Color or an integer 0x00000000..0xffffffff, got {}",
                                    lua_type_name(p.args->lua(), at)));
}

ArgResult<double> tint_channel(const Props& p, int table, const char* channel, bool has_default, double fallback) {
  lua_State* L = p.args->lua();
  Popped v{L};
  lua_pushstring(L, channel);
  int t = lua_rawget(L, table);
  if (t == LUA_TNIL && has_default) return fallback;
  if (t != LUA_TNUMBER) {
    return err(props_error(p, fmt::format("field tint.{} expected number, got {}", channel, lua_type_name(L, -1))));
  }
  return static_cast<double>(lua_tonumber(L, -1));
}

ArgResult<ui::Color> tint_table(const Props& p, int table) {
  uint32_t bytes[4] = {};
  const char* channels[] = {"r", "g", "b", "a"};
  for (size_t i = 0; i < 4; ++i) {
    auto c = tint_channel(p, table, channels[i], i == 3, 1.0);
    if (!c) return err(c.error());
    bytes[i] = unit_to_byte(*c);
  }
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24);
}

ArgResult<int> image_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto texture = arg_texture(args, 1, "texture");
  if (!texture) return err(texture.error());
  auto props = read_props(args, 2, kImageFields);
  if (!props) return err(props.error());
  auto w = prop_grid_units(*props, "w");
  if (!w) return err(w.error());
  auto hh = prop_grid_units(*props, "h");
  if (!hh) return err(hh.error());
  auto cells = parse_image_cells(*props);
  if (!cells) return err(cells.error());
  auto tint = parse_tint(*props);
  if (!tint) return err(tint.error());
  auto fit = prop_choice(*props, "fit", kFitNames);
  if (!fit) return err(fit.error());
  auto label = prop_string(*props, "label");
  if (!label) return err(label.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());
  std::string_view name = label->has_value() ? std::string_view(**label) : std::string_view();

  ReadyTexture ready = ready_texture(script_state(L).assets, *texture);
  // Handle index 0, the built-in white texture, is always ready: its id is (0, 0) and it has no size, so
  // it takes the size of a texture still loading, as a sprite of it does.
  const bool drawable = ready.size || *texture == 0;
  uint32_t n = cells->has_value() ? (*cells)->cells : 1;
  ui::Vec2 natural = ready.size ? image_cell_size(n, ready.size->first, ready.size->second)
                                : ui::Vec2{kLoadingSize, kLoadingSize};
  ui::ImageOptions options;
  options.aspect = natural.y > 0 ? natural.x / natural.y : 1;
  bool sized = w->has_value() || hh->has_value();
  options.w = sized ? w->value_or(0) : natural.x;
  options.h = sized ? hh->value_or(0) : natural.y;
  if (*cells) {
    ui::UvRect uv = ui::atlas_cell_uv((*cells)->cells, (*cells)->cell);
    options.u_min = uv.u_min, options.v_min = uv.v_min, options.u_max = uv.u_max, options.v_max = uv.v_max;
  }
  options.tint = *tint;
  options.fit = static_cast<ui::ImageFit>(fit->value_or(0));
  // The white texture is one colour with no shape of its own: it fills its box whatever the fit.
  if (!ready.size && drawable) options.fit = ui::ImageFit::Stretch;

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "image", name, *key);
  ui::Rect rect;
  if (drawable && ui::alpha_of(*tint) > 0) {
    uint64_t id = (static_cast<uint64_t>(ready.id.index) << 32) | ready.id.generation;
    rect = ui::draw_fitted_image(ui->style, *ui->ui, id, options);
  } else {
    // The toolkit reads a tint of 0 as none (white): a transparent tint draws nothing here instead.
    rect = ui->ui->allocate_rect(ui::image_fit_size(options));
    ui->ui->set_last_rect(rect);
  }
  if (ui->recording) {
    UiNode node = UiNode::make("image", name, opened.id, 0, rect);
    node.key = *key;
    node.texture = *texture;
    if (*cells) node.value = static_cast<double>((*cells)->cell);
    ui->tree.append_node(std::move(node));
  }
  ui->close_element(opened.cell);
  return 0;
}

constexpr UiFunction kImage{"image", "quarlo.ui.image", false, image_body, {}};

}  // namespace

ArgResult<std::optional<ImageCells>> parse_image_cells(const Props& p) {
  if (!field_is_set(p, "cells")) return std::optional<ImageCells>();
  auto cells = prop_number(p, "cells", 1);
  if (!cells) return err(cells.error());
  if (std::trunc(*cells) != *cells || *cells < 1 || *cells > 65535) {
    return err(props_error(p, fmt::format("field cells expected an integer >= 1, got {}", float_text(*cells))));
  }
  auto cell = prop_number(p, "cell", 0);
  if (!cell) return err(cell.error());
  double last = *cells * *cells - 1;
  if (std::trunc(*cell) != *cell || *cell < 0 || *cell > last) {
    return err(props_error(p, fmt::format("field cell expected an integer in 0..{}, got {}", float_text(last),
                                          float_text(*cell))));
  }
  return std::optional<ImageCells>(ImageCells{static_cast<uint32_t>(*cells), static_cast<uint32_t>(*cell)});
}

ArgResult<ui::Color> parse_tint(const Props& p) {
  lua_State* L = p.args->lua();
  Popped v{L};
  int t = push_prop(p, "tint");
  int at = lua_gettop(L);
  if (t == LUA_TNIL) return ui::Color{0xFFFFFFFFu};
  if (t == LUA_TTABLE) return tint_table(p, at);
  if (t != LUA_TNUMBER) return err(tint_error(p, at));
  std::optional<double> n;
  if (lua_isinteger(L, at)) {
    lua_Integer i = lua_tointeger(L, at);
    if (i >= 0 && i <= 0xFFFFFFFFll) n = static_cast<double>(i);
  } else {
    n = whole_in(L, at, 0, 4294967295.0);
  }
  if (!n) return err(tint_error(p, at));
  return ui::rgba(static_cast<uint32_t>(*n));
}

uint8_t unit_to_byte(double v) {
  if (std::isnan(v)) return 0;
  double b = std::round(std::clamp(v, 0.0, 1.0) * 255.0);
  return static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
}

ui::Vec2 image_cell_size(uint32_t cells, uint32_t width, uint32_t height) {
  float n = static_cast<float>(cells == 0 ? 1 : cells);
  return {static_cast<float>(width) / n, static_cast<float>(height) / n};
}

void register_ui_image(lua_State* L, int table_index) { register_ui_function(L, table_index, kImage); }

}  // namespace quarlo::script
