// capsules.cpp: capsules lie on the line from a joint's origin towards its first child (or the middle
// of its vertices), cover the projections of its vertices with round ends, and reach its farthest vertex.
#include "quarlo/anim/capsules.h"

#include <cmath>
#include <limits>

#include "quarlo/anim/model.h"

namespace quarlo::anim {

namespace {

Vec3 scaled(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
Vec3 add3(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
// min and max that ignore a NaN operand
float min_of(float a, float b) { return std::fmin(a, b); }
float max_of(float a, float b) { return std::fmax(a, b); }

}  // namespace

std::vector<std::optional<HitCapsule>> build_hit_capsules(const std::vector<ModelVertex>& vertices,
                                                          const Skeleton& skeleton) {
  std::vector<std::vector<Vec3>> owned(skeleton.joints.size());
  for (const ModelVertex& v : vertices) {
    std::size_t slot = 0;
    for (std::size_t k = 1; k < 4; ++k)
      if (v.weights[k] > v.weights[slot]) slot = k;
    const std::size_t joint = v.joints[slot];
    if (joint < owned.size()) owned[joint].push_back(v.position);
  }
  std::vector<std::optional<HitCapsule>> out;
  out.reserve(owned.size());
  for (std::size_t j = 0; j < owned.size(); ++j)
    out.push_back(build_hit_capsule(skeleton.joints, owned, static_cast<uint32_t>(j)));
  return out;
}

std::optional<HitCapsule> build_hit_capsule(const std::vector<Joint>& joints,
                                            const std::vector<std::vector<Vec3>>& owned, uint32_t j) {
  if (j >= joints.size() || j >= owned.size() || owned[j].empty()) return std::nullopt;
  const Affine& bind = joints[j].inverse_bind;
  std::vector<Vec3> local;
  local.reserve(owned[j].size());
  for (Vec3 p : owned[j]) local.push_back(bind.transform_point(p));

  std::optional<std::size_t> child;
  for (std::size_t c = 0; c < joints.size() && !child; ++c)
    if (joints[c].parent == j) child = c;
  Vec3 axis;
  if (child) {
    axis = bind.transform_point(Affine::inverse(joints[*child].inverse_bind).transform_point({0, 0, 0}));
  } else {
    const float inv = 1.0f / static_cast<float>(local.size());
    for (Vec3 p : local) axis = add3(axis, scaled(p, inv));
  }
  const float len = length3(axis);
  const Vec3 dir = len > 1e-6f ? scaled(axis, 1.0f / len) : Vec3{0, 0, 1};

  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity(), r = 0;
  for (Vec3 p : local) {
    const float t = dot3(p, dir);
    lo = min_of(lo, t);
    hi = max_of(hi, t);
    r = max_of(r, length3(sub3(p, scaled(dir, t))));
  }
  const float mid = (lo + hi) * 0.5f;
  float ta = mid, tb = mid;
  if (hi - lo > 2 * r) {
    ta = lo + r;
    tb = hi - r;
  }
  return HitCapsule{scaled(dir, ta), scaled(dir, tb), max_of(r, 0.001f)};
}

std::optional<float> ray_sphere(Vec3 o, Vec3 d, Vec3 c, float r) {
  const Vec3 oc = sub3(o, c);
  const float b = dot3(oc, d);
  const float disc = b * b - (dot3(oc, oc) - r * r);
  if (!(disc >= 0)) return std::nullopt;
  const float t = -b - std::sqrt(disc);
  if (t >= 0) return t;
  return std::nullopt;
}

std::optional<float> ray_capsule(Vec3 o, Vec3 d, Vec3 a, Vec3 b, float r) {
  const Vec3 ab = sub3(b, a), ao = sub3(o, a);
  const float l2 = dot3(ab, ab);
  const float s = l2 > 0 ? std::fmin(std::fmax(dot3(ao, ab) / l2, 0.0f), 1.0f) : 0.0f;
  const Vec3 q = add3(a, scaled(ab, s));
  if (length3(sub3(o, q)) <= r) return 0.0f;
  if (l2 <= 1e-12f) return ray_sphere(o, d, a, r);

  std::optional<float> best;
  const float md = dot3(ab, d), mn = dot3(ab, ao), k = l2 - md * md;
  if (k > 1e-12f) {
    const float nd = dot3(d, ao);
    const float bq = l2 * nd - mn * md;
    const float h = bq * bq - k * (l2 * dot3(ao, ao) - mn * mn - r * r * l2);
    if (h >= 0) {
      const float t = (-bq - std::sqrt(h)) / k;
      const float y = mn + t * md;
      if (t >= 0 && y > 0 && y < l2) best = t;
    }
  }
  for (Vec3 cap : {a, b}) {
    std::optional<float> t = ray_sphere(o, d, cap, r);
    if (t && (!best || *t < *best)) best = t;
  }
  return best;
}

std::optional<CapsuleHit> hit_test(const std::vector<std::optional<HitCapsule>>& capsules,
                                   const std::vector<Affine>& globals, const Affine& placement,
                                   float placement_scale, Vec3 origin, Vec3 direction, float max_distance) {
  std::optional<CapsuleHit> best;
  const std::size_t n = std::min(capsules.size(), globals.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!capsules[i]) continue;
    const Affine m = Affine::mul(placement, globals[i]);
    std::optional<float> t = ray_capsule(origin, direction, m.transform_point(capsules[i]->a),
                                         m.transform_point(capsules[i]->b), placement_scale * capsules[i]->radius);
    if (!t || *t > max_distance) continue;
    if (!best || *t < best->distance) best = CapsuleHit{static_cast<uint32_t>(i), *t};
  }
  return best;
}

}  // namespace quarlo::anim
