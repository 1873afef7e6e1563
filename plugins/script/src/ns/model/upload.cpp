// upload.cpp: the model upload: the skinned vertex bytes, and the shared upload machinery
// (ns/mesh/upload.h) over the script state's model table.
#include "ns/model/upload.h"

#include "ns/mesh/upload.h"
#include "ns/model/vertex_packing.h"
#include "quarlo/sector/mesh.h"
#include "script_state.h"

namespace quarlo::script {

const UploadFamily kModelUploads{&ScriptState::model_uploads, kModelTagBase,
                                 "[{}] quarlo.model: the engine rejected model {}'s mesh (it draws nothing)"};

void serialise_model_vertices(const anim::AnimModel& model, std::vector<uint8_t>& vertex_bytes,
                              std::vector<uint8_t>& skin_bytes) {
  vertex_bytes.reserve(vertex_bytes.size() + model.vertices.size() * mesh_vertex_size);
  skin_bytes.reserve(skin_bytes.size() + model.vertices.size() * skin_vertex_size);
  for (const anim::ModelVertex& mv : model.vertices) {
    MeshVertex v;
    v.position = mv.position;
    v.normal = sector::pack_normal(mv.normal);
    v.tangent = sector::pack_normal(tangent_from_normal(mv.normal));
    v.tangent[3] = 127;
    v.uv = mv.uv;
    v.light = {255, 255, 0, 0};
    encode_mesh_vertex(v, vertex_bytes);
    encode_skin_vertex(SkinVertex{mv.joints, pack_skin_weights(mv.weights)}, skin_bytes);
  }
}

uint64_t send_model_create(ScriptState& state, const anim::AnimModel& model) {
  std::vector<uint8_t> vertex_bytes, index_bytes, skin_bytes;
  serialise_model_vertices(model, vertex_bytes, skin_bytes);
  serialise_indices(model.indices, index_bytes);
  std::vector<render::MeshRange> ranges;
  ranges.reserve(model.ranges.size());
  for (const anim::MaterialRange& r : model.ranges) ranges.push_back({r.first, r.count, r.material});
  return send_upload(state, kModelUploads, vertex_bytes, index_bytes, ranges, skin_bytes);
}

std::optional<render::MeshHandle> queue_model_upload(ScriptState& state, Model& model) {
  if (!model.model) return std::nullopt;  // collected
  if (model.upload_id == 0) model.upload_id = send_model_create(state, *model.model);
  return lookup_model_upload(state.model_uploads, model.upload_id);
}

std::optional<render::MeshHandle> lookup_model_upload(const MeshUploads& uploads, uint64_t id) {
  return lookup_upload(uploads, id);
}

void on_model_created(ScriptState& state, const BusEvent& event) { on_upload_created(state, kModelUploads, event); }

void drain_model_releases(ScriptState& state) { drain_releases(state, kModelUploads); }

}  // namespace quarlo::script
