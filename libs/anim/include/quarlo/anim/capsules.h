// capsules.h: one hit capsule per joint that owns skin, and ray tests against the posed capsules.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quarlo/anim/skeleton.h"

namespace quarlo::anim {

struct ModelVertex;

// A segment with a radius in the joint's own bind space, so the joint's global transform of any
// pose carries it into model space.
struct HitCapsule {
  Vec3 a;
  Vec3 b;
  float radius = 0.001f;  // meters, at least 0.001
};

struct CapsuleHit {
  uint32_t joint = 0;
  float distance = 0;  // along the unit ray direction
  friend bool operator==(const CapsuleHit&, const CapsuleHit&) = default;
};

// Each vertex belongs to its heaviest skin slot's joint (ties go to the lower slot).
std::vector<std::optional<HitCapsule>> build_hit_capsules(const std::vector<ModelVertex>& vertices,
                                                          const Skeleton& skeleton);
// `owned` holds, per joint, the bind-pose model positions it owns.
std::optional<HitCapsule> build_hit_capsule(const std::vector<Joint>& joints,
                                            const std::vector<std::vector<Vec3>>& owned, uint32_t joint);
// The joint whose posed capsule the ray meets first within `max_distance` (a hit at exactly the
// maximum counts; ties keep the lower joint). `direction` must be of unit length.
std::optional<CapsuleHit> hit_test(const std::vector<std::optional<HitCapsule>>& capsules,
                                   const std::vector<Affine>& globals, const Affine& placement,
                                   float placement_scale, Vec3 origin, Vec3 direction, float max_distance);
// The distance t >= 0 along the ray to the capsule; 0 when the origin is inside it.
std::optional<float> ray_capsule(Vec3 origin, Vec3 direction, Vec3 a, Vec3 b, float radius);
// The distance t >= 0 to the sphere's surface; none from inside it.
std::optional<float> ray_sphere(Vec3 origin, Vec3 direction, Vec3 centre, float radius);

}  // namespace quarlo::anim
