// screenshot.cpp: capture, read-back and the PNG file. The map callback runs inside the blocking poll
// on this thread and hands its outcome over through a local flag; a callback that never ran is its
// own failure. A partly written file is left as the encoder left it. A frame too large for the memory
// left is refused with its size, whichever allocation of the read-back fails.
#include "screenshot.h"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "capture.h"
#include "record_sink.h"
#include "quarlo/core/events.h"
#include "quarlo/core/utf8.h"
#include "quarlo/payloads/renderer_messages.h"

namespace quarlo::renderer {
namespace {

struct CtxFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<std::string> decode_screenshot_request(std::span<const uint8_t> payload) {
  std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (text.empty() || !utf8::valid(text)) return std::nullopt;
  return std::string(text);
}

Result<PendingCapture> capture_screenshot(gpu::Device& device, gpu::CommandEncoder& encoder, gpu::TextureFormat format,
                                          uint32_t width, uint32_t height,
                                          const std::function<void(const gpu::TextureView&)>& draw_into) {
  Result<CaptureTarget> target = make_capture_target(device, format, width, height);
  if (!target) return err(target.error());
  draw_into(target->view);
  PendingCapture c;
  c.size = {target->width, target->height};
  c.bytes_per_row = bytes_per_row(c.size.width);
  c.bgra = target->bgra;
  c.buffer = device.create_buffer({"quarlo.screenshot.readback", c.bytes_per_row * c.size.height,
                                   gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  if (!c.buffer->made)
    return err(no_memory_for_frame("the read-back", c.size.width, c.size.height, c.buffer->desc.size));
  encoder.copy_texture_to_buffer({target->texture, 0, 0, 0}, c.buffer,
                                 {0, static_cast<uint32_t>(c.bytes_per_row), c.size.height},
                                 {c.size.width, c.size.height});
  return c;
}

Result<std::vector<uint8_t>> read_back_capture(PendingCapture& c, gpu::Device& device) {
  std::optional<gpu::MapStatus> outcome;
  device.map_read_async(c.buffer, 0, c.buffer->desc.size, [&outcome](gpu::MapStatus s) { outcome = s; });
  if (!device.poll(true)) return err(std::string("waiting for the copy: the device still has work pending"));
  if (!outcome) return err(std::string("the copy never mapped: its callback did not run"));
  if (*outcome != gpu::MapStatus::Success)
    return err(fmt::format("mapping the copy: the device could not map the {} bytes of a {}x{} frame",
                           c.buffer->desc.size, c.size.width, c.size.height));
  if (c.buffer->mapped.size() < c.bytes_per_row * c.size.height) {
    c.buffer->unmap();
    return err(fmt::format("reading the copy: {} bytes mapped", c.buffer->mapped.size()));
  }
  Result<std::vector<uint8_t>> pixels = std::vector<uint8_t>();
  try {
    pixels = tight_rgba(c.buffer->mapped, c.bytes_per_row, c.size.width, c.size.height, c.bgra);
  } catch (const std::bad_alloc&) {
    pixels = err(no_memory_for_frame("converting the read-back", c.size.width, c.size.height,
                                     uint64_t{c.size.width} * c.size.height * 4));
  }
  c.buffer->unmap();
  return pixels;
}

namespace {

// Encodes the image into the file at `open`; messages name `path`, the file the caller asked for.
Result<ImageSize> encode_png_file(const std::filesystem::path& open, const std::filesystem::path& path, ImageSize size,
                                  std::span<const uint8_t> pixels, PngSpeed speed) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(open.c_str(), "wb"));
  if (!file) return err(fmt::format("{}: {}", path.string(), std::error_code(errno, std::generic_category()).message()));
  std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return err(std::string("the PNG encoder could not start"));
  spng_ihdr ihdr{};
  ihdr.width = size.width;
  ihdr.height = size.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int rc = spng_set_png_file(ctx.get(), file.get());
  if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0 && speed == PngSpeed::Fastest) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  if (rc == 0 && speed == PngSpeed::Fastest) rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  errno = 0;
  if (rc == 0) rc = spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc == SPNG_EMEM) return err(no_memory_for_frame("encoding the PNG", size.width, size.height, pixels.size()));
  if (rc != 0 && std::ferror(file.get()))  // a write of the file failed (the encoder's own code says less)
    return err(fmt::format("{}: {}", path.string(), std::error_code(errno ? errno : EIO, std::generic_category()).message()));
  if (rc != 0) return err(std::string(spng_strerror(rc)));
  // Buffered bytes reach the file only here: a full disk or a file-size limit shows at the flush or the close.
  if (std::fflush(file.get()) != 0 || std::fclose(file.release()) != 0)
    return err(fmt::format("{}: {}", path.string(), std::error_code(errno, std::generic_category()).message()));
  return size;
}

Result<void> check_and_make_parent(const std::filesystem::path& path, ImageSize size, std::span<const uint8_t> pixels) {
  if (pixels.size() != size_t{size.width} * size.height * 4)
    return err(fmt::format("{} bytes for a {}x{} image", pixels.size(), size.width, size.height));
  return make_parent_folder(path.string());
}

}  // namespace

Result<ImageSize> write_png(const std::filesystem::path& path, ImageSize size, std::span<const uint8_t> pixels,
                            PngSpeed speed) {
  if (Result<void> ready = check_and_make_parent(path, size, pixels); !ready) return err(ready.error());
  return encode_png_file(path, path, size, pixels, speed);
}

Result<ImageSize> write_png_whole(const std::filesystem::path& path, ImageSize size, std::span<const uint8_t> pixels) {
  if (Result<void> ready = check_and_make_parent(path, size, pixels); !ready) return err(ready.error());
  Result<std::filesystem::path> staged = stage_beside(path.string(), ".shot-", path.extension().string());
  if (!staged) return err(staged.error());
  Result<ImageSize> written = encode_png_file(*staged, path, size, pixels, PngSpeed::Default);
  Result<void> placed = written ? rename_onto(*staged, path.string()) : Result<void>();
  if (!written || !placed) {
    std::error_code ignored;  // a temporary that cannot be removed is left; the failure is what is told
    std::filesystem::remove(*staged, ignored);
    if (!placed) return err(placed.error());
  }
  return written;
}

void publish_screenshot_done(Bus& bus, std::optional<ImageSize> written) {
  ScreenshotDone d;
  if (written) d = {true, written->width, written->height};
  auto bytes = encode_screenshot_done(d);
  bus.publish(ScreenshotDone::kKind, bytes);
}

}  // namespace quarlo::renderer
