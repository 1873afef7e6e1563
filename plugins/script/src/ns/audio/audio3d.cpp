// audio3d.cpp: quarlo.audio.play3d places a one-shot play in the world once, at the call: the pan and
// gain come from the listener (the last 3D camera), a sector map given in the options muffles a source
// the listener cannot see, and an ordinary audio.play leaves. Without a listener the sound is centred
// at its volume and never occluded. In test mode every call that passed its checks is recorded.
#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ns/assets/assets.h"
#include "ns/audio/audio.h"
#include "ns/map/map_object.h"
#include "quarlo/sector/map.h"

namespace quarlo::script {
namespace {

constexpr const char* kOpts = "opts";
constexpr int kOptsArg = 5;
constexpr double kDefaultRange = 30;     // meters
constexpr float kOccludedLowpass = 800;  // Hz: the cut-off of a hidden source
constexpr double kRearLoss = 0.3;        // share of the gain lost straight behind the listener

ArgResult<double> arg_meters(const CallArgs& args, int n, const char* name) {
  auto v = arg_number(args, n, name);
  if (!v) return err(v.error());
  if (std::isfinite(*v)) return *v;
  return err(arg_error(args, n, name, fmt::format("expected meters, got {}", float_text(*v))));
}

// Field `map`: nil gives none; a live Map gives its sector map.
ArgResult<std::shared_ptr<sector::SectorMap>> read_map_field(const CallArgs& args, int table) {
  lua_State* L = args.lua();
  lua_pushstring(L, "map");
  lua_rawget(L, table);
  std::shared_ptr<sector::SectorMap> map;
  std::optional<ScriptError> failure;
  if (!lua_isnil(L, -1)) {
    auto* m = static_cast<MapObject*>(luaL_testudata(L, -1, kMapType.key));
    if (m != nullptr && m->alive) {
      map = m->map;
    } else {
      failure = arg_error(args, kOptsArg, kOpts, fmt::format("field map expected Map, got {}", lua_type_name(L, -1)));
    }
  }
  lua_pop(L, 1);
  if (failure) return err(std::move(*failure));
  return map;
}

struct Play3dOptions {
  double volume = 1;
  double range = kDefaultRange;
  std::shared_ptr<sector::SectorMap> map;
};

ArgResult<Play3dOptions> read_play3d_opts(const CallArgs& args, PlaySound& r) {
  Play3dOptions o;
  auto opts = arg_opt_table(args, kOptsArg, kOpts);
  if (!opts) return err(opts.error());
  if (!*opts) return o;
  int t = **opts;
  auto volume = field_opt_number(args, kOptsArg, kOpts, t, "volume", 1);
  if (!volume) return err(volume.error());
  o.volume = non_negative(*volume);
  auto pitch = field_opt_number(args, kOptsArg, kOpts, t, "pitch", 1);
  if (!pitch) return err(pitch.error());
  auto checked_pitch = check_pitch(args, kOptsArg, *pitch);
  if (!checked_pitch) return err(checked_pitch.error());
  r.pitch = *checked_pitch;
  auto range = field_opt_number(args, kOptsArg, kOpts, t, "range", kDefaultRange);
  if (!range) return err(range.error());
  if (!(*range > 0 && std::isfinite(*range)))
    return err(arg_error(args, kOptsArg, kOpts, fmt::format("field range expected meters > 0, got {}", float_text(*range))));
  o.range = *range;
  auto lowpass = read_lowpass_field(args, kOptsArg, t);
  if (!lowpass) return err(lowpass.error());
  r.lowpass = *lowpass;
  auto map = read_map_field(args, t);
  if (!map) return err(map.error());
  o.map = std::move(*map);
  return o;
}

ArgResult<int> play3d(lua_State* L) {
  CallArgs args(L, "quarlo.audio.play3d");
  auto sound = arg_sound(args, 1, "s");
  if (!sound) return err(sound.error());
  auto x = arg_meters(args, 2, "x");
  if (!x) return err(x.error());
  auto y = arg_meters(args, 3, "y");
  if (!y) return err(y.error());
  auto z = arg_meters(args, 4, "z");
  if (!z) return err(z.error());
  PlaySound r = PlaySound::make(0, 0);
  auto o = read_play3d_opts(args, r);
  if (!o) return err(o.error());

  ScriptState& s = script_state(L);
  auto [pan, gain] = play3d_pan_gain(s.listener, *x, *y, *z, o->range, o->volume);
  std::optional<SoundId> id = ready_sound(s.assets, *sound);
  bool heard = gain > 0 && id.has_value();
  // The sight walk only where its answer shows: in the record of test mode or in a play that leaves.
  bool occluded = false;
  if (o->map && s.listener && (s.test || heard)) {
    const Listener& eye = *s.listener;
    occluded = !o->map->sight({eye.x, eye.y, eye.z}, {*x, *y, *z});
    if (occluded) r.lowpass = r.lowpass > 0 ? std::min(r.lowpass, kOccludedLowpass) : kOccludedLowpass;
  }
  if (s.test) s.audio.sounds3d.push_back(Sound3D{*x, *y, *z, pan, gain, r.lowpass, occluded});
  if (heard) {
    r.sound_index = id->index;
    r.sound_generation = id->generation;
    r.volume = static_cast<float>(gain);
    r.pan = static_cast<float>(pan);
    queue_play_sound(s, r);
  }
  return 0;
}

}  // namespace

std::pair<double, double> play3d_pan_gain(const std::optional<Listener>& listener, double x, double y, double z,
                                          double range, double volume) {
  if (!listener) return {0.0, volume};
  double dx = x - listener->x, dy = y - listener->y, dz = z - listener->z;
  double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  double gain = volume * std::max(1 - dist / range, 0.0);
  if (dist <= 1e-6) return {0.0, gain};
  dx /= dist;
  dy /= dist;
  dz /= dist;
  float yaw = listener->yaw, pitch = listener->pitch;
  float right_x = std::sin(yaw), right_y = -std::cos(yaw);
  float forward_x = std::cos(yaw) * std::cos(pitch), forward_y = std::sin(yaw) * std::cos(pitch),
        forward_z = std::sin(pitch);
  double pan = std::clamp(dx * right_x + dy * right_y, -1.0, 1.0);
  double ahead = dx * forward_x + dy * forward_y + dz * forward_z;
  gain *= 1 - kRearLoss * std::max(-ahead, 0.0);
  return {pan, gain};
}

void register_play3d(lua_State* L, int table) {
  lua_pushcfunction(L, lua_entry<play3d>);
  lua_setfield(L, table, "play3d");
}

}  // namespace quarlo::script
