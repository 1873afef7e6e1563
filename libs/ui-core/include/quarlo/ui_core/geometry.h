// geometry.h: the toolkit's points and corner-pair rects in logical UI units (y grows downwards).
#pragma once

namespace quarlo::ui {

// The larger (smaller) of two values, ignoring a NaN operand when the other is a number; written out
// because the library's fmax and fmin are calls, not instructions.
inline float max_number(float a, float b) { return (b > a || a != a) ? b : a; }
inline float min_number(float a, float b) { return (b < a || a != a) ? b : a; }

struct Vec2 {
  float x = 0;
  float y = 0;
  friend bool operator==(Vec2, Vec2) = default;
};

// A corner pair, not an origin and a size: width is max x minus min x.
struct Rect {
  Vec2 min;
  Vec2 max;

  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }

  // Moved in by `d` on every side; a negative `d` grows the rect.
  Rect shrink(float d) const { return {{min.x + d, min.y + d}, {max.x - d, max.y - d}}; }

  // Min edges inclusive, max edges exclusive.
  bool contains(Vec2 p) const { return min.x <= p.x && p.x < max.x && min.y <= p.y && p.y < max.y; }

  // Not normalised: rects that do not overlap give max below or left of min, which contains no point.
  Rect intersect(const Rect& o) const {
    return {{max_number(min.x, o.min.x), max_number(min.y, o.min.y)},
            {min_number(max.x, o.max.x), min_number(max.y, o.max.y)}};
  }

  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace quarlo::ui
