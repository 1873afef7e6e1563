// mesh_draw_opts.h: the placement and options shared by quarlo.draw3d.mesh and quarlo.draw3d.model:
// x, y, z, then the optional MeshDrawOpts table.
#pragma once

#include <vector>

#include "binding.h"
#include "ns/material/material.h"
#include "quarlo/render/view3d.h"

namespace quarlo::script {

struct MeshDrawOpts {
  render::Place place;               // x, y, z from the arguments; turns and scale from the table
  float light = 1;                   // the sector light it stands in, 0..1
  std::vector<Material> materials;   // slot i + 1 is item i; empty: every slot its default
  bool view = false;                 // a view model, placed in the camera's space
};

// Arguments n, n + 1, n + 2 are x, y, z; argument n + 3 ("opts") the optional table, whose every
// failure is an error of that argument. The placement and light are read raw; materials and view
// through metamethods, so nothing of the ScriptState may be borrowed across this call.
ArgResult<MeshDrawOpts> read_mesh_draw_opts(const CallArgs& args, int n);

}  // namespace quarlo::script
