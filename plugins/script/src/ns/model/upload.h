// upload.h: a Model's way to the renderer as a skinned mesh on its first draw; the model twin of the
// procedural mesh upload, with its own table, tag base and log line.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ns/model/model_data.h"
#include "quarlo/render/handles.h"

namespace quarlo {
class BusEvent;
}

namespace quarlo::script {

struct ScriptState;
struct UploadFamily;
extern const UploadFamily kModelUploads;

// 32-byte vertices (normal snorm8, tangent from the normal with w +127, uv, light 255, 255, 0, 0)
// and 8 skin bytes each (the four joint indices, then the weights summing to 255).
void serialise_model_vertices(const anim::AnimModel& model, std::vector<uint8_t>& vertex_bytes,
                              std::vector<uint8_t>& skin_bytes);
uint64_t send_model_create(ScriptState& state, const anim::AnimModel& model);
// Called by the model drawing path on every draw: the first requests the upload; the handle once made.
std::optional<render::MeshHandle> queue_model_upload(ScriptState& state, Model& model);
std::optional<render::MeshHandle> lookup_model_upload(const MeshUploads& uploads, uint64_t id);
void on_model_created(ScriptState& state, const BusEvent& event);
void drain_model_releases(ScriptState& state);

}  // namespace quarlo::script
