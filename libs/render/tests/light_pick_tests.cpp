#include "quarlo/render/light_pick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "quarlo/render/view3d.h"

namespace quarlo::render {
namespace {

FrameLight light_at(float x, float y, float z, float radius = 10, float intensity = 1) {
  FrameLight l;
  l.x = x;
  l.y = y;
  l.z = z;
  l.radius = radius;
  l.intensity = intensity;
  return l;
}

Aabb box(math::Vec3 lo, math::Vec3 hi) { return {lo, hi}; }

TEST(Aabb, EmptyBoxesAndInclusion) {
  Aabb empty;
  EXPECT_TRUE(empty.is_empty());
  Aabb b = box({0, 0, 0}, {1, 1, 1});
  b.include_box(empty);
  EXPECT_EQ(b.min, (math::Vec3{0, 0, 0}));
  EXPECT_EQ(b.max, (math::Vec3{1, 1, 1}));

  Aabb p;
  p.include_point({3, -2, 5});
  EXPECT_FALSE(p.is_empty());
  EXPECT_EQ(p.min, (math::Vec3{3, -2, 5}));
  EXPECT_EQ(p.max, (math::Vec3{3, -2, 5}));
  p.include_point({NAN, 7, NAN});
  EXPECT_EQ(p.min, (math::Vec3{3, -2, 5}));
  EXPECT_EQ(p.max, (math::Vec3{3, 7, 5}));
  EXPECT_FALSE(box({NAN, 0, 0}, {1, 1, 1}).is_empty());
  EXPECT_TRUE(box({2, 0, 0}, {1, 1, 1}).is_empty());
  EXPECT_TRUE(empty.transformed(place_matrix({1, 2, 3, 0, 0, 0, 1})).is_empty());
}

TEST(Aabb, TransformedByAQuarterTurnAboutZ) {
  Aabb t = box({0, 0, 0}, {1, 1, 1}).transformed(place_matrix({0, 0, 0, 1.57079633f, 0, 0, 1}));
  EXPECT_NEAR(t.min.x, -1, 1e-6f);
  EXPECT_NEAR(t.max.x, 0, 1e-6f);
  EXPECT_NEAR(t.min.y, 0, 1e-6f);
  EXPECT_NEAR(t.max.y, 1, 1e-6f);
  EXPECT_NEAR(t.min.z, 0, 1e-6f);
  EXPECT_NEAR(t.max.z, 1, 1e-6f);
}

// The box of the eight corners through transform_point, folded by include_point.
Aabb corners_box(const Aabb& b, const math::Mat4& m) {
  Aabb out;
  if (b.is_empty()) return out;
  for (int i = 0; i < 8; ++i) out.include_point(math::xyz(math::transform_point(m, b.corner(i))));
  return out;
}

uint32_t next_random(uint32_t& s) {
  s ^= s << 13, s ^= s >> 17, s ^= s << 5;
  return s;
}
float random_in(uint32_t& s, float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next_random(s) % 100000) / 100000.0f; }

TEST(Aabb, TransformedEqualsTheBoxOfTheTransformedCorners) {
  uint32_t s = 12345;
  const float odd[] = {NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1e30f};
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    math::Mat4 m;
    for (float& v : m.m) v = random_in(s, -3, 3);
    Aabb b = box({random_in(s, -5, 5), random_in(s, -5, 5), random_in(s, -5, 5)}, {0, 0, 0});
    b.max = b.min + math::Vec3{random_in(s, 0, 4), random_in(s, 0, 4), random_in(s, 0, 4)};
    if (round % 4 == 1) m.m[next_random(s) % 16] = odd[next_random(s) % 6];
    if (round % 4 == 2) b.min.y = b.max.y;  // a flat box
    if (round % 8 == 3) b.max.x = b.min.x - 1;  // empty
    Aabb want = corners_box(b, m), got = b.transformed(m);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ((&got.min.x)[axis], (&want.min.x)[axis]) << "axis " << axis;
      EXPECT_EQ((&got.max.x)[axis], (&want.max.x)[axis]) << "axis " << axis;
    }
  }
}

TEST(Aabb, SquaredDistance) {
  Aabb b = box({0, 0, 0}, {2, 2, 2});
  EXPECT_EQ(sq_distance_to_box(b, {1, 1, 1}), 0);
  EXPECT_EQ(sq_distance_to_box(b, {2, 2, 2}), 0);
  EXPECT_EQ(sq_distance_to_box(b, {5, 1, 1}), 9);
  EXPECT_EQ(sq_distance_to_box(b, {-1, 4, 5}), 1 + 4 + 9);
}

TEST(PickLights, Cases) {
  const Aabb unit = box({0, 0, 0}, {1, 1, 1});
  struct Case {
    const char* name;
    std::vector<FrameLight> lights;
    Aabb box;
    std::vector<uint32_t> want;
  } cases[] = {
      {"an empty box picks nothing", {light_at(0, 0, 0)}, Aabb{}, {}},
      {"radius 0 and intensity 0 light nothing", {light_at(0.5f, 0.5f, 0.5f, 0), light_at(0.5f, 0.5f, 0.5f, 5, 0)}, unit, {}},
      {"a sphere that only touches the box is left out", {light_at(4, 0.5f, 0.5f, 3)}, unit, {}},
      {"a hair closer is picked", {light_at(3.999f, 0.5f, 0.5f, 3)}, unit, {0}},
      {"nearest first whatever the index", {light_at(4, 0, 0), light_at(2, 0, 0), light_at(3, 0, 0)}, unit, {1, 2, 0}},
      {"lights inside tie at 0 and come first by index",
       {light_at(1.5f, 0, 0), light_at(0.5f, 0.5f, 0.5f), light_at(0.2f, 0.2f, 0.2f)}, unit, {1, 2, 0}},
      {"hand-computed mixed scene",
       // distances squared to the unit box: 9 (r 2: out), 4 (r 3: in), 0.25 + 0.25 (in), 16 (r 4: touching, out),
       // 1 (in, but intensity negative), 2 (r 1.5: in)
       {light_at(-3, 0.5f, 0.5f, 2), light_at(0.5f, 3, 0.5f, 3), light_at(1.5f, 1.5f, 0.5f, 1),
        light_at(0.5f, 0.5f, 5, 4), light_at(2, 0, 0, 5, -1), light_at(2, 2, 0.5f, 1.5f)},
       unit, {2, 5, 1}},
  };
  std::vector<uint32_t> out = {99};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pick_lights(c.lights, c.box, out);
    EXPECT_EQ(out, c.want);
  }
}

TEST(PickLights, SixteenAtMostAndNeverPastThe256th) {
  const Aabb unit = box({0, 0, 0}, {1, 1, 1});
  std::vector<FrameLight> lights;
  for (int i = 0; i < 20; ++i) lights.push_back(light_at(0.5f, 0.5f, 0.5f));
  std::vector<uint32_t> out;
  pick_lights(lights, unit, out);
  std::vector<uint32_t> first16;
  for (uint32_t i = 0; i < 16; ++i) first16.push_back(i);
  EXPECT_EQ(out, first16);

  lights.clear();
  for (int i = 0; i < 256; ++i) lights.push_back(light_at(50, 0.5f, 0.5f, 100));
  lights.push_back(light_at(0.5f, 0.5f, 0.5f, 100));  // the 257th, and the nearest
  pick_lights(lights, unit, out);
  ASSERT_EQ(out.size(), 16u);
  EXPECT_EQ(out.front(), 0u);
  for (uint32_t i : out) EXPECT_LT(i, 256u);
}

// Gathering for a draw's whole box, then picking each range among those lights, gives what picking
// each range from all the frame's lights gives: in random scenes with ties, huge and odd lights.
TEST(PickLights, AmongTheLightsGatheredForAnOuterBoxEqualsPickingFromAll) {
  uint32_t s = 777;
  std::vector<uint32_t> want, got;
  LightReach reach;
  LightColumns candidates;
  for (int scene = 0; scene < 200; ++scene) {
    SCOPED_TRACE(scene);
    std::vector<FrameLight> lights;
    auto count = static_cast<int>(next_random(s) % 300);  // past 256 now and then
    for (int i = 0; i < count; ++i) {
      FrameLight l = light_at(random_in(s, -20, 20), random_in(s, -20, 20), random_in(s, -5, 5), random_in(s, 0, 9),
                              random_in(s, -0.2f, 2));
      if (i % 7 == 0) l.x = std::round(l.x), l.y = 0.5f, l.z = 0.5f;  // equal distances: ties by index
      if (i % 53 == 1) l.y = NAN;
      if (i % 61 == 2) l.x = INFINITY;
      if (i % 67 == 3) l.radius = INFINITY;
      lights.push_back(l);
    }
    reach.assign(lights);
    std::vector<Aabb> ranges;
    Aabb all;
    for (int r = 0; r < 4; ++r) {
      math::Vec3 lo{random_in(s, -15, 15), random_in(s, -15, 15), random_in(s, -3, 3)};
      Aabb b = box(lo, lo + math::Vec3{random_in(s, 0, 6), random_in(s, 0, 6), random_in(s, 0, 2)});
      if (r == 3 && scene % 5 == 0) b = Aabb{};  // an empty range
      ranges.push_back(b);
      all.include_box(b);
    }
    reach.gather(all, candidates);
    for (const Aabb& b : ranges) {
      pick_lights(lights, b, want);
      pick_lights_among(candidates, b, got);
      EXPECT_EQ(got, want);
    }
  }
}

// Every light among the first 256 that lights something and either sits at a non-finite position or
// reaches strictly into the box, in index order: what gathering keeps.
std::vector<uint32_t> reaching(const std::vector<FrameLight>& lights, const Aabb& b) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < std::min<size_t>(lights.size(), 256); ++i) {
    const FrameLight& l = lights[i];
    if (!(l.radius > 0 && l.intensity > 0)) continue;
    bool finite = std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.z);
    if (!finite || sq_distance_to_box(b, {l.x, l.y, l.z}) < l.radius * l.radius) out.push_back(i);
  }
  return out;
}

float steps_from(float v, int steps) {
  for (; steps > 0; --steps) v = std::nextafter(v, INFINITY);
  for (; steps < 0; ++steps) v = std::nextafter(v, -INFINITY);
  return v;
}

// Small boxes gather from the cells they touch: the lights kept are still exactly those reaching the
// box, for faces on a light's reach and a float step either side of it, and on the cell border nearest
// that reach (the centres span 16 m, one cell a meter), far from the origin too, with odd lights.
TEST(PickLights, GatheringForSmallBoxesKeepsExactlyTheLightsReachingThem) {
  uint32_t s = 9001;
  LightReach reach;
  LightColumns gathered;
  std::vector<uint32_t> want, got;
  for (float offset : {0.0f, 1000.0f, -3.0e6f}) {
    for (int scene = 0; scene < 12; ++scene) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " scene " << scene);
      std::vector<FrameLight> lights;
      for (int i = 0; i < 220; ++i) {
        float x = static_cast<float>(i % 17), y = static_cast<float>(i / 17 % 17);
        if (i % 3 == 0) x = random_in(s, 0, 16), y = random_in(s, 0, 16);
        // radii a hair past a half or a whole meter reach just over a cell border
        const float radii[] = {0.25f, 0.5f, 0.50001f, 1, 1.0001f, 1.5f, random_in(s, 0.1f, 1.6f)};
        lights.push_back(light_at(offset + x, offset + y, random_in(s, -1, 1), radii[next_random(s) % 7]));
      }
      lights[5].z = NAN;
      lights[77].x = -INFINITY;
      lights[150].radius = INFINITY;
      reach.assign(lights);
      for (int b = 0; b < 200; ++b) {
        const FrameLight& l = lights[next_random(s) % lights.size()];
        math::Vec3 lo{l.x - 0.1f, l.y - 0.1f, l.z - 0.1f}, hi{l.x + 0.1f, l.y + 0.1f, l.z + 0.1f};
        int axis = b / 4 % 2, steps = static_cast<int>(next_random(s) % 3) - 1;
        float c = axis == 0 ? l.x : l.y, size = random_in(s, 0, 0.5f);
        bool above = b % 2 == 0, border = b % 4 >= 2;
        float face = above ? c + l.radius : c - l.radius;
        if (border) face = std::round(face);
        if (above) {
          (&lo.x)[axis] = steps_from(face, steps), (&hi.x)[axis] = (&lo.x)[axis] + size;
        } else {
          (&hi.x)[axis] = steps_from(face, steps), (&lo.x)[axis] = (&hi.x)[axis] - size;
        }
        Aabb bx = box(lo, hi);
        reach.gather(bx, gathered);
        got.assign(gathered.index.begin(), gathered.index.begin() + static_cast<std::ptrdiff_t>(gathered.count));
        EXPECT_EQ(got, reaching(lights, bx)) << "box " << b;
        pick_lights(lights, bx, want);
        pick_lights_among(gathered, bx, got);
        EXPECT_EQ(got, want) << "box " << b;
      }
    }
  }
}

}  // namespace
}  // namespace quarlo::render
