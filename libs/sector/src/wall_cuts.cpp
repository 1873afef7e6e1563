#include "quarlo/sector/wall_cuts.h"

#include <algorithm>

#include "quarlo/sector/map.h"

// A vertex of one wall inside another wall's vertical edge is a T-junction, along which the rasteriser
// leaves single pixels open; a cut at a height on or outside the part is a vertex of no use. So a map
// whose heights never move is cut only where a height falls inside a part, and a map without a height
// change at a line has no cut there at all. A moving height may cross a part's bottom or top at any
// step, so wherever one is involved the edge keeps one cut per floor and ceiling, held to the part
// (a cut outside it lies on the bottom or top, of no area), and the count is fixed.

namespace quarlo::sector {

void wall_cuts(const SectorMap& map, size_t line, int end, float bottom, float top, std::vector<float>& out) {
  out.clear();
  const SectorLine& l = map.lines()[line];
  const bool part_moves = map.sector_moves(l.sector) || (l.back && map.sector_moves(*l.back));
  size_t inside = 0;  // out[0 .. inside): the cuts of heights that never move
  for (size_t z : map.corner_sectors(line, end)) {
    const bool held = part_moves || map.sector_moves(z);
    for (double h : {map.floor(z), map.ceiling(z)}) {
      const float at = static_cast<float>(h);
      if (held) {
        out.push_back(std::clamp(at, bottom, top));
      } else if (bottom < at && at < top) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(inside), at);
        ++inside;
      }
    }
  }
  // Equal heights that never move need one cut between them; the held ones keep one each.
  std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(inside));
  auto unique_end = std::unique(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(inside));
  out.erase(unique_end, out.begin() + static_cast<std::ptrdiff_t>(inside));
  std::sort(out.begin(), out.end());
}

}  // namespace quarlo::sector
