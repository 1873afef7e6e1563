// canvas.h: the float RGBA canvas of an Image and the painters that anti-alias shapes onto it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quarlo/render/color.h"

namespace quarlo::script {

using Pixel = render::Rgba;  // r, g, b, a in 0..1, straight alpha, sRGB-encoded as the game gave them

// Pixel (x, y) is pixels[x + y * width] and covers x..x+1 by y..y+1 (y down); its centre is (x + 0.5, y + 0.5).
struct Canvas {
  uint32_t width = 0;   // 1..4096
  uint32_t height = 0;  // 1..4096
  std::vector<Pixel> pixels;

  Canvas(uint32_t w, uint32_t h, Pixel fill) : width(w), height(h), pixels(size_t{w} * h, fill) {}
  Pixel& at(uint32_t x, uint32_t y) { return pixels[x + size_t{y} * width]; }
  const Pixel& at(uint32_t x, uint32_t y) const { return pixels[x + size_t{y} * width]; }
};
// Shared by the image, the paint cache and recorded blits; whoever changes a shared one copies it first.
using SharedCanvas = std::shared_ptr<Canvas>;

// A shape's colour (as given, clamped when painted), its soft band and whether it only tints what is there.
struct ShapeStyle {
  render::Rgba color{0, 0, 0, 0};
  float soft = 0;     // pixels, >= 0; 0 is a crisp edge anti-aliased over one pixel
  bool atop = false;  // paint only over existing alpha and keep that alpha
};

struct SphereLighting {
  float light[3] = {0, 0, 1};  // unit direction towards the light: x right, y down, z towards the viewer
  float ambient = 0.3f;        // 0..1
  float specular = 0;          // >= 0; 0 is no highlight
};

// Each channel clamped into 0..1; a NaN channel stays NaN.
Pixel color_to_pixel(const render::Rgba& c);
// round(clamp(v, 0, 1) x 255), halves away from zero; NaN gives 0. The byte form of images and maps.
inline uint8_t unit_to_byte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(static_cast<double>(v * 255) + 0.5);  // exact for the f32 product
}
// unit_to_byte of n values, `out[i]` from `in[i]`, four at a time where the target has SSE2.
void units_to_bytes(const float* in, uint8_t* out, size_t n);
float smoothstep(float t);
// Coverage from a signed distance d (positive inside): smoothstep over `soft` pixels, else d + 0.5 clamped.
float edge_coverage(float d, float soft);
// Blends colour c at coverage k into pixel (x, y): straight-alpha source-over, or with atop only the
// colour channels move and alpha stays.
void canvas_blend_pixel(Canvas& canvas, uint32_t x, uint32_t y, const Pixel& c, bool atop, float coverage);

struct PixelSpan {
  uint32_t x0 = 0, x1 = 0;  // columns x0 .. x1 - 1
  uint32_t y0 = 0, y1 = 0;  // rows y0 .. y1 - 1
};
// The pixels a box touches, clipped to the canvas; a box outside (or NaN) gives an empty span.
PixelSpan canvas_pixel_span(const Canvas& canvas, float left, float top, float right, float bottom);

// The painters of the recorded operations. Degenerate sizes paint nothing; each visits only its box.
void paint_set(Canvas& canvas, uint64_t x, uint64_t y, const render::Rgba& c);
void paint_fill(Canvas& canvas, const render::Rgba& c);
void paint_rect(Canvas& canvas, float x, float y, float w, float h, const ShapeStyle& style);
void paint_circle(Canvas& canvas, float cx, float cy, float r, const ShapeStyle& style);
void paint_ring(Canvas& canvas, float cx, float cy, float r, float width, const ShapeStyle& style);
void paint_ellipse(Canvas& canvas, float cx, float cy, float rx, float ry, float rotation, const ShapeStyle& style);
// a0 <= a1 (the recorder orders them); a span of 2 pi or more is the whole ring.
void paint_arc(Canvas& canvas, float cx, float cy, float r, float a0, float a1, float width, const ShapeStyle& style);
void paint_line(Canvas& canvas, float x0, float y0, float x1, float y1, float width, const ShapeStyle& style);
void paint_sphere(Canvas& canvas, float cx, float cy, float r, const render::Rgba& base, const SphereLighting& light,
                  bool atop);
void paint_gradient_radial(Canvas& canvas, float cx, float cy, float r, const render::Rgba& inner,
                           const render::Rgba& outer, bool atop);
// The source's pixels blended in at whole-pixel offsets; what falls outside the target is skipped.
void paint_blit(Canvas& canvas, const Canvas& source, int64_t x, int64_t y);

}  // namespace quarlo::script
