// join.cpp: quarlo.mesh.join. What the parts would make together is counted first and refused past the
// one-mesh budget; then parts are read and checked (table, mesh, x, y, z, scale, yaw, pitch, roll,
// material, item by item; the first failure is the error), then joined: no vertex is merged, and each
// slot that received triangles gets one range, in ascending slot order.
#include "ns/mesh/join.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <map>

#include "ns/mesh/geometry.h"
#include "ns/mesh/mesh.h"
#include "ns/mesh/shapes.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/sector/mesh.h"

namespace quarlo::script {
namespace {

constexpr int64_t kMaxMaterial = int64_t{1} << 32;  // slot material - 1 must fit 32 bits

std::string item_prefix(std::optional<int64_t> item) { return item ? fmt::format("item {} ", *item) : std::string(); }

// A number field: `fallback` when absent or nil, else an integer or a finite float.
ArgResult<float> placement_field(const CallArgs& args, int n, std::string_view name, int table, const char* field,
                                 const std::string& prefix, float fallback) {
  lua_State* L = args.lua();
  lua_getfield(L, table, field);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return fallback;
  }
  std::optional<double> v = number_value(L, -1);
  if (!v) {
    std::string shown = shown_value(L, -1);  // only on failure: showing a number costs more than reading it
    lua_pop(L, 1);
    return err(arg_error(args, n, name, fmt::format("{}field {} expected number, got {}", prefix, field, shown)));
  }
  lua_pop(L, 1);
  return static_cast<float>(*v);
}

math::Vec3 snorm_vector(const std::array<int8_t, 4>& b) {
  return {static_cast<float>(b[0]) / 127.0f, static_cast<float>(b[1]) / 127.0f, static_cast<float>(b[2]) / 127.0f};
}

math::Vec3 turned(const math::Mat4& m, const std::array<int8_t, 4>& b) {
  math::Vec3 v = math::transform_direction(m, snorm_vector(b));
  if (float len = math::length(v); len > 0) v = v / len;
  return v;
}

// What the parts would make together, counted from their meshes alone (items that are no MeshPart
// count nothing; the full reading reports them).
MeshSize joined_size(lua_State* L, int list) {
  MeshSize size;
  for (lua_Integer p = 1;; ++p) {
    const int type = lua_geti(L, list, p);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      return size;
    }
    if (type == LUA_TTABLE) {
      lua_getfield(L, -1, "mesh");
      if (const Mesh* mesh = to_mesh(L, -1)) {
        size.vertices += mesh_data(*mesh).vertices.size();
        size.triangles += mesh_triangle_count(mesh_data(*mesh));
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
}

ArgResult<int> join(lua_State* L) {
  CallArgs args(L, "quarlo.mesh.join");
  auto list = arg_table(args, 1, "parts");
  if (!list) return err(list.error());
  if (auto budget = check_mesh_budget(args, joined_size(L, *list)); !budget) return err(budget.error());
  std::vector<JoinPart> parts;
  size_t read = 0;
  for (lua_Integer p = 1;; ++p) {
    const int type = lua_geti(L, *list, p);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      break;
    }
    const int item = lua_gettop(L);
    auto fail = [&](std::string detail) {
      lua_settop(L, item - 1);
      return err(arg_error(args, 1, "parts", fmt::format("item {} {}", p, detail)));
    };
    if (type != LUA_TTABLE) return fail("expected MeshPart");
    lua_getfield(L, item, "mesh");
    const Mesh* mesh = to_mesh(L, -1);
    if (!mesh) return fail(fmt::format("field mesh expected Mesh, got {}", lua_type_name(L, -1)));
    JoinPart part;
    part.data = mesh->data ? mesh->data : std::make_shared<const MeshData>();
    lua_pop(L, 1);
    auto place = read_mesh_placement(args, 1, "parts", item, p, std::nullopt);
    if (!place) {
      lua_settop(L, item - 1);
      return err(place.error());
    }
    part.matrix = render::place_matrix(*place);
    lua_getfield(L, item, "material");
    if (!lua_isnil(L, -1)) {
      const bool ok = lua_isinteger(L, -1) && lua_tointeger(L, -1) >= 1 && lua_tointeger(L, -1) <= kMaxMaterial;
      if (!ok) return fail(fmt::format("field material expected a slot >= 1, got {}", shown_value(L, -1)));
      part.slot = static_cast<uint32_t>(lua_tointeger(L, -1) - 1);
    }
    lua_settop(L, item - 1);
    ++read;
    if (!part.data->vertices.empty() || !part.data->indices.empty()) parts.push_back(std::move(part));  // an empty one adds nothing
  }
  if (read == 0) return err(arg_error(args, 1, "parts", "expected at least one part"));
  push_mesh(L, join_meshes(parts));
  return 1;
}

}  // namespace

ArgResult<MeshPlacement> read_mesh_placement(const CallArgs& args, int n, std::string_view name, int table,
                                             std::optional<int64_t> item, std::optional<math::Vec3> position) {
  table = lua_absindex(args.lua(), table);
  const std::string prefix = item_prefix(item);
  MeshPlacement place;
  if (position) {
    place.x = position->x;
    place.y = position->y;
    place.z = position->z;
  } else {
    float* xyz[] = {&place.x, &place.y, &place.z};
    const char* names[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
      auto v = placement_field(args, n, name, table, names[i], prefix, 0);
      if (!v) return err(v.error());
      *xyz[i] = *v;
    }
  }
  auto scale = placement_field(args, n, name, table, "scale", prefix, 1);
  if (!scale) return err(scale.error());
  if (!(*scale > 0))
    return err(arg_error(args, n, name,
                         fmt::format("{}field scale expected a number > 0, got {}", prefix, number_text_nan(*scale))));
  place.scale = *scale;
  float* turns[] = {&place.yaw, &place.pitch, &place.roll};
  const char* names[] = {"yaw", "pitch", "roll"};
  for (int i = 0; i < 3; ++i) {
    auto v = placement_field(args, n, name, table, names[i], prefix, 0);
    if (!v) return err(v.error());
    *turns[i] = *v;
  }
  return place;
}

std::vector<uint32_t> triangle_slots(const MeshData& data) {
  std::vector<uint32_t> slots(data.indices.size() / 3, 0);
  for (const render::MeshRange& r : data.ranges) {
    const size_t first = r.first / 3;
    const size_t end = std::min(slots.size(), first + r.count / 3);
    for (size_t t = first; t < end; ++t) slots[t] = r.slot;
  }
  return slots;
}

MeshVertex transform_vertex(const math::Mat4& m, const MeshVertex& v) {
  MeshVertex out = v;
  out.position = math::xyz(math::transform_point(m, v.position));
  out.normal = sector::pack_normal(turned(m, v.normal));
  const int8_t handedness = sector::pack_snorm8(static_cast<float>(v.tangent[3]) / 127.0f);
  out.tangent = sector::pack_normal(turned(m, v.tangent));
  out.tangent[3] = handedness;
  return out;
}

MeshData join_meshes(std::span<const JoinPart> parts) {
  // Two passes over the triangles' slots: the first counts each slot's indices, which fixes where every
  // slot's run starts; the second writes each triangle at its slot's next place. Same result as one
  // list per slot appended in part order, without growing any list.
  MeshData out;
  std::vector<std::vector<uint32_t>> slots(parts.size());
  std::map<uint32_t, uint32_t> count;  // slot -> indices
  size_t vertex_count = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    vertex_count += parts[p].data->vertices.size();
    slots[p] = triangle_slots(*parts[p].data);
    if (parts[p].slot) {
      std::fill(slots[p].begin(), slots[p].end(), *parts[p].slot);
      if (!slots[p].empty()) count[*parts[p].slot] += static_cast<uint32_t>(3 * slots[p].size());
    } else {
      for (uint32_t s : slots[p]) count[s] += 3;
    }
  }
  std::map<uint32_t, uint32_t> next;  // slot -> where its next index goes
  uint32_t first = 0;
  for (const auto& [slot, n] : count) {
    out.ranges.push_back({first, n, slot});
    next[slot] = first;
    first += n;
  }
  out.vertices.reserve(vertex_count);
  out.indices.resize(first);
  StopPoll poll(4096);
  for (size_t p = 0; p < parts.size(); ++p) {
    const JoinPart& part = parts[p];
    const auto base = static_cast<uint32_t>(out.vertices.size());
    for (const MeshVertex& v : part.data->vertices) {
      poll();
      out.vertices.push_back(transform_vertex(part.matrix, v));
    }
    const std::vector<uint32_t>& indices = part.data->indices;
    uint32_t* at = nullptr;
    uint32_t run_slot = 0;
    for (size_t t = 0; t < slots[p].size(); ++t) {
      if (!at || slots[p][t] != run_slot) {
        if (at) next[run_slot] = static_cast<uint32_t>(at - out.indices.data());
        run_slot = slots[p][t];
        at = out.indices.data() + next[run_slot];
      }
      for (size_t k = 0; k < 3; ++k) *at++ = indices[3 * t + k] + base;
    }
    if (at) next[run_slot] = static_cast<uint32_t>(at - out.indices.data());
  }
  return out;
}

ApiFunction join_function() { return {"join", lua_entry<join>}; }

}  // namespace quarlo::script
