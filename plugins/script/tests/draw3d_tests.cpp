// quarlo.draw3d's camera, light, environment and quality through a Lua game: the readers' messages,
// what each call stores in the frame record (linear colours), the listener copy, the light limit and
// the tier name.
#include <gtest/gtest.h>

#include <cmath>

#include "driven_game.h"
#include "ns/draw3d/draw3d.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Runs short Lua snippets that call camera, light, environment and quality, then reads the C++
// state they wrote. DrivenGame::eval runs a snippet and answers "ok:" or an error text, and
// world() gives the frame record where the values land. The listener and the quality settings sit
// beside that record in ScriptState. No frame is run between a call and its checks, so the record
// still holds what the snippet stored.
const char* kDraw3dGame = "quarlo = require('quarlo')\nreturn {}\n";

// Returns a reference to the live record, so tests also write through it: one plants a sky handle,
// another calls reset().
render::World3dFrame& world(DrivenGame& g) { return g.state().draw.frame.world3d; }

// One game serves the whole table, so the checks after the loop cover what any case left behind. A
// plain number field given NaN or infinity answers "expected number, got number", while a field
// with a range names the range and prints the value.
TEST(Draw3d, ReaderErrors) {
  DrivenGame g(kDraw3dGame);
  // The fov range excludes its ends: 0 and math.pi both fail. A cone of 0.5 is in range and fails
  // only because the light has no direction. An empty sun table is reported as a zero direction,
  // not as nil.
  struct Case {
    const char* call;
    const char* want;
  } cases[] = {
      {"quarlo.draw3d.camera(3)", "argument 1 (c) expected table, got number"},
      {"quarlo.draw3d.camera({x = 1, y = 2})", "argument 1 (c) field z expected number, got nil"},
      {"quarlo.draw3d.camera({x = 1, y = 2, z = 0/0})", "argument 1 (c) field z expected number, got number"},
      {"quarlo.draw3d.camera({x = 1, y = 2, z = 3, yaw = 0/0})", "argument 1 (c) field yaw expected number, got number"},
      {"quarlo.draw3d.camera({x = 1, y = 2, z = 3, pitch = 1/0})",
       "argument 1 (c) field pitch expected number, got number"},
      {"quarlo.draw3d.camera({x = 0, y = 0, z = 0, fov = 3.5})", "argument 1 (c) field fov expected 0..pi radians, got 3.5"},
      {"quarlo.draw3d.camera({x = 0, y = 0, z = 0, fov = math.pi})",
       "argument 1 (c) field fov expected 0..pi radians, got 3.141592653589793"},
      {"quarlo.draw3d.camera({x = 0, y = 0, z = 0, fov = 0})", "argument 1 (c) field fov expected 0..pi radians, got 0"},
      {"quarlo.draw3d.camera({x = 0, y = 0, z = 0, fov = 0/0})", "argument 1 (c) field fov expected 0..pi radians, got NaN"},
      {"quarlo.draw3d.camera({x = 0, y = 0, z = 0, fov = 1/0})", "argument 1 (c) field fov expected 0..pi radians, got inf"},
      {"quarlo.draw3d.camera({x = 0, y = 0, z = 0, fov = 1e23})",
       "argument 1 (c) field fov expected 0..pi radians, got 100000000000000000000000"},
      {"quarlo.draw3d.light({x = 0, y = 0, z = 0, radius = 0/0})",
       "argument 1 (l) field radius expected number, got number"},
      {"quarlo.draw3d.light({x = 0, y = 0, z = 0, intensity = 1/0})",
       "argument 1 (l) field intensity expected number, got number"},
      {"quarlo.draw3d.light({x = 0, y = 0, z = 0, cone = 0.5})", "argument 1 (l) field cone needs a direction {dx, dy, dz}"},
      {"quarlo.draw3d.light({x = 0, y = 0, z = 0, cone = -0.1})",
       "argument 1 (l) field cone expected 0..pi radians, got -0.1"},
      {"quarlo.draw3d.light({x = 0, y = 0, z = 0, cone = 0/0})",
       "argument 1 (l) field cone expected 0..pi radians, got NaN"},
      {"quarlo.draw3d.light({x = 0, y = 0, z = 0, direction = {1, 'a', 0}})",
       "argument 1 (l) field direction expected {dx, dy, dz}, got string at [2]"},
      {"quarlo.draw3d.environment({sun = {direction = {0.6, 0.5}}})",
       "argument 1 (e) field sun.direction expected {dx, dy, dz}, got nil at [3]"},
      {"quarlo.draw3d.environment({sun = {direction = 'up'}})",
       "argument 1 (e) field sun.direction expected {dx, dy, dz}, got string"},
      {"quarlo.draw3d.environment({sun = {}})", "argument 1 (e) field sun.direction expected {dx, dy, dz}, not zero"},
      {"quarlo.draw3d.environment({sun = {direction = {0, 0, -1}, intensity = -1}})",
       "argument 1 (e) field sun.intensity expected a number >= 0, got -1"},
      {"quarlo.draw3d.environment({sun = 3})", "argument 1 (e) field sun expected table, got number"},
      {"quarlo.draw3d.environment({fog = {density = -1}})",
       "argument 1 (e) field fog.density expected a number >= 0, got -1"},
      {"quarlo.draw3d.environment({fog = {density = 0/0}})",
       "argument 1 (e) field fog.density expected a number >= 0, got NaN"},
      {"quarlo.draw3d.environment({fog = {density = 1/0}})",
       "argument 1 (e) field fog.density expected a number >= 0, got inf"},
      {"quarlo.draw3d.environment({bloom = {threshold = 0/0}})",
       "argument 1 (e) field bloom.threshold expected a number >= 0, got NaN"},
      {"quarlo.draw3d.environment({fog = true})", "argument 1 (e) field fog expected table, got boolean"},
      {"quarlo.draw3d.environment({fog_mode = 'Exp'})",
       "argument 1 (e) field fog_mode expected \"exp\" or \"duru\", got \"Exp\""},
      {"quarlo.draw3d.environment({fog_mode = 1})", "argument 1 (e) field fog_mode expected \"exp\" or \"duru\", got number"},
      {"quarlo.draw3d.environment({bloom = {strength = -2}})",
       "argument 1 (e) field bloom.strength expected a number >= 0, got -2"},
      {"quarlo.draw3d.environment({bloom = 'on'})", "argument 1 (e) field bloom expected table, got string"},
      {"quarlo.draw3d.environment({exposure = 0})", "argument 1 (e) field exposure expected a number > 0, got 0"},
      {"quarlo.draw3d.environment({exposure = 0/0})", "argument 1 (e) field exposure expected a number > 0, got NaN"},
      {"quarlo.draw3d.environment({exposure = 1/0})", "argument 1 (e) field exposure expected a number > 0, got inf"},
      {"quarlo.draw3d.environment({sky = 'sky.png'})", "argument 1 (e) field sky expected Texture, got string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string got = g.eval(c.call);
    // Cuts the call at its first bracket, so "quarlo.draw3d.camera(3)" gives
    // "quarlo.draw3d.camera". A case must therefore begin with the call itself.
    std::string fn = std::string(c.call).substr(0, std::string(c.call).find('('));
    EXPECT_EQ(got, "error: main.tl:1: " + fn + ": " + c.want);
  }
  // Many failing calls had valid parts, such as x = 1 and y = 2 before a bad z, so these checks
  // catch a reader that stores fields before it has read the whole table.
  EXPECT_FALSE(world(g).has_camera()) << "a failed call stores nothing";
  EXPECT_TRUE(world(g).lights.empty());
  EXPECT_FALSE(g.state().listener);
  EXPECT_FALSE(world(g).environment.sun);
}

TEST(Draw3d, CameraAndListener) {
  DrivenGame g(kDraw3dGame);
  // Only the position is given; yaw falls back to 0 and fov to 1.2915437 radians, about 74
  // degrees.
  ASSERT_EQ(g.eval("quarlo.draw3d.camera({x = 3, y = 2, z = 1.5})"), "ok:");
  ASSERT_TRUE(world(g).camera);
  EXPECT_EQ(world(g).camera->x, 3.0f);
  EXPECT_EQ(world(g).camera->yaw, 0);
  EXPECT_EQ(world(g).camera->fov, 1.2915437f);
  // 3.14159 lies just below pi and so passes the range check that refuses math.pi. This one call
  // must update both the frame's camera and the listener.
  ASSERT_EQ(g.eval("quarlo.draw3d.camera({x = 1, y = 2, z = 3, yaw = 0.5, pitch = -0.25, fov = 3.14159})"), "ok:");
  EXPECT_EQ(world(g).camera->pitch, -0.25f) << "the last call wins";
  EXPECT_EQ(world(g).camera->fov, 3.14159f);
  ASSERT_TRUE(g.state().listener);
  EXPECT_EQ(g.state().listener->x, 1);
  EXPECT_EQ(g.state().listener->yaw, 0.5f);
  EXPECT_EQ(g.state().listener->fov, 3.14159f);
  world(g).reset();
  EXPECT_TRUE(g.state().listener) << "the listener outlives the frame";
}

TEST(Draw3d, LightsAreLinearAndLimited) {
  DrivenGame g(kDraw3dGame);
  // The colour goes in as sRGB and is stored linear: 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4,
  // about 0.214. Intensity stays a separate field and does not scale it. The fourth direction
  // entry, 9, causes no error.
  ASSERT_EQ(g.eval("quarlo.draw3d.light({x = 1, y = 2, z = 3, color = {r = 0.5, g = 1, b = 0}, intensity = 2, "
                   "direction = {0, 0, -2, 9}, cone = 0.4})"),
            "ok:");
  ASSERT_EQ(world(g).lights.size(), 1u);
  // Read l only before the loop below, as adding lights may move the elements it refers to.
  const render::FrameLight& l = world(g).lights[0];
  EXPECT_NEAR(l.color.x, 0.214041f, 1e-5);
  EXPECT_EQ(l.color.y, 1);
  EXPECT_EQ(l.radius, 10) << "default radius";
  EXPECT_EQ(l.intensity, 2);
  EXPECT_EQ(l.direction.z, -2) << "stored unchanged";
  EXPECT_EQ(l.cone, 0.4f);
  // Adds 255 lights to the one already there, which makes exactly 256; the next call must fail and
  // leave the count alone.
  ASSERT_EQ(g.eval("for i = 2, 256 do quarlo.draw3d.light({x = i, y = 0, z = 0}) end"), "ok:");
  EXPECT_EQ(g.eval("quarlo.draw3d.light({x = 0, y = 0, z = 0})"),
            "error: main.tl:1: quarlo.draw3d.light: a frame holds at most 256 lights");
  EXPECT_EQ(world(g).lights.size(), 256u);
}

TEST(Draw3d, EnvironmentReplacesAllButTheSky) {
  DrivenGame g(kDraw3dGame);
  world(g).environment.sky = TextureHandle{4, 1};  // as a map's sky would have set it
  // Unlike a light's, the sun's intensity is folded into its linear colour: green 0.5 with
  // intensity 2 gives 2 x 0.214 = 0.428. Bloom names no threshold here, so that field takes its
  // default of 1.
  ASSERT_EQ(g.eval("quarlo.draw3d.environment({fog = {density = 0.1, color = {r = 1, g = 0.5, b = 0}}, "
                   "fog_mode = 'duru', bloom = {strength = 0}, exposure = 2, "
                   "sun = {direction = {0, 0, -3}, color = {r = 1, g = 0.5, b = 1}, intensity = 2}})"),
            "ok:");
  const render::Environment& e = world(g).environment;
  EXPECT_EQ(e.sky, (TextureHandle{4, 1})) << "an absent sky carries over";
  EXPECT_EQ(e.fog.density, 0.1f);
  EXPECT_NEAR(e.fog.color.y, 0.214041f, 1e-5);
  EXPECT_EQ(e.fog_mode, render::FogMode::Duru);
  EXPECT_EQ(e.bloom.threshold, 1);
  EXPECT_EQ(e.bloom.strength, 0);
  EXPECT_EQ(e.exposure, 2);
  ASSERT_TRUE(e.sun);
  EXPECT_EQ(e.sun->direction.z, -3);
  EXPECT_NEAR(e.sun->color.y, 2 * 0.214041f, 1e-5);
  // An empty bloom table still replaces the environment: strength becomes 0.6, where the first
  // call had set 0. e and d refer to the same object, so e now shows the new values too.
  ASSERT_EQ(g.eval("quarlo.draw3d.environment({bloom = {}})"), "ok:");
  const render::Environment& d = world(g).environment;
  EXPECT_EQ(d.sky, (TextureHandle{4, 1}));
  EXPECT_FALSE(d.sun) << "the second call goes back to defaults";
  EXPECT_EQ(d.fog.density, 0);
  EXPECT_EQ(d.bloom.strength, 0.6f);
  EXPECT_EQ(d.exposure, 1);
  EXPECT_EQ(d.fog_mode, render::FogMode::Exp);
}

TEST(Draw3d, QualityName) {
  DrivenGame g(kDraw3dGame);
  EXPECT_EQ(g.eval("return quarlo.draw3d.quality()"), "ok: auto");
  // A reported tier of 3 reads as "retro", and the arguments 1 and 2 have no effect. It stays at 3
  // below, so "high" can only come from the project's 2.
  g.state().window.reported_quality = 3;
  EXPECT_EQ(g.eval("return quarlo.draw3d.quality(1, 2)"), "ok: retro");
  g.state().window.project_quality = 2;
  EXPECT_EQ(g.eval("return quarlo.draw3d.quality()"), "ok: high") << "the game's setting comes first";
}

TEST(Draw3d, ColourConversions) {
  // Both columns apply to the same input, once read as sRGB and once as linear, so a row is not a
  // round trip. 0.04045 is where the sRGB curve leaves its straight part (0.04045 / 12.92 =
  // 0.0031308). Inputs outside 0..1 are clamped: 2 gives 1 and -1 gives 0.
  struct Case {
    float in, to_linear, to_srgb;
  } cases[] = {
      {0, 0, 0}, {0.04045f, 0.0031308f, 0.222205f}, {0.5f, 0.214041f, 0.735357f}, {1, 1, 1}, {2, 1, 1}, {-1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(srgb_to_linear(c.in), c.to_linear, 1e-5) << c.in;
    EXPECT_NEAR(linear_to_srgb(c.in), c.to_srgb, 1e-4) << c.in;
  }
  EXPECT_NEAR(linear_to_srgb(0.0031308f), 0.04045f, 1e-5);
  EXPECT_NEAR(linear_to_srgb(0.214041f), 0.5f, 1e-5);
}

}  // namespace
}  // namespace quarlo::script
