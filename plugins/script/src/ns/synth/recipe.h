// recipe.h: a clip as its samples plus the operations recorded on it, chained into a recipe hash and
// rendered on demand; and the per-thread cache of rendered clips used in test mode.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ns/wave/patch.h"
#include "quarlo/payloads/audio_records.h"
#include "ns/wave/wave_buffer.h"
#include "script_state.h"

namespace quarlo::script {

using SharedWave = std::shared_ptr<WaveBuffer>;  // written only by a clip holding the sole reference
using SharedPcm = std::shared_ptr<const std::vector<uint8_t>>;

inline constexpr double kMaxClipSeconds = static_cast<double>(kMaxSoundSeconds);  // the longest sound kept

// ORDER clip ops: the alternatives' order is the kinds' order; each carries its own recipe code.
struct VoiceOp {
  static constexpr uint8_t code = 1;
  double f0, f1, from, to, gain;  // Hz, Hz, seconds, seconds, factor
  std::shared_ptr<const VoicePatch> patch;
};
struct NoiseOp {
  static constexpr uint8_t code = 2;
  double from, to, gain;
  uint32_t seed;
  std::optional<Envelope> env;
};
struct EnvelopeOp {
  static constexpr uint8_t code = 3;
  Envelope env;
  double from, to;
};
struct FadeInOp {
  static constexpr uint8_t code = 4;
  double seconds;
};
struct FadeOutOp {
  static constexpr uint8_t code = 5;
  double seconds;
};
struct MixOp {
  static constexpr uint8_t code = 6;
  uint64_t source_hash;  // stands for the source's samples in the hash
  double at, gain;
  bool wrap;
  std::optional<double> pan;  // -1..1; mono into stereo only
  SharedWave source;          // the source's rendered samples as they were when recorded
};
struct ShiftOp {
  static constexpr uint8_t code = 13;
  double seconds;
};
struct GainOp {
  static constexpr uint8_t code = 7;
  double factor;
};
struct ClampOp {
  static constexpr uint8_t code = 8;
};
struct LfoOp {
  static constexpr uint8_t code = 9;
  double rate, depth;  // Hz, 0..1
};
struct LowpassOp {
  static constexpr uint8_t code = 10;
  double cutoff;  // Hz
};
struct DelayOp {
  static constexpr uint8_t code = 11;
  double seconds, feedback, mix;
};
struct NormalizeOp {
  static constexpr uint8_t code = 12;
  double peak;
};
struct FilterOp {
  static constexpr uint8_t code = 14;
  FilterOpts opts;
};
struct ReverbOp {
  static constexpr uint8_t code = 15;
  double size, damp, mix;  // each 0..1
};
struct DriveOp {
  static constexpr uint8_t code = 16;
  double amount;
};
using ClipOp = std::variant<VoiceOp, NoiseOp, EnvelopeOp, FadeInOp, FadeOutOp, MixOp, ShiftOp, GainOp, ClampOp, LfoOp,
                            LowpassOp, DelayOp, NormalizeOp, FilterOp, ReverbOp, DriveOp>;

// The op's bytes in the recipe hash: its code, then its fields little-endian (f64 as their bit patterns).
std::vector<uint8_t> clip_op_bytes(const ClipOp& op);
// Runs the op on a buffer nobody else holds.
void apply_clip_op(const ClipOp& op, WaveBuffer& buf);
// The sample bytes of a buffer: pcm16_sample of each sample, 16-bit little-endian, interleaved.
std::vector<uint8_t> pcm16_bytes(const WaveBuffer& buf);

inline constexpr uint64_t kClipCacheBudget = 268435456;  // bytes (256 MiB)

// Rendered clips and their 16-bit bytes by recipe hash. A buffer is charged 4 bytes a sample, a byte
// string its length; an insert that would pass the budget first empties the whole cache, and an entry
// larger than the budget is still kept, alone.
struct ClipRenderCache {
  std::unordered_map<uint64_t, SharedWave> rendered;
  std::unordered_map<uint64_t, SharedPcm> pcm16;
  uint64_t total = 0;  // bytes charged for the entries present

  SharedWave get_rendered(uint64_t hash) const;
  SharedPcm get_pcm16(uint64_t hash) const;
  void put_rendered(uint64_t hash, SharedWave buffer);  // a hash already present: nothing happens
  void put_pcm16(uint64_t hash, SharedPcm bytes);
};
// The calling thread's cache, empty on first use; only clips made in test mode reach it.
ClipRenderCache& clip_render_cache();

class Clip {
 public:
  // A clip around the buffer with no ops; the hash starts from its rate, channels and sample count.
  static Clip from_buffer(WaveBuffer buffer, bool cached);
  static Clip silent(uint32_t rate, uint16_t channels, bool cached, double seconds);
  static Clip silent_frames(uint32_t rate, uint16_t channels, bool cached, int64_t frames);
  // A new clip holding one mix of the source's rendered samples (pan and slice).
  static Clip derive(Clip& source, uint16_t channels, int64_t frames, std::optional<double> pan, bool wrap, double at);

  void push_op(ClipOp op);  // chains the op into the hash and keeps it pending
  // Applies the pending ops once (copying a shared base first) and gives the samples.
  const SharedWave& render();
  // The samples as 16-bit bytes; in test mode from the cache when the recipe was turned into bytes before.
  SharedPcm to_pcm16();

  uint32_t sample_rate() const { return base_->rate; }
  uint16_t channels() const { return base_->channels; }
  double seconds() const { return base_->seconds(); }
  uint64_t recipe_hash() const { return hash_; }
  bool cached() const { return cached_; }
  const std::vector<ClipOp>& ops() const { return ops_; }
  const WaveBuffer& base() const { return *base_; }
  const SharedWave& base_ref() const { return base_; }

  StateHandle owner;  // publishes the clip's sound; handed on to derived clips

 private:
  std::vector<ClipOp> ops_;  // pending, in recording order
  SharedWave base_;
  uint64_t hash_ = 0;
  bool cached_ = false;  // made in test mode; fixed for the clip's life
};

}  // namespace quarlo::script
