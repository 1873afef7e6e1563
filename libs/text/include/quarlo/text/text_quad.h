// text_quad.h: one glyph quad of laid-out text: where it goes on screen and where it is in the atlas.
#pragma once

namespace quarlo::text {

// The destination and uv rectangles of a sprite; the caller adds the texture and drawing parameters.
struct TextQuad {
  float x = 0;  // destination, device pixels, y down
  float y = 0;
  float width = 0;
  float height = 0;
  float u0 = 0;  // uv minimum corner, 0..1 of the atlas
  float v0 = 0;
  float u1 = 0;  // uv maximum corner
  float v1 = 0;
  bool operator==(const TextQuad&) const = default;
};

}  // namespace quarlo::text
