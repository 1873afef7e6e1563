#include "quarlo/sector/mesh.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "quarlo/core/check.h"
#include "quarlo/sector/crease.h"
#include "quarlo/sector/triangulate.h"
#include "quarlo/sector/wall_cuts.h"

// The mesh is a snapshot of the current heights and lights. A sector's vertex count depends only on
// its definition, its lines and which sectors around it move (three per flat triangle, four per wall
// part, parts of zero height kept, and the cuts), so a sector re-meshed after a mover fits its vertex
// range exactly. Flats are triangulated from the outline with every split point of the walls on it
// (flat_outline.h), so a floor's edge and the wall standing on it share their vertices and no crack
// opens along a step. Likewise a wall's vertical edge is cut where another sector's floor or ceiling
// on that vertical line falls inside it (wall_cuts.h), its cuts given to the edge's vertices in height
// order, so the walls meeting there share their vertices too while the triangles stay fixed. The
// ambient occlusion bytes come from the bake and are applied by vertex position in the map mesh.

namespace quarlo::sector {
namespace {

math::Vec3 cross3(math::Vec3 a, math::Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot3(math::Vec3 a, math::Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
math::Vec3 sub3(math::Vec3 a, math::Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

constexpr math::Vec3 kFloorNormal{0, 0, 1};
constexpr math::Vec3 kCeilingNormal{0, 0, -1};

void mesh_flat(const SectorMap& map, size_t s, const FlatOutline& flats, bool ceiling, uint8_t light,
               MeshBuilder& b) {
  const SectorDef& def = map.def().sectors[s];
  const Surface& surface = ceiling ? def.ceiling_surface : def.floor_surface;
  const double height = ceiling ? map.ceiling(s) : map.floor(s);
  const float z = static_cast<float>(height);
  const math::Vec3 normal = ceiling ? kCeilingNormal : kFloorNormal;
  const auto n_bytes = pack_normal(normal);
  const auto t_bytes = pack_tangent(normal, {1, 0, 0}, {0, -1, 0});
  // The crease flags are per definition edge; the outline's segments take the flag of their edge.
  const std::vector<bool> edge_flags = crease_edges(map, s, ceiling);
  std::vector<bool> flags(flats.points.size(), false);
  for (size_t i = 0; i < flats.points.size(); ++i)
    flags[i] = flats.edges[i] < edge_flags.size() && edge_flags[flats.edges[i]];
  const std::vector<PlanVec>& points = flats.points;
  for (const Triangle& tri : flats.triangles) {
    std::array<PlanVec, 3> p{points[tri[0]], points[tri[1]], points[tri[2]]};
    auto creases = triangle_creases(flats.ring_starts, tri, p, flags);
    math::Vec3 sample{static_cast<float>((p[0].x + p[1].x + p[2].x) / 3),
                      static_cast<float>((p[0].y + p[1].y + p[2].y) / 3), z};
    const uint32_t first = static_cast<uint32_t>(b.vertices.size());
    for (int k = 0; k < 3; ++k) {
      MeshVertex v;
      float x = static_cast<float>(p[k].x), y = static_cast<float>(p[k].y);
      v.position = {x, y, z};
      v.normal = n_bytes;
      v.tangent = t_bytes;
      v.uv = flat_uv(surface, x, y);
      v.light = {light, 255, creases[k][0], creases[k][1]};
      b.vertices.push_back(v);
      b.samples.push_back(sample);
    }
    b.add_triangle(first, first + 1, first + 2, normal, surface.material);
  }
}

// The triangles of one wall part between its edge at a (`left`: bottom, cuts, top) and its edge at b
// (`right`), walked upwards as one strip. Each list runs up its edge (its cuts are in height order), so
// any walk that takes one step up one side at a time tiles the part; the walk is fixed by the list
// lengths alone, never by the heights, because the mesh's indices are kept while movers change them.
// It keeps the two sides in step (b first on a tie), so the part without cuts is the two triangles
// (bottom a, top b, bottom b) and (bottom a, top a, top b).
void wall_strip(MeshBuilder& b, std::span<const uint32_t> left, std::span<const uint32_t> right, uint32_t material) {
  const size_t steps_left = left.size() - 1, steps_right = right.size() - 1;
  size_t i = 0, j = 0;
  while (i < steps_left || j < steps_right) {
    if (j < steps_right && (i == steps_left || (j + 1) * steps_left <= (i + 1) * steps_right)) {
      b.push_triangle(left[i], right[j + 1], right[j], material);
      ++j;
    } else {
      b.push_triangle(left[i], left[i + 1], right[j], material);
      ++i;
    }
  }
}

// One wall part met in the first pass: its four corners (bottom a, bottom b, top b, top a from `first`)
// and its cuts, heights[cuts .. cuts_b) up the edge at a and heights[cuts_b .. cuts_end) up the edge at b.
struct PartToCut {
  uint32_t first = 0;
  Surface surface;
  float bottom = 0, top = 0, anchor = 0;
  bool floor_crease = false, ceiling_crease = false;
  size_t cuts = 0, cuts_b = 0, cuts_end = 0;
};

// A vertex of the part's edge at height z, made from that edge's bottom corner.
MeshVertex cut_vertex(const MeshVertex& bottom, const PartToCut& part, float z) {
  MeshVertex v = bottom;
  v.position.z = z;
  v.uv.y = wall_uv(part.surface, 0, z, part.anchor).y;
  auto creases = wall_creases(part.floor_crease, part.ceiling_crease, part.bottom, part.top, z);
  v.light[2] = creases[0];
  v.light[3] = creases[1];
  return v;
}

// Two passes: every part's four corners first, in line and part order (the plain mesh), then every
// part's cuts and triangles, so the cuts never move a corner's place in the sector.
void mesh_walls(const SectorMap& map, size_t s, uint8_t light, MeshBuilder& b) {
  std::vector<PartToCut> parts_met;
  std::vector<float> heights, edge;  // every part's cuts; one edge's
  for (size_t l : map.sector_lines(s)) {
    const SectorLine& line = map.lines()[l];
    const float dx = static_cast<float>(line.b.x - line.a.x);
    const float dy = static_cast<float>(line.b.y - line.a.y);
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) continue;
    const float u_a = static_cast<float>(line.u_a), u_b = static_cast<float>(line.u_b);
    const math::Vec3 n{-dy / len, dx / len, 0};
    const float sign = u_b >= u_a ? 1.0f : -1.0f;
    const math::Vec3 t{sign * dx / len, sign * dy / len, 0};
    const auto n_bytes = pack_normal(n);
    const auto t_bytes = pack_tangent(n, t, {0, 0, -1});
    const WallDef* wall = map.wall_def(line.sector, line.edge);
    const Peg peg = wall ? wall->peg : Peg::World;
    const float ax = static_cast<float>(line.a.x), ay = static_cast<float>(line.a.y);
    const float bx = static_cast<float>(line.b.x), by = static_cast<float>(line.b.y);
    const float cx = static_cast<float>((line.a.x + line.b.x) * 0.5);
    const float cy = static_cast<float>((line.a.y + line.b.y) * 0.5);
    const WallParts parts = wall_parts(map, l);
    for (size_t k = 0; k < parts.count; ++k) {
      const WallPart& part = parts.parts[k];
      const float bottom = static_cast<float>(part.bottom), top = static_cast<float>(part.top);
      const float anchor = peg_anchor(peg, bottom, top);
      const math::Vec3 sample{cx, cy, (bottom + top) * 0.5f};
      PartToCut met{static_cast<uint32_t>(b.vertices.size()), part.surface, bottom, top, anchor,
                    part.floor_crease, part.ceiling_crease, heights.size(), 0, 0};
      auto corner = [&](float x, float y, float z, float u) {
        MeshVertex v;
        v.position = {x, y, z};
        v.normal = n_bytes;
        v.tangent = t_bytes;
        v.uv = wall_uv(part.surface, u, z, anchor);
        auto creases = wall_creases(part.floor_crease, part.ceiling_crease, bottom, top, z);
        v.light = {light, 255, creases[0], creases[1]};
        b.vertices.push_back(v);
        b.samples.push_back(sample);
      };
      corner(ax, ay, bottom, u_a);
      corner(bx, by, bottom, u_b);
      corner(bx, by, top, u_b);
      corner(ax, ay, top, u_a);
      wall_cuts(map, l, 0, bottom, top, edge);
      heights.insert(heights.end(), edge.begin(), edge.end());
      met.cuts_b = heights.size();
      wall_cuts(map, l, 1, bottom, top, edge);
      heights.insert(heights.end(), edge.begin(), edge.end());
      met.cuts_end = heights.size();
      parts_met.push_back(met);
    }
  }
  std::vector<uint32_t> column, other;  // a part's vertices up its edge at a, and at b
  auto cut = [&](const PartToCut& part, uint32_t corner, uint32_t top, float z) {
    const uint32_t at = static_cast<uint32_t>(b.vertices.size());
    b.vertices.push_back(cut_vertex(b.vertices[corner], part, z));
    b.samples.push_back(b.samples[corner]);
    b.cuts.push_back({at, corner, top});
    return at;
  };
  for (const PartToCut& part : parts_met) {
    column.assign({part.first});
    for (size_t i = part.cuts; i < part.cuts_b; ++i) column.push_back(cut(part, part.first, part.first + 3, heights[i]));
    column.push_back(part.first + 3);
    other.assign({part.first + 1});
    for (size_t i = part.cuts_b; i < part.cuts_end; ++i)
      other.push_back(cut(part, part.first + 1, part.first + 2, heights[i]));
    other.push_back(part.first + 2);
    wall_strip(b, column, other, part.surface.material);
  }
}

}  // namespace

uint8_t light_byte(float light) {
  if (!std::isfinite(light)) return 255;
  float x = std::round(std::clamp(light, 0.0f, 1.0f) * 255.0f);
  return static_cast<uint8_t>(std::clamp(x, 0.0f, 255.0f));
}

// Rounds without a library call (every vertex packs six of these): for |v| <= 127 the fraction v - trunc(v)
// is exact, so comparing it with one half rounds halves away from zero exactly as std::round does.
int8_t pack_snorm8(float x) {
  if (std::isnan(x)) return 0;
  const float v = std::clamp(x, -1.0f, 1.0f) * 127.0f;
  int i = static_cast<int>(v);
  const float fraction = v - static_cast<float>(i);
  if (fraction >= 0.5f) ++i;
  if (fraction <= -0.5f) --i;
  return static_cast<int8_t>(std::clamp(i, -128, 127));
}

std::array<int8_t, 4> pack_normal(math::Vec3 v) { return {pack_snorm8(v.x), pack_snorm8(v.y), pack_snorm8(v.z), 0}; }

std::array<int8_t, 4> pack_tangent(math::Vec3 n, math::Vec3 t, math::Vec3 r) {
  auto out = pack_normal(t);
  out[3] = dot3(cross3(n, t), r) >= 0 ? int8_t{127} : int8_t{-127};
  return out;
}

math::Vec2 flat_uv(const Surface& surface, float x, float y) {
  const float s = surface.effective_scale();
  return {x / s + surface.offset[0], -y / s + surface.offset[1]};
}

math::Vec2 wall_uv(const Surface& surface, float u, float z, float anchor) {
  const float s = surface.effective_scale();
  return {u / s + surface.offset[0], (anchor - z) / s + surface.offset[1]};
}

float peg_anchor(Peg peg, float bottom, float top) {
  switch (peg) {
    case Peg::Top: return top;
    case Peg::Bottom: return bottom;
    case Peg::World: break;
  }
  return 0;
}

WallParts wall_parts(const SectorMap& map, size_t l) {
  const SectorLine& line = map.lines()[l];
  const size_t s = line.sector;
  const SectorDef& def = map.def().sectors[s];
  const double f = map.floor(s), c = map.ceiling(s);
  const double hi = std::max(c, f);
  auto clamp = [&](double x) { return std::min(std::max(x, f), hi); };
  const WallDef* wall = map.wall_def(s, line.edge);
  auto surface_or_wall = [&](const std::optional<Surface>& chosen) { return chosen ? *chosen : def.wall; };
  WallParts out;
  if (!line.back) {
    out.parts[out.count++] = {surface_or_wall(wall ? wall->middle : std::nullopt), f, hi, true, !def.sky};
    return out;
  }
  const size_t back = *line.back;
  const double bf = map.floor(back), bc = map.ceiling(back);
  out.parts[out.count++] = {surface_or_wall(wall ? wall->lower : std::nullopt), f, clamp(bf), true, false};
  if (wall && wall->middle) {
    const double bottom = std::max(f, bf);
    out.parts[out.count++] = {*wall->middle, bottom, std::max(std::min(c, bc), bottom), false, false};
  }
  if (!(def.sky && map.def().sectors[back].sky))
    out.parts[out.count++] = {surface_or_wall(wall ? wall->upper : std::nullopt), clamp(bc), hi, false, !def.sky};
  return out;
}

void MeshBuilder::add_triangle(uint32_t i0, uint32_t i1, uint32_t i2, math::Vec3 normal, uint32_t material) {
  const math::Vec3 p0 = vertices[i0].position, p1 = vertices[i1].position, p2 = vertices[i2].position;
  if (dot3(cross3(sub3(p1, p0), sub3(p2, p0)), normal) < 0)
    push_triangle(i0, i2, i1, material);
  else
    push_triangle(i0, i1, i2, material);
}

void MeshBuilder::push_triangle(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t material) {
  const uint64_t key = (uint64_t{material} << 32) | current_sector;
  auto [it, fresh] = lookup_.try_emplace(key, entries_.size());
  if (fresh) entries_.push_back({material, current_sector, {}});
  std::vector<uint32_t>& list = entries_[it->second].indices;
  list.push_back(i0);
  list.push_back(i1);
  list.push_back(i2);
}

void MeshBuilder::apply_ao(std::span<const uint8_t> ao, size_t start) {
  for (size_t i = 0; i < vertices.size() && start < ao.size() && i < ao.size() - start; ++i)
    vertices[i].light[1] = ao[start + i];
}

void blend_cut_ao(std::span<const MeshVertex> vertices, std::span<const WallCut> cuts, std::span<uint8_t> ao) {
  for (const WallCut& c : cuts) {
    if (c.vertex >= ao.size() || c.bottom >= ao.size() || c.top >= ao.size()) continue;
    const float z = vertices[c.vertex].position.z;
    const float z0 = vertices[c.bottom].position.z, z1 = vertices[c.top].position.z;
    const float t = z1 > z0 ? std::clamp((z - z0) / (z1 - z0), 0.0f, 1.0f) : 0.0f;
    const float a = ao[c.bottom], d = float(ao[c.top]) - a;
    ao[c.vertex] = static_cast<uint8_t>(std::clamp(std::round(a + t * d), 0.0f, 255.0f));
  }
}

void MeshBuilder::finish(std::vector<uint32_t>& indices, std::vector<DrawGroup>& groups) {
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.material != b.material ? a.material < b.material : a.sector < b.sector;
  });
  size_t total = 0;
  for (const Entry& e : entries_) total += e.indices.size();
  indices.reserve(indices.size() + total);
  for (const Entry& e : entries_) {
    QUARLO_CHECK(indices.size() + e.indices.size() <= UINT32_MAX, "more mesh indices than a u32 counts");
    groups.push_back({static_cast<uint32_t>(indices.size()), static_cast<uint32_t>(e.indices.size()), e.material,
                      e.sector});
    indices.insert(indices.end(), e.indices.begin(), e.indices.end());
  }
  entries_.clear();
  lookup_.clear();
}

void mesh_sector(const SectorMap& map, size_t s, MeshBuilder& b) {
  if (s >= map.sector_count()) return;
  const SectorDef& def = map.def().sectors[s];
  if (!is_valid_ring(def.points)) return;
  const uint8_t light = light_byte(map.light(s));
  const FlatOutline& flats = map.sector_flats(s);
  mesh_flat(map, s, flats, false, light, b);
  if (!def.sky) mesh_flat(map, s, flats, true, light, b);
  mesh_walls(map, s, light, b);
}

AoMesh mesh_for_ao(const SectorMap& map) {
  MeshBuilder b;
  std::vector<uint64_t> counts;
  counts.reserve(map.sector_count());
  for (size_t s = 0; s < map.sector_count(); ++s) {
    b.current_sector = static_cast<uint32_t>(s);
    const size_t first = b.vertices.size();
    mesh_sector(map, s, b);
    counts.push_back(b.vertices.size() - first);
  }
  return {std::move(b.vertices), std::move(b.samples), std::move(b.cuts), std::move(counts)};
}

MapMesh SectorMap::mesh() const {
  MeshBuilder b;
  MapMesh out;
  out.vertex_ranges.reserve(sector_count());
  for (size_t s = 0; s < sector_count(); ++s) {
    b.current_sector = static_cast<uint32_t>(s);
    const size_t first = b.vertices.size();
    mesh_sector(*this, s, b);
    QUARLO_CHECK(b.vertices.size() <= UINT32_MAX, "more mesh vertices than a u32 counts");
    out.vertex_ranges.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(b.vertices.size() - first)});
  }
  b.apply_ao(ao_, 0);
  b.finish(out.indices, out.groups);
  out.vertices = std::move(b.vertices);
  out.has_sky = def_.has_sky_sector();
  return out;
}

std::vector<MeshVertex> SectorMap::sector_mesh(size_t s) const {
  MeshBuilder b;
  mesh_sector(*this, s, b);
  b.apply_ao(ao_, vertex_range(s).first);
  return std::move(b.vertices);
}

std::vector<DirtyRange> SectorMap::dirty_ranges(std::span<const size_t> sectors) const {
  std::vector<DirtyRange> out;
  for (size_t s : sectors) {
    if (s >= sector_count()) continue;
    DirtyRange r{sector_mesh(s), s, vertex_range(s).first};
    QUARLO_CHECK(r.vertices.size() == vertex_range(s).count, "a re-meshed sector changed its vertex count");
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<uint8_t> MapMesh::range_bytes(std::span<const MeshVertex> vertices) {
  std::vector<uint8_t> out;
  encode_mesh_vertices(vertices, out);
  return out;
}

std::vector<uint8_t> MapMesh::index_bytes() const {
  std::vector<uint8_t> out;
  out.reserve(indices.size() * 4);
  for (uint32_t i : indices)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(i >> (8 * k)));
  return out;
}

}  // namespace quarlo::sector
