// material.cpp: quarlo.material.new reads its options in a fixed order and derives the maps from the
// Images at the call, so later painting of those Images changes nothing. The maps go out as trilinear
// textures marked as linear data; the texture path deduplicates by content, so equal options give equal
// handles and compare equal. A failure leaves the textures requested by earlier steps requested.
#include "ns/material/material.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>

#include "ns/assets/assets.h"
#include "ns/image/image.h"
#include "ns/material/material_maps.h"
#include "quarlo/core/quoted_name.h"
#include "quarlo/render/color_space.h"

namespace quarlo::script {
namespace {

constexpr const char* kOpts = "opts";
constexpr int kArg = 1;  // the options table is argument 1

ScriptError field_error(const CallArgs& args, std::string_view detail) { return arg_error(args, kArg, kOpts, detail); }

uint32_t queue_map_texture(lua_State* L, uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
  return queue_pixel_texture(script_state(L), width, height, bytes, TextureFilter::Trilinear, true);
}

// Pushes opts[name] (metamethods honoured) and returns its stack index; the caller pops it.
int push_field(lua_State* L, int opts, const char* name) {
  lua_getfield(L, opts, name);
  return lua_gettop(L);
}

// A field that must be a number >= 0 and finite.
ArgResult<double> read_nonnegative_field(const CallArgs& args, int opts, const char* name, double fallback) {
  auto v = field_opt_number(args, kArg, kOpts, opts, name, fallback);
  if (!v) return err(v.error());
  if (!(*v >= 0) || !std::isfinite(*v)) {
    return err(field_error(args, fmt::format("field {} expected a number >= 0, got {}", name, float_text(*v))));
  }
  return *v;
}

ArgResult<float> read_unit_field(const CallArgs& args, int opts, const char* name, double fallback) {
  auto v = field_opt_number(args, kArg, kOpts, opts, name, fallback);
  if (!v) return err(v.error());
  if (!(*v >= 0 && *v <= 1)) return err(field_error(args, fmt::format("field {} expected 0..1, got {}", name, float_text(*v))));
  return static_cast<float>(*v);
}

// nil gives none; an Image gives its recipe (painted when read); anything else is the field's error.
ArgResult<ImageRecipe*> read_image_field(const CallArgs& args, int opts, const char* name) {
  lua_State* L = args.lua();
  int at = push_field(L, opts, name);
  ImageRecipe* image = value_image(L, at);
  bool nil = lua_isnil(L, at);
  std::string got(material_type_name(L, at));
  lua_pop(L, 1);
  if (!image && !nil) return err(field_error(args, fmt::format("field {} expected Image, got {}", name, got)));
  return image;
}

struct Pixels {
  uint32_t width, height;
  SharedBytes bytes;
};
Pixels read_image_pixels(ImageRecipe& image) { return {image.width(), image.height(), image.rgba8()}; }

ArgResult<uint32_t> read_albedo(const CallArgs& args, int opts) {
  lua_State* L = args.lua();
  int at = push_field(L, opts, "albedo");
  std::optional<uint32_t> texture;
  if (ImageRecipe* image = value_image(L, at)) {
    Pixels p = read_image_pixels(*image);
    texture = queue_pixel_texture(script_state(L), p.width, p.height, *p.bytes, TextureFilter::Trilinear, false);
  } else if (auto h = value_handle(L, at); h && h->kind == AssetKind::Texture) {
    texture = h->index;
  }
  std::string got(material_type_name(L, at));
  lua_pop(L, 1);
  if (!texture) return err(field_error(args, fmt::format("field albedo expected Texture or Image, got {}", got)));
  return *texture;
}

struct Emissive {
  MapChannel channel = 0.0f;
  std::array<float, 4> tint{0, 0, 0, 0};
};

ArgResult<Emissive> read_emissive(const CallArgs& args, int opts, float glow) {
  lua_State* L = args.lua();
  int at = push_field(L, opts, "emissive");
  Emissive e;
  if (lua_isnil(L, at)) {
    lua_pop(L, 1);
    return e;
  }
  if (ImageRecipe* image = value_image(L, at)) {
    Pixels p = read_image_pixels(*image);
    e.channel = emissive_mask_map(p.width, p.height, *p.bytes);
    e.tint = {glow, glow, glow, 0};
    lua_pop(L, 1);
    return e;
  }
  if (lua_type(L, at) == LUA_TTABLE) {
    auto c = read_color_table(args, kArg, kOpts, at);
    lua_pop(L, 1);
    if (!c) return err(c.error());
    e.channel = 1.0f;
    e.tint = {render::srgb_to_linear((*c)[0]) * glow, render::srgb_to_linear((*c)[1]) * glow,
              render::srgb_to_linear((*c)[2]) * glow, 1};  // the colour's alpha plays no part
    return e;
  }
  std::string got(material_type_name(L, at));
  lua_pop(L, 1);
  return err(field_error(args, fmt::format("field emissive expected Image or Color, got {}", got)));
}

ArgResult<uint8_t> read_filter(const CallArgs& args, int opts) {
  lua_State* L = args.lua();
  int at = push_field(L, opts, "filter");
  std::string got;
  std::optional<uint8_t> filter;
  if (lua_isnil(L, at)) {
    filter = 0;
  } else if (lua_type(L, at) == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, at, &len);
    std::string_view text(s, len);
    if (text == "smooth") filter = 1;
    if (text == "pixel") filter = 2;
    got = quoted_name(text);
  } else {
    got = lua_type_name(L, at);
  }
  lua_pop(L, 1);
  if (!filter) return err(field_error(args, fmt::format("field filter expected \"pixel\" or \"smooth\", got {}", got)));
  return *filter;
}

ArgResult<Material> read_material_opts(const CallArgs& args, int opts) {
  lua_State* L = args.lua();
  Material m;
  auto albedo = read_albedo(args, opts);
  if (!albedo) return err(albedo.error());
  m.albedo = *albedo;
  auto strength = read_nonnegative_field(args, opts, "strength", 1);
  if (!strength) return err(strength.error());
  auto height = read_image_field(args, opts, "height");
  if (!height) return err(height.error());
  auto normal = read_image_field(args, opts, "normal");
  if (!normal) return err(normal.error());
  if (*height && *normal) {
    return err(field_error(args, "fields height and normal both given (a normal map is derived from the height)"));
  }
  MapChannel cavity = 1.0f;
  if (*height) {
    Pixels p = read_image_pixels(**height);
    FloatMap heights = luminance_map(p.width, p.height, *p.bytes);
    m.normal = queue_map_texture(L, p.width, p.height, normal_map_from_height(heights, static_cast<float>(*strength)));
    cavity = cavity_map(heights);
  } else if (*normal) {
    Pixels p = read_image_pixels(**normal);
    m.normal = queue_map_texture(L, p.width, p.height, convert_authored_normal_map(*p.bytes));
  }

  MapChannel roughness = 0.7f;
  int at = push_field(L, opts, "roughness");
  ImageRecipe* rough_image = value_image(L, at);
  int rough_type = lua_type(L, at);
  std::string rough_got(material_type_name(L, at));
  lua_pop(L, 1);
  if (rough_image) {
    Pixels p = read_image_pixels(*rough_image);
    roughness = luminance_map(p.width, p.height, *p.bytes);
  } else if (rough_type == LUA_TNIL || rough_type == LUA_TNUMBER) {
    auto r = read_unit_field(args, opts, "roughness", 0.7);
    if (!r) return err(r.error());
    roughness = *r;
  } else {
    return err(field_error(args, fmt::format("field roughness expected number or Image, got {}", rough_got)));
  }
  auto metal = read_unit_field(args, opts, "metal", 0);
  if (!metal) return err(metal.error());
  auto glow = read_nonnegative_field(args, opts, "glow", 2);
  if (!glow) return err(glow.error());
  auto emissive = read_emissive(args, opts, static_cast<float>(*glow));
  if (!emissive) return err(emissive.error());
  m.emissive = emissive->tint;

  Rgba8Map rme = build_rme_map(roughness, *metal, emissive->channel, cavity);
  m.rme = queue_map_texture(L, rme.width, rme.height, rme.bytes);
  auto filter = read_filter(args, opts);
  if (!filter) return err(filter.error());
  m.filter = *filter;
  return m;
}

ArgResult<int> material_new(lua_State* L) {
  CallArgs args(L, "quarlo.material.new");
  auto opts = arg_table(args, kArg, kOpts);
  if (!opts) return err(opts.error());
  auto m = read_material_opts(args, *opts);
  if (!m) return err(m.error());
  push_material(L, *m);
  return 1;
}

Material* value_material(lua_State* L, int index) { return static_cast<Material*>(luaL_testudata(L, index, kMaterialType.key)); }

int material_eq(lua_State* L) {
  const Material *a = value_material(L, 1), *b = value_material(L, 2);
  lua_pushboolean(L, a && b && *a == *b);
  return 1;
}

int material_tostring(lua_State* L) {
  const Material* m = value_material(L, 1);
  std::string text = fmt::format("Material({})", m ? m->albedo : 0);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

constexpr ApiFunction kFunctions[] = {{"new", lua_entry<material_new>}};

}  // namespace

void register_material_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  install_namespace(L, quarlo_index, field, kFunctions);
}

Material material_from_texture(uint32_t texture) { return Material{texture, std::nullopt, std::nullopt, 0, {0, 0, 0, 0}}; }

void push_material(lua_State* L, const Material& m) {
  new (lua_newuserdatauv(L, sizeof(Material), 1)) Material(m);  // trivially destructible: no __gc
  if (userdata_metatable(L, kMaterialType)) {
    lua_pushcfunction(L, material_eq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, material_tostring);
    lua_setfield(L, -2, "__tostring");
  }
  lua_setmetatable(L, -2);
  const uint32_t textures[] = {m.albedo, m.normal.value_or(0), m.rme.value_or(0)};
  hold_textures(L, -1, textures);  // the maps made here have no other holder
}

Result<Material, std::string_view> read_material_or_texture(lua_State* L, int index) {
  if (const Material* m = value_material(L, index)) return *m;
  if (auto h = value_handle(L, index)) {
    if (h->kind == AssetKind::Texture) return material_from_texture(h->index);
    return err(std::string_view("Sound"));
  }
  return err(lua_type_name(L, index));
}

std::optional<Material> try_read_material(lua_State* L, int index) {
  if (const Material* m = value_material(L, index)) return *m;
  return std::nullopt;
}

std::string_view material_type_name(lua_State* L, int index) {
  if (value_material(L, index)) return "Material";
  if (value_image(L, index)) return "Image";
  if (auto h = value_handle(L, index)) return h->kind == AssetKind::Texture ? "Texture" : "Sound";
  return lua_type_name(L, index);
}

}  // namespace quarlo::script
