// recipe.cpp: deferred painting. Recording appends an operation and chains its fingerprint into a
// SipHash-1-3 (zero key) of everything that made the image, so two images made by the same calls share a
// hash; a blit contributes its source's hash, never its pixels. Canvases are copy-on-write: an image
// about to paint a canvas that the cache or a recorded blit also holds copies it first, so no holder ever
// sees another's later changes. In test mode the thread's cache turns a repeated recipe into one lookup.
#include "ns/image/recipe.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "quarlo/core/siphash.h"
#include "quarlo/core/stop_flag.h"

namespace quarlo::script {
namespace {

constexpr uint32_t kNoThreshold = 0x7FC00000;  // the quiet NaN a missing threshold hashes as

class Fingerprint {
 public:
  Fingerprint() = default;  // no tag: the initial hash's bytes
  explicit Fingerprint(size_t kind) { bytes.push_back(static_cast<uint8_t>(kind + 1)); }
  Fingerprint& u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Fingerprint& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Fingerprint& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
  Fingerprint& flag(bool v) {
    bytes.push_back(v ? 1 : 0);
    return *this;
  }
  Fingerprint& color(const render::Rgba& c) {
    for (float ch : c) f32(ch);
    return *this;
  }
  Fingerprint& style(const ShapeStyle& s) { return color(s.color).f32(s.soft).flag(s.atop); }
  std::vector<uint8_t> bytes;
};

uint64_t chain(uint64_t previous, std::span<const uint8_t> bytes) {
  SipHash13 h;
  uint8_t le[8];
  for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(previous >> (8 * i));
  h.update(le, 8);
  h.update(bytes.data(), bytes.size());
  return h.finish();
}

template <class Map, class Value>
void put(ImagePaintCache& cache, Map& map, uint64_t hash, Value value, uint64_t size) {
  if (map.contains(hash)) return;
  if (cache.bytes + size > kPaintCacheBudget) cache = ImagePaintCache{};
  cache.bytes += size;
  map.emplace(hash, std::move(value));
}

struct Replay {
  Canvas& c;
  void operator()(const SetOp& o) const { paint_set(c, o.x, o.y, o.color); }
  void operator()(const FillOp& o) const { paint_fill(c, o.color); }
  void operator()(const RectOp& o) const { paint_rect(c, o.x, o.y, o.w, o.h, o.style); }
  void operator()(const CircleOp& o) const { paint_circle(c, o.cx, o.cy, o.r, o.style); }
  void operator()(const RingOp& o) const { paint_ring(c, o.cx, o.cy, o.r, o.width, o.style); }
  void operator()(const GradientRadialOp& o) const { paint_gradient_radial(c, o.cx, o.cy, o.r, o.inner, o.outer, o.atop); }
  void operator()(const NoiseOp& o) const { paint_noise(c, o.params); }
  void operator()(const BlitOp& o) const { paint_blit(c, *o.source, o.x, o.y); }
  void operator()(const SphereOp& o) const { paint_sphere(c, o.cx, o.cy, o.r, o.base, o.lighting, o.atop); }
  void operator()(const EllipseOp& o) const { paint_ellipse(c, o.cx, o.cy, o.rx, o.ry, o.rotation, o.style); }
  void operator()(const ArcOp& o) const { paint_arc(c, o.cx, o.cy, o.r, o.a0, o.a1, o.width, o.style); }
  void operator()(const LineOp& o) const { paint_line(c, o.x0, o.y0, o.x1, o.y1, o.width, o.style); }
};

}  // namespace

void cache_put(ImagePaintCache& cache, uint64_t hash, SharedCanvas canvas) {
  uint64_t size = uint64_t{canvas->width} * canvas->height * 16;
  put(cache, cache.canvases, hash, std::move(canvas), size);
}

void cache_put(ImagePaintCache& cache, uint64_t hash, SharedBytes bytes) {
  uint64_t size = bytes->size();
  put(cache, cache.rgba8, hash, std::move(bytes), size);
}

ImagePaintCache& image_paint_cache() {
  thread_local ImagePaintCache cache;  // written and read by the thread's Image calls, kept for the run
  return cache;
}

std::vector<uint8_t> fingerprint(const PaintOp& op) {
  Fingerprint f(op.index());
  std::visit(
      [&f](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, SetOp>) {
          f.u64(o.x).u64(o.y).color(o.color);
        } else if constexpr (std::is_same_v<T, FillOp>) {
          f.color(o.color);
        } else if constexpr (std::is_same_v<T, RectOp>) {
          f.f32(o.x).f32(o.y).f32(o.w).f32(o.h).style(o.style);
        } else if constexpr (std::is_same_v<T, CircleOp>) {
          f.f32(o.cx).f32(o.cy).f32(o.r).style(o.style);
        } else if constexpr (std::is_same_v<T, RingOp>) {
          f.f32(o.cx).f32(o.cy).f32(o.r).f32(o.width).style(o.style);
        } else if constexpr (std::is_same_v<T, GradientRadialOp>) {
          f.f32(o.cx).f32(o.cy).f32(o.r).color(o.inner).color(o.outer).flag(o.atop);
        } else if constexpr (std::is_same_v<T, NoiseOp>) {
          const NoiseParams& p = o.params;
          f.f32(p.scale).f32(p.amount).f32(p.warp).f32(p.stretch).color(p.color);
          f.u32(static_cast<uint32_t>(p.seed)).u32(p.octaves);
          if (p.threshold) {
            f.f32(*p.threshold);
          } else {
            f.u32(kNoThreshold);
          }
          f.flag(p.threshold.has_value()).flag(p.tile);
        } else if constexpr (std::is_same_v<T, BlitOp>) {
          f.u64(o.source_hash).u64(static_cast<uint64_t>(o.x)).u64(static_cast<uint64_t>(o.y));
        } else if constexpr (std::is_same_v<T, SphereOp>) {
          const SphereLighting& l = o.lighting;
          f.f32(o.cx).f32(o.cy).f32(o.r).color(o.base);
          f.f32(l.light[0]).f32(l.light[1]).f32(l.light[2]).f32(l.ambient).f32(l.specular).flag(o.atop);
        } else if constexpr (std::is_same_v<T, EllipseOp>) {
          f.f32(o.cx).f32(o.cy).f32(o.rx).f32(o.ry).f32(o.rotation).style(o.style);
        } else if constexpr (std::is_same_v<T, ArcOp>) {
          f.f32(o.cx).f32(o.cy).f32(o.r).f32(o.a0).f32(o.a1).f32(o.width).style(o.style);
        } else if constexpr (std::is_same_v<T, LineOp>) {
          f.f32(o.x0).f32(o.y0).f32(o.x1).f32(o.y1).f32(o.width).style(o.style);
        }
      },
      op);
  return std::move(f.bytes);
}

void replay_op(const PaintOp& op, Canvas& canvas) { std::visit(Replay{canvas}, op); }

ImageRecipe::ImageRecipe(uint32_t width, uint32_t height, const render::Rgba& fill, bool cached)
    : canvas_(std::make_shared<Canvas>(width, height, color_to_pixel(fill))), cached_(cached) {
  Fingerprint f;  // width, height and the fill as given
  f.u64(width).u64(height).color(fill);
  hash_ = siphash13(std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()));
}

void ImageRecipe::push_op(PaintOp op) {
  hash_ = chain(hash_, fingerprint(op));
  ops_.push_back(std::move(op));
}

const SharedCanvas& ImageRecipe::painted_pixels(bool store) {
  if (ops_.empty()) return canvas_;
  SharedCanvas hit;
  if (cached_) {
    auto& canvases = image_paint_cache().canvases;
    if (auto it = canvases.find(hash_); it != canvases.end()) hit = it->second;
  }
  if (hit) {
    canvas_ = std::move(hit);
  } else {
    if (canvas_.use_count() > 1) canvas_ = std::make_shared<Canvas>(*canvas_);
    StopPoll poll(8);
    for (const PaintOp& op : ops_) {
      poll();
      replay_op(op, *canvas_);
    }
    if (cached_ && store) cache_put(image_paint_cache(), hash_, canvas_);
  }
  ops_.clear();
  return canvas_;
}

SharedBytes ImageRecipe::rgba8() {
  if (cached_) {
    ImagePaintCache& cache = image_paint_cache();
    if (auto hit = cache.rgba8.find(hash_); hit != cache.rgba8.end()) return hit->second;
  }
  const Canvas& c = *painted_pixels(false);
  auto bytes = std::make_shared<std::vector<uint8_t>>(c.pixels.size() * 4);
  units_to_bytes(c.pixels.data()->data(), bytes->data(), bytes->size());
  SharedBytes shared = std::move(bytes);
  if (cached_) cache_put(image_paint_cache(), hash_, shared);
  return shared;
}

}  // namespace quarlo::script
