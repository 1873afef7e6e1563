// recipe.cpp: deferred synthesis. Recording appends an op and chains its bytes into a SipHash-1-3 (zero
// keys) of everything that made the clip, so two clips made by the same calls share a hash; a mix
// contributes its source's hash, never its samples. Buffers are copy-on-write: a clip about to render
// into a buffer that the cache, a recorded mix or a derived clip also holds copies it first, so no holder
// ever sees another's later changes. In test mode the thread's cache turns a repeated recipe into a lookup.
#include "ns/synth/recipe.h"

#include <bit>
#include <span>
#include <string_view>

#include "ns/wave/filter.h"
#include "ns/wave/mixing.h"
#include "ns/wave/reverb.h"
#include "ns/wave/shaping.h"
#include "ns/wave/voice.h"
#include "quarlo/core/siphash.h"

namespace quarlo::script {
namespace {

class OpBytes {
 public:
  OpBytes& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  OpBytes& le(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  OpBytes& u16(uint16_t v) { return le(v, 2); }
  OpBytes& u32(uint32_t v) { return le(v, 4); }
  OpBytes& u64(uint64_t v) { return le(v, 8); }
  OpBytes& f64(double v) { return u64(std::bit_cast<uint64_t>(v)); }
  OpBytes& flag(bool v) { return u8(v ? 1 : 0); }
  OpBytes& envelope(const Envelope& e) {
    return f64(e.attack).f64(e.decay).f64(e.sustain).f64(e.release).u8(static_cast<uint8_t>(e.curve));
  }
  OpBytes& opt_envelope(const std::optional<Envelope>& e) {
    if (!e) return u8(0);
    return u8(1).envelope(*e);
  }
  std::vector<uint8_t> bytes;
};

uint64_t hash_of(std::span<const uint8_t> bytes) {
  return siphash13(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

template <class Map, class Value>
void put(ClipRenderCache& cache, Map& map, uint64_t hash, Value value, uint64_t charge) {
  if (map.contains(hash)) return;
  if (cache.total + charge > kClipCacheBudget) cache = ClipRenderCache{};
  cache.total += charge;
  map.emplace(hash, std::move(value));
}

void encode(OpBytes& b, const VoiceOp& o) {
  const VoicePatch& p = *o.patch;
  b.f64(o.f0).f64(o.f1).f64(o.from).f64(o.to).f64(o.gain);
  b.u8(static_cast<uint8_t>(p.wave)).f64(p.width).flag(p.aliased).flag(p.loop).u64(p.partials.size());
  for (const auto& [ratio, gain] : p.partials) b.f64(ratio).f64(gain);
  b.opt_envelope(p.env);
  if (!p.fm) {
    b.u8(0);
  } else {
    b.u8(1).f64(p.fm->ratio).f64(p.fm->index).opt_envelope(p.fm->env);
  }
}
void encode(OpBytes& b, const NoiseOp& o) { b.f64(o.from).f64(o.to).f64(o.gain).u32(o.seed).opt_envelope(o.env); }
void encode(OpBytes& b, const EnvelopeOp& o) { b.u8(1).envelope(o.env).f64(o.from).f64(o.to); }
void encode(OpBytes& b, const FadeInOp& o) { b.f64(o.seconds); }
void encode(OpBytes& b, const FadeOutOp& o) { b.f64(o.seconds); }
void encode(OpBytes& b, const MixOp& o) {
  b.u64(o.source_hash).f64(o.at).f64(o.gain).flag(o.wrap);
  if (!o.pan) {
    b.u8(0);
  } else {
    b.u8(1).f64(*o.pan);
  }
}
void encode(OpBytes& b, const ShiftOp& o) { b.f64(o.seconds); }
void encode(OpBytes& b, const GainOp& o) { b.f64(o.factor); }
void encode(OpBytes&, const ClampOp&) {}
void encode(OpBytes& b, const LfoOp& o) { b.f64(o.rate).f64(o.depth); }
void encode(OpBytes& b, const LowpassOp& o) { b.f64(o.cutoff); }
void encode(OpBytes& b, const DelayOp& o) { b.f64(o.seconds).f64(o.feedback).f64(o.mix); }
void encode(OpBytes& b, const NormalizeOp& o) { b.f64(o.peak); }
void encode(OpBytes& b, const FilterOp& o) {
  const FilterOpts& f = o.opts;
  b.u8(static_cast<uint8_t>(f.mode)).f64(f.cutoff).f64(f.resonance);
  if (!f.cutoff_env) {
    b.u8(0);
  } else {
    b.u8(1).envelope(f.cutoff_env->env).f64(f.cutoff_env->octaves);
  }
  if (!f.cutoff_lfo) {
    b.u8(0);
  } else {
    b.u8(1).f64(f.cutoff_lfo->rate).f64(f.cutoff_lfo->octaves);
  }
}
void encode(OpBytes& b, const ReverbOp& o) { b.f64(o.size).f64(o.damp).f64(o.mix); }
void encode(OpBytes& b, const DriveOp& o) { b.f64(o.amount); }

struct Apply {
  WaveBuffer& b;
  void operator()(const VoiceOp& o) const { render_voice(b, *o.patch, o.f0, o.f1, o.from, o.to, o.gain); }
  void operator()(const NoiseOp& o) const { render_noise(b, o.seed, o.env, o.from, o.to, o.gain); }
  void operator()(const EnvelopeOp& o) const { envelope_level(b, o.env, o.from, o.to); }
  void operator()(const FadeInOp& o) const { apply_fade_in(b, o.seconds); }
  void operator()(const FadeOutOp& o) const { apply_fade_out(b, o.seconds); }
  void operator()(const MixOp& o) const { mix_clip_into(b, *o.source, MixOpts{o.pan, o.wrap}, o.at, o.gain); }
  void operator()(const ShiftOp& o) const { apply_shift(b, o.seconds); }
  void operator()(const GainOp& o) const { apply_gain(b, o.factor); }
  void operator()(const ClampOp&) const { apply_clamp(b); }
  void operator()(const LfoOp& o) const { apply_lfo(b, o.rate, o.depth); }
  void operator()(const LowpassOp& o) const { apply_onepole_lowpass(b, o.cutoff); }
  void operator()(const DelayOp& o) const { apply_delay(b, o.seconds, o.feedback, o.mix); }
  void operator()(const NormalizeOp& o) const { apply_normalize(b, o.peak); }
  void operator()(const FilterOp& o) const { svf_filter(b, o.opts); }
  void operator()(const ReverbOp& o) const { schroeder_reverb(b, o.size, o.damp, o.mix); }
  void operator()(const DriveOp& o) const { apply_drive(b, o.amount); }
};

}  // namespace

std::vector<uint8_t> clip_op_bytes(const ClipOp& op) {
  OpBytes b;
  std::visit(
      [&b](const auto& o) {
        b.u8(std::decay_t<decltype(o)>::code);
        encode(b, o);
      },
      op);
  return std::move(b.bytes);
}

void apply_clip_op(const ClipOp& op, WaveBuffer& buf) { std::visit(Apply{buf}, op); }

std::vector<uint8_t> pcm16_bytes(const WaveBuffer& buf) {
  std::vector<uint8_t> out(buf.samples.size() * 2);
  for (size_t i = 0; i < buf.samples.size(); ++i) {
    auto v = static_cast<uint16_t>(pcm16_sample(buf.samples[i]));
    out[2 * i] = static_cast<uint8_t>(v);
    out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

SharedWave ClipRenderCache::get_rendered(uint64_t hash) const {
  auto it = rendered.find(hash);
  return it == rendered.end() ? nullptr : it->second;
}

SharedPcm ClipRenderCache::get_pcm16(uint64_t hash) const {
  auto it = pcm16.find(hash);
  return it == pcm16.end() ? nullptr : it->second;
}

void ClipRenderCache::put_rendered(uint64_t hash, SharedWave buffer) {
  uint64_t charge = 4 * uint64_t{buffer->samples.size()};
  put(*this, rendered, hash, std::move(buffer), charge);
}

void ClipRenderCache::put_pcm16(uint64_t hash, SharedPcm bytes) {
  uint64_t charge = bytes->size();
  put(*this, pcm16, hash, std::move(bytes), charge);
}

ClipRenderCache& clip_render_cache() {
  thread_local ClipRenderCache cache;  // used by the thread's clips, kept for the run
  return cache;
}

Clip Clip::from_buffer(WaveBuffer buffer, bool cached) {
  Clip c;
  OpBytes start;
  start.u32(buffer.rate).u16(buffer.channels).u64(buffer.samples.size());
  c.hash_ = hash_of(start.bytes);
  c.base_ = std::make_shared<WaveBuffer>(std::move(buffer));
  c.cached_ = cached;
  return c;
}

Clip Clip::silent(uint32_t rate, uint16_t channels, bool cached, double seconds) {
  return from_buffer(WaveBuffer::silent(rate, channels, seconds), cached);
}

Clip Clip::silent_frames(uint32_t rate, uint16_t channels, bool cached, int64_t frames) {
  return from_buffer(WaveBuffer::make(rate, channels, frames), cached);
}

Clip Clip::derive(Clip& source, uint16_t channels, int64_t frames, std::optional<double> pan, bool wrap, double at) {
  Clip c = silent_frames(source.sample_rate(), channels, source.cached(), frames);
  SharedWave samples = source.render();
  c.push_op(MixOp{source.recipe_hash(), at, 1.0, wrap, pan, std::move(samples)});
  c.owner = source.owner;
  return c;
}

void Clip::push_op(ClipOp op) {
  OpBytes chained;
  chained.u64(hash_);
  std::vector<uint8_t> bytes = clip_op_bytes(op);
  chained.bytes.insert(chained.bytes.end(), bytes.begin(), bytes.end());
  hash_ = hash_of(chained.bytes);
  ops_.push_back(std::move(op));
}

const SharedWave& Clip::render() {
  if (ops_.empty()) return base_;
  SharedWave hit = cached_ ? clip_render_cache().get_rendered(hash_) : nullptr;
  if (hit) {
    base_ = std::move(hit);
  } else {
    if (base_.use_count() > 1) base_ = std::make_shared<WaveBuffer>(base_->clone());
    for (const ClipOp& op : ops_) apply_clip_op(op, *base_);
    if (cached_) clip_render_cache().put_rendered(hash_, base_);
  }
  ops_.clear();
  return base_;
}

SharedPcm Clip::to_pcm16() {
  if (cached_) {
    if (SharedPcm hit = clip_render_cache().get_pcm16(hash_)) return hit;
  }
  auto bytes = std::make_shared<const std::vector<uint8_t>>(pcm16_bytes(*render()));
  if (cached_) clip_render_cache().put_pcm16(hash_, bytes);
  return bytes;
}

}  // namespace quarlo::script
