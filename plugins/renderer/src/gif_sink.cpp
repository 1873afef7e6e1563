// gif_sink.cpp: GIF recordings. Every frame is a full image in the one global palette (no local
// tables, no frame differencing), drawn over the previous one (disposal 1), looping forever through the
// NETSCAPE2.0 extension. Delays are whole centiseconds between the frames' rounded start times, and
// never below 2 (players show shorter ones as a tenth of a second): above 50 frames a second the frames
// that would start within 2 centiseconds of the one before are dropped, so the GIF lasts as long as the
// recording. Each giflib call is compared with GIF_ERROR; its error code becomes the message,
// or the system's error when writing the file failed. The file is written under a temporary name beside
// the GIF's path and renamed there only when whole, so a GIF that failed leaves nothing at its path.
#include "gif_sink.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "record_sink.h"

namespace quarlo::renderer {
namespace {

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint8_t level_value(int i, int n) { return static_cast<uint8_t>((i * 255 + (n - 1) / 2) / (n - 1)); }

int dither_level(uint8_t c, int n, float t) {
  float v = std::round(static_cast<float>(c) / 255.0f * static_cast<float>(n - 1) + t);  // halves away from zero
  return std::clamp(static_cast<int>(v), 0, n - 1);
}

// The dithered level of every byte at each of the 16 thresholds, for the 6 and the 7 level channels:
// a pixel's quantisation is then three lookups.
struct DitherTables {
  std::array<std::array<uint8_t, 256>, 16> six{}, seven{};
  DitherTables() {
    for (int k = 0; k < 16; ++k) {
      float t = static_cast<float>(k) / 16.0f - 0.5f;
      for (int c = 0; c < 256; ++c) {
        six[k][c] = static_cast<uint8_t>(dither_level(static_cast<uint8_t>(c), 6, t));
        seven[k][c] = static_cast<uint8_t>(dither_level(static_cast<uint8_t>(c), 7, t));
      }
    }
  }
};

const DitherTables& dither_tables() {
  static const DitherTables tables;
  return tables;
}

std::string os_error() { return std::error_code(errno, std::generic_category()).message(); }

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text ? std::string(text) : fmt::format("giflib error {}", code);
}

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// What giflib writes into: the staged file, and the system's error of the first write that failed.
struct GifOutput {
  std::unique_ptr<std::FILE, FileClose> file;
  std::string path;   // the staged file
  int write_errno = 0;
};

int write_to_file(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<GifOutput*>(gif->UserData);
  if (!out->file) return 0;
  size_t n = std::fwrite(bytes, 1, static_cast<size_t>(length), out->file.get());
  if (n != static_cast<size_t>(length) && out->write_errno == 0) out->write_errno = errno != 0 ? errno : EIO;
  return static_cast<int>(n);
}

// The message of a failed giflib call: the file's own error when a write failed, else giflib's.
std::string gif_failure(const GifOutput& out, int code) {
  if (out.write_errno != 0)
    return fmt::format("{}: {}", out.path, std::error_code(out.write_errno, std::generic_category()).message());
  return gif_error(code);
}

class GifSink final : public RecordSink {
 public:
  GifSink(std::unique_ptr<GifOutput> out, std::string target, uint32_t w, uint32_t h, uint32_t fps)
      : out_(std::move(out)), target_(std::move(target)), width_(w), height_(h), fps_(fps) {}
  ~GifSink() override {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }

  // Starts the stream into the staged file: the screen, the palette and the loop extension.
  Result<void> start() {
    int code = 0;
    gif_ = EGifOpen(out_.get(), write_to_file, &code);
    if (!gif_) return err(gif_error(code));
    std::array<uint8_t, 756> palette = gif_palette();
    GifColorType colors[256] = {};
    for (size_t i = 0; i < 252; ++i) colors[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, colors), GifFreeMapObject);
    if (!map) return err(gif_error(D_GIF_ERR_NOT_ENOUGH_MEM));
    EGifSetGifVersion(gif_, true);
    static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutScreenDesc(gif_, static_cast<int>(width_), static_cast<int>(height_), 8, 0, map.get()) == GIF_ERROR ||
        EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kNetscape, kNetscape) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR)
      return err(gif_failure(*out_, gif_->Error));
    return {};
  }

  // A frame is held until the next one kept, whose start gives its delay. A frame that starts less
  // than the shortest delay after the one held is merged into it (dropped), so the delays add up to
  // the recorded time at any frame rate.
  Result<void> write_frame(const FrameStamp&, std::span<const uint8_t> rgba, uint32_t, uint32_t, uint32_t) override {
    uint64_t start = gif_start_cs(frames_++, fps_);
    if (held_) {
      if (start - held_start_ < kGifMinDelayCs) return {};
      if (Result<void> put = put_held(start - held_start_); !put) return put;
    }
    gif_quantize_into(rgba, width_, indices_);
    held_ = true;
    held_start_ = start;
    return {};
  }

  Result<void> finish() override {
    int code = 0;
    if (held_ && gif_) {
      held_ = false;
      if (Result<void> put = put_held(gif_start_cs(frames_, fps_) - held_start_); !put) return put;
    }
    GifFileType* gif = std::exchange(gif_, nullptr);
    if (gif && EGifCloseFile(gif, &code) == GIF_ERROR) {
      out_->file.reset();
      return err(gif_failure(*out_, code));
    }
    // Buffered bytes reach the file only here: a full disk or a file-size limit shows at the close.
    if (std::fclose(out_->file.release()) != 0) return err(fmt::format("{}: {}", out_->path, os_error()));
    return {};
  }

  Result<void> publish() override { return rename_onto(out_->path, target_); }

  void discard() override {
    if (gif_) EGifCloseFile(std::exchange(gif_, nullptr), nullptr);  // its last bytes go to a file about to go
    out_->file.reset();
    std::error_code ec;
    std::filesystem::remove(out_->path, ec);  // a failure to delete is ignored
  }

 private:
  std::unique_ptr<GifOutput> out_;  // giflib's user data: it must not move while the stream is open
  std::string target_;              // the recording's path
  GifFileType* gif_ = nullptr;
  uint32_t width_, height_, fps_;
  // Writes the held frame's image, shown for `delay` centiseconds (at least the shortest delay).
  Result<void> put_held(uint64_t delay) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(std::clamp<uint64_t>(delay, kGifMinDelayCs, 65535));
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    size_t ext_len = EGifGCBToExtension(&gcb, ext);
    auto w = static_cast<int>(width_), h = static_cast<int>(height_);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(ext_len), ext) == GIF_ERROR ||
        EGifPutImageDesc(gif_, 0, 0, w, h, false, nullptr) == GIF_ERROR ||
        EGifPutLine(gif_, indices_.data(), w * h) == GIF_ERROR)
      return err(gif_failure(*out_, gif_->Error));
    return {};
  }

  uint64_t frames_ = 0;           // frames given, kept or merged
  bool held_ = false;             // a frame waits in indices_ for its delay
  uint64_t held_start_ = 0;       // its start, in whole centiseconds
  std::vector<uint8_t> indices_;  // the held frame's palette indices (storage kept from frame to frame)
};

}  // namespace

std::array<uint8_t, 756> gif_palette() {
  std::array<uint8_t, 756> p{};
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b) {
        size_t i = static_cast<size_t>((r * 7 + g) * 6 + b) * 3;
        p[i] = level_value(r, 6);
        p[i + 1] = level_value(g, 7);
        p[i + 2] = level_value(b, 6);
      }
  return p;
}

void gif_quantize_into(std::span<const uint8_t> rgba, uint32_t width, std::vector<uint8_t>& out) {
  const DitherTables& d = dither_tables();
  out.resize(rgba.size() / 4);
  size_t x = 0, y = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    int k = kBayer[y % 4][x % 4];
    const uint8_t* p = rgba.data() + i * 4;
    out[i] = static_cast<uint8_t>((d.six[k][p[0]] * 7 + d.seven[k][p[1]]) * 6 + d.six[k][p[2]]);
    if (++x == width) {
      x = 0;
      ++y;
    }
  }
}

std::vector<uint8_t> gif_quantize(std::span<const uint8_t> rgba, uint32_t width) {
  std::vector<uint8_t> out;
  gif_quantize_into(rgba, width, out);
  return out;
}

uint64_t gif_start_cs(uint64_t n, uint32_t fps) { return (n * 100 + fps / 2) / fps; }

Result<std::unique_ptr<RecordSink>> open_gif_file(const std::string& path, uint32_t fps, uint32_t width,
                                                  uint32_t height) {
  if (width >= 65536) return err(fmt::format("{} pixels is too big for a GIF", width));
  if (height >= 65536) return err(fmt::format("{} pixels is too big for a GIF", height));
  if (Result<void> parent = make_parent_folder(path); !parent) return err(parent.error());
  Result<std::filesystem::path> staged = stage_beside(path, ".recording-", ".gif");
  if (!staged) return err(staged.error());
  auto out = std::make_unique<GifOutput>();
  out->path = staged->string();
  out->file.reset(std::fopen(staged->c_str(), "wb"));
  if (!out->file) {
    std::string message = fmt::format("{}: {}", out->path, os_error());
    std::error_code ec;
    std::filesystem::remove(*staged, ec);
    return err(std::move(message));
  }
  auto sink = std::make_unique<GifSink>(std::move(out), path, width, height, fps);
  if (Result<void> started = sink->start(); !started) {
    sink->discard();
    return err(started.error());
  }
  return std::unique_ptr<RecordSink>(std::move(sink));
}

}  // namespace quarlo::renderer
