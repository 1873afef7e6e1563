// The 3D world's CPU side: the exact bytes of the Frame, Light and DrawLights records, the tier table
// and its choice, render sizes and the tonemap curve and uniform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "world3d_quality.h"
#include "world3d_records.h"
#include "world3d_tonemap.h"

namespace quarlo::renderer {
namespace {

// Copies the bytes out, since a record is a plain byte array and reading it through a float
// pointer would break the aliasing and alignment rules. The caller must keep at + 4 within the
// span, as nothing checks it.
float f32_at(std::span<const uint8_t> b, size_t at) {
  float v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint32_t u32_at(std::span<const uint8_t> b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Pins the 288 byte layout by offset, first without a sun and then with one. A field that moves
// here has to move in the shader's view of the record too.
TEST(World3dRecords, FrameBytes) {
  render::World3dFrame f;
  // Position (1, 2, 3), yaw 0, pitch 0 and a field of view of 1.2 radians. The zero angles make
  // the basis vectors plain axes that are easy to check.
  f.set_camera({1, 2, 3, 0, 0, 1.2f});
  f.environment.fog = {{0.1f, 0.2f, 0.3f}, -4};
  f.environment.fog_mode = render::FogMode::Duru;
  auto b = pack_frame(f, std::nullopt, 2.0f);
  ASSERT_EQ(b.size(), 288u);
  EXPECT_EQ(f32_at(b, 64), 1);
  EXPECT_EQ(f32_at(b, 68), 2);
  EXPECT_EQ(f32_at(b, 72), 3);
  EXPECT_EQ(f32_at(b, 76), 0);
  // Half the field of view is 0.6, and its tangent rides in the fourth float of the forward row.
  // The right row's fourth float holds it times the aspect, here 2.
  float t = std::tan(0.6f);
  EXPECT_FLOAT_EQ(f32_at(b, 80), 1);  // forward +x at yaw 0
  EXPECT_FLOAT_EQ(f32_at(b, 92), t);
  EXPECT_FLOAT_EQ(f32_at(b, 96 + 4), -1);  // right is -y
  EXPECT_FLOAT_EQ(f32_at(b, 108), t * 2);
  EXPECT_FLOAT_EQ(f32_at(b, 112 + 8), 1);  // up is +z
  EXPECT_EQ(f32_at(b, 128), 0.65f);
  EXPECT_EQ(f32_at(b, 140), 0);
  EXPECT_EQ(f32_at(b, 144), 0.1f);
  EXPECT_EQ(f32_at(b, 156), 0) << "negative density is no fog";
  EXPECT_EQ(f32_at(b, 160), 1) << "fog mode 1";
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, which are the multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f32_at(b, 176 + i * 4), i % 5 == 0 ? 1 : 0) << "identity sun_vp";
  // Without a sun the last 48 bytes stay zero, including the float at 252 that reads 1 once a sun
  // is passed.
  for (size_t at = 240; at < 288; at += 4) EXPECT_EQ(f32_at(b, at), 0) << at;

  SunInfo sun{math::Mat4{}, {0, 0, 1}, {2, 3, 4}, 0.5f, 2048};
  auto s = pack_frame(f, sun, 0.0f);
  EXPECT_EQ(f32_at(s, 252), 1);
  EXPECT_EQ(f32_at(s, 256 + 4), 3);
  // The shadow map's size is stored as its reciprocal, the width of one texel in texture
  // coordinates.
  EXPECT_EQ(f32_at(s, 272), 1.0f / 2048);
  EXPECT_EQ(f32_at(s, 276), 0.75f);
  EXPECT_FLOAT_EQ(f32_at(s, 108), t) << "an aspect not above 0 reads as 1";
}

TEST(World3dRecords, LightBytes) {
  render::FrameLight point{1, 2, 3, 7, {0.5f, 1, 2}, 2, {}, 0};
  auto p = pack_light(point);
  ASSERT_EQ(p.size(), 48u);
  // Three rows of four floats: position and radius, then colour times intensity, then direction
  // and cone. The colour (0.5, 1, 2) at intensity 2 becomes (1, 2, 4). The point light gets a unit
  // direction and -2, a value no cosine can take, so it cannot be mistaken for a spot's cone.
  const float want[12] = {1, 2, 3, 7, 1, 2, 4, 0, 0, 0, -1, -2};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(f32_at(p, i * 4), want[i]) << i;
  render::FrameLight dark = point;
  dark.intensity = -3;
  EXPECT_EQ(f32_at(pack_light(dark), 16), 0) << "negative intensity is a black light";
  render::FrameLight spot = point;
  // The direction has length 2 on purpose: the packed value of -1 shows that it is normalised. The
  // cone is stored as its cosine, about 0.878 for 0.5 radians.
  spot.direction = {0, 0, -2};
  spot.cone = 0.5f;
  auto s = pack_light(spot);
  EXPECT_EQ(f32_at(s, 40), -1);
  EXPECT_FLOAT_EQ(f32_at(s, 44), std::cos(0.5f));
}

// Appends an empty record and then a full one. The return value is the byte offset of the new
// record, and each record takes 256 bytes, so the second starts at 256.
TEST(World3dRecords, DrawLightsSlots) {
  std::vector<uint8_t> records;
  DrawInputs in;
  in.emissive = {1, 2, 3, 1};
  in.model.at(0, 3) = 9;
  in.light_factor = 0.5f;
  in.base_color = {0.25f, 0.5f, 0.75f, 1};
  in.first_instance = 7;
  in.view_model = 1;
  // Twenty lights go in and sixteen are kept, in their given order. The last stored index is 115,
  // and 116 to 119 are dropped.
  std::vector<uint32_t> many(20);
  for (uint32_t i = 0; i < 20; ++i) many[i] = 100 + i;
  EXPECT_EQ(append_draw_lights(records, std::vector<uint32_t>{}, {}), 0u);
  EXPECT_EQ(append_draw_lights(records, many, in), 256u);
  ASSERT_EQ(records.size(), 512u);
  std::span<const uint8_t> r(records.data() + 256, 256);
  EXPECT_EQ(u32_at(r, 0), 16u) << "at most 16 lights";
  EXPECT_EQ(u32_at(r, 16), 100u);
  EXPECT_EQ(u32_at(r, 16 + 5 * 4), 105u) << "index 5 at row 1 column 1";
  EXPECT_EQ(u32_at(r, 16 + 15 * 4), 115u);
  EXPECT_EQ(f32_at(r, 80 + 8), 3);
  EXPECT_EQ(f32_at(r, 92), 1);
  // Row 0, column 3 is element 3 * 4 + 0 = 12 in column-major order, which puts the x translation
  // at byte 96 + 48 = 144.
  EXPECT_EQ(f32_at(r, 96 + 12 * 4), 9) << "column-major translation";
  EXPECT_EQ(f32_at(r, 160), 0.5f);
  EXPECT_EQ(f32_at(r, 164), 7);
  EXPECT_EQ(f32_at(r, 168), 1);
  EXPECT_EQ(f32_at(r, 176 + 8), 0.75f);
  // The final 64 bytes are padding and must be zero, so that equal inputs give equal records.
  for (size_t at = 192; at < 256; ++at) EXPECT_EQ(r[at], 0) << at;
  EXPECT_EQ(u32_at(records, 0), 0u);
  EXPECT_EQ(f32_at(records, 96), 1) << "identity model by default";
}

TEST(World3dQuality, TierTable) {
  struct Case {
    render::QualityTier tier;
    // Tells whether two samples are usable. It matters for the medium tier, which falls back to
    // four samples when they are not.
    bool two;
    QualitySettings want;
  } cases[] = {
      {render::QualityTier::Low, true, {1, 0.75f, 1024, false}},
      {render::QualityTier::Medium, true, {2, 0.75f, 2048, false}},
      {render::QualityTier::Medium, false, {4, 0.75f, 2048, false}},
      {render::QualityTier::High, false, {4, 1.0f, 2048, false}},
      {render::QualityTier::Retro, false, {1, 0.33333334f, 1024, true}},
  };
  for (const Case& c : cases) {
    QualitySettings s = QualitySettings::for_tier(c.tier, c.two);
    EXPECT_EQ(s.msaa_samples, c.want.msaa_samples) << render::name(c.tier);
    EXPECT_EQ(s.render_scale, c.want.render_scale) << render::name(c.tier);
    EXPECT_EQ(s.shadow_map_size, c.want.shadow_map_size) << render::name(c.tier);
    EXPECT_EQ(s.nearest_upscale, c.want.nearest_upscale) << render::name(c.tier);
  }
  EXPECT_EQ(quality_log_text(render::QualityTier::High, QualitySettings::for_tier(render::QualityTier::High, true)),
            "3D quality high: 4x MSAA, render scale 1.00");
  EXPECT_EQ(quality_log_text(render::QualityTier::Retro, QualitySettings::for_tier(render::QualityTier::Retro, true)),
            "3D quality retro: 1x MSAA, render scale 0.33, nearest upscale");
}

// The environment value wins, then the requested tier, then the adapter's default. A name must
// match exactly: "Retro", " low" and an empty string are ignored, and the choice falls through to
// the next source.
TEST(World3dQuality, TierChoice) {
  using T = render::QualityTier;
  struct Case {
    std::optional<std::string_view> env;
    std::optional<T> requested;
    AdapterKind kind;
    T want;
  } cases[] = {
      {"retro", T::High, AdapterKind::Discrete, T::Retro},
      {"Retro", T::High, AdapterKind::Discrete, T::High},
      {" low", std::nullopt, AdapterKind::Discrete, T::High},
      {std::nullopt, std::nullopt, AdapterKind::Cpu, T::Low},
      {std::nullopt, std::nullopt, AdapterKind::Integrated, T::Medium},
      {std::nullopt, std::nullopt, AdapterKind::Other, T::Medium},
      {"", T::Low, AdapterKind::Discrete, T::Low},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pick_quality_tier(c.env, c.requested, c.kind), c.want) << (c.env ? *c.env : "(unset)");
  gpu::AdapterInfo cpu;
  cpu.device_type = gpu::DeviceType::Cpu;
  EXPECT_EQ(adapter_kind(cpu), AdapterKind::Cpu);
  cpu.device_type = gpu::DeviceType::VirtualGpu;
  EXPECT_EQ(adapter_kind(cpu), AdapterKind::Other);
  EXPECT_EQ(adapter_kind(std::nullopt), AdapterKind::Other);
  // Two samples need the format feature flag, and a list without 2 is enough to refuse them even
  // when the other list has it.
  std::vector<uint32_t> with2{1, 2, 4}, without{1, 4};
  EXPECT_TRUE(two_samples_usable(gpu::kTextureAdapterSpecificFormatFeatures, with2, with2));
  EXPECT_FALSE(two_samples_usable(gpu::kTextureAdapterSpecificFormatFeatures, with2, without));
  EXPECT_FALSE(two_samples_usable(0, with2, with2));
}

TEST(World3dQuality, RenderSizes) {
  float retro = QualitySettings::for_tier(render::QualityTier::Retro, false).render_scale;
  // A third of 1280 is 426.67, which rounds to 427, while 720 gives 240. The later cases show that
  // each side is held to at least 1, even for a zero window or a negative scale.
  EXPECT_EQ(render_size(1280, 720, retro), (RenderSize{427, 240}));
  EXPECT_EQ(render_size(1, 1, retro), (RenderSize{1, 1}));
  EXPECT_EQ(render_size(1, 1, 0.75f), (RenderSize{1, 1}));
  EXPECT_EQ(render_size(0, 0, 1.0f), (RenderSize{1, 1}));
  EXPECT_EQ(render_size(1280, 720, 0.75f), (RenderSize{960, 540}));
  EXPECT_EQ(render_size(2, 2, -1.0f), (RenderSize{1, 1}));
}

TEST(World3dTonemap, CurveAndUniform) {
  EXPECT_EQ(tonemap_channel(0, 1), 0) << "black stays black";
  EXPECT_FLOAT_EQ(tonemap_channel(100, 1), 1);
  EXPECT_FLOAT_EQ(tonemap_channel(0.1f, 2), tonemap_channel(0.2f, 1)) << "exposure 2 doubles before the fit";
  // The view is x 7, y 9, width 0, height 5, but the uniform stores the size before the corner.
  // That is why the width, raised to 1, is at byte 16 and the left edge at byte 24.
  auto u = pack_tonemap(true, {7, 9, 0, 5}, 0, -1);
  EXPECT_EQ(f32_at(u, 0), 1) << "exposure 0 reads as 1";
  EXPECT_EQ(f32_at(u, 4), 0) << "negative strength adds no glow";
  EXPECT_EQ(f32_at(u, 8), 1);
  EXPECT_EQ(f32_at(u, 16), 1) << "width at least 1";
  EXPECT_EQ(f32_at(u, 20), 5);
  EXPECT_EQ(f32_at(u, 24), 7) << "the view's left edge";
  EXPECT_EQ(f32_at(u, 28), 9) << "the view's top edge";
  // Values that are not finite fall back like those out of range: a NaN exposure becomes 1 and an
  // infinite strength becomes 0, so neither can spoil the whole image.
  auto n = pack_tonemap(false, {0, 0, 4, 4}, NAN, INFINITY);
  EXPECT_EQ(f32_at(n, 0), 1);
  EXPECT_EQ(f32_at(n, 4), 0);
  EXPECT_EQ(f32_at(n, 8), 0);
}

}  // namespace
}  // namespace quarlo::renderer
