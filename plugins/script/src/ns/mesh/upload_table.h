// upload_table.h: the script state's record of the meshes it asked the renderer for: one entry per
// upload id, and the release queue collected handles push their ids to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ns/mesh/mesh_data.h"
#include "quarlo/render/handles.h"

namespace quarlo::script {

enum class UploadState : uint8_t {
  Requested = 0,              // renderer.create_mesh queued, no answer yet
  Created = 1,                // the renderer's mesh is `handle`
  Rejected = 2,               // refused; it never draws
  DroppedWhileRequested = 3,  // collected before the answer; an ok answer is destroyed at once
  Destroyed = 4,              // finished: freed, or never to be answered again
};

struct UploadEntry {
  UploadState state = UploadState::Requested;
  render::MeshHandle handle;  // set once Created
};

// The upload with id n is entry n - 1; entries are only appended, so ids are never reused and every
// handle ever drawn costs one entry for the life of the state.
struct MeshUploads {
  std::vector<UploadEntry> table;
  SharedReleases release_queue = std::make_shared<ReleaseQueue>();
};

}  // namespace quarlo::script
