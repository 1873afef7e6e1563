// flat_outline.cpp: the flats of a sector from its split lines.
//
// Edge splitting cuts a sector's edges at its neighbours' corners, and the walls are made from those
// pieces. A flat triangulated from the authored outline would meet every cut point of a step in a
// T-junction, and the rasteriser leaves a dotted crack along it. So the flat's rings are the pieces'
// own end points: the pieces of one ring follow each other in authored order (a reversed ring swaps
// each piece's ends, which the growing distance along the ring undoes), and consecutive pieces share
// their end point exactly, so the ring repeats no point except where a dropped edge of 1 mm or less
// leaves a gap, which keeps both of its ends.
//
// A split point lies on the straight line of its edge, so an ear at it would be a sliver of no area
// whose long side runs past the walls' vertices, and rounding decides which side of it each pixel
// falls on. So the rings are cut at their corners alone (every point that is not a split point), and
// each triangle side that runs along a split edge is then cut into a fan from the opposite corner
// through the split points: no flat triangle has all three corners on one edge, and every piece of the
// outline is a side of exactly one of them.
#include "quarlo/sector/flat_outline.h"

#include <algorithm>
#include <cstdint>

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

// Whether ring point i (of the ring from `first` to `end`) is a split point: the segment it starts runs
// along the same definition edge as the segment that ends at it.
bool is_split_point(const FlatOutline& f, size_t first, size_t end, size_t i) {
  const size_t before = i == first ? end - 1 : i - 1;
  return f.edges[i] != FlatOutline::kNoEdge && f.edges[i] == f.edges[before];
}

// The flat's triangles: the corners triangulated, then every side between two neighbouring corners
// that has split points between them fanned from the triangle's third corner.
std::vector<Triangle> cut_flat(const FlatOutline& f) {
  const size_t n = f.points.size();
  std::vector<uint32_t> full_of;                     // a corner's index among all points
  std::vector<uint32_t> next_corner(n, UINT32_MAX);  // per corner: the next corner on its ring
  std::vector<PlanVec> outline;
  std::vector<std::vector<PlanVec>> holes;
  for (size_t k = 0; k + 1 < f.ring_starts.size(); ++k) {
    const size_t first = f.ring_starts[k], end = f.ring_starts[k + 1];
    std::vector<PlanVec>& ring = k == 0 ? outline : holes.emplace_back();
    std::vector<uint32_t> corners;
    for (size_t i = first; i < end; ++i)
      if (!is_split_point(f, first, end, i)) corners.push_back(static_cast<uint32_t>(i));
    for (size_t c = 0; c < corners.size(); ++c) {
      next_corner[corners[c]] = corners[(c + 1) % corners.size()];
      ring.push_back(f.points[corners[c]]);
    }
    full_of.insert(full_of.end(), corners.begin(), corners.end());
  }
  // The split points strictly between corners a and b, in order from a to b; none unless the two are
  // neighbours on one ring.
  auto between = [&](uint32_t a, uint32_t b) {
    std::vector<uint32_t> found;
    auto walk = [&](uint32_t from, uint32_t to) {
      const size_t ring = static_cast<size_t>(
          std::upper_bound(f.ring_starts.begin(), f.ring_starts.end(), from) - f.ring_starts.begin() - 1);
      const size_t first = f.ring_starts[ring], end = f.ring_starts[ring + 1];
      for (size_t i = from + 1 == end ? first : from + 1; i != to; i = i + 1 == end ? first : i + 1)
        found.push_back(static_cast<uint32_t>(i));
    };
    if (next_corner[a] == b) {
      walk(a, b);
    } else if (next_corner[b] == a) {
      walk(b, a);
      std::reverse(found.begin(), found.end());
    }
    return found;
  };
  std::vector<Triangle> out;
  out.reserve(n);
  for (const Triangle& corner_triangle : triangulate_with_holes(outline, holes)) {
    std::vector<Triangle> work{
        {full_of[corner_triangle[0]], full_of[corner_triangle[1]], full_of[corner_triangle[2]]}};
    while (!work.empty()) {
      const Triangle t = work.back();
      work.pop_back();
      int side = -1;
      std::vector<uint32_t> splits;
      for (int k = 0; k < 3 && side < 0; ++k)
        if (splits = between(t[k], t[(k + 1) % 3]); !splits.empty()) side = k;
      if (side < 0) {
        out.push_back(t);
        continue;
      }
      // Side a-b in pieces, each with c: the fan keeps the triangle's winding, and its first and last
      // triangles keep the sides c-a and b-c, which may have split points of their own.
      const uint32_t a = t[side], b = t[(side + 1) % 3], c = t[(side + 2) % 3];
      uint32_t from = a;
      for (uint32_t s : splits) {
        work.push_back({c, from, s});
        from = s;
      }
      work.push_back({c, from, b});
    }
  }
  return out;
}

}  // namespace

FlatOutline flat_outline(const SectorDef& def, std::span<const SectorLine> all_lines,
                         std::span<const size_t> sector_lines) {
  FlatOutline out;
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
    first_edge += ring.size();
  }
  out.ring_starts.push_back(out.points.size());
  out.triangles = cut_flat(out);
  return out;
}

}  // namespace quarlo::sector
