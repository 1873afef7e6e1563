// The world pass on the offscreen GPU through the update hook: meshes made with renderer.create_mesh,
// lit, fogged, depth tested, multisampled and tonemapped, with real pixels read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "world3d_rig.h"
#include "quarlo/render/color_space.h"
#include "quarlo/render/mesh_payload.h"
#include "world3d_renderer.h"
#include "world3d_tonemap.h"

namespace quarlo::renderer {
namespace {

using testing::FrameRig;
using testing::kSize;
using testing::QualityEnv;
using testing::Rgba8;
using testing::WorldRig;
using testing::expected_byte;
using testing::linear_of_byte;

// Renders an empty world and compares the cleared pixels with the CPU tonemap. Each grey is given
// in sRGB, so it is decoded to linear before the exposure and the curve are applied. The tolerance
// of 1 leaves room for the shader's one-step dither.
TEST(World3dPixels, ClearColourThroughTheTonemap) {
  WorldRig rig;
  struct Case {
    // The first pair shows that exposure cannot lift black, and the last that a huge exposure
    // saturates instead of wrapping. The middle pairs give one grey two exposures, so an ignored
    // exposure would fail.
    float srgb, exposure;
  } cases[] = {{0, 2}, {0.5f, 1}, {0.5f, 4}, {1, 100}};
  for (const Case& c : cases) {
    rig.camera();
    rig.frame.world3d.environment.exposure = c.exposure;
    rig.frame.clear_color = {c.srgb, c.srgb, c.srgb, 1};
    std::vector<uint8_t> px = rig.render_once();
    int want = expected_byte(render::srgb_to_linear(c.srgb), c.exposure);
    // The three points, one of them the window's last pixel, check that the upscaled image covers
    // the whole 64 x 64 window.
    for (auto [x, y] : {std::pair{3u, 5u}, {40u, 20u}, {63u, 63u}}) {
      Rgba8 p = rig.at(px, x, y);
      EXPECT_NEAR(p[0], want, 1) << c.srgb << " x" << c.exposure;
      EXPECT_EQ(p[3], 255);
    }
  }
  EXPECT_EQ(rig.state().current_tier, render::to_byte(render::QualityTier::Low)) << "llvmpipe is a CPU adapter";
  // The low tier renders at scale 0.75, so the 64 pixel window gets a world target of 64 * 0.75 =
  // 48.
  EXPECT_EQ(rig.state().gpu->world->targets.size, (RenderSize{48, 48}));
}

// Takes an ambient-only frame of the wall first, then judges the point light and the spot against
// it. Comparing with a measured base keeps the test independent of the exact ambient level.
TEST(World3dPixels, PointLightFallsOffAndSpotHasAnEdge) {
  WorldRig rig;
  render::MeshHandle wall = rig.square(5, 4);
  rig.camera();
  rig.mesh(wall);
  std::vector<uint8_t> ambient = rig.render_once();
  int base = rig.red(ambient, 32, 32);
  EXPECT_GT(base, 20) << "ambient light shows the wall";

  rig.camera();
  rig.mesh(wall);
  // The light hangs 1 m in front of the wall with a radius of 3, so on the wall it reaches sqrt(9
  // - 1), about 2.8 m, from the centre. The corner pixel used for `far` lies outside that circle.
  ASSERT_TRUE(rig.frame.world3d.push_light({4, 0, 0, 3, {1, 1, 1}, 4, {}, 0}));
  std::vector<uint8_t> lit = rig.render_once();
  int centre = rig.red(lit, 32, 32), off = rig.red(lit, 32 + 8, 32), far = rig.red(lit, 2, 2);
  EXPECT_GT(centre, off + 5) << "nearer is brighter";
  EXPECT_GT(off, base + 5);
  EXPECT_NEAR(far, rig.red(ambient, 2, 2), 2) << "beyond the radius only ambient";

  rig.camera();
  rig.mesh(wall);
  // The spot sits at the camera and looks along +x. Its cone of 0.15 radians covers a disc of 5 *
  // tan(0.15), about 0.76 m, on the wall 5 m away, so the centre pixel is inside it and the one 16
  // pixels to the right is outside.
  ASSERT_TRUE(rig.frame.world3d.push_light({0, 0, 0, 20, {1, 1, 1}, 200, {1, 0, 0}, 0.15f}));
  std::vector<uint8_t> spot = rig.render_once();
  EXPECT_GT(rig.red(spot, 32, 32), base + 20) << "inside the cone";
  EXPECT_NEAR(rig.red(spot, 32 + 16, 32), rig.red(ambient, 32 + 16, 32), 2) << "outside the cone";
}

TEST(World3dPixels, FogModesAndDensity) {
  WorldRig rig;
  // The two walls differ in the first vertex light byte alone, 255 against 0. That byte is what
  // makes the Duru mode treat one as lit and the other as dark.
  render::MeshHandle bright = rig.square(5, 4, {255, 255, 0, 0});
  render::MeshHandle dark = rig.square(5, 4, {0, 255, 0, 0});
  // Renders one wall with a black base colour under white fog and returns the red byte at the
  // centre. The fog is set after rig.camera(), because camera() resets the world frame and would
  // drop it.
  auto shot = [&](render::MeshHandle h, float density, render::FogMode mode) {
    rig.camera();
    rig.mesh(h, [] {
      render::MaterialDesc m;
      m.base_color = {0, 0, 0, 1};
      return m;
    }());
    rig.frame.world3d.environment.fog = {{1, 1, 1}, density};
    rig.frame.world3d.environment.fog_mode = mode;
    return rig.red(rig.render_once(), 32, 32);
  };
  // A white fog keeps exp(-density d s) of the unfogged colour 5 m away.
  float lit = linear_of_byte(shot(bright, 0, render::FogMode::Exp));
  // The unfogged colours are measured at density 0 and turned back into linear values, since the
  // fog mix happens before the tonemap and cannot be predicted from the bytes directly.
  float unlit = linear_of_byte(shot(dark, 0, render::FogMode::Exp));
  EXPECT_EQ(shot(bright, -1, render::FogMode::Exp), shot(bright, 0, render::FogMode::Exp)) << "below 0 is no fog";
  float d = 0.1f;
  // Mixes towards white fog, which is 1 in linear light. With d = 0.1 and 5 m, keep is exp(-0.5) =
  // 0.607, so a black surface would read 0.393. At the doubled rate keep is exp(-1) = 0.368 and
  // black reads 0.632.
  auto fogged = [](float colour, float keep) { return expected_byte(1 + (colour - 1) * keep); };
  EXPECT_NEAR(shot(bright, d, render::FogMode::Exp), fogged(lit, std::exp(-d * 5)), 2);
  EXPECT_NEAR(shot(bright, d, render::FogMode::Duru), fogged(lit, std::exp(-d * 5)), 2) << "a lit sector as exp";
  EXPECT_NEAR(shot(dark, d, render::FogMode::Exp), fogged(unlit, std::exp(-d * 5)), 2);
  EXPECT_NEAR(shot(dark, d, render::FogMode::Duru), fogged(unlit, std::exp(-d * 10)), 2) << "a dark one twice as fast";
}

TEST(World3dPixels, NearerMeshWinsInEitherOrder) {
  WorldRig rig;
  // The near square spans 2 / 5 = 0.4 of its distance to each side and the far one 4 / 8 = 0.5, so
  // a rim of the far wall stays visible around the near one. Pixel 12 samples that rim.
  render::MeshHandle near = rig.square(5, 2), far = rig.square(8, 4);
  render::MaterialDesc red, green;
  red.base_color = {1, 0, 0, 1};
  green.base_color = {0, 1, 0, 1};
  // Both push orders have to give the same picture. With one order alone, the test could pass by
  // painting the later mesh over the earlier one, without any depth test.
  for (bool near_first : {true, false}) {
    rig.camera();
    if (near_first) rig.mesh(near, red);
    rig.mesh(far, green);
    if (!near_first) rig.mesh(near, red);
    std::vector<uint8_t> px = rig.render_once();
    Rgba8 c = rig.at(px, 32, 32), edge = rig.at(px, 12, 32);
    EXPECT_GT(c[0], c[1] + 40) << near_first;
    EXPECT_GT(edge[1], edge[0] + 40) << "the far wall shows around the near one";
  }
}

TEST(World3dPixels, EmissiveAndNormalMaps) {
  WorldRig rig;
  render::MeshHandle wall = rig.square(5, 4);
  // Both maps are created with the linear flag because their bytes are data, not sRGB colours.
  // Decoding them as colours would change the mask and the direction of the normal.
  TextureHandle glow = rig.texture(1, 1, {204, 0, 255, 255}, TextureFilter::Nearest, true);
  // Read as 2 * b / 255 - 1, the texel is about (0.80, 0.00, 0.33), a normal leaning strongly
  // along the tangent instead of straight out of the wall.
  TextureHandle tilted = rig.texture(1, 1, {230, 128, 170, 255}, TextureFilter::Nearest, true);
  auto shot = [&](render::MaterialDesc m, bool light) {
    rig.camera();
    rig.mesh(wall, m);
    // EXPECT_TRUE is used because this lambda returns a value, and gtest's ASSERT macros work only
    // in functions returning void.
    if (light) EXPECT_TRUE(rig.frame.world3d.push_light({4, 0, 0, 6, {1, 1, 1}, 3, {}, 0}));
    return rig.render_once();
  };
  render::MaterialDesc dim;
  // A nearly black base keeps the unlit wall dark, which leaves plenty of range for the emissive
  // gain to show before the tonemap saturates.
  dim.base_color = {0.02f, 0.02f, 0.02f, 1};
  int base = rig.red(shot(dim, false), 32, 32);
  render::MaterialDesc emissive = dim;
  emissive.rme = glow;
  emissive.emissive = {2, 2, 2, 1};
  EXPECT_GT(rig.red(shot(emissive, false), 32, 32), base + 40) << "the mask adds the tint";

  render::MaterialDesc plain, bumped;
  int flat = rig.red(shot(plain, true), 32, 32);
  bumped.normal = tilted;
  EXPECT_LT(rig.red(shot(bumped, true), 32, 32), flat - 3) << "a tilted normal turns away from the light";
}

// The material names a texture that does not exist in the first frame and does in the second. The
// material itself stays the same, so whatever is kept for it must be refreshed when the texture
// arrives, or the wall would stay white.
TEST(World3dPixels, MaterialFollowsATextureArrivingLater) {
  WorldRig rig;
  render::MeshHandle wall = rig.square(5, 4);
  // The handle is a prediction of slot 0, generation 1. The assertion after the first frame
  // confirms it, and creating any other texture earlier in this rig would break it.
  TextureHandle first{0, 1};  // the first texture the cache will make
  render::MaterialDesc m = render::MaterialDesc::with_albedo(first);
  rig.camera();
  rig.mesh(wall, m);
  std::vector<uint8_t> before = rig.render_once();
  Rgba8 white = rig.at(before, 32, 32);
  EXPECT_NEAR(white[0], white[2], 1) << "the white fallback";
  ASSERT_EQ(rig.texture(1, 1, {0, 0, 255, 255}, TextureFilter::Linear), first);
  rig.camera();
  rig.mesh(wall, m);
  Rgba8 blue = rig.at(rig.render_once(), 32, 32);
  EXPECT_GT(blue[2], blue[0] + 40);
}

TEST(World3dPixels, FourSamplesSmoothAnEdge) {
  auto edge_values = [](const char* tier) {
    // The tier variable has to be set before the rig is built. Being declared first, it is also
    // destroyed last, so it stays in force for the rig's whole life.
    QualityEnv env(tier);
    WorldRig rig;
    render::MeshHandle wall = rig.square(5, 2, {255, 255, 0, 0}, 0.0f);
    // The slight pitch puts the wall's edges at an angle to the pixel grid. A square seen head-on
    // could have edges running exactly between pixels, leaving nothing to smooth.
    rig.camera(0, 0.05f);
    rig.frame.clear_color = {0, 0, 0, 1};
    render::MaterialDesc m;
    m.emissive = {0, 0, 0, 0};
    rig.mesh(wall, m);
    std::vector<uint8_t> px = rig.render_once();
    int partial = 0, lit = 0;
    // The brightest red is found first, because the wall's final byte depends on lighting and
    // tonemap. Pixels more than 8 steps away from both black and that value count as partly
    // covered.
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) lit = std::max(lit, rig.red(px, x, y));
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) {
        int r = rig.red(px, x, y);
        if (r > 8 && r < lit - 8) ++partial;
      }
    // The high tier renders at scale 1.0, so partial pixels come from the samples and not from an
    // upscale blur. Returning the sample count lets the caller confirm that four were really used.
    return std::pair{partial, rig.state().gpu->world->targets.samples};
  };
  auto [high, high_samples] = edge_values("high");
  EXPECT_EQ(high_samples, 4u);
  EXPECT_GT(high, 0) << "edge pixels between the wall and the background";
}

TEST(World3dPixels, SkyRowsByPitch) {
  WorldRig rig;
  // 8 x 4 (2:1): rows from the top red, green, blue, white.
  std::vector<uint8_t> px;
  const uint8_t rows[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) px.insert(px.end(), {rows[y][0], rows[y][1], rows[y][2], 255});
  TextureHandle sky = rig.texture(8, 4, px, TextureFilter::Nearest);
  // Linear 1 passes through the tonemap like any other value, so a full channel is compared with
  // this byte and not with 255.
  int full = expected_byte(1);
  struct Case {
    float pitch;
    Rgba8 want;
  } cases[] = {
      {0.0f, {255, 255, 255, 255}},             // the horizon: the bottom row
      {72 * 3.14159265f / 180, {255, 0, 0, 255}},  // the top row near 72 degrees
      {1.5707963f, {255, 0, 0, 255}},           // straight up: the top row, no NaN
  };
  for (const Case& c : cases) {
    rig.camera(c.pitch);
    rig.frame.world3d.environment.sky = sky;
    Rgba8 got = rig.at(rig.render_once(), 32, 32);
    // The bytes in `want` act as on or off flags. 0 and 255 decode from sRGB to exactly 0 and 1,
    // so no value in between needs computing.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i] ? full : 0, 2) << c.pitch << " channel " << i;
  }
}

// Renders views steep enough that the pixels looked at lie above the sky's top row, and requires
// that row's flat colour in each of them. Linear filtering is the risk here, since it could blend
// in the row below.
TEST(World3dPixels, AboveTheTopRowTheSkyIsTheTopRowsColourAlone) {
  // Linear-filtered skies whose top row is one colour and whose other rows are bright and uneven, so
  // that any sample taken from below the top row shows. 64 x 2 puts the top row about 11 degrees up,
  // under everything in view at these pitches; 32 x 16 (2:1) at 72 degrees, above which lies the
  // centre of a view pitched at 89.9 degrees.
  WorldRig rig;
  const uint8_t top[3] = {40, 60, 200};
  auto sky_texture = [&](uint32_t w, uint32_t h) {
    std::vector<uint8_t> px;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // Lower rows have red 255 against 40 at the top, and green between 128 and 255, so even a
        // small share of them shifts a pixel by more than the tolerance. Green and blue vary with
        // x to reveal uneven blending as well.
        if (y == 0)
          px.insert(px.end(), {top[0], top[1], top[2], 255});
        else
          px.insert(px.end(), {255, static_cast<uint8_t>(255 - (x * 37 + y * 11) % 128),
                               static_cast<uint8_t>((x * 53) % 256), 255});
      }
    return rig.texture(w, h, px, TextureFilter::Linear);
  };
  TextureHandle low = sky_texture(64, 2), tall = sky_texture(32, 16);
  std::array<int, 3> want;
  // The sky texture holds sRGB bytes, so the expected value is decoded to linear first and then
  // tonemapped at exposure 1.
  for (int i = 0; i < 3; ++i) want[i] = expected_byte(render::srgb_to_linear(top[i] / 255.0f));
  struct Case {
    const char* name;
    TextureHandle sky;
    // The yaw changes from case to case so that the view meets different columns of the sky, not
    // just the one straight ahead.
    float pitch_degrees, yaw;
    uint32_t from, to;  // the square of pixels [from, to) looked at
  } cases[] = {
      {"64 x 2 at 60 degrees", low, 60, 0, 0, kSize},
      {"64 x 2 at 80 degrees", low, 80, 0.7f, 0, kSize},
      {"64 x 2 at 89.9 degrees", low, 89.9f, 2.1f, 0, kSize},
      {"32 x 16 at 89.9 degrees", tall, 89.9f, 0.3f, 24, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.camera(c.pitch_degrees * 3.14159265f / 180, c.yaw);
    rig.frame.world3d.environment.sky = c.sky;
    std::vector<uint8_t> px = rig.render_once();
    int outliers = 0;
    for (uint32_t y = c.from; y < c.to; ++y)
      for (uint32_t x = c.from; x < c.to; ++x) {
        Rgba8 p = rig.at(px, x, y);
        bool off = false;
        for (int i = 0; i < 3; ++i) off = off || std::abs(p[i] - want[i]) > 2;
        // The counter rises for each wrong pixel, but details are printed for the first three
        // only. A broken sky would otherwise log up to 4096 lines per case.
        if (off && outliers++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
      }
    EXPECT_EQ(outliers, 0);
  }
}

}  // namespace
}  // namespace quarlo::renderer
