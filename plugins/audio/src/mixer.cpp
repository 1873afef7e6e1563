// mixer.cpp: one pass per block. The one-shot bus is a constant line and the loop bus a straight line
// from the music gain before the block to the gain after it, so a music ramp has no steps inside a
// block. Each voice ramps its own gain, cutoff and fade per frame, reads the resampler, filters at the
// output rate, then pans with equal power.
#include "quarlo/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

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

bool Voice::mix_into(float* out, size_t frames, const GainRamp& bus, double rate, double dt) {
  const DecodedSound& c = *clip;
  if (c.frames == 0 || c.channels == 0) {
    active = false;
    return false;
  }
  const Resampler& resampler = Resampler::shared();
  const double step = c.sample_rate / rate * pitch;
  const double angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0) * std::numbers::pi / 4.0;
  const auto left_gain = static_cast<float>(std::cos(angle));
  const auto right_gain = static_cast<float>(std::sin(angle));
  float k = lowpass_coefficient(lowpass_hz, rate);
  const auto dtf = static_cast<float>(dt);
  const auto clip_frames = static_cast<double>(c.frames);
  const bool whole_samples = c.samples.size() >= c.frames * c.channels;

  // One output frame from (l, r) on the per-frame path: filter, gain, pan, add.
  auto emit = [&](size_t i, float l, float r, float b) {
    if (k > 0.0f) {
      filter_left += k * (l - filter_left);
      filter_right += k * (r - filter_right);
      l = filter_left;
      r = filter_right;
    }
    const float g = gain * fade * b;
    out[2 * i] += g * l * left_gain;
    out[2 * i + 1] += g * r * right_gain;
  };

  // Steady stretches go in chunks: read the frames, run the filter over them, then add them with the
  // bus line. Each stage is a plain loop over the chunk, so the reads and the adds vectorise and only the
  // filter stays serial.
  constexpr size_t kChunk = 64;
  float lbuf[kChunk], rbuf[kChunk];
  auto add_chunk = [&](size_t at, size_t n, bool filtered) {
    if (k > 0.0f && !filtered) {
      float fl = filter_left, fr = filter_right;
      for (size_t j = 0; j < n; ++j) {
        fl += k * (lbuf[j] - fl);
        fr += k * (rbuf[j] - fr);
        lbuf[j] = fl;
        rbuf[j] = fr;
      }
      filter_left = fl;
      filter_right = fr;
    }
    const float gf = gain * fade;
    float* __restrict dst = out + 2 * at;
    if (bus.step == 0.0f) {
      const float g = gf * bus.start;
      for (size_t j = 0; j < n; ++j) {
        dst[2 * j] += g * lbuf[j] * left_gain;
        dst[2 * j + 1] += g * rbuf[j] * right_gain;
      }
    } else {
      for (size_t j = 0; j < n; ++j) {
        const float g = gf * bus.at(at + j);
        dst[2 * j] += g * lbuf[j] * left_gain;
        dst[2 * j + 1] += g * rbuf[j] * right_gain;
      }
    }
  };

  // After a move past the clip's end: a loop wraps, a one-shot ends (then true).
  auto reached_end = [&] {
    if (position < clip_frames) return false;
    if (looping) {
      position = std::fmod(position, clip_frames);
      return false;
    }
    active = false;
    return true;
  };

  size_t i = 0;
  while (i < frames) {
    // A steady voice has no gain or cut-off ramp and a settled fade (a finished fade-in keeps snapping
    // back to its target, so it stays put).
    const bool steady = !(gain_step > 0.0f) && !(lowpass_step > 0.0f) &&
                        (!(fade_step > 0.0f) || (fade == fade_target && !stopping));
    if (steady && whole_samples && step == 1.0 && position == std::floor(position)) {
      // Exact copy: integer frames at the clip's own rate.
      auto pos = static_cast<uint64_t>(position);
      const float* s = c.samples.data();
      const size_t ch = c.channels;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(std::min(frames - i, kChunk), c.frames - pos));
      const float* __restrict src = s + pos * ch;
      if (ch == 1) {
        for (size_t j = 0; j < n; ++j) lbuf[j] = rbuf[j] = src[j];
      } else {
        for (size_t j = 0; j < n; ++j) {
          lbuf[j] = src[j * ch];
          rbuf[j] = src[j * ch + 1];
        }
      }
      add_chunk(i, n, false);
      i += n;
      position = static_cast<double>(pos + n);
      if (reached_end()) return true;
      continue;
    }
    if (steady && whole_samples && step < 1.0 && c.channels <= 2) {
      // Polyphase reads: a window inside the clip is a straight dot product.
      const float* s = c.samples.data();
      const auto last_start = static_cast<int64_t>(c.frames) - kResamplerTaps;
      const size_t n = std::min(frames - i, kChunk);
      size_t j = 0;
      bool ended = false;
      while (j < n) {
        auto base = static_cast<int64_t>(position);
        const int64_t start = base - 7;
        std::pair<float, float> v;
        if (start >= 0 && start <= last_start) {
          const double q = (position - static_cast<double>(base)) * kResamplerPhases;
          const int p = std::min(static_cast<int>(q), kResamplerPhases - 1);
          v = resample_window(resampler.tables(), s + start * c.channels, c.channels, p, static_cast<float>(q - p));
        } else {
          v = resampler.sample_at(c, looping, position, step);
        }
        if (k > 0.0f) {
          // Filtered as read: the serial filter then overlaps the next window's arithmetic.
          filter_left += k * (v.first - filter_left);
          filter_right += k * (v.second - filter_right);
          v = {filter_left, filter_right};
        }
        lbuf[j] = v.first;
        rbuf[j] = v.second;
        ++j;
        position += step;
        if ((ended = reached_end())) break;
      }
      add_chunk(i, j, true);
      i += j;
      if (ended) return true;
      continue;
    }

    if (gain_step > 0.0f) {
      gain = ramp_toward(gain, gain_target, dtf * gain_step);
      if (gain == gain_target) gain_step = 0.0f;
    }
    if (lowpass_step > 0.0f) {
      lowpass_hz = ramp_toward(lowpass_hz, lowpass_target, dtf * lowpass_step);
      if (lowpass_hz == lowpass_target) lowpass_step = 0.0f;
      k = lowpass_coefficient(lowpass_hz, rate);
    }
    const float b = bus.at(i);
    if (fade_step > 0.0f) {
      float d = sign_of(fade_target - fade);
      fade += d * fade_step * dtf;
      if (sign_of(fade_target - fade) != d) {
        fade = fade_target;
        if (stopping && fade_target == 0.0f) {
          active = false;
          return false;
        }
      }
    }
    auto [l, r] = resampler.sample_at(c, looping, position, step);
    emit(i, l, r, b);
    position += step;
    if (reached_end()) return true;
    ++i;
  }
  return false;
}

Mixer::Mixer() {
  voices.fill(Voice::empty());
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
  for (Voice& v : voices)
    if (v.active && v.mix_into(out, frames, one_shot_bus, rate, dt)) ++voices_finished;
  for (auto& list : loop_channels)
    for (Voice& v : list)
      if (v.active) (void)v.mix_into(out, frames, loop_bus, rate, dt);  // loops never finish

  frames_mixed += frames;
  for (size_t i = 0; i < len; ++i) {
    float a = std::abs(out[i]);
    if (a > peak) peak = a;
  }
}

}  // namespace quarlo::audio
