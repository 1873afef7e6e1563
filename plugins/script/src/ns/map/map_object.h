// map_object.h: the Map userdata's record, the materials a map binds to its surfaces, and the readers
// the Map methods share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "binding.h"
#include "ns/material/material.h"
#include "script_state.h"

namespace quarlo::sector {
class SectorMap;
struct MapLine;
}

namespace quarlo::script {

// A surface's material as the map keeps it: a Material, or a Texture's default one (albedo 0, the
// built-in white, when the surface names none). Records compare field by field, so equal surfaces
// share one slot.
using MapMaterial = Material;

struct MapObject {
  std::optional<uint32_t> sky;            // the definition's sky texture
  std::vector<MapMaterial> materials;     // slot i is materials[i]
  std::shared_ptr<sector::SectorMap> map; // borrowed by one method call at a time
  StateHandle state;
  int64_t id = 0;
  uint32_t triangles = 0;
  bool has_sky = false;
  bool alive = true;                      // false once __gc ran
};

// The Map a method was called on (stack position 1).
ArgResult<MapObject*> self_map(const CallArgs& args);
// Argument n as a sector of the map: its 0-based index.
ArgResult<size_t> check_sector_arg(const MapObject& map, const CallArgs& args, int n, std::string_view name);

// Pushes a new Map userdata holding `object`.
void push_map(lua_State* L, MapObject object);

// Pushes a MapLine table {sector, edge, back, tag}: 1-based, back 0 for a one-sided wall.
void push_map_line(lua_State* L, const sector::MapLine& line);

// The Map method tables of the queries and of the movers and lights.
void add_query_methods(lua_State* L, int methods);
void add_mover_methods(lua_State* L, int methods);

}  // namespace quarlo::script
