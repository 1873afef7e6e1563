// size_chooser.h: at which pixel size a run of screen text is rasterised: exact, or from a size ladder.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarlo::text {

inline constexpr uint16_t min_pixel_size = 1;
inline constexpr uint16_t max_pixel_size = 1024;

// How one run is rasterised and drawn.
struct RasterSize {
  float draw_scale = 1;      // quads are scaled by this unless exact
  uint16_t pixel_size = 16;  // 1..1024
  bool exact = true;         // rasterised at its device size and drawn 1:1
  bool operator==(const RasterSize&) const = default;
};

// round(size x scale) clamped to 1..1024; NaN gives 1.
uint16_t glyph_pixel_size(float size, float scale);
// The ladder of six sizes per octave, round(16 x 2^(k/6)): the step at or just below x, else the next.
uint16_t ladder_pixel_size(float x);
RasterSize exact_raster_size(float size, float scale);
RasterSize quantised_raster_size(float size, float scale);

// Remembers, per font and text, the sizes chosen this frame and the previous one. A text held at one
// size is exact from its first frame; a text whose size keeps changing by less than a quarter is drawn
// from ladder sizes (bounding how many pixel sizes an animation rasterises) until it has held one size
// for six frames; a jump of more than a quarter is exact at once.
class SizeChooser {
 public:
  // The choice for (font, text) at size x scale, recorded for this frame.
  RasterSize choose(uint16_t font, std::string_view text, float size, float scale);
  // This frame's choice for (font, text) at size x scale, else the exact size; records nothing.
  RasterSize lookup(uint16_t font, std::string_view text, float size, float scale) const;
  // This frame's records become the previous frame's.
  void begin_frame();

 private:
  struct Record {
    float target = 0;    // requested device size, size x scale
    uint32_t count = 0;  // consecutive frames at this size
    RasterSize choice;
  };
  struct Key {
    uint16_t font = 0;
    uint64_t text_hash = 0;  // texts with equal hashes share their history
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return size_t(k.text_hash ^ (uint64_t(k.font) * 0x9e3779b97f4a7c15ull)); }
  };
  using Records = std::unordered_map<Key, std::vector<Record>, KeyHash>;

  static const Record* find(const Records& records, const Key& key, float target);

  Records previous_;
  Records current_;
};

}  // namespace quarlo::text
