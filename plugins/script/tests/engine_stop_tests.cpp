// The script's long engine calls end on a due stop: each kind of procedural mesh and of image painting
// polls on its own, and each is sized just past its poll's interval.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "ns/image/recipe.h"
#include "ns/mesh/geometry.h"
#include "ns/mesh/join.h"
#include "quarlo/testing/stop_check.h"

namespace quarlo::script {
namespace {

std::vector<math::Vec2> circle(int n, float r) {
  std::vector<math::Vec2> points;
  for (int i = 0; i < n; ++i) {
    float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
    points.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return points;
}

TEST(EngineStop, MeshesAndPaintingEndOnADueStop) {
  std::vector<math::Vec2> profile;
  for (int i = 0; i < 64; ++i) profile.push_back({1.0f + 0.01f * static_cast<float>(i), 0.1f * static_cast<float>(i)});
  const std::vector<math::Vec2> outline = circle(1024, 4);
  auto part = std::make_shared<const MeshData>(build_lathe(profile, 64, 1));  // 8,190 vertices
  const std::vector<JoinPart> parts = {{part, math::Mat4{}, std::nullopt}};
  auto painted = [](const PaintOp& op, int times) {
    ImageRecipe image(64, 64, {1, 1, 1, 1}, false);
    for (int i = 0; i < times; ++i) image.push_op(op);
    (void)image.rgba8();
  };
  NoiseOp noise;
  noise.params.octaves = 2;
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"a lathe", [&] { (void)build_lathe(profile, 64, 1); }},
      {"an extrusion", [&] { (void)build_extrude(outline, 1, 1); }},
      {"a join", [&] { (void)join_meshes(parts); }},
      {"many paint operations", [&] { painted(FillOp{{0, 0, 0, 1}}, 16); }},
      {"one noise", [&] { painted(noise, 1); }},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::stop_check(c.call), std::nullopt) << c.name;
}

}  // namespace
}  // namespace quarlo::script
