// frame_directory.cpp: a recording as a folder of numbered PNGs (libspng at its fastest settings) and
// frames.csv. Every frame is written at its own size, which its row gives, so a window resized
// mid-recording loses nothing. A row is written only after its PNG is complete, so every row names a
// whole file; the CSV is unbuffered, so what was written survives a crash.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "record_sink.h"
#include "screenshot.h"

namespace quarlo::renderer {
namespace {

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string os_error() { return std::error_code(errno, std::generic_category()).message(); }

class FrameDirectory final : public RecordSink {
 public:
  FrameDirectory(std::filesystem::path dir, std::unique_ptr<std::FILE, FileClose> csv)
      : dir_(std::move(dir)), csv_(std::move(csv)) {}

  Result<void> write_frame(const FrameStamp& stamp, std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                           uint32_t index) override {
    std::filesystem::path file = dir_ / fmt::format("frame-{:06}.png", index);
    Result<ImageSize> png = write_png(file, {width, height}, rgba, PngSpeed::Fastest);
    if (!png) return err(png.error());
    std::string row =
        fmt::format("{},{},{:.6f},{:.6f},{},{}\n", index, stamp.frame, stamp.time, stamp.wall, width, height);
    if (std::fwrite(row.data(), 1, row.size(), csv_.get()) != row.size()) return err(os_error());
    return {};
  }

  Result<void> finish() override {
    std::FILE* f = csv_.release();
    if (std::fclose(f) != 0) return err(os_error());
    return {};
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<std::FILE, FileClose> csv_;
};

}  // namespace

Result<std::unique_ptr<RecordSink>> open_frame_directory(const std::string& path) {
  std::filesystem::path dir(path);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(fmt::format("{}: {}", path, ec.message()));
  std::filesystem::path csv_path = dir / "frames.csv";
  std::unique_ptr<std::FILE, FileClose> csv(std::fopen(csv_path.c_str(), "wb"));
  if (!csv) return err(fmt::format("{}: {}", csv_path.string(), os_error()));
  std::setvbuf(csv.get(), nullptr, _IONBF, 0);
  constexpr std::string_view header = "index,frame,time,wall,width,height\n";
  if (std::fwrite(header.data(), 1, header.size(), csv.get()) != header.size()) return err(os_error());
  return std::unique_ptr<RecordSink>(new FrameDirectory(std::move(dir), std::move(csv)));
}

}  // namespace quarlo::renderer
