// flat_outline.cpp: the flats of a sector from its split lines.
//
// Edge splitting cuts a sector's edges at its neighbours' corners, and the walls are made from those
// pieces. A flat triangulated from the authored outline would meet every cut point of a step in a
// T-junction, and the rasteriser leaves a dotted crack along it. So the flat's rings are the pieces'
// own end points: the pieces of one ring follow each other in authored order (a reversed ring swaps
// each piece's ends, which the growing distance along the ring undoes), and consecutive pieces share
// their end point exactly, so the ring repeats no point except where a dropped edge of 1 mm or less
// leaves a gap, which keeps both of its ends.
#include "quarlo/sector/flat_outline.h"

namespace quarlo::sector {
namespace {

// A piece from its start to its end along the authored ring.
struct Piece {
  PlanVec start, end;
  size_t edge;
};

Piece authored(const SectorLine& l) {
  return l.u_a <= l.u_b ? Piece{l.a, l.b, l.edge} : Piece{l.b, l.a, l.edge};
}

}  // namespace

FlatOutline flat_outline(const SectorDef& def, std::span<const SectorLine> all_lines,
                         std::span<const size_t> sector_lines) {
  FlatOutline out;
  std::vector<std::vector<PlanVec>> holes;
  size_t first_edge = 0;  // the ring's first edge in the numbering across rings
  size_t next_line = 0;   // into sector_lines, which run ring after ring
  for (size_t k = 0; k < def.ring_count(); ++k) {
    Ring ring = def.ring(k);
    std::vector<Piece> pieces;
    for (; next_line < sector_lines.size(); ++next_line) {
      const SectorLine& l = all_lines[sector_lines[next_line]];
      if (l.edge >= first_edge + ring.size()) break;
      pieces.push_back(authored(l));
    }
    out.ring_starts.push_back(out.points.size());
    const size_t ring_first = out.points.size();
    if (pieces.empty()) {
      for (size_t e = 0; e < ring.size(); ++e) {
        out.points.push_back(ring[e]);
        out.edges.push_back(first_edge + e);
      }
    } else {
      for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const Piece& after = pieces[(i + 1) % pieces.size()];
        out.points.push_back(p.start);
        out.edges.push_back(p.edge);
        if (!(p.end == after.start)) {
          out.points.push_back(p.end);
          out.edges.push_back(FlatOutline::kNoEdge);
        }
      }
    }
    if (k > 0) holes.emplace_back(out.points.begin() + ring_first, out.points.end());
    first_edge += ring.size();
  }
  out.ring_starts.push_back(out.points.size());
  const size_t outline_size = out.ring_starts.size() > 1 ? out.ring_starts[1] : 0;
  out.triangles = triangulate_with_holes(std::span(out.points).first(outline_size), holes);
  return out;
}

}  // namespace quarlo::sector
