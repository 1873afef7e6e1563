// scene_side.h: quarlo.draw3d's part of the ScriptState: this frame's records of the meshes, models and
// maps the game placed, whether an environment call named the sky, and the model posing's scratch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/anim/animator.h"
#include "quarlo/anim/skeleton.h"

namespace quarlo::script {

// One quarlo.draw3d.mesh call as the game made it, drawn or not.
struct DrawnProp {
  float x = 0, y = 0, z = 0;           // meters; a view model's are in the camera's space
  float yaw = 0, pitch = 0, roll = 0;  // radians
  float scale = 1;
  uint32_t triangles = 0;              // the mesh's, as Mesh:triangles() says
  float light = 1;                     // 0..1
  bool view = false;
};

// One quarlo.draw3d.model call.
struct DrawnModel {
  std::optional<std::string> state;    // the animator's state; none before its first play
  float x = 0, y = 0, z = 0;
  float yaw = 0, pitch = 0, roll = 0;
  float scale = 1;
  float light = 1;
  uint32_t triangles = 0;              // the model mesh's
  float time = 0;                      // seconds into the state
  bool view = false;
  bool posed = false;                  // this call posed the skeleton (else the last pose was kept)
};

// The lists hold one frame's calls: emptied when a frame begins and when Game.draw fails.
struct SceneSide {
  std::vector<DrawnProp> props;        // quarlo.draw3d.mesh, in call order
  std::vector<DrawnModel> models;      // quarlo.draw3d.model, in call order
  std::vector<int64_t> maps;           // quarlo.draw3d.world: map ids in call order
  bool sky_named = false;              // an environment call of this frame gave `sky`: maps leave the sky alone
  anim::AnimLod lod = anim::anim_lod;  // far characters are posed at lod.rate
  anim::Pose local_pose;               // posing scratch, reused by every model call
  std::vector<anim::Affine> joint_transforms;
};

void begin_scene_frame(SceneSide& scene);

}  // namespace quarlo::script
