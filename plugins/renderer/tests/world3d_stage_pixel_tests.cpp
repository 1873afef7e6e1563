// The world pass's stages on the offscreen GPU: billboards and decals, sun shadows, skinned characters,
// bloom and GPU timing, with real pixels read back from the surface or the HDR colour target.
#include <gtest/gtest.h>

#include <cstring>

#include "quarlo/log/log.h"

#include "world3d_renderer.h"
#include "world3d_rig.h"

namespace quarlo::renderer {
namespace {

using testing::kSize;
using testing::QualityEnv;
using testing::Rgba8;
using testing::WorldRig;

// Decodes an IEEE half: 1 sign bit, 5 exponent bits, 10 mantissa bits. A normal number is (1024 +
// mant) * 2^(exp - 25), so 0x3C00, with exponent 15 and mantissa 0, gives 1024 / 1024 = 1.
// Exponent 0 has no hidden bit and uses a scale of 2^-24.
float half_to_float(uint16_t h) {
  uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 31, mant = h & 1023;
  float v = exp == 0 ? std::ldexp(static_cast<float>(mant), -24)
                     : exp == 31 ? INFINITY : std::ldexp(static_cast<float>(mant | 1024), static_cast<int>(exp) - 25);
  return sign ? -v : v;
}

// The world pass's linear colour target as floats, four a texel, rows from the top.
std::vector<float> read_hdr(WorldRig& rig) {
  const gpu::TextureRef& t = rig.state().gpu->world->targets.color.texture;
  // A texel is four halves, 8 bytes, and a texture to buffer copy needs rows aligned to 256 bytes.
  // A width of 48 takes 384 bytes and is padded to 512.
  uint32_t w = t->desc.width, h = t->desc.height, pitch = (w * 8 + 255) / 256 * 256;
  gpu::BufferRef b = rig.device().create_buffer(
      {"test.hdr", uint64_t{pitch} * h, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  gpu::CommandEncoder e = rig.device().create_command_encoder("test.hdr");
  e.copy_texture_to_buffer({t, 0, 0, 0}, b, {0, pitch, h}, {w, h});
  rig.device().submit({e.finish()});
  rig.device().map_read_async(b, 0, b->desc.size, [](gpu::MapStatus) {});
  // Mapping is asynchronous, so this blocks until the copy and the map request are finished. The
  // mapped bytes must not be read before it.
  rig.device().poll(true);
  std::vector<float> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w * 4; ++x) {
      uint16_t v;
      // x counts channels, not texels, hence 2 bytes a step. Rows advance by the padded pitch, and
      // the padding is left out of the result, so callers index it as (y * w + x) * 4.
      std::memcpy(&v, b->mapped.data() + y * pitch + x * 2, 2);
      out.push_back(half_to_float(v));
    }
  b->unmap();
  return out;
}

render::Billboard billboard(TextureHandle t, float x, float y, float z, float w, float h, uint8_t blend) {
  render::Billboard b;
  b.texture = t;
  b.x = x, b.y = y, b.z = z, b.w = w, b.h = h;
  b.blend = blend;
  return b;
}

TEST(World3dStagePixels, CutoutEdgeIsHardAtOneSampleAndCoveredAtFour) {
  // Counted in the colour target, before the upscale to the window smooths every edge.
  auto partial_texels = [](const char* tier) {
    // Declared before the rig, so the tier is already set while the rig is being built and is
    // unset after the rig is gone.
    QualityEnv env(tier);
    WorldRig rig;
    // Left texel opaque, right one clear: the 0.5 alpha line runs down the middle of the quad.
    TextureHandle t = rig.texture(2, 1, {255, 255, 255, 255, 255, 255, 255, 0}, TextureFilter::Linear);
    rig.camera();
    rig.frame.clear_color = {0, 0, 0, 1};
    // The quad spans z from -2 to 2, centred on the view. The shift of 0.06 m moves the cut off
    // the exact middle of the target, which for an even width is a boundary between texels where
    // no texel would be partly covered.
    rig.frame.world3d.push_billboard(billboard(t, 5, 0.06f, -2, 4, 4, 0));
    rig.render_once();
    std::vector<float> hdr = read_hdr(rig);
    // The target's size depends on the tier, 48 texels a side for low and 64 for high, so the
    // places read below are fractions of it and not fixed positions.
    uint32_t w = rig.state().gpu->world->targets.size.width, h = rig.state().gpu->world->targets.size.height;
    auto red = [&](uint32_t x, uint32_t y) { return hdr[(size_t{y} * w + x) * 4]; };
    float lit = 0;
    for (uint32_t x = 0; x < w; ++x) lit = std::max(lit, red(x, h / 2));
    int partial = 0;
    // Only the middle third of the rows is counted, which keeps the quad's top and bottom edges
    // out. What remains partial comes from the alpha cut or the quad's sides.
    for (uint32_t y = h / 3; y < 2 * h / 3; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (red(x, y) > 0.05f * lit && red(x, y) < 0.95f * lit) ++partial;
    // Guards the zero count: an empty picture has no partial texels either and would otherwise
    // pass for the low tier.
    EXPECT_GT(lit, 0.05f) << tier;
    EXPECT_GT(red(w * 37 / 100, h / 2), 0.95f * lit) << tier << ": the opaque half";
    EXPECT_LT(red(w * 63 / 100, h / 2), 0.05f * lit) << tier << ": the cut half shows the clear colour";
    return partial;
  };
  EXPECT_EQ(partial_texels("low"), 0) << "one sample: the discard alone cuts";
  EXPECT_GT(partial_texels("high"), 0) << "four samples: alpha to coverage";
}

TEST(World3dStagePixels, DecalLiesOnAWallWithoutFighting) {
  WorldRig rig;
  render::MeshHandle wall = rig.square(5, 4);
  TextureHandle red = rig.texture(1, 1, {255, 0, 0, 255}, TextureFilter::Nearest);
  // The decal lies in exactly the wall's plane, x = 5, so depth values alone cannot settle which
  // is in front. The second yaw views the plane at a slant, where depth also changes across the
  // screen.
  for (float yaw : {0.0f, 0.4f}) {
    rig.camera(0, yaw);
    rig.mesh(wall);
    render::Decal d;
    d.texture = red;
    d.x = 5, d.y = 0, d.z = 0, d.nx = -1, d.ny = 0, d.nz = 0, d.w = 3, d.h = 3;
    rig.frame.world3d.push_decal(d);
    std::vector<uint8_t> px = rig.render_once();
    uint32_t cx = yaw == 0 ? 32 : 50;  // the wall's centre moves right as the camera turns left
    int bad = 0;
    for (uint32_t y = 28; y < 37; ++y)
      for (uint32_t x = cx - 3; x < cx + 4; ++x) {
        Rgba8 p = rig.at(px, x, y);
        // The wall is neutral and the decal pure red, so red clearly above green means the decal
        // won. All 9 x 7 = 63 pixels must agree, because fighting shows up as scattered wall
        // pixels.
        if (!(p[0] > p[1] + 30)) ++bad;
      }
    EXPECT_EQ(bad, 0) << "every pixel of the decal is red at yaw " << yaw;
    Rgba8 outside = rig.at(px, cx, 6);
    EXPECT_NEAR(outside[0], outside[1], 2) << "the wall around it";
  }
}

TEST(World3dStagePixels, AdditiveAddsLightKeepsAlphaAndFadesInFog) {
  WorldRig rig;
  TextureHandle white = rig.texture(1, 1, {255, 255, 255, 255}, TextureFilter::Nearest);
  // Draws one half-transparent billboard and returns the middle texel of the linear target.
  // Reading it before the tonemap keeps sums simple and gives access to the alpha, which the
  // cleared target starts with at 1.
  auto centre = [&](uint8_t blend, float fog) {
    rig.camera();
    rig.frame.clear_color = {0, 0, 0, 1};
    render::Billboard b = billboard(white, 5, 0, -1, 2, 2, blend);
    b.tint = {0.5f, 0.5f, 0.5f, 0.5f};
    b.emissive = 1;
    rig.frame.world3d.push_billboard(b);
    rig.frame.world3d.environment.fog = {{1, 1, 1}, fog};
    rig.render_once();
    std::vector<float> hdr = read_hdr(rig);
    uint32_t w = rig.state().gpu->world->targets.size.width, h = rig.state().gpu->world->targets.size.height;
    size_t at = (size_t{h / 2} * w + w / 2) * 4;
    return std::array<float, 4>{hdr[at], hdr[at + 1], hdr[at + 2], hdr[at + 3]};
  };
  constexpr uint8_t kAlpha = 1, kAdd = 2;
  std::array<float, 4> added = centre(kAdd, 0);
  EXPECT_GT(added[0], 0.2f) << "light added over the black clear";
  EXPECT_FLOAT_EQ(added[3], 1) << "the target's alpha is kept";
  // Density 2 over 5 m keeps exp(-10), about 0.00005, of the billboard's own light. Taking on the
  // white fog colour as well would add fog a second time over a background, so the additive result
  // has to drop to nearly 0.
  std::array<float, 4> foggy_add = centre(kAdd, 2);
  EXPECT_LT(foggy_add[0], 0.01f) << "in dense fog additive light fades out, not to the fog colour";
  // The same fog turns the alpha billboard white, and at alpha 0.5 over black that leaves about
  // half, well above the limit.
  std::array<float, 4> foggy_alpha = centre(kAlpha, 2);
  EXPECT_GT(foggy_alpha[0], 0.3f) << "an alpha billboard takes the fog colour";
}

TEST(World3dStagePixels, SpritesAreLitByTheLightsPickedForTheirRun) {
  WorldRig rig;
  TextureHandle white = rig.texture(1, 1, {255, 255, 255, 255}, TextureFilter::Nearest);
  auto centre = [&](bool light) {
    rig.camera();
    render::Billboard b = billboard(white, 5, 0, -1, 2, 2, 0);
    // The low light value keeps the sprite dark enough for the point light, 1 m in front of it, to
    // make a clear difference.
    b.light = 0.2f;
    rig.frame.world3d.push_billboard(b);
    if (light) EXPECT_TRUE(rig.frame.world3d.push_light({4, 0, 0, 4, {1, 1, 1}, 3, {}, 0}));
    return rig.red(rig.render_once(), 32, 32);
  };
  int dark = centre(false);
  EXPECT_GT(centre(true), dark + 30) << "a light in front of the sprite";
}

TEST(World3dStagePixels, VertexBufferDoublesPastItsCapacity) {
  WorldRig rig;
  TextureHandle white = rig.texture(1, 1, {255, 255, 255, 255}, TextureFilter::Nearest);
  rig.camera();
  rig.render_once();
  EXPECT_EQ(rig.state().gpu->world->sprites.vertex_capacity(), 1024u);
  rig.camera();
  // Six vertices a billboard make 171 * 6 = 1026, just past 1024. With 170 billboards the 1020
  // vertices would still fit and nothing would grow.
  for (int i = 0; i < 171; ++i) rig.frame.world3d.push_billboard(billboard(white, 5, 0, -1, 0.1f, 0.1f, 0));
  rig.render_once();
  EXPECT_EQ(rig.state().gpu->world->sprites.vertex_capacity(), 2048u) << "1026 vertices";
}

TEST(World3dStagePixels, CasterShadowsTheWallAndTheMapIsDrawnOnce) {
  WorldRig rig;
  // The first light byte is low, 30, so the walls are dim without the sun and the shadow stands
  // out. The blocker is 2 m in front of the wall and 1 m wide.
  render::MeshHandle wall = rig.square(5, 4, {30, 255, 0, 0}), blocker = rig.square(3, 0.5f, {30, 255, 0, 0});
  auto shot = [&](bool sunlit, math::Vec3 direction) {
    rig.camera();
    render::MaterialDesc white;
    rig.mesh(wall, white);
    // The flag goes on the draw pushed last, so it has to be set straight after each rig.mesh
    // call.
    rig.frame.world3d.draws.back().sunlit = sunlit;
    rig.mesh(blocker, white);
    rig.frame.world3d.draws.back().sunlit = sunlit;
    rig.frame.world3d.environment.sun = render::Sun{direction, {1, 1, 1}};
    return rig.render_once();
  };
  // Sunlight travelling along +x and +y: the blocker's shadow falls 2 m to +y on the wall, the left of
  // the screen, while the same place to -y is sunlit.
  std::vector<uint8_t> px = shot(true, {1, 1, 0});
  // Held by reference so that passes() shows the running total across the later frames. The checks
  // below depend on the order of the shots.
  const SunShadows& shadows = rig.state().gpu->world->shadows;
  int shade = rig.red(px, 15, 32), lit = rig.red(px, 49, 32);
  EXPECT_GT(lit, shade + 40) << "the shadow on the receiver";
  EXPECT_EQ(shadows.passes(), 1u);
  // Repeats the same scene, although the draw list is rebuilt from scratch each time. The shadow
  // map must be kept because the content is equal.
  shot(true, {1, 1, 0});
  shot(true, {1, 1, 0});
  EXPECT_EQ(shadows.passes(), 1u) << "nothing moved: the map stays";
  // Mirroring the sun's y direction swaps the shaded and the lit pixel, so the same two places can
  // be compared the other way round.
  std::vector<uint8_t> other = shot(true, {1, -1, 0});
  EXPECT_EQ(shadows.passes(), 2u) << "a new direction redraws it";
  EXPECT_GT(rig.red(other, 15, 32), rig.red(other, 49, 32) + 40) << "the shadow moved to the other side";
  // With both meshes excluded there is nothing to shadow. The pass count must stay at 2 and the
  // wall must lose its sunlight.
  std::vector<uint8_t> none = shot(false, {1, 1, 0});
  EXPECT_LT(rig.red(none, 49, 32), lit - 40) << "without a sunlit map mesh the sun lights nothing";
  EXPECT_EQ(shadows.passes(), 2u);
}

// A strip 1 m wide facing the camera 5 m away from z = -2 to 2: the two lower rows follow joint 0, the
// top row names joint `top` (weights 255, or two halves of 128 when `halves`).
render::MeshHandle skinned_strip(WorldRig& rig, uint8_t top, bool halves = false) {
  render::MeshVertex v[6];
  std::vector<uint8_t> skin;
  for (int i = 0; i < 6; ++i) {
    // Two vertices make a row, at z = -2, 0 and 2. The middle row belongs to both quads and
    // follows joint 0, so the lower quad stays put while the upper one bends.
    int row = i / 2;
    v[i].position = {5, i % 2 == 0 ? 0.5f : -0.5f, -2.0f + 2.0f * static_cast<float>(row)};
    v[i].normal = {-127, 0, 0, 0};
    v[i].tangent = {0, -127, 0, 127};
    v[i].light = {255, 255, 0, 0};
    bool upper = row == 2;
    // Eight bytes a vertex: four joint indices, then four weights. Two weights of 128 add up to
    // 256 and not 255, so they have to be divided by their sum or the vertex would be scaled
    // slightly.
    if (upper && halves) skin.insert(skin.end(), {top, top, 0, 0, 128, 128, 0, 0});
    else skin.insert(skin.end(), {static_cast<uint8_t>(upper ? top : 0), 0, 0, 0, 255, 0, 0, 0});
  }
  return rig.create_mesh(v, {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}, skin);
}

// A joint is the top three rows of an affine matrix with the translation in the fourth column.
// This one is the identity plus dy along y.
render::JointRows shifted(float dy) { return {{math::Vec4{1, 0, 0, 0}, math::Vec4{0, 1, 0, dy}, math::Vec4{0, 0, 1, 0}}}; }

TEST(World3dStagePixels, TwoJointsBendAStrip) {
  WorldRig rig;
  render::MaterialDesc red;
  red.base_color = {1, 0, 0, 1};
  struct Case {
    const char* name;
    uint8_t top;
    bool halves;
  } cases[] = {{"joint 1", 1, false}, {"joint 5 clamps to the palette's last", 5, false}, {"weights renormalised", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render::MeshHandle strip = skinned_strip(rig, c.top, c.halves);
    rig.camera();
    rig.frame.clear_color = {0, 0, 0, 1};
    render::World3dFrame& f = rig.frame.world3d;
    f.palette = {shifted(0), shifted(2.5f)};  // joint 1 moves the top 2.5 m to +y: the screen's left
    f.skinned.push_back({{red}, {render::SkinInstance{}}, strip, 0});
    std::vector<uint8_t> px = rig.render_once();
    EXPECT_GT(rig.red(px, 32, 44), 40) << "the lower part stays";
    EXPECT_LT(rig.red(px, 32, 20), 8) << "the top left the middle";
    // The top left edge of the bend is checked as well as the empty middle, since a strip whose
    // top had vanished would also leave the middle dark.
    EXPECT_GT(rig.red(px, 17, 20), 40) << "and leans to the left";
  }
  const SkinnedMeshes& s = rig.state().gpu->world->skinned;
  // A joint takes three rows of four floats, 48 bytes, so 12288 bytes hold 256 joints.
  EXPECT_EQ(s.palette_bytes(), 12288u);
  // Three frames with three different meshes share one bind group, as the buffers behind it did
  // not change.
  EXPECT_EQ(s.bind_groups_made(), 1u);
  rig.camera();
  render::MeshHandle strip = skinned_strip(rig, 1);
  // One joint more than fits: 257 * 48 = 12336 bytes, which is over 12288 and goes up to 16384.
  rig.frame.world3d.palette.assign(257, shifted(0));
  rig.frame.world3d.skinned.push_back({{red}, std::vector<render::SkinInstance>(65), strip, 0});
  rig.render_once();
  EXPECT_EQ(s.palette_bytes(), 16384u) << "257 joints grow the palette to the next power of two";
  EXPECT_EQ(s.instance_bytes(), 8192u) << "65 instances";
  // A bind group refers to particular buffers, so growing them calls for a new one. Both buffers
  // grow in the same frame, and a single rebuild has to cover them.
  EXPECT_EQ(s.bind_groups_made(), 2u) << "one new group for both";
}

TEST(World3dStagePixels, BloomSpreadsFromABrightSpotOnlyWithStrength) {
  WorldRig rig;
  TextureHandle white = rig.texture(1, 1, {255, 255, 255, 255}, TextureFilter::Nearest);
  auto shot = [&](float strength) {
    rig.camera();
    rig.frame.clear_color = {0, 0, 0, 1};
    // A spot 0.2 m wide, centred in the view. Its emissive of 40 makes it far brighter than white,
    // while the pixel 8 to the right stays well outside the spot itself and can only be lit by the
    // glow.
    render::Billboard b = billboard(white, 5, 0, -0.1f, 0.2f, 0.2f, 0);
    b.emissive = 40;
    rig.frame.world3d.push_billboard(b);
    // Has to follow rig.camera(), which sets the strength to 0.
    rig.frame.world3d.environment.bloom = {1, strength};
    return rig.render_once();
  };
  std::vector<uint8_t> off = shot(0);
  const BloomChain& bloom = rig.state().gpu->world->bloom;
  EXPECT_EQ(bloom.runs(), 0u) << "strength 0 runs no pass";
  EXPECT_LT(rig.red(off, 32 + 8, 32), 3) << "no glow at strength 0";
  std::vector<uint8_t> on = shot(1);
  EXPECT_EQ(bloom.runs(), 1u);
  EXPECT_GT(rig.red(on, 32 + 8, 32), rig.red(off, 32 + 8, 32) + 10) << "the glow around the spot";
  EXPECT_GT(rig.red(on, 32 + 8, 32), rig.red(on, 32 + 24, 32)) << "fading with distance";
  // Goes back to strength 0 after a frame with bloom. The chain's textures may still hold the
  // earlier glow, so the tonemap must leave them out.
  std::vector<uint8_t> again = shot(0);
  EXPECT_LT(rig.red(again, 32 + 8, 32), 3) << "the old bloom image is not added";
}

TEST(World3dStagePixels, GpuTimingLogsEvery120MeasuredFrames) {
  struct StatsEnv {
    StatsEnv() { setenv("QUARLO_GPU_STATS", "1", 1); }
    // The variable is set before the rig is built and, since env is declared first, removed after
    // the rig is destroyed. Other tests then run without timing.
    ~StatsEnv() { unsetenv("QUARLO_GPU_STATS"); }
  } env;
  log::ScopedCapture log;
  WorldRig rig;
  // Stops as soon as the line is logged. The limit of 600 frames allows for results that arrive
  // late or frames that go unmeasured, and keeps a failure from looping forever.
  for (int i = 0; i < 600 && !log.contains("gpu ms ("); ++i) {
    rig.camera();
    // Bloom is turned on again in each frame, because camera() switches it off and the bloom slot
    // would then have no pass to time.
    rig.frame.world3d.environment.bloom.strength = 0.5f;
    rig.draw();
    rig.present();
  }
  // An ASSERT, because the last check reads through this pointer and must not run if timing is
  // off.
  ASSERT_TRUE(rig.state().gpu->world->stats) << "timing is on";
  bool found = false;
  for (const std::string& m : log.messages())
    if (m.starts_with("[renderer] gpu ms (120 frames): world ")) found = m.find(", bloom ") != std::string::npos &&
                                                                             m.find(", tonemap ") != std::string::npos &&
                                                                             m.find(", total ") != std::string::npos;
  EXPECT_TRUE(found) << "one line with the three slots and their total";
  EXPECT_GE(rig.state().gpu->world->stats->readbacks(), 120u);
}

}  // namespace
}  // namespace quarlo::renderer
