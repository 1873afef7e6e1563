// mixer.cpp: one pass per block. The one-shot bus is a constant line and the loop bus a straight line
// from the music gain before the block to the gain after it, so a music ramp has no steps inside a
// block. Each voice ramps its own gain, cutoff and fade per frame, reads the resampler, filters at the
// output rate, then pans with equal power. The block is worked in stretches of kMixStretch frames and
// voices in groups of kMixGroup: each voice renders into its own stage, the group's steady filters run
// side by side, and the stages are added in voice order, so every sum is the one-voice-after-another sum.
#include "quarlo/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quarlo/audio/resample.h"
#include "resample_window.h"

namespace quarlo::audio {
namespace {

const SharedSound& empty_clip() {
  static const SharedSound clip = [] {
    auto c = std::make_shared<DecodedSound>();
    c->channels = 1;
    c->sample_rate = 1;
    return SharedSound(std::move(c));
  }();
  return clip;
}

float finite_non_negative(float hz) { return std::isfinite(hz) ? non_negative(hz) : 0.0f; }

// +0 (and -0) count as positive.
float sign_of(float v) { return v < 0.0f ? -1.0f : 1.0f; }

}  // namespace

float ramp_toward(float current, float target, float max_step) {
  if (!(max_step > 0.0f)) return current;
  if (std::abs(target - current) <= max_step) return target;
  return current + (target > current ? max_step : -max_step);
}

float lowpass_coefficient(float cutoff, double rate) {
  if (!(cutoff > 0.0f) || cutoff >= rate / 2.0) return 0.0f;
  return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cutoff / rate));
}

float GainRamp::at(size_t i) const {
  if (step == 0.0f) return start;
  float v = start + step * static_cast<float>(i);
  return step > 0.0f ? std::min(v, end) : std::max(v, end);
}

Voice Voice::empty() {
  Voice v;
  v.clip = empty_clip();
  return v;
}

Voice Voice::one_shot(SharedSound clip, float gain, float pitch, float pan) {
  Voice v;
  v.clip = std::move(clip);
  v.active = true;
  v.pitch = pitch > 0.0f ? pitch : 1.0f;
  v.pan = pan;
  v.gain = gain;
  v.gain_target = gain;
  v.fade = 1.0f;
  v.fade_target = 1.0f;
  return v;
}

Voice Voice::looping_from(SharedSound clip, uint64_t start_frame, float gain, float fade_in) {
  Voice v;
  double frames = static_cast<double>(std::max<uint64_t>(clip->frames, 1));
  v.position = std::fmod(static_cast<double>(start_frame), frames);
  v.clip = std::move(clip);
  v.active = true;
  v.looping = true;
  v.gain = gain;
  v.gain_target = gain;
  v.fade_target = 1.0f;
  if (fade_in > 0.0f) {
    v.fade = 0.0f;
    v.fade_step = 1.0f / fade_in;
  } else {
    v.fade = 1.0f;
  }
  return v;
}

Voice Voice::looping_at_seconds(SharedSound clip, float gain, float fade_in, double seconds) {
  double f = std::max(seconds, 0.0) * clip->sample_rate;
  uint64_t start = f >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(f);
  return looping_from(std::move(clip), start, gain, fade_in);
}

Voice Voice::with_lowpass(float hz) const {
  Voice v = *this;
  v.lowpass_hz = v.lowpass_target = finite_non_negative(hz);
  return v;
}

void Voice::fade_out(float seconds) {
  if (!(seconds > 0.0f)) {
    active = false;
    return;
  }
  stopping = true;
  fade_target = 0.0f;
  fade_step = 1.0f / seconds;
}

void Voice::retarget(bool has_volume, float volume, bool has_lowpass, float lowpass, float ramp) {
  auto aim = [ramp](float& value, float& target, float& step, float to) {
    target = to;
    step = ramp > 0.0f ? std::abs(target - value) / ramp : 0.0f;
    if (step == 0.0f) value = target;
  };
  if (has_volume) aim(gain, gain_target, gain_step, non_negative(volume));
  if (has_lowpass) aim(lowpass_hz, lowpass_target, lowpass_step, finite_non_negative(lowpass));
}

double Voice::position_seconds() const { return position / std::max<uint32_t>(clip->sample_rate, 1); }

namespace {

// After a move past the clip's end: a loop wraps, a one-shot ends (then true).
inline bool passed_end(Voice& v, double clip_frames) {
  if (v.position < clip_frames) return false;
  if (v.looping) {
    v.position = std::fmod(v.position, clip_frames);
    return false;
  }
  v.active = false;
  return true;
}

// A steady voice's polyphase reads from frame `i` to the stretch's end: a window inside the clip is a
// straight dot product (`Window`: the narrow or the wide one, equal to the last bit). The reads go in two
// passes over a run of frames that stops where the clip ends: first every frame's position, window start,
// phase and fraction, then the windows, so no window waits on the long chain from position to taps. The
// position is the same running sum as frame by frame; the channel count is fixed per loop.
template <uint32_t kChannels, auto Window>
inline bool polyphase_loop(Voice& v, VoiceStage& out, size_t i, size_t frames, double step) {
  const DecodedSound& c = *v.clip;
  const Resampler& resampler = Resampler::shared();
  const Resampler::Tables& tables = resampler.tables();
  const auto clip_frames = static_cast<double>(c.frames);
  const float* s = c.samples.data();
  float* stage = out.values;
  const auto last_start = static_cast<int64_t>(c.frames) - kResamplerTaps;
  struct Read {
    double position;
    int64_t start;  // the window's first frame; outside [0, last_start] read through the index rule
    int32_t phase;
    float fraction;
  };
  Read plan[kMixStretch];
  double position = v.position;
  while (i < frames) {
    size_t n = 0;
    const size_t most = frames - i;
    while (n < most) {
      const auto base = static_cast<int64_t>(position);
      const double q = (position - static_cast<double>(base)) * kResamplerPhases;
      const int p = std::min(static_cast<int>(q), kResamplerPhases - 1);
      plan[n] = Read{position, base - 7, p, static_cast<float>(q - p)};
      ++n;
      position += step;
      if (position >= clip_frames) break;
    }
    for (size_t j = 0; j < n; ++j) {
      const Read& r = plan[j];
      std::pair<float, float> w;
      if (r.start >= 0 && r.start <= last_start) [[likely]] {
        w = Window(tables, s + r.start * kChannels, kChannels, r.phase, r.fraction);
      } else {
        w = resampler.sample_at(c, v.looping, r.position, step);
      }
      stage[2 * (i + j)] = w.first;
      stage[2 * (i + j) + 1] = w.second;
    }
    i += n;
    if (position >= clip_frames) {
      v.position = position;
      out.produced = i;
      if (passed_end(v, clip_frames)) return true;
      position = v.position;
    }
  }
  v.position = position;
  out.produced = frames;
  return false;
}

bool polyphase_narrow(Voice& v, VoiceStage& out, size_t i, size_t frames, double step) {
  return v.clip->channels == 1 ? polyphase_loop<1, resample_window>(v, out, i, frames, step)
                               : polyphase_loop<2, resample_window>(v, out, i, frames, step);
}

#if defined(QUARLO_AUDIO_WIDE_WINDOW)
// Built for AVX and run only where the processor has it; flatten pulls the wide window into the loop.
[[gnu::target("avx"), gnu::flatten]] bool polyphase_wide(Voice& v, VoiceStage& out, size_t i, size_t frames,
                                                          double step) {
  return v.clip->channels == 1 ? polyphase_loop<1, resample_window_wide>(v, out, i, frames, step)
                               : polyphase_loop<2, resample_window_wide>(v, out, i, frames, step);
}

// Read once at start-up, before any stream exists.
const bool wide_windows = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}();
#endif

// Returns true when a one-shot reached the end of its clip.
bool polyphase_reads(Voice& v, VoiceStage& out, size_t i, size_t frames, double step) {
#if defined(QUARLO_AUDIO_WIDE_WINDOW)
  if (wide_windows) return polyphase_wide(v, out, i, frames, step);
#endif
  return polyphase_narrow(v, out, i, frames, step);
}

// Renders one voice's part of a stretch into `stage` (stereo frames from 0) and tells `out` how far it
// got and which tail is still raw. `bus_at` is the stretch's first frame within the block, where the bus
// line is read. Returns true when a one-shot reached the end of its clip.
bool render_voice(Voice& v, VoiceStage& out, size_t frames, const GainRamp& bus, size_t bus_at, double rate,
                  double dt) {
  float* stage = out.values;
  out.voice = &v;
  out.produced = 0;
  out.steady_from = 0;
  const DecodedSound& c = *v.clip;
  if (c.frames == 0 || c.channels == 0) {
    v.active = false;
    return false;
  }
  const Resampler& resampler = Resampler::shared();
  const double step = c.sample_rate / rate * v.pitch;
  const double angle = (std::clamp(v.pan, -1.0f, 1.0f) + 1.0) * std::numbers::pi / 4.0;
  const auto left_gain = static_cast<float>(std::cos(angle));
  const auto right_gain = static_cast<float>(std::sin(angle));
  float k = lowpass_coefficient(v.lowpass_hz, rate);
  const auto dtf = static_cast<float>(dt);
  const auto clip_frames = static_cast<double>(c.frames);
  const bool whole_samples = c.samples.size() >= c.frames * c.channels;

  auto reached_end = [&] { return passed_end(v, clip_frames); };
  // A steady voice has no gain or cut-off ramp and a settled fade (a finished fade-in keeps snapping back
  // to its target, so it stays put). Nothing inside a block unsettles one, so a steady voice stays steady
  // to the stretch's end: its frames are left raw for the filter and gain passes over the whole group.
  auto begin_steady = [&](size_t i) {
    out.steady_from = i;
    out.k = k;
    out.gain = v.gain * v.fade;
    out.left_gain = left_gain;
    out.right_gain = right_gain;
    out.bus = &bus;
    out.bus_at = bus_at;
  };

  size_t i = 0;
  while (i < frames) {
    const bool steady = !(v.gain_step > 0.0f) && !(v.lowpass_step > 0.0f) &&
                        (!(v.fade_step > 0.0f) || (v.fade == v.fade_target && !v.stopping));
    if (steady && whole_samples && step == 1.0 && v.position == std::floor(v.position)) {
      // Exact copy: integer frames at the clip's own rate.
      begin_steady(i);
      auto pos = static_cast<uint64_t>(v.position);
      const size_t ch = c.channels;
      while (i < frames) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(frames - i, c.frames - pos));
        const float* __restrict src = c.samples.data() + pos * ch;
        float* __restrict dst = stage + 2 * i;
        if (ch == 1) {
          for (size_t j = 0; j < n; ++j) dst[2 * j] = dst[2 * j + 1] = src[j];
        } else {
          for (size_t j = 0; j < n; ++j) {
            dst[2 * j] = src[j * ch];
            dst[2 * j + 1] = src[j * ch + 1];
          }
        }
        i += n;
        pos += n;
        v.position = static_cast<double>(pos);
        out.produced = i;
        if (reached_end()) return true;
        pos = static_cast<uint64_t>(v.position);
      }
      return false;
    }
    if (steady && whole_samples && step < 1.0 && c.channels <= 2) {
      begin_steady(i);
      return polyphase_reads(v, out, i, frames, step);
    }

    // One frame at a time: ramps, fade, read, filter, gain, pan.
    if (v.gain_step > 0.0f) {
      v.gain = ramp_toward(v.gain, v.gain_target, dtf * v.gain_step);
      if (v.gain == v.gain_target) v.gain_step = 0.0f;
    }
    if (v.lowpass_step > 0.0f) {
      v.lowpass_hz = ramp_toward(v.lowpass_hz, v.lowpass_target, dtf * v.lowpass_step);
      if (v.lowpass_hz == v.lowpass_target) v.lowpass_step = 0.0f;
      k = lowpass_coefficient(v.lowpass_hz, rate);
    }
    const float b = bus.at(bus_at + i);
    if (v.fade_step > 0.0f) {
      float d = sign_of(v.fade_target - v.fade);
      v.fade += d * v.fade_step * dtf;
      if (sign_of(v.fade_target - v.fade) != d) {
        v.fade = v.fade_target;
        if (v.stopping && v.fade_target == 0.0f) {
          v.active = false;
          return false;
        }
      }
    }
    auto [l, r] = resampler.sample_at(c, v.looping, v.position, step);
    if (k > 0.0f) {
      v.filter_left += k * (l - v.filter_left);
      v.filter_right += k * (r - v.filter_right);
      l = v.filter_left;
      r = v.filter_right;
    }
    const float g = v.gain * v.fade * b;
    stage[2 * i] = g * l * left_gain;
    stage[2 * i + 1] = g * r * right_gain;
    ++i;
    out.produced = i;
    out.steady_from = i;
    v.position += step;
    if (reached_end()) return true;
  }
  return false;
}

// The one-pole filter over the raw tails of up to kMixGroup voices at once: two voices' left and right
// sides share a vector, each lane running the very chain the voice would run alone. Tails longer than
// the group's shortest finish one voice at a time.
void filter_tails(std::span<VoiceStage> group, float* spare) {
  VoiceStage* filtered[kMixGroup];
  size_t count = 0, common = SIZE_MAX;
  for (VoiceStage& st : group)
    if (st.k > 0.0f && st.steady_from < st.produced) {
      filtered[count++] = &st;
      common = std::min(common, st.produced - st.steady_from);
    }
  if (count == 0) return;
  size_t done = 0;
#if defined(__SSE2__)
  {
    // Four vectors of two voices each; lanes past `count` run over the spare stretch and are dropped.
    static_assert(kMixGroup == 8);
    float* lane_at[kMixGroup];
    float k_of[kMixGroup], left[kMixGroup], right[kMixGroup];
    for (size_t n = 0; n < kMixGroup; ++n) {
      const VoiceStage* st = n < count ? filtered[n] : nullptr;
      lane_at[n] = st ? st->values + 2 * st->steady_from : spare;
      k_of[n] = st ? st->k : 0.0f;
      left[n] = st ? st->voice->filter_left : 0.0f;
      right[n] = st ? st->voice->filter_right : 0.0f;
    }
    auto pair_of = [&](const float* v, size_t p) { return _mm_setr_ps(v[2 * p], v[2 * p], v[2 * p + 1], v[2 * p + 1]); };
    const __m128 k0 = pair_of(k_of, 0), k1 = pair_of(k_of, 1), k2 = pair_of(k_of, 2), k3 = pair_of(k_of, 3);
    auto state_of = [&](size_t p) { return _mm_setr_ps(left[2 * p], right[2 * p], left[2 * p + 1], right[2 * p + 1]); };
    __m128 f0 = state_of(0), f1 = state_of(1), f2 = state_of(2), f3 = state_of(3);
    auto step = [](__m128 f, __m128 k, float* lo, float* hi) {
      __m128 x = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(lo))),
                              reinterpret_cast<const __m64*>(hi));
      f = _mm_add_ps(f, _mm_mul_ps(k, _mm_sub_ps(x, f)));
      _mm_storel_pi(reinterpret_cast<__m64*>(lo), f);
      _mm_storeh_pi(reinterpret_cast<__m64*>(hi), f);
      return f;
    };
    for (size_t t = 0; t < 2 * common; t += 2) {
      f0 = step(f0, k0, lane_at[0] + t, lane_at[1] + t);
      f1 = step(f1, k1, lane_at[2] + t, lane_at[3] + t);
      f2 = step(f2, k2, lane_at[4] + t, lane_at[5] + t);
      f3 = step(f3, k3, lane_at[6] + t, lane_at[7] + t);
    }
    alignas(16) float lanes[16];
    _mm_store_ps(lanes, f0);
    _mm_store_ps(lanes + 4, f1);
    _mm_store_ps(lanes + 8, f2);
    _mm_store_ps(lanes + 12, f3);
    for (size_t n = 0; n < count; ++n) {
      filtered[n]->voice->filter_left = lanes[2 * n];
      filtered[n]->voice->filter_right = lanes[2 * n + 1];
    }
    done = common;
  }
#else
  (void)spare;
  (void)common;
#endif
  for (size_t n = 0; n < count; ++n) {
    VoiceStage& st = *filtered[n];
    Voice& v = *st.voice;
    float fl = v.filter_left, fr = v.filter_right;
    for (size_t j = st.steady_from + done; j < st.produced; ++j) {
      fl += st.k * (st.values[2 * j] - fl);
      fr += st.k * (st.values[2 * j + 1] - fr);
      st.values[2 * j] = fl;
      st.values[2 * j + 1] = fr;
    }
    v.filter_left = fl;
    v.filter_right = fr;
  }
}

// Gain and pan over a voice's (filtered) tail, as the per-frame path would apply them.
void scale_tail(VoiceStage& st) {
  float* __restrict d = st.values;
  const GainRamp& bus = *st.bus;
  if (bus.step == 0.0f) {
    const float g = st.gain * bus.start;
    for (size_t j = st.steady_from; j < st.produced; ++j) {
      d[2 * j] = g * d[2 * j] * st.left_gain;
      d[2 * j + 1] = g * d[2 * j + 1] * st.right_gain;
    }
  } else {
    for (size_t j = st.steady_from; j < st.produced; ++j) {
      const float g = st.gain * bus.at(st.bus_at + j);
      d[2 * j] = g * d[2 * j] * st.left_gain;
      d[2 * j + 1] = g * d[2 * j + 1] * st.right_gain;
    }
  }
}

}  // namespace

Mixer::Mixer() {
  voices.fill(Voice::empty());
  stage.assign((kMixGroup + 1) * 2 * kMixStretch, 0.0f);
  for (auto& list : loop_channels) list.reserve(4);
}

void Mixer::set_music_volume(float v, float ramp) {
  music_target = non_negative(v);
  if (ramp > 0.0f && music_target != music_gain) {
    music_step = std::abs(music_target - music_gain) / ramp;
  } else {
    music_step = 0.0f;
    music_gain = music_target;
  }
}

Voice* Mixer::channel_voice(size_t channel) {
  if (channel >= kLoopChannels) return nullptr;
  for (Voice& v : loop_channels[channel])
    if (v.playing()) return &v;
  return nullptr;
}

std::optional<double> Mixer::channel_position_seconds(size_t channel) {
  Voice* v = channel_voice(channel);
  if (!v) return std::nullopt;
  return v->position_seconds();
}

void Mixer::mix(float* out, size_t len) {
  const size_t frames = len / 2;
  if (frames == 0) return;
  const float m = muted && !is_recording() ? 0.0f : non_negative(master_gain);
  const double rate = std::max<uint32_t>(output_rate(), 1);
  const double dt = 1.0 / rate;

  const float m0 = non_negative(music_gain);
  const float g1 = ramp_toward(music_gain, music_target, static_cast<float>(music_step * frames * dt));
  float s = 0.0f;
  if (g1 != m0) s = static_cast<float>(music_step * dt) * (g1 > m0 ? 1.0f : -1.0f);
  music_gain = g1;
  if (g1 == music_target) music_step = 0.0f;

  const GainRamp one_shot_bus{m, 0.0f, m};
  const GainRamp loop_bus{m0 * m, m * s, g1 * m};
  // Stretch by stretch, group by group: each voice of a group renders into its own stage, the group's
  // filters and gains run side by side, then the stages are added in voice order, so every sample gets
  // the same sum it would get from the voices mixed one after the other.
  std::array<VoiceStage, kMixGroup> group;
  float* spare = stage.data() + kMixGroup * 2 * kMixStretch;
  for (size_t at = 0; at < frames; at += kMixStretch) {
    const size_t n = std::min(kMixStretch, frames - at);
    size_t used = 0;
    auto flush = [&] {
      std::span<VoiceStage> g(group.data(), used);
      filter_tails(g, spare);
      for (VoiceStage& st : g) {
        if (st.steady_from < st.produced) scale_tail(st);
        float* __restrict dst = out + 2 * at;
        const float* __restrict src = st.values;
        for (size_t j = 0; j < 2 * st.produced; ++j) dst[j] += src[j];
      }
      used = 0;
    };
    auto render = [&](Voice& v, const GainRamp& bus) {
      VoiceStage& st = group[used];
      st = VoiceStage{};
      st.values = stage.data() + used * 2 * kMixStretch;
      bool finished = render_voice(v, st, n, bus, at, rate, dt);
      ++used;
      if (used == kMixGroup) flush();
      return finished;
    };
    for (Voice& v : voices)
      if (v.active && render(v, one_shot_bus)) ++voices_finished;
    for (auto& list : loop_channels)
      for (Voice& v : list)
        if (v.active) (void)render(v, loop_bus);  // loops never finish
    flush();
  }

  frames_mixed += frames;
  for (size_t i = 0; i < len; ++i) {
    float a = std::abs(out[i]);
    if (a > peak) peak = a;
  }
}

}  // namespace quarlo::audio
