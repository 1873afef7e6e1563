#include <algorithm>

#include "quarlo/sector/ao.h"
#include "quarlo/sector/check.h"
#include "quarlo/sector/map.h"
#include "quarlo/sector/mesh.h"

namespace quarlo::sector {

Result<SectorMap, std::vector<Problem>> SectorMap::build(MapDef def) {
  std::vector<Problem> problems = check_map(def);
  if (std::any_of(problems.begin(), problems.end(), [](const Problem& p) { return p.is_error(); }))
    return err(std::move(problems));
  AoMesh counted;
  SectorMap map = create(std::move(def), counted);
  map.warnings_ = std::move(problems);
  map.ao_ = bake_ao(map, counted);
  return map;
}

}  // namespace quarlo::sector
