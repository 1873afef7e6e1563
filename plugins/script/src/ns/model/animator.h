// animator.h: the Animator userdata: one character's state machine over its model's clips, exposed to
// Lua with the geometry around it (the Place, joint positions, ray hits).
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "binding.h"
#include "ns/mesh/join.h"
#include "quarlo/anim/animator.h"
#include "quarlo/anim/model.h"

struct lua_State;

namespace quarlo::script {

struct Animator {
  std::optional<double> posed_at;               // frame clock seconds of the draw that last posed it; none yet
  std::vector<anim::Affine> pose;               // that draw's joint matrices, reused between posings
  anim::CharacterAnimator machine;
  std::shared_ptr<const anim::AnimModel> model;  // the Model's; the drawing path refuses another model
};

// The def argument (none: every clip a looping state of its name, fade 0.15) into a state machine with
// nothing playing. Errors are argument 1's ("def"); `path` is the Model's, for the clip message.
ArgResult<anim::CharacterAnimator> read_animator_def(const CallArgs& args, std::optional<int> def,
                                                     const anim::AnimModel& model, std::string_view path);
void push_animator(lua_State* L, anim::CharacterAnimator machine, std::shared_ptr<const anim::AnimModel> model);
// The Animator at a stack index; null for any other value.
Animator* to_animator(lua_State* L, int index);

// Argument `index` as a table of placement fields (x, y, z, scale, yaw, pitch, roll).
ArgResult<MeshPlacement> read_place(const CallArgs& args, int index, std::string_view name);
// The local pose now turned into one global transform per joint.
void pose_joints(Animator& a, std::vector<anim::Affine>& globals);

}  // namespace quarlo::script
