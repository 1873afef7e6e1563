// shapes.h: quarlo.mesh.box, cylinder, extrude and lathe, and the value readers the mesh, join and
// animator messages share.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "binding.h"

struct lua_State;

namespace quarlo::script {

// A value as "got {}" shows it: an integer in decimal, a float by number_text_nan, anything else by
// its type name.
std::string shown_value(lua_State* L, int index);
// An integer or a finite float; none for anything else.
std::optional<double> number_value(lua_State* L, int index);

struct MeshSize;

// Refuses a call whose mesh would pass the one-mesh budget: "would make {} triangles (at most {})",
// then the same for vertices.
Result<void, ScriptError> check_mesh_budget(const CallArgs& args, const MeshSize& size);

// box, cylinder, extrude, lathe.
std::span<const ApiFunction> shape_functions();

}  // namespace quarlo::script
