// analysis.cpp: where a sound's energy sits. A Clip is rendered; a Sound is analysed from the 16-bit
// samples its to_sound kept under the test harness (a loaded Sound has no samples on this side). The
// work is the wave engine's frame-summed spectrum; nothing is kept between calls.
#include "ns/synth/analysis.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <vector>

#include "binding.h"
#include "ns/assets/assets.h"
#include "ns/synth/clip.h"
#include "ns/wave/spectrum.h"
#include "table_fields.h"

namespace quarlo::script {
namespace {

constexpr const char* kSoundsKey = "quarlo.synth.sounds";
constexpr UserdataType kPcmType{"quarlo.synth.Pcm", "Pcm"};

// A Sound's samples as to_sound made them.
struct Pcm {
  SharedPcm bytes;        // 16-bit signed little-endian, interleaved
  uint32_t rate = 0;      // Hz
  uint16_t channels = 1;  // 1 or 2
};

int pcm_gc(lua_State* L) {
  if (auto* p = static_cast<Pcm*>(luaL_testudata(L, 1, kPcmType.key))) p->bytes.reset();
  return 0;
}

// The spectrum of argument 1 (named sound), a Clip or a Sound with kept samples.
ArgResult<PowerSpectrum> pcm_of_clip_or_sound(const CallArgs& args) {
  lua_State* L = args.lua();
  int at = args.index(1);
  if (Clip* clip = at ? value_clip(L, at) : nullptr) {
    const WaveBuffer& b = *clip->render();
    return spectrum_of(b.samples.data(), b.samples.size(), b.channels, b.rate);
  }
  if (!at || !value_handle(L, at)) {
    std::string_view got = at ? lua_type_name(L, at) : std::string_view("nil");
    return err(arg_error(args, 1, "sound", fmt::format("expected Clip or Sound, got {}", got)));
  }
  const Pcm* pcm = nullptr;
  if (lua_getfield(L, LUA_REGISTRYINDEX, kSoundsKey) == LUA_TTABLE) {
    lua_pushvalue(L, at);
    lua_rawget(L, -2);
    pcm = static_cast<const Pcm*>(luaL_testudata(L, -1, kPcmType.key));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  if (!pcm || !pcm->bytes) {
    return err(arg_error(args, 1, "sound", "expected a Clip, or a Sound from Clip:to_sound under quarlo test, got another Sound"));
  }
  const std::vector<uint8_t>& bytes = *pcm->bytes;
  std::vector<float> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    auto v = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    samples[i] = static_cast<float>(v) / 32767.0f;
  }
  return spectrum_of(samples.data(), samples.size(), pcm->channels, pcm->rate);
}

ArgResult<int> spectrum(lua_State* L) {
  CallArgs args(L, "quarlo.synth.spectrum");
  auto s = pcm_of_clip_or_sound(args);
  if (!s) return err(s.error());
  std::vector<SpectrumBand> bands = spectrum_bands(*s);
  lua_createtable(L, 0, 3);
  set_number_field(L, "peak_hz", spectrum_peak_hz(*s));
  set_number_field(L, "centroid_hz", spectrum_centroid_hz(*s));
  lua_createtable(L, static_cast<int>(bands.size()), 0);
  for (size_t i = 0; i < bands.size(); ++i) {
    lua_createtable(L, 0, 3);
    set_number_field(L, "lo", bands[i].lo);
    set_number_field(L, "hi", bands[i].hi);
    set_number_field(L, "db", bands[i].db);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setfield(L, -2, "bands");
  return 1;
}

ArgResult<int> band_db(lua_State* L) {
  CallArgs args(L, "quarlo.synth.band_db");
  auto lo = arg_number(args, 2, "lo_hz");
  if (!lo) return err(lo.error());
  if (!std::isfinite(*lo) || *lo < 0) {
    return err(arg_error(args, 2, "lo_hz", fmt::format("expected a frequency >= 0 Hz, got {}", float_text(*lo))));
  }
  auto hi = arg_opt_number(args, 3, "hi_hz", std::numeric_limits<double>::infinity());
  if (!hi) return err(hi.error());
  if (std::isnan(*hi) || *hi <= *lo) {
    return err(arg_error(args, 3, "hi_hz",
                         fmt::format("expected a frequency > lo_hz ({}), got {}", float_text(*lo), float_text(*hi))));
  }
  auto s = pcm_of_clip_or_sound(args);
  if (!s) return err(s.error());
  lua_pushnumber(L, band_energy_db(*s, *lo, *hi));
  return 1;
}

}  // namespace

void store_sound_pcm(lua_State* L, int sound, SharedPcm bytes, uint32_t rate, uint16_t channels) {
  sound = lua_absindex(L, sound);
  if (lua_getfield(L, LUA_REGISTRYINDEX, kSoundsKey) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    // Keyed weakly: the samples of a Sound the game dropped go with it, and the Sound is released.
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kSoundsKey);
  }
  lua_pushvalue(L, sound);
  auto* pcm = static_cast<Pcm*>(lua_newuserdatauv(L, sizeof(Pcm), 0));
  new (pcm) Pcm{std::move(bytes), rate, channels};
  if (userdata_metatable(L, kPcmType)) {
    lua_pushcfunction(L, pcm_gc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void register_synth_analysis(lua_State* L, int table) {
  table = lua_absindex(L, table);
  lua_pushcfunction(L, lua_entry<spectrum>);
  lua_setfield(L, table, "spectrum");
  lua_pushcfunction(L, lua_entry<band_db>);
  lua_setfield(L, table, "band_db");
}

}  // namespace quarlo::script
