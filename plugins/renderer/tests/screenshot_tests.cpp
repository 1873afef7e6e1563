// Screenshots through the renderer's hooks on the offscreen GPU: the PNG holds the surface's pixels
// with row 0 at the top, opaque; requests replace each other; a frame that is not drawn keeps the
// request; every answer and log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frame_rig.h"
#include "png_decode.h"
#include "quarlo/log/log.h"
#include "screenshot.h"

namespace quarlo::renderer {
namespace {

namespace fs = std::filesystem;
using testing::FrameRig;
using testing::push_rect;

// Takes screenshots through the renderer's hooks and compares the files with the surface they came
// from. A request is a path published on the bus; the dispatch leaves it pending in the renderer,
// and the next frame that is really drawn writes the PNG and answers. A wrapped surface that
// refuses to hand out a frame shows that the request survives until then. Every test works in a
// folder of its own, named after the process and the test and removed before and after.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("quarlo-shot-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Clears what an earlier run may have left but creates nothing, so the screenshot code has to
  // make the missing folder itself.
  TempDir() { fs::remove_all(path); }
  ~TempDir() { fs::remove_all(path); }
};

std::vector<uint8_t> read_bytes(const fs::path& p) {
  // A file that does not exist reads as no bytes, which the decoder's result then has to report.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void request(FrameRig& r, const std::string& path) { r.bus->publish(kRendererScreenshot, std::string_view(path)); }

TEST(Screenshot, PngEqualsTheSurfacePixelsOpaque) {
  TempDir dir;
  FrameRig r(70, 5);  // a width whose rows need padding in the read-back
  r.frame.set_clear_color({0, 0, 0, 0});  // transparent, yet the file is opaque
  // Red fills the top row, and half-transparent blue covers the left half of the bottom row, so a
  // flipped image or a wrong row length would not match.
  push_rect(r.frame, 0, 0, 70, 1, {255, 0, 0, 255});
  push_rect(r.frame, 0, 4, 35, 1, {0, 0, 255, 128});
  fs::path file = dir.path / "nested" / "folders" / "shot.png";
  request(r, file.string());
  r.bus->dispatch();
  log::ScopedCapture capture;
  r.draw();
  std::vector<uint8_t> surface = r.pixels();
  // Alpha is every fourth byte from index 3. The expected image differs from the surface there
  // alone: the colours are kept as they are, not blended again.
  for (size_t i = 3; i < surface.size(); i += 4) surface[i] = 255;
  Result<DecodedImage> png = decode_png_rgba8(read_bytes(file));
  ASSERT_TRUE(png) << "a PNG at " << file;
  EXPECT_EQ(png->width, 70u);
  EXPECT_EQ(png->height, 5u);
  EXPECT_EQ(png->pixels, surface);
  EXPECT_EQ(png->pixels[0], 255) << "row 0 is the top";
  ASSERT_EQ(r.done.size(), 1u);
  EXPECT_TRUE(r.done[0].written);
  EXPECT_EQ(r.done[0].width, 70u);
  EXPECT_EQ(r.done[0].height, 5u);
  EXPECT_TRUE(capture.contains("[renderer] screenshot: 70x5 written to " + file.string()));
  EXPECT_FALSE(r.state().pending_screenshot);
}

TEST(Screenshot, TwoRequestsGiveOneFileAtTheSecondPath) {
  TempDir dir;
  FrameRig r(4, 4);
  request(r, (dir.path / "first.png").string());
  request(r, (dir.path / "second.png").string());
  // Both requests are delivered before a frame is drawn, so the second replaces the first. The
  // first gets neither a file nor an answer, hence a single one below.
  r.bus->dispatch();
  r.draw();
  EXPECT_FALSE(fs::exists(dir.path / "first.png"));
  EXPECT_TRUE(fs::exists(dir.path / "second.png"));
  EXPECT_EQ(r.done.size(), 1u);
}

// The offscreen surface, refusing its first acquisitions as an occluded window does.
class RefusingSurface final : public gpu::Surface {
 public:
  // Takes over the real surface and forwards to it everything except the first `refusals`
  // acquisitions.
  RefusingSurface(std::unique_ptr<gpu::Surface> inner, int refusals) : inner_(std::move(inner)), refusals_(refusals) {}
  gpu::SurfaceCapabilities capabilities(gpu::Context& c) override { return inner_->capabilities(c); }
  void configure(gpu::Context& c, const gpu::SurfaceConfiguration& config) override { inner_->configure(c, config); }
  gpu::AcquiredFrame acquire() override {
    // A refusal leaves the inner surface untouched and hands out no texture, so there is nothing
    // to present for that frame.
    if (refusals_ > 0) {
      --refusals_;
      return {gpu::SurfaceStatus::Occluded, std::nullopt};
    }
    return inner_->acquire();
  }
  void present(const gpu::SurfaceTexture& t) override { inner_->present(t); }

 private:
  std::unique_ptr<gpu::Surface> inner_;
  int refusals_;
};

TEST(Screenshot, AFailedAcquisitionTakesItWithTheNextDrawnFrame) {
  TempDir dir;
  FrameRig r(4, 4);
  render::SurfaceState& s = *r.offscreen->state;
  // The real surface is moved into the wrapper before the wrapper takes its place in the state, so
  // it is not destroyed by the assignment.
  s.surface = std::make_unique<RefusingSurface>(std::move(s.surface), 1);
  request(r, (dir.path / "late.png").string());
  r.bus->dispatch();
  // This draw uses up the one refusal, so it writes nothing and answers nothing; the second draw
  // gets a frame from the inner surface.
  r.draw();
  EXPECT_TRUE(r.done.empty());
  EXPECT_TRUE(r.state().pending_screenshot) << "kept for the next drawn frame";
  EXPECT_FALSE(fs::exists(dir.path / "late.png"));
  r.draw();
  EXPECT_TRUE(fs::exists(dir.path / "late.png"));
  ASSERT_EQ(r.done.size(), 1u);
  EXPECT_TRUE(r.done[0].written);
}

TEST(Screenshot, RequestsWithoutAPathAndUnwritableFilesFail) {
  TempDir dir;
  fs::create_directories(dir.path);
  // A plain file in place of a folder makes creating the path below it fail.
  std::ofstream(dir.path / "plain-file") << "x";
  struct Case {
    const char* name;
    // The byte 0xff cannot occur in UTF-8, so the second payload counts as having no path, just
    // like the empty one.
    std::string payload;
    // The start of the expected line is enough; after "failed: " comes a reason that this test
    // does not compare.
    std::string log;
  } cases[] = {
      {"empty payload", "", "[renderer] screenshot: the request carried no path"},
      {"not UTF-8", "\xff.png", "[renderer] screenshot: the request carried no path"},
      {"a file where a folder must be", (dir.path / "plain-file" / "shot.png").string(),
       "[renderer] screenshot " + (dir.path / "plain-file" / "shot.png").string() + " failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRig r(4, 4);
    log::ScopedCapture capture;
    request(r, c.payload);
    r.bus->dispatch();
    r.draw();
    EXPECT_TRUE(capture.contains(c.log));
    // A failure is answered too, once, with written false and a width of 0.
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_FALSE(r.done[0].written);
    EXPECT_EQ(r.done[0].width, 0u);
    EXPECT_FALSE(r.state().pending_screenshot) << "a failure is not retried";
  }
}

TEST(Screenshot, WritePngRefusesAWrongByteCount) {
  // 2 x 2 pixels of 4 bytes need 16 bytes, so 15 is one short, and the error names the count it
  // got.
  Result<ImageSize> got = write_png("unused.png", {2, 2}, std::vector<uint8_t>(15));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "15 bytes for a 2x2 image");
}

}  // namespace
}  // namespace quarlo::renderer
