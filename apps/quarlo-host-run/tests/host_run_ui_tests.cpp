// quarlo-host-run as a new user runs it, in a window on a private X server: a column of UI widgets (a
// primary button, a card button, a list row, a dismissable banner) driven by real key presses sent
// through XTest. Tab moves the focus and Enter or Space activates each widget exactly once; the
// screenshot shows the button in the theme's primary colour. Every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host_run_game.h"
#include "quarlo/testing/png.h"
#include "xtest_input.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

constexpr std::string_view kProject = "name = \"Menu\"\nentry = \"main.lua\"\n[window]\nwidth = 320\nheight = 240\n";

// Logs each activation; quits once the banner is gone. Frames keep coming while it waits for keys.
constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game = {}
local counts, frames, dismissed = {}, 0, false
local function hit(name, v)
  if v then
    counts[name] = (counts[name] or 0) + 1
    quarlo.log.info("hit " .. name .. " " .. counts[name])
  end
end
function Game.draw() quarlo.draw.clear({ r = 0, g = 0, b = 0 }) end
function Game.ui()
  frames = frames + 1
  quarlo.ui.column({ gap = 1 }, function()
    hit("Play", quarlo.ui.button("Play", { primary = true, wide = true }))
    hit("Arena", quarlo.ui.card_btn("Arena", { sub = "Survive" }))
    hit("Sound", quarlo.ui.list_item("Sound"))
    if quarlo.ui.banner("Saved", { variant = "success" }) and not dismissed then
      dismissed = true
      quarlo.log.info("dismissed Saved")
    end
  end)
  if frames == 10 then quarlo.log.info("ui ready") end
  if dismissed then quarlo.app.quit() end
  quarlo.ui.request_frame_in(0.02)
end
return Game
)";

// Waits until the running game's log holds `text`. A loaded machine has taken twenty seconds to bring
// the window up and as long to answer one key; the bound is far past that.
bool wait_for_log(const TempDir& dir, std::string_view text) {
  auto end = std::chrono::steady_clock::now() + 180s;
  while (std::chrono::steady_clock::now() < end) {
    if (testing::read_file(dir / "out" / "stderr.txt").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void tap(platform::testing::XTestInput& input, const char* keysym) {
  input.key(keysym, true);
  std::this_thread::sleep_for(40ms);
  input.key(keysym, false);
  std::this_thread::sleep_for(40ms);
}

TEST(HostRunUi, TabAndEnterOrSpaceActivateEachWidgetOnceThroughThePlatform) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-ui"};
  testing::write_file(dir / "game" / "quarlo.toml", kProject);
  testing::write_file(dir / "game" / "main.lua", kMain);
  fs::create_directories(dir / "out");
  testing::write_file(dir / "out" / "stderr.txt", "");

  std::string failure;
  std::thread driver([&] {
    platform::testing::XTestInput input(x.display());
    if (!input.ok()) {
      failure = "no XTest";
      return;
    }
    if (!wait_for_log(dir, "ui ready")) {
      failure = "the game never became ready";
      return;
    }
    input.move_to(1000, 760);  // the pointer rests outside the centred window
    const struct Step {
      const char* key;
      const char* logged;
    } steps[] = {{"Return", "hit Play 1"}, {"space", "hit Arena 1"}, {"Return", "hit Sound 1"},
                 {"space", "dismissed Saved"}};
    for (const Step& s : steps) {
      tap(input, "Tab");
      tap(input, s.key);
      if (!wait_for_log(dir, s.logged)) {
        failure = std::string("no \"") + s.logged + "\"";
        return;
      }
    }
  });
  testing::RunResult r = testing::run_host_folder(dir, {"-max-frames=3600"}, x.display());
  driver.join();
  EXPECT_EQ(failure, "") << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* once : {"hit Play 1", "hit Arena 1", "hit Sound 1", "dismissed Saved"}) {
    EXPECT_NE(r.err.find(once), std::string::npos) << once << "\n" << r.err;
  }
  for (const char* twice : {"hit Play 2", "hit Arena 2", "hit Sound 2"}) {
    EXPECT_EQ(r.err.find(twice), std::string::npos) << twice << "\n" << r.err;
  }

  // The primary button spans the column's top; slate's primary is a light cyan (0x5ED8EE).
  r = testing::run_host_folder(dir, {"-screenshot=shots/shot.png", "-screenshot-frame=12", "-max-frames=600"},
                               x.display());
  ASSERT_TRUE(fs::exists(dir / "shots" / "shot.png")) << r.err;
  std::optional<quarlo::testing::Png> png = quarlo::testing::read_png(dir / "shots" / "shot.png");
  ASSERT_TRUE(png) << r.err;
  std::array<uint8_t, 4> p = png->at(160, 12);
  EXPECT_NEAR(p[0], 0x5E, 40);
  EXPECT_NEAR(p[1], 0xD8, 40);
  EXPECT_NEAR(p[2], 0xEE, 40);
}

}  // namespace
}  // namespace quarlo::player
