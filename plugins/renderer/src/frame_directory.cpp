// frame_directory.cpp: a recording as a folder of numbered PNGs (libspng at its fastest settings) and
// frames.csv. Every frame is written at its own size, which its row gives, so a window resized
// mid-recording loses nothing. A row is written only after its PNG is complete, so every row names a
// whole file; the CSV is unbuffered, so what was written survives a crash. The files are written in
// place (the host has refused a folder that already holds any of their names), so a recording that
// fails removes each file it made, and the folder when it made that too and it is left empty.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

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
  FrameDirectory(std::filesystem::path dir, bool made_dir) : dir_(std::move(dir)), made_dir_(made_dir) {}

  // Creates frames.csv and writes its header.
  Result<void> start() {
    std::filesystem::path csv_path = dir_ / "frames.csv";
    csv_.reset(std::fopen(csv_path.c_str(), "wb"));
    if (!csv_) return err(fmt::format("{}: {}", csv_path.string(), os_error()));
    made_.push_back(csv_path);
    std::setvbuf(csv_.get(), nullptr, _IONBF, 0);
    constexpr std::string_view header = "index,frame,time,wall,width,height\n";
    if (std::fwrite(header.data(), 1, header.size(), csv_.get()) != header.size())
      return err(fmt::format("{}: {}", csv_path.string(), os_error()));
    return {};
  }

  Result<void> write_frame(const FrameStamp& stamp, std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                           uint32_t index) override {
    std::filesystem::path file = dir_ / fmt::format("frame-{:06}.png", index);
    made_.push_back(file);  // a PNG cut short is the recording's to remove too
    Result<ImageSize> png = write_png(file, {width, height}, rgba, PngSpeed::Fastest);
    if (!png) return err(png.error());
    std::string row =
        fmt::format("{},{},{:.6f},{:.6f},{},{}\n", index, stamp.frame, stamp.time, stamp.wall, width, height);
    if (std::fwrite(row.data(), 1, row.size(), csv_.get()) != row.size())
      return err(fmt::format("{}: {}", (dir_ / "frames.csv").string(), os_error()));
    return {};
  }

  Result<void> finish() override {
    if (csv_ && std::fclose(csv_.release()) != 0)
      return err(fmt::format("{}: {}", (dir_ / "frames.csv").string(), os_error()));
    return {};
  }

  Result<void> publish() override { return {}; }  // written in place

  void discard() override {
    csv_.reset();
    std::error_code ec;
    for (const std::filesystem::path& f : made_) std::filesystem::remove(f, ec);  // failures are ignored
    if (made_dir_) std::filesystem::remove(dir_, ec);  // only while empty: the sound may be in it yet
  }

 private:
  std::filesystem::path dir_;
  bool made_dir_;                             // the folder did not exist before the first frame
  std::unique_ptr<std::FILE, FileClose> csv_;
  std::vector<std::filesystem::path> made_;   // every file this recording created, in order
};

}  // namespace

Result<std::unique_ptr<RecordSink>> open_frame_directory(const std::string& path) {
  std::filesystem::path dir(path);
  std::error_code ec;
  bool existed = std::filesystem::exists(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(fmt::format("{}: {}", path, ec.message()));
  auto sink = std::make_unique<FrameDirectory>(std::move(dir), !existed);
  if (Result<void> started = sink->start(); !started) {
    sink->discard();
    return err(started.error());
  }
  return std::unique_ptr<RecordSink>(std::move(sink));
}

}  // namespace quarlo::renderer
