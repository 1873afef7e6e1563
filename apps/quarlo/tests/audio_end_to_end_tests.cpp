// End to end: a windowed, unmuted game on a private X server plays a generated sound panned hard right,
// then hard left, then in 3D with no camera; the device's dump holds each play at its gains. Another
// renders a tone with the synthesiser, checks its spectrum and plays it: the dump holds that tone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "test_files.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

// 2400 mono frames of 0.5 (0x4000) at 48 kHz: 50 ms, played every second of game time (which never runs
// ahead of the clock); the game quits two seconds after the last. The stream mixes a play from its next
// block on, each block under a tenth of a second of sound, so the plays neither overlap nor are cut off
// unless the stream's thread starves for many blocks in a row.
constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game = {}
local played = 0
function Game.load()
  Game.s = quarlo.assets.sound_from_samples(48000, 1, string.rep("\0\64", 2400))
end
function Game.update(dt)
  local t = quarlo.time.now()
  if played == 0 and t >= 0.3 and quarlo.assets.ready(Game.s) then
    quarlo.audio.play(Game.s, {pan = 1}) played = 1 Game.at = t
  elseif played == 1 and t >= Game.at + 1 then
    quarlo.audio.play(Game.s, {pan = -1}) played = 2
  elseif played == 2 and t >= Game.at + 2 then
    quarlo.audio.play3d(Game.s, 5, -20, 2) played = 3
  elseif played == 3 and t >= Game.at + 4 then
    quarlo.app.quit()
  end
end
return Game
)";

struct DumpRun {
  std::vector<float> samples;  // interleaved stereo
  uint32_t rate = 0;
  std::string log;  // the player's
};

DumpRun run_game(const std::string& display, std::string_view main = kMain) {
  TempDir dir{"-audio"};
  fs::copy_file(QUARLO_PLAYER_EXE, dir / "quarlo");
  testing::write_file(dir / "game" / "quarlo.toml", "name = \"Pan\"\nentry = \"main.lua\"\n");
  testing::write_file(dir / "game" / "main.lua", main);
  fs::create_directories(dir / "out");
  fs::path dump = dir / "dump.wav";
  std::map<std::string, std::string> env{{"HOME", (dir / "home").string()},
                                         {"XDG_DATA_HOME", (dir / "data").string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"QUARLO_AUDIO_DUMP", dump.string()},
                                         {"DISPLAY", display}};
  // The game quits itself; the limit only stops a run that hangs.
  testing::RunResult r = run_program(dir / "quarlo", {"--max-seconds=300"}, env, dir.path(), dir / "out");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string bytes = read_file(dump);
  DumpRun out;
  out.log = read_file(dir / "data" / "Pan" / "player.log");
  if (bytes.size() < 68) {
    ADD_FAILURE() << "no dump: " << out.log;
    return out;
  }
  std::memcpy(&out.rate, bytes.data() + 24, 4);
  out.samples.resize((bytes.size() - 68) / 4);
  std::memcpy(out.samples.data(), bytes.data() + 68, out.samples.size() * 4);
  return out;
}

// The runs of frames where either channel sounds, as (first frame, frame count).
std::vector<std::pair<size_t, size_t>> sounding_runs(const std::vector<float>& s) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t f = 0; f * 2 + 1 < s.size(); ++f) {
    bool on = std::fabs(s[2 * f]) > 1e-6f || std::fabs(s[2 * f + 1]) > 1e-6f;
    if (!on) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == f) ++runs.back().second;
    else runs.push_back({f, 1});
  }
  return runs;
}

TEST(AudioEndToEnd, PlaysReachTheDeviceAtTheirPanAndGain) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  DumpRun run = run_game(x.display());
  ASSERT_EQ(run.rate, 48000u);
  EXPECT_NE(run.log.find("[audio] shutdown: 3 plays started, 3 finished, 0 dropped"), std::string::npos) << run.log;
  auto runs = sounding_runs(run.samples);
  ASSERT_EQ(runs.size(), 3u);
  // The mixer's equal-power pan; the 3D play has no camera: centred at its volume.
  auto side = [](float pan, bool right) {
    double angle = (pan + 1.0) * std::numbers::pi / 4.0;
    return 0.5f * static_cast<float>(right ? std::sin(angle) : std::cos(angle));
  };
  const float want[3][2] = {{side(1, false), side(1, true)}, {side(-1, false), side(-1, true)},
                            {side(0, false), side(0, true)}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].second, 2400u);
    for (size_t f = runs[i].first; f < runs[i].first + runs[i].second; ++f) {
      ASSERT_FLOAT_EQ(run.samples[2 * f], want[i][0]) << f;
      ASSERT_FLOAT_EQ(run.samples[2 * f + 1], want[i][1]) << f;
    }
  }
}

// 0.25 s of a 468.75 Hz sine at half scale (bin 10 of a 1024-point transform at 48 kHz), played centred
// once its spectrum peaks there (a game whose spectrum is off says so and quits); the game quits two
// seconds after the play, so that however late the sound becomes ready, it is played to its end.
constexpr std::string_view kSynthMain = R"(local quarlo = require("quarlo")
local Game = {}
function Game.load()
  local c = quarlo.synth.new(0.25, 48000)
  c:tone(468.75, {gain = 0.5})
  Game.peak = quarlo.synth.spectrum(c).peak_hz
  Game.s = c:to_sound()
end
function Game.update(dt)
  local t = quarlo.time.now()
  if Game.peak ~= 468.75 then
    quarlo.log.info("spectrum peak at " .. Game.peak .. " Hz") quarlo.app.quit()
  elseif not Game.at and t >= 0.3 and quarlo.assets.ready(Game.s) then
    quarlo.audio.play(Game.s) Game.at = t
  elseif Game.at and t >= Game.at + 2 then
    quarlo.app.quit()
  end
end
return Game
)";

TEST(AudioEndToEnd, ASynthesisedToneReachesTheDevice) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  DumpRun run = run_game(x.display(), kSynthMain);
  ASSERT_EQ(run.rate, 48000u);
  EXPECT_NE(run.log.find("[audio] shutdown: 1 plays started, 1 finished, 0 dropped"), std::string::npos) << run.log;
  auto runs = sounding_runs(run.samples);
  ASSERT_FALSE(runs.empty()) << run.log;
  // The tone starts at phase 0, so its first frame is silent and the sounding part begins one later.
  const size_t start = runs.front().first - 1;
  const float centre = static_cast<float>(std::cos(std::numbers::pi / 4));
  for (size_t f = 0; f < 12000; ++f) {
    const double tone = 0.5 * std::sin(2 * std::numbers::pi * 468.75 * static_cast<double>(f) / 48000);
    ASSERT_NEAR(run.samples[2 * (start + f)], centre * tone, 1e-4) << f;
    ASSERT_NEAR(run.samples[2 * (start + f) + 1], centre * tone, 1e-4) << f;
  }
  for (size_t f = start + 12000; f * 2 + 1 < run.samples.size(); ++f) ASSERT_EQ(run.samples[2 * f], 0.0f) << f;
}

}  // namespace
}  // namespace quarlo::player
