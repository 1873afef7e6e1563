// draw3d.cpp: quarlo.draw3d's camera, light, environment and quality. Tables are read raw (no
// metamethod runs), every field is read and checked before the frame record is written, and colours
// arrive in sRGB and are stored linear.
#include "ns/draw3d/draw3d.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "binding.h"
#include "errors.h"
#include <lua.hpp>
#include "ns/assets/assets.h"
#include "ns/draw3d/mesh_draw_opts.h"
#include "ns/draw3d/scene_calls.h"
#include "ns/draw3d/draw3d_sprites.h"
#include "quarlo/render/options.h"

namespace quarlo::script {
namespace {

// The raw field's stack index, pushed; the caller pops it.
int push_field(lua_State* L, int table, const char* field) {
  // The key is pushed before the raw get, which shifts a relative index by one, so `table` must be
  // an absolute stack index.
  lua_pushstring(L, field);
  lua_rawget(L, table);
  return lua_gettop(L);
}

// A number field (NaN and infinities too), or the default when nil; anything else is "field {}
// expected number, got {}". For fields whose range check then names the value found.
ArgResult<double> number_field(const CallArgs& args, std::string_view arg, int table, const char* field,
                               std::optional<double> fallback, std::string_view path = {}) {
  lua_State* L = args.lua();
  int at = push_field(L, table, field);
  std::string_view shown = path.empty() ? std::string_view(field) : path;
  std::optional<double> v;
  // Only real Lua numbers count: a numeric string such as "5" has type string, leaves v empty and
  // ends in the error below.
  if (lua_isinteger(L, at)) v = static_cast<double>(lua_tointeger(L, at));
  else if (lua_type(L, at) == LUA_TNUMBER) v = lua_tonumber(L, at);
  bool is_nil = lua_isnil(L, at);
  // The type name is taken while the value is still on the stack; after the pop that slot no
  // longer belongs to this field.
  std::string got(lua_type_name(L, at));
  lua_pop(L, 1);
  if (v) return *v;
  // Without a fallback a nil is an error too, which is how a caller makes a field required.
  if (is_nil && fallback) return *fallback;
  return err(arg_error(args, 1, arg, fmt::format("field {} expected number, got {}", shown, got)));
}

// A finite number field, or the default when nil; anything else (NaN and infinities too) is
// "field {} expected number, got {}".
ArgResult<double> finite_field(const CallArgs& args, std::string_view arg, int table, const char* field,
                               std::optional<double> fallback, std::string_view path = {}) {
  auto v = number_field(args, arg, table, field, fallback, path);
  // Passes on both a good value and an error number_field has already worded; only NaN and the
  // infinities go further, and they are reported as "got number" because their Lua type is right.
  if (!v || std::isfinite(*v)) return v;
  std::string_view shown = path.empty() ? std::string_view(field) : path;
  return err(arg_error(args, 1, arg, fmt::format("field {} expected number, got number", shown)));
}

struct Vec3f {
  float x = 0, y = 0, z = 0;
  bool zero() const { return x == 0 && y == 0 && z == 0; }
};

// Reads x, y and z as required fields: nullopt as the fallback turns a missing one into an error.
// The first bad field ends the read, so {x=1, z=2} reports y.
ArgResult<Vec3f> read_vec3_field(const CallArgs& args, std::string_view arg, int table) {
  Vec3f v;
  float* out[3] = {&v.x, &v.y, &v.z};
  const char* names[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    auto f = finite_field(args, arg, table, names[i], std::nullopt);
    if (!f) return err(f.error());
    *out[i] = static_cast<float>(*f);
  }
  return v;
}

// The direction field at the end of `path` ("direction", "sun.direction"): nil gives zero.
ArgResult<Vec3f> read_direction(const CallArgs& args, int table, std::string_view path) {
  // The path also picks the argument name for errors: "sun.direction" belongs to environment's e,
  // while "direction" belongs to light's l.
  std::string_view arg = path.starts_with("sun") ? "e" : "l";
  // The last part of the path is the key to look up, so "sun.direction" reads "direction" from the
  // sun table, while messages keep the full path.
  size_t dot = path.rfind('.');
  std::string field(dot == std::string_view::npos ? path : path.substr(dot + 1));
  lua_State* L = args.lua();
  int at = push_field(L, table, field.c_str());
  auto fail = [&](std::string got) {
    // Cuts the stack back to where it was before the field was pushed, whether the failure left
    // only the field on it or one of its elements as well.
    lua_settop(L, at - 1);
    return err(arg_error(args, 1, arg, fmt::format("field {} expected {{dx, dy, dz}}, got {}", path, got)));
  };
  Vec3f v;
  if (lua_isnil(L, at)) {
    lua_pop(L, 1);
    return v;
  }
  if (!lua_istable(L, at)) return fail(std::string(lua_type_name(L, at)));
  float* out[3] = {&v.x, &v.y, &v.z};
  for (int i = 1; i <= 3; ++i) {
    lua_rawgeti(L, at, i);
    // Integers are finite by nature, so only floats need the isfinite test. A missing element is
    // nil and fails here, so a table of two numbers is reported at [3].
    bool ok = lua_isinteger(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && std::isfinite(lua_tonumber(L, -1)));
    if (!ok) return fail(fmt::format("{} at [{}]", lua_type_name(L, -1), i));
    *out[i - 1] = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return v;
}

// A colour field as linear rgb; nil gives `fallback` (sRGB).
ArgResult<math::Vec3> linear_color_field(const CallArgs& args, std::string_view arg, int table, const char* field,
                                         render::Rgba fallback, std::string_view path = {}) {
  // The fallback goes through the same conversion as a given colour, so callers write it in sRGB.
  // Alpha is read with the colour but dropped from the result.
  lua_State* L = args.lua();
  int at = push_field(L, table, field);
  render::Rgba c = fallback;
  if (lua_istable(L, at)) {
    auto read = read_color_table(args, 1, arg, at);
    if (!read) {
      lua_pop(L, 1);
      return err(read.error());
    }
    c = *read;
  } else if (!lua_isnil(L, at)) {
    std::string got(lua_type_name(L, at));
    lua_pop(L, 1);
    return err(arg_error(args, 1, arg,
                         fmt::format("field {} expected Color, got {}", path.empty() ? field : path, got)));
  }
  lua_pop(L, 1);
  return math::Vec3{srgb_to_linear(c[0]), srgb_to_linear(c[1]), srgb_to_linear(c[2])};
}

// `field` is the key inside the sub-table and `path` the name shown in errors, such as "density"
// and "fog.density". The test is written as a negated >= so that NaN, which fails every
// comparison, is refused; number_field lets it through so that the message can show the value
// found.
ArgResult<float> non_negative(const CallArgs& args, int table, const char* field, double fallback,
                              std::string_view path) {
  auto v = number_field(args, "e", table, field, fallback, path);
  if (!v) return err(v.error());
  if (!(*v >= 0 && std::isfinite(*v)))
    return err(arg_error(args, 1, "e", fmt::format("field {} expected a number >= 0, got {}", path, float_text(*v))));
  return static_cast<float>(*v);
}

ArgResult<int> camera(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.camera");
  auto t = arg_table(args, 1, "c");
  if (!t) return err(t.error());
  auto p = read_vec3_field(args, "c", *t);
  if (!p) return err(p.error());
  auto yaw = finite_field(args, "c", *t, "yaw", 0.0f);
  if (!yaw) return err(yaw.error());
  auto pitch = finite_field(args, "c", *t, "pitch", 0.0f);
  if (!pitch) return err(pitch.error());
  auto fov = number_field(args, "c", *t, "fov", static_cast<double>(render::default_fov));
  if (!fov) return err(fov.error());
  // Both ends are excluded and the angle is in radians: 1.2 passes, while 0, 3.2 and NaN are
  // refused.
  if (!(*fov > 0 && *fov < std::numbers::pi))
    return err(arg_error(args, 1, "c", fmt::format("field fov expected 0..pi radians, got {}", float_text(*fov))));
  ScriptState& s = script_state(L);
  auto f = [](double v) { return static_cast<float>(v); };
  s.draw.frame.world3d.set_camera({p->x, p->y, p->z, f(*yaw), f(*pitch), f(*fov)});
  // The listener gets the same six values as the frame's camera, so a change to the camera's
  // fields has to be made in both lines.
  s.listener = Listener{p->x, p->y, p->z, f(*yaw), f(*pitch), f(*fov)};
  return 0;
}

ArgResult<int> light(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.light");
  auto t = arg_table(args, 1, "l");
  if (!t) return err(t.error());
  auto p = read_vec3_field(args, "l", *t);
  if (!p) return err(p.error());
  auto radius = finite_field(args, "l", *t, "radius", 10.0f);
  if (!radius) return err(radius.error());
  auto intensity = finite_field(args, "l", *t, "intensity", 1.0f);
  if (!intensity) return err(intensity.error());
  auto color = linear_color_field(args, "l", *t, "color", {1, 1, 1, 1});
  if (!color) return err(color.error());
  auto cone = number_field(args, "l", *t, "cone", 0.0f);
  if (!cone) return err(cone.error());
  // Zero is allowed here, unlike the camera's fov, and is the default; it needs no direction. The
  // upper end, pi, is excluded.
  if (!(*cone >= 0 && *cone < std::numbers::pi))
    return err(arg_error(args, 1, "l", fmt::format("field cone expected 0..pi radians, got {}", float_text(*cone))));
  auto dir = read_direction(args, *t, "direction");
  if (!dir) return err(dir.error());
  // read_direction answers zero both for a missing field and for {0, 0, 0}, so this one test
  // refuses both once a cone is asked for.
  if (*cone > 0 && dir->zero()) return err(arg_error(args, 1, "l", "field cone needs a direction {dx, dy, dz}"));
  ScriptState& s = script_state(L);
  render::FrameLight l{p->x, p->y, p->z, static_cast<float>(*radius), *color, static_cast<float>(*intensity),
                      {dir->x, dir->y, dir->z}, static_cast<float>(*cone)};
  // push_light refuses a light once the frame is full. That is raised as an error of the call
  // rather than of argument l, since no field is at fault.
  if (!s.draw.frame.world3d.push_light(l))
    return err(call_error(args, fmt::format("a frame holds at most {} lights", render::max_frame_lights)));
  return 0;
}

// The optional table field's stack index (pushed, or none and nothing pushed for nil); another value
// is "field {} expected table, got {}".
ArgResult<std::optional<int>> sub_table(const CallArgs& args, int table, const char* field) {
  lua_State* L = args.lua();
  int at = push_field(L, table, field);
  if (lua_isnil(L, at)) {
    lua_pop(L, 1);
    return std::optional<int>();
  }
  // On success the table stays on the stack, and the caller pops it after reading its fields. The
  // nil case has already popped, so callers pop only when the optional holds an index.
  if (lua_istable(L, at)) return std::optional<int>(at);
  std::string got(lua_type_name(L, at));
  lua_pop(L, 1);
  return err(arg_error(args, 1, "e", fmt::format("field {} expected table, got {}", field, got)));
}

ArgResult<int> environment(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.environment");
  auto t = arg_table(args, 1, "e");
  if (!t) return err(t.error());
  ScriptState& state = script_state(L);
  // Starts from the defaults rather than from the frame's current environment, so a call replaces
  // the whole of it: a second call without fog goes back to the default fog. Only the sky is
  // carried over.
  render::Environment env;
  env.sky = state.draw.frame.world3d.environment.sky;
  bool names_sky = false;  // then maps drawn this frame, before or after, leave the sky alone
  {
    int at = push_field(L, *t, "sky");
    if (!lua_isnil(L, at)) {
      names_sky = true;
      std::optional<AssetHandleRef> h = value_handle(L, at);
      if (!h || h->kind != AssetKind::Texture) {
        std::string got(lua_type_name(L, at));
        lua_pop(L, 1);
        return err(arg_error(args, 1, "e", fmt::format("field sky expected Texture, got {}", got)));
      }
      ReadyTexture ready = ready_texture(state.assets, h->index);
      // A texture that has no size yet gives an empty sky rather than an error or the old sky.
      // names_sky is set all the same, so the script's choice still counts.
      env.sky = ready.size ? std::optional<TextureHandle>(TextureHandle{ready.id.index, ready.id.generation})
                           : std::nullopt;
    }
    lua_pop(L, 1);
  }
  auto fog = sub_table(args, *t, "fog");
  if (!fog) return err(fog.error());
  if (*fog) {
    // A fog table without a density gets 0, and one without a color gets black.
    auto density = non_negative(args, **fog, "density", 0, "fog.density");
    if (!density) return err(density.error());
    auto color = linear_color_field(args, "e", **fog, "color", {0, 0, 0, 1}, "fog.color");
    if (!color) return err(color.error());
    env.fog = {*color, *density};
    lua_pop(L, 1);
  }
  {
    int at = push_field(L, *t, "fog_mode");
    if (lua_type(L, at) == LUA_TSTRING) {
      std::string_view mode = lua_tostring(L, at);
      if (mode == "exp") env.fog_mode = render::FogMode::Exp;
      else if (mode == "duru") env.fog_mode = render::FogMode::Duru;
      else {
        // Copied before the pop, because `mode` only points into the Lua string, which may be
        // collected once it is off the stack.
        std::string got(mode);
        lua_pop(L, 1);
        return err(arg_error(args, 1, "e",
                             fmt::format("field fog_mode expected \"exp\" or \"duru\", got \"{}\"", got)));
      }
    } else if (!lua_isnil(L, at)) {
      std::string got(lua_type_name(L, at));
      lua_pop(L, 1);
      return err(arg_error(args, 1, "e", fmt::format("field fog_mode expected \"exp\" or \"duru\", got {}", got)));
    }
    lua_pop(L, 1);
  }
  auto bloom = sub_table(args, *t, "bloom");
  if (!bloom) return err(bloom.error());
  if (*bloom) {
    // The fallbacks are the values env started with, so a bloom table that gives only strength
    // keeps the default threshold.
    auto threshold = non_negative(args, **bloom, "threshold", env.bloom.threshold, "bloom.threshold");
    if (!threshold) return err(threshold.error());
    auto strength = non_negative(args, **bloom, "strength", env.bloom.strength, "bloom.strength");
    if (!strength) return err(strength.error());
    env.bloom = {*threshold, *strength};
    lua_pop(L, 1);
  }
  auto sun = sub_table(args, *t, "sun");
  if (!sun) return err(sun.error());
  if (*sun) {
    auto dir = read_direction(args, **sun, "sun.direction");
    if (!dir) return err(dir.error());
    // Unlike a light's, this direction is required as soon as a sun table is given, because
    // read_direction answers zero for a missing field as well.
    if (dir->zero()) return err(arg_error(args, 1, "e", "field sun.direction expected {dx, dy, dz}, not zero"));
    auto color = linear_color_field(args, "e", **sun, "color", {1, 1, 1, 1}, "sun.color");
    if (!color) return err(color.error());
    auto intensity = non_negative(args, **sun, "intensity", 1, "sun.intensity");
    if (!intensity) return err(intensity.error());
    // Intensity is multiplied into the linear colour and not kept apart: white with intensity 2 is
    // stored as {2, 2, 2}.
    env.sun = render::Sun{{dir->x, dir->y, dir->z}, *color * *intensity};
    lua_pop(L, 1);
  }
  auto exposure = number_field(args, "e", *t, "exposure", 1.0f);
  if (!exposure) return err(exposure.error());
  if (!(*exposure > 0 && std::isfinite(*exposure)))
    return err(arg_error(args, 1, "e", fmt::format("field exposure expected a number > 0, got {}", float_text(*exposure))));
  env.exposure = static_cast<float>(*exposure);
  // Nothing before this line writes to the frame or the scene, so a call that fails on a late
  // field such as exposure leaves the previous environment whole.
  script_state(L).draw.frame.world3d.set_environment(env);
  if (names_sky) script_state(L).scene.sky_named = true;
  return 0;
}

ArgResult<int> quality(lua_State* L) {
  std::string name = quality_tier_name(script_state(L));
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

}  // namespace

float srgb_to_linear(float c) {
  // The curve is linear near black and a power above it: 0.04 gives 0.04 / 12.92, about 0.0031,
  // and 0.5 gives about 0.214.
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float c) {
  // Undoes srgb_to_linear for values in 0..1; the exponent is 1 / 2.4, so 0.214 comes back as
  // about 0.5. Values above 1 come back as 1.
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

std::string quality_tier_name(const ScriptState& s) {
  // The order of the list is the priority: the reported tier is looked at only when the project's
  // byte names no tier.
  for (uint8_t byte : {s.window.project_quality, s.window.reported_quality})
    if (auto t = render::quality_tier_from_byte(byte)) return std::string(render::name(*t));
  return "auto";
}

void register_draw3d_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  // ORDER: camera, world, light, environment, then sprites and decals, quality; mesh and model are
  // closures over their option names.
  static constexpr ApiFunction kFunctions[] = {
      {"camera", lua_entry<camera>},
      {"world", draw3d_world},
      {"light", lua_entry<light>},
      {"environment", lua_entry<environment>},
      {"sprite", draw3d_sprite_entry},
      {"sprites", draw3d_sprites_entry},
      {"decal", draw3d_decal_entry},
      {"decals", draw3d_decals_entry},
      {"quality", lua_entry<quality>},
  };
  // Made absolute first, because the calls below push values and an index counted from the top
  // would then point elsewhere.
  quarlo_index = lua_absindex(L, quarlo_index);
  install_namespace(L, quarlo_index, field, kFunctions);
  // Fetches the table just installed in order to add the two closures, which the plain function
  // list cannot hold. Each setfield pops its closure, so the final pop removes only the table.
  lua_getfield(L, quarlo_index, field);
  push_mesh_draw_closure(L, draw3d_mesh);
  lua_setfield(L, -2, "mesh");
  push_mesh_draw_closure(L, draw3d_model);
  lua_setfield(L, -2, "model");
  lua_pop(L, 1);
}

}  // namespace quarlo::script
