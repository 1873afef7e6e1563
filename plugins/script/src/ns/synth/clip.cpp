// clip.cpp: quarlo.synth.new, the Clip userdata and the methods that give samples away: seconds and
// channels (which never render) and to_sound. A Clip's userdata holds its recipe; __gc drops it (safe
// twice).
#include "ns/synth/clip.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "ns/assets/assets.h"
#include "ns/synth/analysis.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

// Creates clips, finds them again in Lua values and turns them into sounds. synth_new checks
// length and shape, then gives a silent Clip to push_clip, which moves it into a ClipBox in a
// userdata block. Later calls reach that Clip through self_clip, value_clip or arg_clip, which
// match the block by kClipType and refuse a box that clip_gc has emptied. to_sound ends the path:
// it publishes the samples through the clip's owner state and, under the test harness, also keeps
// them for the analysis functions.
constexpr double kMinRate = 8000, kMaxRate = 192000, kDefaultRate = 44100;

// An optional rather than a bare Clip, so that clip_gc can release the samples while the block
// itself can still be reached. Code that takes a box from Lua must test `clip` before using it.
struct ClipBox {
  std::optional<Clip> clip;  // empty once collected
};

// The rate stays a double until read_clip_opts has checked its range, so a huge number is refused
// rather than wrapped when synth_new narrows it to uint32_t.
struct ClipShape {
  double rate = kDefaultRate;
  uint16_t channels = 1;
};

// Argument 2 of synth.new: an options table, a sample rate, or nothing.
ArgResult<ClipShape> read_clip_opts(const CallArgs& args) {
  ClipShape shape;
  if (args.type(2) == LUA_TTABLE) {
    int t = args.index(2);
    auto rate = field_opt_number(args, 2, "opts", t, "sample_rate", kDefaultRate);
    if (!rate) return err(rate.error());
    auto channels = field_opt_number(args, 2, "opts", t, "channels", 1);
    if (!channels) return err(channels.error());
    // NaN differs from both numbers and is refused here too, so the cast to uint16_t below sees
    // exactly 1 or 2.
    if (*channels != 1 && *channels != 2) {
      return err(arg_error(args, 2, "opts", fmt::format("field channels expected 1 or 2, got {}", float_text(*channels))));
    }
    // A rate of 44100.5 truncates to 44100 and is refused. Infinity equals its own truncation,
    // hence the separate isfinite test.
    if (!std::isfinite(*rate) || std::trunc(*rate) != *rate) {
      return err(arg_error(args, 2, "opts", fmt::format("field sample_rate expected an integer, got {}", float_text(*rate))));
    }
    shape.rate = *rate;
    shape.channels = static_cast<uint16_t>(*channels);
  } else if (arg_present(args, 2)) {
    auto rate = arg_integer(args, 2, "sample_rate");
    if (!rate) return err(rate.error());
    shape.rate = static_cast<double>(*rate);
  }
  if (shape.rate < kMinRate || shape.rate > kMaxRate) {
    return err(arg_error(args, 2, "sample_rate",
                         fmt::format("expected {}..{}, got {}", float_text(kMinRate), float_text(kMaxRate),
                                     float_text(shape.rate))));
  }
  return shape;
}

ArgResult<int> synth_new(lua_State* L) {
  CallArgs args(L, "quarlo.synth.new");
  auto seconds = arg_number(args, 1, "seconds");
  if (!seconds) return err(seconds.error());
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(*seconds > 0 && *seconds <= kMaxClipSeconds)) {
    return err(arg_error(args, 1, "seconds",
                         fmt::format("expected a length in seconds, 0 < s <= {}, got {}", float_text(kMaxClipSeconds),
                                     float_text(*seconds))));
  }
  auto shape = read_clip_opts(args);
  if (!shape) return err(shape.error());
  // Works on whole frames: 0.5 s at 44100 Hz is 22050.
  if (auto refused = sound_size_refusal(std::round(*seconds * shape->rate), shape->rate, shape->channels)) {
    return err(arg_error(args, 1, "seconds", fmt::format("expected {}, got {}", *refused, float_text(*seconds))));
  }
  bool cached = script_state(L).test != nullptr;
  Clip clip = Clip::silent(static_cast<uint32_t>(shape->rate), shape->channels, cached, *seconds);
  clip.owner = script_state_handle(L);
  push_clip(L, std::move(clip));
  return 1;
}

ArgResult<int> seconds(lua_State* L) {
  auto self = self_clip(CallArgs::method(L, "quarlo.Clip:seconds"));
  if (!self) return err(self.error());
  lua_pushnumber(L, (*self)->seconds());
  return 1;
}

ArgResult<int> channels(lua_State* L) {
  auto self = self_clip(CallArgs::method(L, "quarlo.Clip:channels"));
  if (!self) return err(self.error());
  lua_pushinteger(L, (*self)->channels());
  return 1;
}

ArgResult<int> to_sound(lua_State* L) {
  auto self = self_clip(CallArgs::method(L, "quarlo.Clip:to_sound"));
  if (!self) return err(self.error());
  Clip& clip = **self;
  SharedPcm bytes = clip.to_pcm16();
  // The sound goes to the state that created the clip; a clip without an owner uses the running
  // one.
  ScriptState& state = clip.owner ? *clip.owner : script_state(L);
  uint32_t index = publish_generated_sound(state, clip.sample_rate(), clip.channels(), *bytes);
  handle_userdata(L, index, AssetKind::Sound);
  // Must follow handle_userdata, since -1 has to be the new Sound: store_sound_pcm uses that value
  // as its table key.
  if (script_state(L).test) store_sound_pcm(L, -1, bytes, clip.sample_rate(), clip.channels());
  return 1;
}

int clip_gc(lua_State* L) {
  if (auto* box = static_cast<ClipBox*>(luaL_testudata(L, 1, kClipType.key))) box->clip.reset();
  return 0;
}

}  // namespace

std::optional<std::string> sound_size_refusal(double frames, double rate, uint16_t channels) {
  // Counts decoded samples as floats, though to_sound hands over 16-bit ones. With a 256 MiB
  // limit, mono gets 67108864 frames and stereo 33554432.
  const double max_frames = static_cast<double>(kMaxSoundBytes / sizeof(float) / channels);
  if (frames <= max_frames) return std::nullopt;
  // Rounded down to hundredths, so the length named in the message fits when the caller tries it:
  // 67108864 frames at 44100 Hz last 1521.743 s and are reported as 1521.74.
  const double longest = std::floor(max_frames / rate * 100) / 100;
  return fmt::format("at most {} s at {} Hz with {} channel{} (a sound decodes to at most {} MiB)", float_text(longest),
                     float_text(rate), channels, channels == 1 ? "" : "s", kMaxSoundBytes >> 20);
}

ArgResult<Clip*> self_clip(const CallArgs& args) {
  // A method's args count from the value after self, so a plain CallArgs is needed to read stack
  // position 1.
  CallArgs whole(args.lua(), args.name());
  auto block = arg_userdata(whole, 1, "self", kClipType);
  if (!block) return err(block.error());
  auto* box = static_cast<ClipBox*>(*block);
  if (!box->clip) return err(call_error(args, "the clip was collected"));
  return &*box->clip;
}

Clip* value_clip(lua_State* L, int index) {
  auto* box = static_cast<ClipBox*>(luaL_testudata(L, index, kClipType.key));
  return box && box->clip ? &*box->clip : nullptr;
}

ArgResult<Clip*> arg_clip(const CallArgs& args, int n, std::string_view name) {
  auto block = arg_userdata(args, n, name, kClipType);
  if (!block) return err(block.error());
  auto* box = static_cast<ClipBox*>(*block);
  if (!box->clip) return err(arg_type_error(args, n, name, "Clip"));
  return &*box->clip;
}

void push_clip(lua_State* L, Clip clip) {
  // Read before the clip is moved into the box below. Whole KiB: 44100 mono samples are 176400
  // bytes and count as 172.
  const size_t kib = clip.base().samples.size() * sizeof(float) / 1024;
  auto* box = static_cast<ClipBox*>(lua_newuserdatauv(L, sizeof(ClipBox), 0));
  // Constructed before the metatable is attached at the end, so __gc can't meet raw memory.
  new (box) ClipBox{};
  box->clip.emplace(std::move(clip));
  // The method table is filled only when userdata_metatable returns true; otherwise the metatable
  // is attached as it stands.
  if (userdata_metatable(L, kClipType)) {
    std::vector<luaL_Reg> methods(clip_recording_methods().begin(), clip_recording_methods().end());
    methods.push_back({"seconds", lua_entry<seconds>});
    methods.push_back({"channels", lua_entry<channels>});
    methods.push_back({"to_sound", lua_entry<to_sound>});
    lua_createtable(L, 0, static_cast<int>(methods.size()));
    for (const luaL_Reg& m : methods) {
      lua_pushcfunction(L, m.func);
      lua_setfield(L, -2, m.name);
    }
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, clip_gc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  // The samples live outside Lua's heap: count them as if Lua had allocated them, so that collection
  // keeps pace with the memory dead clips really hold.
  if (kib > 0) lua_gc(L, LUA_GCSTEP, static_cast<int>(std::min<size_t>(kib, INT_MAX)));
}

void register_synth_new(lua_State* L, int table) {
  // Made absolute because pushing the function would shift a relative index.
  table = lua_absindex(L, table);
  lua_pushcfunction(L, lua_entry<synth_new>);
  lua_setfield(L, table, "new");
}

}  // namespace quarlo::script
