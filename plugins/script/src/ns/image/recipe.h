// recipe.h: an image as its canvas plus the paint operations recorded on it, chained into a content hash,
// painted when somebody needs the pixels; and the per-thread cache of painted images used in test mode.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ns/image/canvas.h"
#include "ns/image/noise.h"

namespace quarlo::script {

// ORDER paint ops: the alternatives' positions are the kind numbers the fingerprints' tags follow.
struct SetOp { uint64_t x, y; render::Rgba color; };
struct FillOp { render::Rgba color; };
struct RectOp { float x, y, w, h; ShapeStyle style; };
struct CircleOp { float cx, cy, r; ShapeStyle style; };
struct RingOp { float cx, cy, r, width; ShapeStyle style; };
struct GradientRadialOp { float cx, cy, r; render::Rgba inner, outer; bool atop; };
struct NoiseOp { NoiseParams params; };
struct BlitOp { uint64_t source_hash; int64_t x, y; SharedCanvas source; };  // source as it was when recorded
struct SphereOp { float cx, cy, r; render::Rgba base; SphereLighting lighting; bool atop; };
struct EllipseOp { float cx, cy, rx, ry, rotation; ShapeStyle style; };
struct ArcOp { float cx, cy, r, a0, a1, width; ShapeStyle style; };  // a0 <= a1
struct LineOp { float x0, y0, x1, y1, width; ShapeStyle style; };
using PaintOp = std::variant<SetOp, FillOp, RectOp, CircleOp, RingOp, GradientRadialOp, NoiseOp, BlitOp, SphereOp,
                             EllipseOp, ArcOp, LineOp>;

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

inline constexpr uint64_t kPaintCacheBudget = 0x10000000;  // bytes (256 MiB)

// Painted canvases and their RGBA8 bytes by content hash. A canvas is charged width x height x 16 bytes,
// a byte buffer its length; an insert that would pass the budget first empties the whole cache.
struct ImagePaintCache {
  std::unordered_map<uint64_t, SharedCanvas> canvases;
  std::unordered_map<uint64_t, SharedBytes> rgba8;
  uint64_t bytes = 0;  // charged for every entry present
};
void cache_put(ImagePaintCache& cache, uint64_t hash, SharedCanvas canvas);
void cache_put(ImagePaintCache& cache, uint64_t hash, SharedBytes bytes);
// The calling thread's cache, made empty on first use; only images made in test mode reach it.
ImagePaintCache& image_paint_cache();

// The bytes an operation adds to the content hash: a tag (kind + 1), then its fields little-endian.
std::vector<uint8_t> fingerprint(const PaintOp& op);
// Paints one operation with its painter.
void replay_op(const PaintOp& op, Canvas& canvas);

class ImageRecipe {
 public:
  ImageRecipe(uint32_t width, uint32_t height, const render::Rgba& fill, bool cached);

  void push_op(PaintOp op);  // chains the fingerprint into the hash, then keeps the op pending
  uint32_t width() const { return canvas_->width; }
  uint32_t height() const { return canvas_->height; }
  uint64_t source_hash() const { return hash_; }
  size_t pending() const { return ops_.size(); }
  // The canvas with every recorded operation painted. `store` (blit sources) puts it into the cache.
  // Painting polls the stop flag between operations and along a noise's rows; a due stop ends it with
  // StopRequested, leaving the canvas part painted (the run it belongs to is ending).
  const SharedCanvas& painted_pixels(bool store);
  // The painted image as RGBA8, round(clamp(v) x 255); shared, never changed by a reader.
  SharedBytes rgba8();

 private:
  std::vector<PaintOp> ops_;  // pending, in recording order
  SharedCanvas canvas_;
  uint64_t hash_ = 0;
  bool cached_ = false;  // made in test mode; fixed for the image's life
};

}  // namespace quarlo::script
