// End to end: `make run` on a machine without a display. tools/run-example plays the example under its
// own Xvfb, writes the screenshot and prints its path last; the picture shows the title menu where the
// example's element tree, read by quarlo-test at the same frame, puts it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "quarlo/testing/png.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

struct Element {
  std::string kind;
  int x = 0, y = 0, w = 0, h = 0;
  bool focused = false;
};

// Prints the title screen's elements at the screenshot's frame (run-example takes frame 180).
constexpr std::string_view kTreeProbe = R"(local t = require("quarlo").test
t.test("the title's elements", function()
  local game = t.load("main.tl")
  t.step(game, 180 / 60)
  for _, label in ipairs({ "Starfall", "Play", "Quit" }) do
    local e = t.find(label)
    print(string.format("element %s %s %d %d %d %d %s", label, e.kind, math.floor(e.rect.x), math.floor(e.rect.y),
                        math.floor(e.rect.w), math.floor(e.rect.h), tostring(e.focused)))
  end
end)
)";

std::map<std::string, Element> title_elements(const TempDir& dir) {
  fs::copy(QUARLO_EXAMPLES_DIR "/starfall", dir / "game", fs::copy_options::recursive);
  write_file(dir / "game" / "tests" / "tree_probe.lua", kTreeProbe);
  fs::create_directories(dir / "probe");
  testing::RunResult r = run_program(QUARLO_TEST_EXE, {(dir / "game").string(), "tests/tree_probe.lua"},
                                     {{"PATH", "/usr/bin:/bin"}, {"HOME", (dir / "home").string()}}, dir.path(),
                                     dir / "probe");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<std::string, Element> found;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find("element ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 8));
    std::string label, focused;
    Element e;
    words >> label >> e.kind >> e.x >> e.y >> e.w >> e.h >> focused;
    e.focused = focused == "true";
    found[label] = e;
  }
  return found;
}

bool near(std::array<uint8_t, 4> got, std::array<uint8_t, 3> want, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  return true;
}

// The brightest channel of the pixels of row y from x0 to x1: a focus ring stands out from the dark sky.
int brightest_in_row(const quarlo::testing::Png& png, int x0, int x1, int y) {
  int best = 0;
  for (int x = x0; x <= x1; ++x)
    for (int c = 0; c < 3; ++c) best = std::max<int>(best, png.at(x, y)[c]);
  return best;
}

// How many pixels of the rect are near white: the text drawn in it.
int white_pixels(const quarlo::testing::Png& png, const Element& e) {
  int n = 0;
  for (int y = e.y; y < e.y + e.h; ++y)
    for (int x = e.x; x < e.x + e.w; ++x)
      if (near(png.at(x, y), {235, 235, 240}, 25)) ++n;
  return n;
}

TEST(RunExampleEndToEnd, WithoutADisplayItWritesAScreenshotOfTheTitleMenuAndPrintsItsPathLast) {
  TempDir dir{"-run-example"};
  fs::create_directories(dir / "out");
  std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                         {"HOME", (dir / "home").string()},
                                         {"XDG_DATA_HOME", (dir / "data").string()},
                                         {"BUILD", QUARLO_BUILD_DIR},
                                         {"RUN_EXAMPLE_DIR", (dir / "run").string()}};
  testing::RunResult run = run_program(QUARLO_SOURCE_DIR "/tools/run-example", {}, env, dir.path(), dir / "out");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  ASSERT_TRUE(fs::exists(dir / "run" / "screenshot.png")) << run.out << run.err;
  fs::path shot = fs::canonical(dir / "run" / "screenshot.png");
  ASSERT_FALSE(run.out.empty());
  std::string last = run.out.substr(0, run.out.size() - 1);
  last = last.substr(last.rfind('\n') + 1);
  EXPECT_EQ(last, shot.string()) << run.out;
  EXPECT_TRUE(fs::is_symlink(dir / "run" / "game"));
  EXPECT_TRUE(fs::exists(dir / "run" / "quarlo"));

  std::optional<quarlo::testing::Png> png = quarlo::testing::read_png(shot);
  ASSERT_TRUE(png) << shot;
  ASSERT_EQ(png->width, 960u);
  ASSERT_EQ(png->height, 540u);

  std::map<std::string, Element> tree = title_elements(dir);
  ASSERT_EQ(tree.size(), 3u) << "the title, Play and Quit";
  EXPECT_EQ(tree["Starfall"].kind, "text");
  EXPECT_EQ(tree["Play"].kind, "menu_item");
  EXPECT_EQ(tree["Quit"].kind, "menu_item");
  EXPECT_TRUE(tree["Play"].focused);
  EXPECT_FALSE(tree["Quit"].focused);
  for (const auto& [label, e] : tree) {
    ASSERT_TRUE(e.x >= 8 && e.y >= 8 && e.x + e.w + 8 <= 960 && e.y + e.h + 8 <= 500) << label << " inside the sky";
  }

  // The sky's corner and the ground, as the game paints them.
  EXPECT_TRUE(near(png->at(3, 3), {0x14, 0x1a, 0x33}, 3));
  EXPECT_TRUE(near(png->at(3, 536), {0x2c, 0x3a, 0x2a}, 3));
  // The title's letters are in its rect; Play's focus ring around Play's row, none around Quit's.
  const Element& title = tree["Starfall"];
  EXPECT_GT(white_pixels(*png, title), title.w * title.h / 10) << "the title's letters";
  const Element& play = tree["Play"];
  const Element& quit = tree["Quit"];
  EXPECT_GT(brightest_in_row(*png, play.x - 6, play.x + 6, play.y + play.h / 2), 150) << "Play's focus ring";
  EXPECT_LT(brightest_in_row(*png, quit.x - 6, quit.x + 6, quit.y + quit.h / 2), 110) << "no ring around Quit";
  // Each row's label is drawn inside its rect.
  EXPECT_GT(white_pixels(*png, play), 20);
  EXPECT_GT(white_pixels(*png, quit), 20);
}

}  // namespace
}  // namespace quarlo::player
