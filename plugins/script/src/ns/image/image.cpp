// image.cpp: quarlo.image.new and the Image methods. A painting method only checks its arguments and
// records one operation; the pixels are painted when get, tileable, a blit from the image, to_texture or
// a material first needs them. An Image's userdata holds its recipe; __gc drops it (safe twice).
#include "ns/image/image.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include "ns/assets/assets.h"
#include "ns/image/image_args.h"
#include "test_state.h"
#include "texture_options.h"

namespace quarlo::script {
namespace {

constexpr int64_t kMaxSide = 4096;

struct ImageBox {
  std::optional<ImageRecipe> recipe;  // empty once collected
};

ArgResult<ImageRecipe*> self_image(const CallArgs& args) {
  CallArgs whole(args.lua(), args.name());
  auto block = arg_userdata(whole, 1, "self", kImageType);
  if (!block) return err(block.error());
  auto* box = static_cast<ImageBox*>(*block);
  if (!box->recipe) return err(call_error(args, "the image was collected"));
  return &*box->recipe;
}

// The first `count` arguments as f32, without range tests (the painters treat degenerate values).
template <size_t N>
ArgResult<std::array<float, N>> read_number_args(const CallArgs& args, const char* const (&names)[N]) {
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) {
    auto v = arg_number(args, static_cast<int>(i + 1), names[i]);
    if (!v) return err(v.error());
    out[i] = static_cast<float>(*v);
  }
  return out;
}

ArgResult<uint64_t> read_coord(const CallArgs& args, int n, const char* name, uint32_t size) {
  auto v = arg_integer(args, n, name);
  if (!v) return err(v.error());
  if (*v < 0 || *v >= size) return err(arg_error(args, n, name, fmt::format("expected 0..{}, got {}", size - 1, *v)));
  return static_cast<uint64_t>(*v);
}

// Arguments 1 x and 2 y of set and get, inside the image.
ArgResult<std::array<uint64_t, 2>> read_pixel(const CallArgs& args, const ImageRecipe& image) {
  auto x = read_coord(args, 1, "x", image.width());
  if (!x) return err(x.error());
  auto y = read_coord(args, 2, "y", image.height());
  if (!y) return err(y.error());
  return std::array<uint64_t, 2>{*x, *y};
}

ArgResult<ShapeStyle> read_shape_color(const CallArgs& args, int color_at, int opts_at) {
  auto c = arg_color(args, color_at, "c");
  if (!c) return err(c.error());
  auto o = read_paint_opts(args, opts_at);
  if (!o) return err(o.error());
  return ShapeStyle{*c, o->soft, o->atop};
}

int64_t whole_pixel(double v) {  // halves away from zero, saturating; NaN gives 0
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

void push_image(lua_State* L, uint32_t w, uint32_t h, const render::Rgba& fill, bool cached);

ArgResult<int> image_new(lua_State* L) {
  CallArgs args(L, "quarlo.image.new");
  int64_t side[2];
  const char* names[2] = {"w", "h"};
  for (int i = 0; i < 2; ++i) {
    auto v = arg_integer(args, i + 1, names[i]);
    if (!v) return err(v.error());
    if (*v < 1 || *v > kMaxSide) return err(arg_error(args, i + 1, names[i], fmt::format("expected 1..{}, got {}", kMaxSide, *v)));
    side[i] = *v;
  }
  render::Rgba fill{0, 0, 0, 0};
  if (arg_present(args, 3)) {
    auto c = arg_color(args, 3, "fill");
    if (!c) return err(c.error());
    fill = *c;
  }
  push_image(L, static_cast<uint32_t>(side[0]), static_cast<uint32_t>(side[1]), fill, script_state(L).test != nullptr);
  return 1;
}

ArgResult<int> width(lua_State* L) {
  auto self = self_image(CallArgs::method(L, "quarlo.Image:width"));
  if (!self) return err(self.error());
  lua_pushinteger(L, (*self)->width());
  return 1;
}

ArgResult<int> height(lua_State* L) {
  auto self = self_image(CallArgs::method(L, "quarlo.Image:height"));
  if (!self) return err(self.error());
  lua_pushinteger(L, (*self)->height());
  return 1;
}

ArgResult<int> set(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Image:set");
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto at = read_pixel(args, **self);
  if (!at) return err(at.error());
  auto c = arg_color(args, 3, "c");
  if (!c) return err(c.error());
  (*self)->push_op(SetOp{(*at)[0], (*at)[1], *c});
  return 0;
}

ArgResult<int> get(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Image:get");
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto at = read_pixel(args, **self);
  if (!at) return err(at.error());
  const Pixel& p = (*self)->painted_pixels(false)->at(static_cast<uint32_t>((*at)[0]), static_cast<uint32_t>((*at)[1]));
  lua_createtable(L, 0, 4);
  const char* fields[4] = {"r", "g", "b", "a"};
  for (int i = 0; i < 4; ++i) {
    lua_pushnumber(L, p[i]);
    lua_setfield(L, -2, fields[i]);
  }
  return 1;
}

ArgResult<int> fill(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Image:fill");
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto c = arg_color(args, 1, "c");
  if (!c) return err(c.error());
  (*self)->push_op(FillOp{*c});
  return 0;
}

// The shape methods: self, N numbers, the colour c (argument N + 1) and the PaintOpts (N + 2); the
// ellipse also reads `rotation` from its options, right after its numbers.
template <size_t N, class Make>
ArgResult<int> record_shape(lua_State* L, const char* name, const char* const (&names)[N], Make make,
                            bool rotation_field = false) {
  CallArgs args = CallArgs::method(L, name);
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto v = read_number_args(args, names);
  if (!v) return err(v.error());
  const int opts_at = static_cast<int>(N) + 2;
  double rotation = 0;
  if (rotation_field) {
    auto table = arg_opt_table(args, opts_at, "opts");
    if (!table) return err(table.error());
    if (*table) {
      auto r = field_opt_number(args, opts_at, "opts", **table, "rotation", 0);
      if (!r) return err(r.error());
      rotation = *r;
    }
  }
  auto style = read_shape_color(args, opts_at - 1, opts_at);
  if (!style) return err(style.error());
  (*self)->push_op(make(*v, static_cast<float>(rotation), *style));
  return 0;
}

using Style = const ShapeStyle&;

ArgResult<int> rect(lua_State* L) {
  return record_shape(L, "quarlo.Image:rect", {"x", "y", "w", "h"},
                      [](const auto& v, float, Style s) { return PaintOp{RectOp{v[0], v[1], v[2], v[3], s}}; });
}

ArgResult<int> circle(lua_State* L) {
  return record_shape(L, "quarlo.Image:circle", {"cx", "cy", "r"},
                      [](const auto& v, float, Style s) { return PaintOp{CircleOp{v[0], v[1], v[2], s}}; });
}

ArgResult<int> ring(lua_State* L) {
  return record_shape(L, "quarlo.Image:ring", {"cx", "cy", "r", "width"},
                      [](const auto& v, float, Style s) { return PaintOp{RingOp{v[0], v[1], v[2], v[3], s}}; });
}

ArgResult<int> ellipse(lua_State* L) {
  return record_shape(
      L, "quarlo.Image:ellipse", {"cx", "cy", "rx", "ry"},
      [](const auto& v, float rotation, Style s) { return PaintOp{EllipseOp{v[0], v[1], v[2], v[3], rotation, s}}; },
      true);
}

ArgResult<int> arc(lua_State* L) {
  return record_shape(L, "quarlo.Image:arc", {"cx", "cy", "r", "a0", "a1", "width"}, [](const auto& v, float, Style s) {
    return PaintOp{ArcOp{v[0], v[1], v[2], std::min(v[3], v[4]), std::max(v[3], v[4]), v[5], s}};
  });
}

ArgResult<int> line(lua_State* L) {
  return record_shape(L, "quarlo.Image:line", {"x0", "y0", "x1", "y1", "width"},
                      [](const auto& v, float, Style s) { return PaintOp{LineOp{v[0], v[1], v[2], v[3], v[4], s}}; });
}

ArgResult<int> sphere(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Image:sphere");
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto v = read_number_args(args, {"cx", "cy", "r"});
  if (!v) return err(v.error());
  auto base = arg_color(args, 4, "base");
  if (!base) return err(base.error());
  auto opts = read_sphere_opts(args, 5);
  if (!opts) return err(opts.error());
  (*self)->push_op(SphereOp{(*v)[0], (*v)[1], (*v)[2], *base, opts->lighting, opts->atop});
  return 0;
}

ArgResult<int> gradient_radial(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Image:gradient_radial");
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto v = read_number_args(args, {"cx", "cy", "r"});
  if (!v) return err(v.error());
  auto inner = arg_color(args, 4, "inner");
  if (!inner) return err(inner.error());
  auto outer = arg_color(args, 5, "outer");
  if (!outer) return err(outer.error());
  auto opts = read_paint_opts(args, 6);  // soft is checked but has no effect
  if (!opts) return err(opts.error());
  (*self)->push_op(GradientRadialOp{(*v)[0], (*v)[1], (*v)[2], *inner, *outer, opts->atop});
  return 0;
}

ArgResult<int> noise(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Image:noise");
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto params = read_noise_args(args);
  if (!params) return err(params.error());
  (*self)->push_op(NoiseOp{*params});
  return 0;
}

ArgResult<int> blit(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Image:blit");
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto src = arg_image(args, 1, "src");
  if (!src) return err(src.error());
  auto x = arg_number(args, 2, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 3, "y");
  if (!y) return err(y.error());
  if (*src == *self) return err(arg_error(args, 1, "src", "expected another Image, got the image itself"));
  SharedCanvas source = (*src)->painted_pixels(true);
  (*self)->push_op(BlitOp{(*src)->source_hash(), whole_pixel(*x), whole_pixel(*y), std::move(source)});
  return 0;
}

ArgResult<int> tileable(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Image:tileable");
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto tolerance = arg_opt_number(args, 1, "tolerance", 0.02);
  if (!tolerance) return err(tolerance.error());
  if (!(*tolerance >= 0) || !std::isfinite(*tolerance)) {
    return err(arg_error(args, 1, "tolerance", fmt::format("expected a number >= 0, got {}", float_text(*tolerance))));
  }
  lua_pushboolean(L, tileable_check(*(*self)->painted_pixels(false), static_cast<float>(*tolerance)));
  return 1;
}

ArgResult<int> to_texture(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Image:to_texture");
  auto self = self_image(args);
  if (!self) return err(self.error());
  auto filter = read_texture_opts(args, 1);
  if (!filter) return err(filter.error());
  SharedBytes bytes = (*self)->rgba8();
  uint32_t index = queue_pixel_texture(script_state(L), (*self)->width(), (*self)->height(), *bytes, *filter, false);
  handle_userdata(L, index, AssetKind::Texture);
  return 1;
}

ArgResult<int> image_tostring(lua_State* L) {
  auto self = self_image(CallArgs::method(L, "quarlo.Image:__tostring"));
  if (!self) return err(self.error());
  lua_pushstring(L, fmt::format("Image({}x{})", (*self)->width(), (*self)->height()).c_str());
  return 1;
}

int image_gc(lua_State* L) {
  if (auto* box = static_cast<ImageBox*>(luaL_testudata(L, 1, kImageType.key))) box->recipe.reset();
  return 0;
}

constexpr luaL_Reg kMethods[] = {
    {"width", lua_entry<width>},
    {"height", lua_entry<height>},
    {"set", lua_entry<set>},
    {"get", lua_entry<get>},
    {"fill", lua_entry<fill>},
    {"rect", lua_entry<rect>},
    {"circle", lua_entry<circle>},
    {"ring", lua_entry<ring>},
    {"ellipse", lua_entry<ellipse>},
    {"arc", lua_entry<arc>},
    {"line", lua_entry<line>},
    {"sphere", lua_entry<sphere>},
    {"gradient_radial", lua_entry<gradient_radial>},
    {"noise", lua_entry<noise>},
    {"blit", lua_entry<blit>},
    {"tileable", lua_entry<tileable>},
    {"to_texture", lua_entry<to_texture>},
    {nullptr, nullptr},
};

void push_image(lua_State* L, uint32_t w, uint32_t h, const render::Rgba& fill, bool cached) {
  auto* box = static_cast<ImageBox*>(lua_newuserdatauv(L, sizeof(ImageBox), 0));
  new (box) ImageBox{};
  box->recipe.emplace(w, h, fill, cached);
  if (userdata_metatable(L, kImageType)) {
    luaL_newlib(L, kMethods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, lua_entry<image_tostring>);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, image_gc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  // The pixels live outside Lua's heap, so the collector would not see them and let dead images pile
  // up: count them as if Lua had allocated them, which paces collection to the memory really taken.
  const size_t kib = size_t{w} * h * sizeof(Pixel) / 1024;
  if (kib > 0) lua_gc(L, LUA_GCSTEP, static_cast<int>(std::min<size_t>(kib, INT_MAX)));
}

constexpr ApiFunction kFunctions[] = {{"new", lua_entry<image_new>}};

}  // namespace

void register_image_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  install_namespace(L, quarlo_index, field, kFunctions);
}

ImageRecipe* value_image(lua_State* L, int index) {
  auto* box = static_cast<ImageBox*>(luaL_testudata(L, index, kImageType.key));
  return box && box->recipe ? &*box->recipe : nullptr;
}

ArgResult<ImageRecipe*> arg_image(const CallArgs& args, int n, std::string_view name) {
  auto block = arg_userdata(args, n, name, kImageType);
  if (!block) return err(block.error());
  auto* box = static_cast<ImageBox*>(*block);
  if (!box->recipe) return err(arg_type_error(args, n, name, "Image"));
  return &*box->recipe;
}

}  // namespace quarlo::script
