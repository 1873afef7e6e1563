// def_reader.h: reading the Lua table a game passes to quarlo.map.build and check into the map's
// definition records, with the materials its surfaces name, deduplicated in first-use order.
#pragma once

#include <optional>
#include <vector>

#include "binding.h"
#include "ns/map/map_object.h"
#include "quarlo/sector/def.h"

namespace quarlo::script {

struct LoadedMapDef {
  std::optional<uint32_t> sky;  // the sky texture
  sector::MapDef def;           // def.sky: the sky's material slot
  std::vector<MapMaterial> materials;
};

// The table at stack index `table` (argument 1, "def"); the first bad field is argument 1's error.
ArgResult<LoadedMapDef> read_map_def(const CallArgs& args, int table);

}  // namespace quarlo::script
