// mesh.h: the quarlo.mesh namespace and its Mesh userdata, the handle the drawing API reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "binding.h"
#include "ns/mesh/mesh_data.h"
#include "ns/mesh/upload.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_mesh_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// Pushes a new Mesh over `data` with upload id 0, releasing into the state's mesh release queue.
void push_mesh(lua_State* L, MeshData data);
// The Mesh at a stack index; null for any other value.
Mesh* to_mesh(lua_State* L, int index);
// Argument n as a Mesh; another value is the type error naming Mesh.
ArgResult<Mesh*> arg_mesh(const CallArgs& args, int n, std::string_view name);
// The index count divided by 3.
uint64_t mesh_triangle_count(const MeshData& data);
// The mesh's data; an empty one for a Mesh already collected (reached again from another __gc).
const MeshData& mesh_data(const Mesh& mesh);

}  // namespace quarlo::script
