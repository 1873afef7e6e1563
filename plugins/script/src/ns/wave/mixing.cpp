// mixing.cpp: runs of frames added from one buffer into another, clipped to the destination or wrapped round.
#include "ns/wave/mixing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarlo::script {

std::pair<double, double> pan_gains(double p) {
  // Maps -1..1 to an angle of 0..π/2, so the squares of the two gains add up to 1. At p = 0.5 the
  // angle is 3π/8 and the gains are about 0.383 and 0.924.
  const double angle = (std::clamp(p, -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;
  return {std::cos(angle), std::sin(angle)};
}

// Nothing is bounds-checked here: the caller must pass runs that lie inside both buffers, as
// mix_clip_into does.
void mix_frames(WaveBuffer& dst, const WaveBuffer& src, int64_t dst_start, int64_t src_start, int64_t count,
                std::pair<double, double> gains) {
  const auto gl = static_cast<float>(gains.first);
  const auto gr = static_cast<float>(gains.second);
  float* d = dst.samples.data() + static_cast<size_t>(dst_start) * dst.channels;
  const float* s = src.samples.data() + static_cast<size_t>(src_start) * src.channels;
  if (dst.channels == 2 && src.channels == 1) {
    for (int64_t i = 0; i < count; ++i) {
      d[2 * i] += s[i] * gl;
      d[2 * i + 1] += s[i] * gr;
    }
  } else if (dst.channels == 1 && src.channels == 2) {
    // Stereo into mono takes the average of both sides and uses the first gain alone.
    for (int64_t i = 0; i < count; ++i) d[i] += (s[2 * i] + s[2 * i + 1]) * 0.5f * gl;
  } else {
    // Expects equal channel counts: the interleaved samples are added one to one, all by the first
    // gain.
    for (int64_t i = 0; i < count * dst.channels; ++i) d[i] += gl * s[i];
  }
}

void mix_clip_into(WaveBuffer& dst, const WaveBuffer& src, const MixOpts& opts, double at, double gain) {
  std::pair<double, double> gains{gain, gain};
  if (dst.channels == 2 && src.channels == 1) {
    const auto [l, r] = pan_gains(opts.pan.value_or(0.0));
    gains = {gain * l, gain * r};
  }
  const int64_t o = round_to_i64(at * dst.rate);
  const int64_t src_frames = src.frames();
  const int64_t dst_frames = dst.frames();
  // An empty destination must leave here, as the wrapping branch takes remainders by dst_frames.
  if (dst_frames == 0) return;
  if (!opts.wrap) {
    // Negated with saturation, since o may be the smallest 64-bit value.
    const int64_t neg = o == INT64_MIN ? INT64_MAX : -o;
    // A negative offset becomes a skip into the source: with o = -50 and 80 source frames, frames
    // 50 to 79 land at destination frame 0. A skip past the source's end is cut to src_frames,
    // which makes count 0.
    const int64_t src_start = std::clamp<int64_t>(neg, 0, src_frames);
    const int64_t dst_start = std::max<int64_t>(o, 0);
    if (dst_start >= dst_frames) return;
    const int64_t count = std::min(src_frames - src_start, dst_frames - dst_start);
    if (count >= 1) mix_frames(dst, src, dst_start, src_start, count, gains);
    return;
  }
  // The remainder of a negative number is negative or zero in C++, hence the second step: o = -30
  // in 100 frames gives 70.
  int64_t dst_pos = ((o % dst_frames) + dst_frames) % dst_frames;
  int64_t src_pos = 0;
  // A source longer than the destination goes round repeatedly and piles up on itself: 250 frames
  // from position 70 of 100 are added as runs of 30, 100, 100 and 20.
  while (src_pos < src_frames) {
    const int64_t count = std::min(src_frames - src_pos, dst_frames - dst_pos);
    mix_frames(dst, src, dst_pos, src_pos, count, gains);
    src_pos += count;
    dst_pos = 0;
  }
}

}  // namespace quarlo::script
