// png.h: PNG pictures decoded to RGBA for tests that check what the engine wrote (screenshots, frames).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarlo::testing {

struct Png {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom

  std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
    const uint8_t* p = rgba.data() + (size_t{y} * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

// The picture in `file`'s bytes, or nothing when they are not a PNG libspng decodes.
std::optional<Png> decode_png(const std::string& file);
std::optional<Png> read_png(const std::filesystem::path& path);

}  // namespace quarlo::testing
