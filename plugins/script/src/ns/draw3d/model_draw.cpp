// model_draw.cpp: quarlo.draw3d.model. A call checks the animator against the model before it reads
// the options, poses the skeleton when the level of detail says so (a character beyond the near
// distance of the frame's camera keeps its last skin matrices between posings), records the call,
// and once the model's mesh is on the renderer adds the character as one instance of the frame's
// first skinned batch with the same mesh, view flag and materials (or of a new batch).
#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "binding.h"
#include "ns/draw3d/material_desc.h"
#include "ns/draw3d/mesh_draw_opts.h"
#include "ns/draw3d/scene_calls.h"
#include "ns/model/animator.h"
#include "ns/model/model.h"
#include "ns/model/upload.h"

namespace quarlo::script {
namespace {

bool same_material(const render::MaterialDesc& a, const render::MaterialDesc& b) {
  return a.albedo == b.albedo && a.normal == b.normal && a.rme == b.rme && a.emissive == b.emissive &&
         a.base_color == b.base_color && a.filter == b.filter;
}

bool same_skinned_group(const render::SkinnedBatch& b, render::MeshHandle mesh, uint8_t view,
                        const std::vector<render::MaterialDesc>& materials) {
  if (b.mesh != mesh || b.view != view || b.materials.size() != materials.size()) return false;
  for (size_t i = 0; i < materials.size(); ++i)
    if (!same_material(b.materials[i], materials[i])) return false;
  return true;
}

// Slot i: the game's material i + 1 when it gave one, else untextured in the glTF base colour.
render::MaterialDesc model_slot_material(const ScriptState& s, const MeshDrawOpts& opts,
                                         const anim::MaterialSlot& slot, size_t i) {
  if (i < opts.materials.size()) return material_desc(s.assets, opts.materials[i]);
  render::MaterialDesc d;
  d.base_color = {slot.base_color[0], slot.base_color[1], slot.base_color[2], slot.base_color[3]};
  return d;
}

render::JointRows joint_rows(const anim::Affine& a) {
  render::JointRows r;
  for (int row = 0; row < 3; ++row) r.rows[row] = {a.at(row, 0), a.at(row, 1), a.at(row, 2), a.at(row, 3)};
  return r;
}

// Poses the animator when the level of detail asks for it; whether it did.
bool pose_if_due(ScriptState& s, Animator& a, const MeshDrawOpts& opts) {
  const render::World3dFrame& frame = s.draw.frame.world3d;
  float distance = 0;  // view models and frames without a camera are posed every call
  if (!opts.view && frame.camera) {
    const render::Place& p = opts.place;
    const float dx = p.x - frame.camera->x, dy = p.y - frame.camera->y, dz = p.z - frame.camera->z;
    distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  std::optional<float> since;
  if (a.posed_at) since = static_cast<float>(s.time.elapsed - *a.posed_at);
  if (!anim::anim_lod_step(s.scene.lod, distance, since)) return false;
  a.machine.sample_pose(*a.model, s.scene.local_pose);
  a.model->skeleton.global_transforms(s.scene.local_pose, s.scene.joint_transforms);
  a.model->skeleton.skin_matrices(s.scene.joint_transforms, a.pose);
  a.posed_at = s.time.elapsed;
  return true;
}

ArgResult<int> model(lua_State* L) {
  CallArgs args(L, "quarlo.draw3d.model");
  auto m = arg_model(args, 1, "m");
  if (!m) return err(m.error());
  auto block = arg_userdata(args, 2, "animator", kAnimatorType);
  if (!block) return err(block.error());
  Model& model = **m;
  Animator& animator = *static_cast<Animator*>(*block);
  if (animator.model != model.model)
    return err(arg_error(args, 2, "animator", fmt::format("was made by another model than {}", model.path)));
  if (!model.model) return err(call_error(args, "the model was collected"));
  MeshDrawOpts opts;
  auto read = read_mesh_draw_opts(args, 3, opts);
  if (!read) return err(read.error());
  ScriptState& s = script_state(L);  // taken only now: the options' metamethods may call quarlo.*
  const bool posed = pose_if_due(s, animator, opts);
  const anim::AnimModel& data = *model.model;
  const render::Place& p = opts.place;
  std::optional<std::string_view> state = animator.machine.state_name();
  s.scene.models.push_back({state ? std::optional<std::string>(*state) : std::nullopt, p.x, p.y, p.z, p.yaw, p.pitch,
                            p.roll, p.scale, opts.light, static_cast<uint32_t>(data.triangle_count()),
                            animator.machine.time(), opts.view, posed});
  std::optional<render::MeshHandle> mesh = queue_model_upload(s, model);
  if (!mesh) return 0;

  std::vector<render::MaterialDesc> materials;
  materials.reserve(data.materials.size());
  for (size_t i = 0; i < data.materials.size(); ++i)
    materials.push_back(model_slot_material(s, opts, data.materials[i], i));
  render::World3dFrame& frame = s.draw.frame.world3d;
  render::SkinInstance instance{render::place_matrix(p), static_cast<uint32_t>(frame.palette.size()), opts.light};
  for (const anim::Affine& joint : animator.pose) frame.palette.push_back(joint_rows(joint));
  const uint8_t view = opts.view ? 1 : 0;
  for (render::SkinnedBatch& b : frame.skinned) {
    if (!same_skinned_group(b, *mesh, view, materials)) continue;
    b.instances.push_back(instance);
    return 0;
  }
  render::SkinnedBatch& b = frame.skinned.emplace_back();
  b.materials = std::move(materials);
  b.instances.push_back(instance);
  b.mesh = *mesh;
  b.view = view;
  return 0;
}

}  // namespace

int draw3d_model(lua_State* L) { return lua_entry<model>(L); }

}  // namespace quarlo::script
