// End to end: a game that loads a PNG and makes a texture from pixels, run by the built player
// headless and in a window on a private X server; both textures are ready with their sizes in the
// renderer's lines, and the windowed run, whose textures reach the GPU, logs no GL error.
#include <gtest/gtest.h>

#include "test_files.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

// A 3 x 2 RGBA PNG of one colour.
constexpr uint8_t kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9d, 0x74, 0x66, 0x1a, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xe0, 0x12, 0x91, 0xfb, 0x0f, 0xc3, 0x0c, 0xc8, 0x1c, 0x00, 0x57, 0x59, 0x07,
    0x63, 0x39, 0x83, 0xcb, 0x45, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game = {}
function Game.load()
  Game.image = quarlo.assets.texture("art/tile.png")
  Game.pixels = quarlo.assets.texture_from_pixels(4, 2, string.rep("\255\0\0\255", 8))
end
return Game
)";

std::string run_game(const std::vector<std::string>& args, const std::string& display) {
  TempDir dir{"-renderer"};
  fs::copy_file(QUARLO_PLAYER_EXE, dir / "quarlo");
  testing::write_file(dir / "game" / "quarlo.toml", "name = \"Tiles\"\nentry = \"main.lua\"\n");
  testing::write_file(dir / "game" / "main.lua", kMain);
  testing::write_file(dir / "game" / "art" / "tile.png", std::string_view(reinterpret_cast<const char*>(kPng), sizeof kPng));
  fs::create_directories(dir / "out");
  std::map<std::string, std::string> env{{"HOME", (dir / "home").string()},
                                         {"XDG_DATA_HOME", (dir / "data").string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"SDL_AUDIODRIVER", "dummy"}};
  if (display.empty())
    env["SDL_VIDEODRIVER"] = "quarlo-test-none";
  else
    env["DISPLAY"] = display;
  testing::RunResult r = run_program(dir / "quarlo", args, env, dir.path(), dir / "out");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return read_file(dir / "data" / "Tiles" / "player.log");
}

void expect_both_ready(const std::string& log) {
  size_t ready = log.find("[renderer] texture ready: '");
  ASSERT_NE(ready, std::string::npos) << log;
  EXPECT_NE(log.find("/game/art/tile.png' 3x2 (asset v1)", ready), std::string::npos) << log;
  EXPECT_NE(log.find("[renderer] texture created from pixels: 4x2 (tag "), std::string::npos) << log;
}

TEST(RendererEndToEnd, HeadlessRunMakesBothTextures) {
  std::string log = run_game({"--headless", "--max-frames=10"}, "");
  expect_both_ready(log);
  EXPECT_NE(log.find("[renderer] shutdown (10 frames, 0 max quads, 0 max ui quads, 0 max shadows, 3 textures, 0 meshes resident)"),
            std::string::npos)
      << log;
}

TEST(RendererEndToEnd, WindowedRunUploadsWithoutGlErrors) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  std::string log = run_game({"--max-frames=10"}, x.display());
  expect_both_ready(log);
  EXPECT_NE(log.find("surface ready"), std::string::npos) << log;
  EXPECT_EQ(log.find("[gpu] GL: "), std::string::npos) << log;
}

}  // namespace
}  // namespace quarlo::player
