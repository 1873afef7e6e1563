// model_data.h: the block of a Model userdata: an imported character shared with its animators.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ns/mesh/mesh_data.h"
#include "ns/mesh/upload.h"
#include "quarlo/anim/model.h"

namespace quarlo::script {

struct Model {
  std::string path;                               // exactly as passed to quarlo.model.load
  std::shared_ptr<const anim::AnimModel> model;   // never changed; shared by every Animator made from it
  SharedReleases releases;                        // the model upload table's release queue
  uint64_t upload_id = 0;                         // 0 until the first draw

  void drop() { release_upload(releases, upload_id); }
};

}  // namespace quarlo::script
