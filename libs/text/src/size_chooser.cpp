// size_chooser.cpp: the raster-size ladder and the six-frame settle rule.
#include "quarlo/text/size_chooser.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace quarlo::text {
namespace {

constexpr float same_size_tolerance = 1.0f / 64.0f;  // strictly below: the same requested size
constexpr float nearby_fraction = 0.25f;              // of max(earlier size, 1): an animated size
constexpr uint32_t settle_frames = 6;

uint16_t clamp_pixel_size(double v) {
  return uint16_t(std::clamp(v, double(min_pixel_size), double(max_pixel_size)));
}

double ladder_step(int64_t k) { return std::round(16.0 * std::exp2(double(k) / 6.0)); }

}  // namespace

uint16_t glyph_pixel_size(float size, float scale) {
  float v = size * scale;
  if (std::isnan(v)) return min_pixel_size;
  return clamp_pixel_size(std::round(double(v)));
}

uint16_t ladder_pixel_size(float x) {
  if (std::isnan(x) || x <= 1) return 1;
  // Sizes far above the ladder's top clamp anyway; bounding k keeps exp2 finite.
  double k = std::ceil(6.0 * std::log2(double(x) / 16.0) - 0.0001);
  int64_t step = int64_t(std::clamp(k, -200.0, 200.0));
  double b = ladder_step(step - 1);
  if (b < double(x) - 1.0 / 64.0) b = ladder_step(step);
  return clamp_pixel_size(b);
}

RasterSize exact_raster_size(float size, float scale) {
  return RasterSize{1.0f, glyph_pixel_size(size, scale), true};
}

RasterSize quantised_raster_size(float size, float scale) {
  uint16_t p = ladder_pixel_size(size * scale);
  return RasterSize{size * scale / float(p), p, false};
}

const SizeChooser::Record* SizeChooser::find(const Records& records, const Key& key, float target) {
  auto it = records.find(key);
  if (it == records.end()) return nullptr;
  for (const Record& r : it->second)
    if (std::fabs(r.target - target) < same_size_tolerance) return &r;
  return nullptr;
}

RasterSize SizeChooser::choose(uint16_t font, std::string_view text, float size, float scale) {
  float target = size * scale;
  Key key{font, std::hash<std::string_view>{}(text)};
  if (const Record* now = find(current_, key, target)) return now->choice;
  uint32_t count = 1;
  bool quantise = false;
  if (const Record* before = find(previous_, key, target)) {
    count = before->count == std::numeric_limits<uint32_t>::max() ? before->count : before->count + 1;
    quantise = !before->choice.exact && count < settle_frames;
  } else if (auto it = previous_.find(key); it != previous_.end()) {
    for (const Record& r : it->second)
      if (std::fabs(r.target - target) <= nearby_fraction * std::max(r.target, 1.0f)) quantise = true;
  }
  RasterSize choice = quantise ? quantised_raster_size(size, scale) : exact_raster_size(size, scale);
  current_[key].push_back({target, count, choice});
  return choice;
}

RasterSize SizeChooser::lookup(uint16_t font, std::string_view text, float size, float scale) const {
  Key key{font, std::hash<std::string_view>{}(text)};
  if (const Record* now = find(current_, key, size * scale)) return now->choice;
  return exact_raster_size(size, scale);
}

void SizeChooser::begin_frame() {
  std::swap(previous_, current_);
  current_.clear();
}

}  // namespace quarlo::text
