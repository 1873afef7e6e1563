// screenshot.h: a screenshot of the next drawn frame: the request's path, the capture recorded into
// the frame's encoder, the blocking read-back after the submit, the PNG file and the answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/gpu/device.h"

namespace quarlo {
class Bus;
}

namespace quarlo::renderer {

struct ImageSize {
  uint32_t width = 0, height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The frame's capture waiting for read-back.
struct PendingCapture {
  gpu::BufferRef buffer;       // "quarlo.screenshot.readback": bytes_per_row x height bytes, map-read
  uint64_t bytes_per_row = 0;  // the capture width's padded pitch
  ImageSize size;
  bool bgra = false;           // from the capture target
};

// The whole payload is the path; none when it is empty or not UTF-8.
std::optional<std::string> decode_screenshot_request(std::span<const uint8_t> payload);

// A new capture target of the frame's size in the surface format, drawn by `draw_into` (the frame's
// final passes), then copied whole into a new read-back buffer, all in `encoder`.
Result<PendingCapture> capture_screenshot(gpu::Device& device, gpu::CommandEncoder& encoder, gpu::TextureFormat format,
                                          uint32_t width, uint32_t height,
                                          const std::function<void(const gpu::TextureView&)>& draw_into);

// After the frame's submit: waits for the copy, maps it and gives tight opaque RGBA8 rows.
Result<std::vector<uint8_t>> read_back_capture(PendingCapture& capture, gpu::Device& device);

// Default: the encoder's default compression (screenshots); Fastest: deflate level 1 and the Up filter
// on every row (recorded frames).
enum class PngSpeed : uint8_t { Default, Fastest };

// RGBA 8-bit; parent folders are made. Answers the size written.
Result<ImageSize> write_png(const std::filesystem::path& path, ImageSize size, std::span<const uint8_t> pixels,
                            PngSpeed speed = PngSpeed::Default);
// The same, written under a temporary name beside `path` and renamed onto it only when whole: a write
// that fails (a full disk, a file-size limit) leaves whatever was at the path and no temporary.
Result<ImageSize> write_png_whole(const std::filesystem::path& path, ImageSize size, std::span<const uint8_t> pixels);

// "renderer.screenshot_done": written with the size, or the failure answer (all zero) for none.
void publish_screenshot_done(Bus& bus, std::optional<ImageSize> written);

}  // namespace quarlo::renderer
