// audio.cpp: quarlo.audio's plays, loops, loop channels and volumes. Every call checks its arguments,
// fills one fixed record and queues one audio.* message; the audio plugin carries it out after the
// frame. The only state kept here is one waiting loop per channel, for loops whose sound still loads:
// `publish_waiting_loop` serves them when the audio plugin answers a sound.
#include "ns/audio/audio.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine_queue.h"
#include "ns/assets/assets.h"

namespace quarlo::script {
namespace {

constexpr const char* kOpts = "opts";

// Record cannot be deduced and must be named by the caller. It only selects the message kind, so
// it has to match the encoder that made the bytes; a mismatch would still compile.
template <class Record, size_t N>
void queue_record(ScriptState& s, const std::array<uint8_t, N>& bytes) {
  queue_engine_message(s, Record::kKind, bytes);
}

void queue_play_looping(ScriptState& s, const PlayLooping& r) { queue_record<PlayLooping>(s, encode_play_looping(r)); }

// Argument n as a loop channel 0..7.
ArgResult<uint32_t> check_loop_channel(const CallArgs& args, int n) {
  auto c = arg_integer(args, n, "channel");
  if (!c) return err(c.error());
  // Compared as 64-bit before the cast, so -1 or 2^32 is refused and cannot wrap into a valid
  // channel. Callers index waiting_loops with the result, which relies on this range.
  if (*c >= 0 && *c < int64_t{kLoopChannels}) return static_cast<uint32_t>(*c);
  return err(arg_error(args, n, "channel",
                       fmt::format("expected 0 (music), 1 (ambient) or 2..{}, got {}", kLoopChannels - 1, *c)));
}

ArgResult<float> read_ramp_field(const CallArgs& args, int n, int table) {
  auto v = field_opt_number(args, n, kOpts, table, "ramp", 0);
  if (!v) return err(v.error());
  // NaN fails the comparison and infinity fails isfinite, so both are errors; a missing field
  // passes as 0.
  if (*v >= 0 && std::isfinite(*v)) return static_cast<float>(*v);
  return err(arg_error(args, n, kOpts, fmt::format("field ramp expected seconds >= 0, got {}", float_text(*v))));
}

// Field `sync` (default -1): -1 for any negative number, else another loop channel.
ArgResult<int32_t> read_sync_field(const CallArgs& args, int n, int table, uint32_t own) {
  auto v = field_opt_number(args, n, kOpts, table, "sync", -1);
  if (!v) return err(v.error());
  // Negative values leave first, so -0.5 and negative infinity also mean -1.
  if (*v < 0) return -1;
  // What remains must be a whole channel number other than the caller's own: on channel 1, 2.0
  // gives 2, while 2.5, 1 and NaN are errors.
  if (std::isfinite(*v) && std::trunc(*v) == *v && *v < kLoopChannels && *v != own) return static_cast<int32_t>(*v);
  return err(arg_error(args, n, kOpts,
                       fmt::format("field sync expected another loop channel 0..{}, got {}", kLoopChannels - 1,
                                   float_text(*v))));
}

std::optional<SoundId> sound_handle_for_play(const ScriptState& s, uint32_t sound) { return ready_sound(s.assets, sound); }

ArgResult<int> play(lua_State* L) {
  CallArgs args(L, "quarlo.audio.play");
  auto sound = arg_sound(args, 1, "s");
  if (!sound) return err(sound.error());
  // The two zeros stand in for the sound's index and generation, which are filled in below once
  // the sound is known to be ready.
  PlaySound r = PlaySound::make(0, 0);
  auto opts = arg_opt_table(args, 2, kOpts);
  if (!opts) return err(opts.error());
  // The outer result carries the argument error and the inner optional tells whether a table was
  // given. Without one, the values set by make stand.
  if (*opts) {
    int t = **opts;
    auto volume = field_opt_number(args, 2, kOpts, t, "volume", 1);
    if (!volume) return err(volume.error());
    auto pitch = field_opt_number(args, 2, kOpts, t, "pitch", 1);
    if (!pitch) return err(pitch.error());
    auto pan = field_opt_number(args, 2, kOpts, t, "pan", 0);
    if (!pan) return err(pan.error());
    auto checked_pitch = check_pitch(args, 2, *pitch);
    if (!checked_pitch) return err(checked_pitch.error());
    auto lowpass = read_lowpass_field(args, 2, t);
    if (!lowpass) return err(lowpass.error());
    r.volume = static_cast<float>(non_negative(*volume));
    r.pitch = *checked_pitch;
    // NaN is handled apart because std::clamp would return it unchanged; it becomes the centre, 0.
    // A pan of 3 becomes 1.
    r.pan = std::isnan(*pan) ? 0.0f : static_cast<float>(std::clamp(*pan, -1.0, 1.0));
    r.lowpass = *lowpass;
  }
  ScriptState& s = script_state(L);
  // A sound that is not ready is skipped without an error, and nothing is kept for later. Only
  // loops wait for their sound.
  if (auto id = sound_handle_for_play(s, *sound)) {
    r.sound_index = id->index;
    r.sound_generation = id->generation;
    queue_play_sound(s, r);
  }
  return 0;
}

ArgResult<int> loop(lua_State* L) {
  CallArgs args(L, "quarlo.audio.loop");
  auto sound = arg_sound(args, 1, "s");
  if (!sound) return err(sound.error());
  PlayLooping r = PlayLooping::make(0, 0);
  auto channel = check_loop_channel(args, 2);
  if (!channel) return err(channel.error());
  r.channel = *channel;
  auto opts = arg_opt_table(args, 3, kOpts);
  if (!opts) return err(opts.error());
  if (*opts) {
    int t = **opts;
    auto volume = field_opt_number(args, 3, kOpts, t, "volume", 1);
    if (!volume) return err(volume.error());
    auto fade_in = field_opt_number(args, 3, kOpts, t, "fade_in", 0.2);
    if (!fade_in) return err(fade_in.error());
    auto lowpass = read_lowpass_field(args, 3, t);
    if (!lowpass) return err(lowpass.error());
    auto sync = read_sync_field(args, 3, t, r.channel);
    if (!sync) return err(sync.error());
    r.volume = static_cast<float>(non_negative(*volume));
    r.fade_in = static_cast<float>(non_negative(*fade_in));
    r.lowpass = *lowpass;
    r.sync = *sync;
  }
  ScriptState& s = script_state(L);
  std::optional<WaitingLoop>& slot = s.audio.waiting_loops[r.channel];
  // Cleared before the sound's state is looked at, so the latest call on a channel wins. Otherwise
  // an earlier loop still waiting here would start later and replace the one asked for now.
  slot.reset();
  // The whole request is stored with its checked options; only the sound's index and generation
  // are still 0, and publish_waiting_loop fills them in.
  if (sound_is_loading(s.assets, *sound)) {
    slot = WaitingLoop{*sound, r};
    return 0;
  }
  // A sound that is neither loading nor ready, such as one that failed, queues nothing, though the
  // channel's earlier waiting loop is already gone.
  if (auto id = sound_handle_for_play(s, *sound)) {
    r.sound_index = id->index;
    r.sound_generation = id->generation;
    queue_play_looping(s, r);
  }
  return 0;
}

ArgResult<int> stop(lua_State* L) {
  CallArgs args(L, "quarlo.audio.stop");
  AudioStopLoop r;
  auto channel = check_loop_channel(args, 1);
  if (!channel) return err(channel.error());
  r.channel = *channel;
  auto fade = arg_opt_number(args, 2, "fade", 0.3);
  if (!fade) return err(fade.error());
  r.fade = static_cast<float>(non_negative(*fade));
  ScriptState& s = script_state(L);
  // Without this, a loop still waiting for its sound would start after the script had stopped the
  // channel. The message is queued in either case, since another loop may be playing there.
  s.audio.waiting_loops[r.channel].reset();
  queue_record<AudioStopLoop>(s, encode_audio_stop_loop(r));
  return 0;
}

// Raw access ignores __index, and false counts as present. The pushed key would shift a negative
// index, so table must be an absolute one. The stack is left as it was.
bool raw_field_present(lua_State* L, int table, const char* field) {
  lua_pushstring(L, field);
  bool present = lua_rawget(L, table) != LUA_TNIL;
  lua_pop(L, 1);
  return present;
}

ArgResult<int> channel(lua_State* L) {
  CallArgs args(L, "quarlo.audio.channel");
  auto channel = check_loop_channel(args, 1);
  if (!channel) return err(channel.error());
  AudioLoopSettings r = AudioLoopSettings::make(*channel);
  auto t = arg_table(args, 2, kOpts);
  if (!t) return err(t.error());
  // Presence is tested first because field_opt_number would turn a missing field into its default:
  // a call giving only lowpass must not also set the volume to 1.
  if (raw_field_present(L, *t, "volume")) {
    auto volume = field_opt_number(args, 2, kOpts, *t, "volume", 1);
    if (!volume) return err(volume.error());
    r = r.with_volume(static_cast<float>(non_negative(*volume)));
  }
  if (raw_field_present(L, *t, "lowpass")) {
    auto lowpass = read_lowpass_field(args, 2, *t);
    if (!lowpass) return err(lowpass.error());
    r = r.with_lowpass(*lowpass);
  }
  auto ramp = read_ramp_field(args, 2, *t);
  if (!ramp) return err(ramp.error());
  // Set on every call, unlike the two fields above; without the field the ramp is 0.
  r = r.with_ramp(*ramp);
  queue_record<AudioLoopSettings>(script_state(L), encode_audio_loop_settings(r));
  return 0;
}

ArgResult<int> master_volume(lua_State* L) {
  CallArgs args(L, "quarlo.audio.master_volume");
  auto v = arg_number(args, 1, "v");
  if (!v) return err(v.error());
  // There is no upper limit here: 1.5 is passed on as it is, while negative values and NaN become
  // 0.
  AudioMasterVolume r{static_cast<float>(non_negative(*v))};
  queue_record<AudioMasterVolume>(script_state(L), encode_audio_master_volume(r));
  return 0;
}

ArgResult<int> music_volume(lua_State* L) {
  CallArgs args(L, "quarlo.audio.music_volume");
  auto v = arg_number(args, 1, "v");
  if (!v) return err(v.error());
  auto ramp = arg_opt_number(args, 2, "ramp", 0);
  if (!ramp) return err(ramp.error());
  // A bad ramp is an error here, whereas stop turns a negative fade into 0.
  if (!(*ramp >= 0 && std::isfinite(*ramp)))
    return err(arg_error(args, 2, "ramp", fmt::format("expected seconds >= 0, got {}", float_text(*ramp))));
  AudioMusicVolume r{static_cast<float>(non_negative(*v)), static_cast<float>(*ramp)};
  queue_record<AudioMusicVolume>(script_state(L), encode_audio_music_volume(r));
  return 0;
}

// The registration order, with play3d between master_volume and music_volume.
constexpr luaL_Reg kBefore3d[] = {{"play", lua_entry<play>},
                                  {"loop", lua_entry<loop>},
                                  {"stop", lua_entry<stop>},
                                  {"channel", lua_entry<channel>},
                                  {"master_volume", lua_entry<master_volume>},
                                  {nullptr, nullptr}};
// luaL_setfuncs stops at the null pair, so each list has to end with one.
constexpr luaL_Reg kAfter3d[] = {{"music_volume", lua_entry<music_volume>}, {nullptr, nullptr}};

}  // namespace

// Written as v > 0 so that NaN, which fails every comparison, also gives 0.
double non_negative(double v) { return v > 0 ? v : 0; }

ArgResult<float> read_lowpass_field(const CallArgs& args, int n, int table) {
  auto v = field_opt_number(args, n, kOpts, table, "lowpass", 0);
  if (!v) return err(v.error());
  if (*v >= 0 && std::isfinite(*v)) return static_cast<float>(*v);
  return err(arg_error(args, n, kOpts,
                       fmt::format("field lowpass expected a cutoff in Hz >= 0, got {}", float_text(*v))));
}

// A NaN pitch is refused with the rest: it is not above 0.
ArgResult<float> check_pitch(const CallArgs& args, int n, double pitch) {
  if (pitch > 0) return static_cast<float>(pitch);
  return err(arg_error(args, n, kOpts, fmt::format("field pitch must be > 0, got {}", float_text(pitch))));
}

void queue_play_sound(ScriptState& s, const PlaySound& r) { queue_record<PlaySound>(s, encode_play_sound(r)); }

// Goes through all channels, since several may wait for the same sound.
void publish_waiting_loop(ScriptState& s) {
  for (std::optional<WaitingLoop>& slot : s.audio.waiting_loops) {
    if (!slot || sound_is_loading(s.assets, slot->sound)) continue;
    // Copied before the reset, which destroys the stored value. The slot is emptied whether or not
    // the sound became ready, so a loop whose sound failed is dropped and not tried again.
    WaitingLoop w = *slot;
    slot.reset();
    if (auto id = ready_sound(s.assets, w.sound)) {
      w.request.sound_index = id->index;
      w.request.sound_generation = id->generation;
      queue_play_looping(s, w.request);
    }
  }
}

void register_audio_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  // Made absolute before anything is pushed; -1 would otherwise name the new table.
  quarlo_index = lua_absindex(L, quarlo_index);
  lua_newtable(L);
  int table = lua_gettop(L);
  luaL_setfuncs(L, kBefore3d, 0);
  // luaL_setfuncs fills the table on top of the stack, so register_play3d has to leave it there
  // for the second list.
  register_play3d(L, table);
  luaL_setfuncs(L, kAfter3d, 0);
  // Pops the new table, which leaves the stack as the caller had it.
  lua_setfield(L, quarlo_index, field);
}

}  // namespace quarlo::script
