// A skinned glTF character walking on real pixels: a game loads it through quarlo.model, plays its walk
// clip and draws it with quarlo.draw3d.model; the renderer skins it on the offscreen GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "gltf_builder.h"
#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

using anim::testing::GltfBuilder;
using nlohmann::json;

constexpr uint32_t kScriptWalkPixelSize = 64;
constexpr float kSwing = 0.5f;  // radians each leg swings forward and back

// A side-on paper doll, in glTF axes (y up, facing +z), in the plane x = 0: a white torso 1..1.8 m up
// skinned to "hips" (1 m up), and two legs hanging from the hips skinned to "leg_l" (red, at x = 0.1)
// and "leg_r" (blue, at x = -0.1). Every quad has a face each way. The clip "walk" (1 s, looping)
// swings the legs in opposition about the hip's x axis: leg_l forward at 0 s and 1 s, back at 0.5 s.
std::vector<uint8_t> walker_glb() {
  GltfBuilder b;
  b.add("nodes", {{"name", "hips"}, {"translation", {0, 1, 0}}, {"children", {1, 2}}});
  b.add("nodes", {{"name", "leg_l"}});
  b.add("nodes", {{"name", "leg_r"}});
  json primitives = json::array();
  auto quad = [&](float x, float y0, float y1, float half_width, uint32_t joint, uint32_t material) {
    std::vector<float> positions, normals, weights;
    std::vector<uint32_t> joints, indices;
    for (float side : {1.0f, -1.0f}) {
      const uint32_t base = static_cast<uint32_t>(positions.size() / 3);
      for (auto [y, z] : {std::pair{y0, -half_width}, {y0, half_width}, {y1, half_width}, {y1, -half_width}}) {
        positions.insert(positions.end(), {x, y, z});
        normals.insert(normals.end(), {side, 0, 0});
        joints.insert(joints.end(), {joint, 0, 0, 0});
        weights.insert(weights.end(), {1, 0, 0, 0});
      }
      // Counter-clockwise seen from +x for the front face, from -x for the back one.
      if (side > 0) indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
      else indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    primitives.push_back({{"attributes",
                           {{"POSITION", b.floats(positions, "VEC3")},
                            {"NORMAL", b.floats(normals, "VEC3")},
                            {"JOINTS_0", b.uints(joints, "VEC4", 5123)},
                            {"WEIGHTS_0", b.floats(weights, "VEC4")}}},
                          {"indices", b.uints(indices, "SCALAR", 5125)},
                          {"material", material}});
  };
  quad(0, 1.0f, 1.8f, 0.15f, 0, 0);
  quad(0.1f, 0, 1.0f, 0.07f, 1, 1);
  quad(-0.1f, 0, 1.0f, 0.07f, 2, 2);
  for (std::array<float, 4> colour : {std::array{1.0f, 1.0f, 1.0f, 1.0f}, {1, 0, 0, 1}, {0, 0, 1, 1}})
    b.add("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", colour}}}});
  const uint32_t mesh = b.add("meshes", {{"primitives", primitives}});
  std::vector<float> binds;
  for (int j = 0; j < 3; ++j) binds.insert(binds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1});
  b.add("skins", {{"joints", {0, 1, 2}}, {"inverseBindMatrices", b.floats(binds, "MAT4")}});
  b.add("nodes", {{"mesh", mesh}, {"skin", 0}});
  auto swing = [](float a) { return std::vector<float>{std::sin(a / 2), 0, 0, std::cos(a / 2)}; };
  auto keys = [&](float sign) {
    std::vector<float> out;
    for (float a : {kSwing, -kSwing, kSwing})
      for (float v : swing(sign * a)) out.push_back(v);
    return b.floats(out, "VEC4");
  };
  const uint32_t times = b.floats({0, 0.5f, 1}, "SCALAR");
  const uint32_t left = keys(1), right = keys(-1);
  b.add("animations",
        {{"name", "walk"},
         {"channels", json::array({{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}},
                                   {{"sampler", 1}, {"target", {{"node", 2}, {"path", "rotation"}}}}})},
         {"samplers", json::array({{{"input", times}, {"output", left}}, {{"input", times}, {"output", right}}})}});
  return b.glb();
}

// The walker 2.2 m ahead of an eye looking east, turned to face north so its legs swing across the
// view; its hips at eye height.
const char* kScriptWalkPixelGame = R"(quarlo = require('quarlo')
local hero, walker
return {
  load = function()
    hero = quarlo.model.load('walker.glb')
    walker = hero:animator()
    walker:play('walk')
  end,
  update = function(dt) walker:update(dt) end,
  draw = function()
    quarlo.draw3d.camera({x = 0, y = 0, z = 0})
    quarlo.draw3d.environment({bloom = {strength = 0}})  -- colours unspread by glow
    quarlo.draw3d.model(hero, walker, 2.2, 0, -1, {yaw = math.pi / 2})
  end,
}
)";

// Where the pixels of one colour are in a frame.
struct Part {
  uint32_t count = 0;
  double x = 0, y = 0;  // centroid
  uint32_t x0 = kScriptWalkPixelSize, y0 = kScriptWalkPixelSize, x1 = 0, y1 = 0;  // bounds, inclusive
};

enum Colour { kTorso, kLeft, kRight };

std::array<Part, 3> parts(const ScriptRig& s, const std::vector<uint8_t>& px) {
  std::array<Part, 3> out;
  for (uint32_t y = 0; y < kScriptWalkPixelSize; ++y)
    for (uint32_t x = 0; x < kScriptWalkPixelSize; ++x) {
      const Rgba8 c = s.at(px, x, y);
      const int r = c[0], g = c[1], b = c[2];
      int which = -1;
      if (r > 40 && g > 40 && b > 40 && std::abs(r - g) < 30 && std::abs(r - b) < 30) which = kTorso;
      else if (r > 40 && r > 2 * g + 20 && r > 2 * b + 20) which = kLeft;
      else if (b > 40 && b > 2 * r + 20 && b > 2 * g + 20) which = kRight;
      if (which < 0) continue;
      Part& p = out[which];
      ++p.count;
      p.x += x, p.y += y;
      p.x0 = std::min(p.x0, x), p.y0 = std::min(p.y0, y), p.x1 = std::max(p.x1, x), p.y1 = std::max(p.y1, y);
    }
  for (Part& p : out)
    if (p.count) p.x /= p.count, p.y /= p.count;
  return out;
}

TEST(ScriptWalkPixels, AWalkingCharacterSwingsItsLegsBetweenFrames) {
  const std::string name = "quarlo_walk_px";
  // The folder ScriptRig makes for this name; the model is there before the game loads.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> glb = walker_glb();
  std::ofstream(dir / "walker.glb", std::ios::binary).write(reinterpret_cast<const char*>(glb.data()), glb.size());
  ScriptRig s(kScriptWalkPixelGame, name, kScriptWalkPixelSize);
  std::vector<uint8_t> forward, back;  // leg_l forward (1 s into the clip) and back (1.5 s)
  for (int i = 1; i <= 90; ++i) {
    std::vector<uint8_t> px = s.frame();
    if (i == 60) forward = px;
    if (i == 90) back = px;
  }
  ASSERT_FALSE(s.log.contains("rejected")) << "the model's mesh reached the renderer";
  const std::array<Part, 3> a = parts(s, forward), b = parts(s, back);
  for (const auto* frame : {&a, &b})
    for (const Part& p : *frame) {
      EXPECT_GT(p.count, 15u) << "every part shows in its colour";
      EXPECT_GT(p.x0, 0u) << "inside the frame";
      EXPECT_GT(p.y0, 0u);
      EXPECT_LT(p.x1, kScriptWalkPixelSize - 1);
      EXPECT_LT(p.y1, kScriptWalkPixelSize - 1);
    }
  EXPECT_NEAR(a[kTorso].x, b[kTorso].x, 1) << "the torso stays";
  EXPECT_NEAR(a[kTorso].y, b[kTorso].y, 1);
  EXPECT_LT(a[kTorso].y, a[kLeft].y) << "legs below the torso";
  const double left = b[kLeft].x - a[kLeft].x, right = b[kRight].x - a[kRight].x;
  EXPECT_GT(std::abs(left), 4) << "the left leg swings across the view";
  EXPECT_GT(std::abs(right), 4) << "and the right one";
  EXPECT_LT(left * right, 0) << "in opposition";
  uint32_t changed = 0;
  for (size_t i = 0; i < forward.size(); i += 4)
    if (std::abs(int(forward[i]) - int(back[i])) + std::abs(int(forward[i + 2]) - int(back[i + 2])) > 60) ++changed;
  EXPECT_GT(changed, 20u) << "pixels of the legs differ between the two times";
}

}  // namespace
}  // namespace quarlo::renderer::testing
