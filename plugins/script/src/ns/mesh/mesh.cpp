// mesh.cpp: the quarlo.mesh table and the Mesh userdata.
//
// A Mesh's block holds a `Mesh` record built in place; its data is immutable and shared, so joining
// or drawing never copies it. __gc hands the upload id to the release queue and leaves an empty record
// behind, which makes a second run harmless.
#include "ns/mesh/mesh.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <vector>

#include "ns/mesh/content_object.h"
#include "ns/mesh/join.h"
#include "ns/mesh/shapes.h"

namespace quarlo::script {
namespace {

ArgResult<int> triangles(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Mesh:triangles");
  auto self = method_self(args, kMeshType);
  if (!self) return err(self.error());
  lua_pushinteger(L, static_cast<lua_Integer>(mesh_triangle_count(mesh_data(*static_cast<Mesh*>(*self)))));
  return 1;
}

ArgResult<int> tostring(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Mesh:__tostring");
  auto self = method_self(args, kMeshType);
  if (!self) return err(self.error());
  std::string text = fmt::format("Mesh({} triangles)", mesh_triangle_count(mesh_data(*static_cast<Mesh*>(*self))));
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int collect(lua_State* L) { return collect_object<Mesh>(L, kMeshType); }

constexpr ApiFunction kMethods[] = {{"triangles", lua_entry<triangles>}};

}  // namespace

void register_mesh_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  std::vector<ApiFunction> functions;
  for (const ApiFunction& f : shape_functions()) functions.push_back(f);
  functions.push_back(join_function());
  install_namespace(L, quarlo_index, field, functions);
}

void push_mesh(lua_State* L, MeshData data) {
  auto shared = std::make_shared<const MeshData>(std::move(data));
  SharedReleases releases = script_state(L).mesh_uploads.release_queue;
  void* block = lua_newuserdatauv(L, sizeof(Mesh), 0);
  new (block) Mesh{std::move(shared), std::move(releases), 0};
  push_object_metatable(L, kMeshType, kMethods, lua_entry<tostring>, collect);
  lua_setmetatable(L, -2);
}

Mesh* to_mesh(lua_State* L, int index) { return static_cast<Mesh*>(luaL_testudata(L, index, kMeshType.key)); }

ArgResult<Mesh*> arg_mesh(const CallArgs& args, int n, std::string_view name) {
  auto block = arg_userdata(args, n, name, kMeshType);
  if (!block) return err(block.error());
  return static_cast<Mesh*>(*block);
}

uint64_t mesh_triangle_count(const MeshData& data) { return data.indices.size() / 3; }

const MeshData& mesh_data(const Mesh& mesh) {
  static const MeshData kEmpty;
  return mesh.data ? *mesh.data : kEmpty;
}

}  // namespace quarlo::script
