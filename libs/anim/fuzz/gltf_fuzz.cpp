// gltf_fuzz.cpp: libFuzzer target of the glTF reader and the character import. Every input is parsed and
// each of its accessors read in every width; then imported with external buffers served from the input's
// own bytes, and a model that imports must hold together: indices within the vertices, ranges covering
// the indices, joints within the skeleton, and an animator that poses and hit-tests it.
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/anim/animator.h"
#include "quarlo/anim/gltf_document.h"
#include "quarlo/anim/gltf_import.h"
#include "quarlo/core/check.h"

namespace {

using namespace quarlo;
using namespace quarlo::anim;

void read_everything(std::span<const uint8_t> input) {
  auto doc = gltf::parse_gltf(input);
  if (!doc) {
    QUARLO_CHECK(!doc.error().empty(), "a refusal has a reason");
    return;
  }
  gltf::BufferData data;
  for (const gltf::Buffer& b : doc->buffers)
    data.push_back(!b.uri && doc->bin ? *doc->bin : std::vector<uint8_t>(input.begin(), input.end()));
  for (uint32_t a = 0; a < doc->accessors.size(); ++a)
    for (uint32_t width : {1u, 2u, 3u, 4u, 16u}) {
      (void)gltf::read_floats(*doc, data, a, width);  // refusals are fine; reading out of bounds is not
      (void)gltf::read_uints(*doc, data, a, width);
    }
}

void check_model(const AnimModel& m) {
  for (uint32_t i : m.indices) QUARLO_CHECK(i < m.vertices.size(), "indices stay within the vertices");
  QUARLO_CHECK(m.indices.size() % 3 == 0, "whole triangles");
  std::size_t covered = 0;
  for (const MaterialRange& r : m.ranges) {
    QUARLO_CHECK(r.first == covered && r.count % 3 == 0, "ranges are consecutive whole triangles");
    QUARLO_CHECK(r.material < m.materials.size(), "ranges name a slot");
    covered += r.count;
  }
  QUARLO_CHECK(covered == m.indices.size(), "ranges cover the indices");
  const std::size_t joints = m.skeleton.joints.size();
  QUARLO_CHECK(joints >= 1 && joints <= max_joints, "a skeleton of 1..255 joints");
  for (std::size_t j = 0; j < joints; ++j)
    QUARLO_CHECK(!m.skeleton.joints[j].parent || *m.skeleton.joints[j].parent < j, "parents come first");
  for (const ModelVertex& v : m.vertices)
    for (uint8_t j : v.joints) QUARLO_CHECK(j < joints, "vertex joints exist");
  QUARLO_CHECK(m.capsules.size() == joints, "one capsule slot per joint");

  CharacterAnimator animator = CharacterAnimator::with_clips(m);
  if (!m.clips.empty()) QUARLO_CHECK(animator.play(m.clips.back().name).ok(), "every clip is a state");
  Pose pose;
  std::vector<Affine> globals, skins;
  for (float dt : {0.0f, 0.1f, 0.7f, 3.0f}) {
    (void)animator.update(m, dt);
    animator.sample_pose(m, pose);
    m.skeleton.global_transforms(pose, globals);
    m.skeleton.skin_matrices(globals, skins);
    QUARLO_CHECK(skins.size() == joints, "one skinning matrix per joint");
    (void)hit_test(m.capsules, globals, Affine{}, 1, {-10, 0, 1}, {1, 0, 0}, 100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::span<const uint8_t> input(data, size);
  read_everything(input);
  auto model = import_gltf(input, [&](std::string_view uri) -> Result<std::vector<uint8_t>> {
    if (uri.size() % 3 == 0) return err("not found");
    return std::vector<uint8_t>(input.begin(), input.end());
  });
  if (model) check_model(*model);
  else QUARLO_CHECK(!model.error().empty(), "an import failure has a message");
  return 0;
}
