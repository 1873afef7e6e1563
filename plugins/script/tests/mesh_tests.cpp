// quarlo.mesh through a Lua game: the shapes' counts, winding and readers, the join, and the upload
// state machine with the renderer's answers injected on the bus.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <numbers>

#include "driven_game.h"
#include "ns/mesh/mesh.h"
#include "ns/mesh/upload.h"
#include "quarlo/render/mesh_payload.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Builds meshes by calling Lua, then checks their vertices, indices and ranges in C++ against
// counts and geometry worked out by hand. The upload tests play the renderer: a draw queues a
// create request, a frame and a dispatch bring it to the test, and the test publishes an answer
// that a later draw turns into a handle. An upload id added to a tag base ties the answer to its
// mesh, so the ids expected depend on which meshes were drawn before.
const char* kMeshGame = "quarlo = require('quarlo')\nreturn {}\n";

// The Mesh the game's global `name` holds.
Mesh& global_mesh(DrivenGame& g, const char* name = "m") {
  // The mesh belongs to the Lua value. Popping it is fine because the global still refers to it,
  // but the reference must not be used once that global is reassigned or collected.
  lua_State* L = g.lua();
  lua_getglobal(L, name);
  Mesh* m = to_mesh(L, -1);
  lua_pop(L, 1);
  EXPECT_NE(m, nullptr) << name;
  // Gives a failed lookup something valid to refer to, so the test goes on after the recorded
  // failure without a null dereference.
  static Mesh none;
  return m ? *m : none;
}

math::Vec3 unpack(const std::array<int8_t, 4>& b) { return {b[0] / 127.0f, b[1] / 127.0f, b[2] / 127.0f}; }

// The mean of the stored vertices, so a corner stored once for each of three faces counts three
// times. Needs at least one vertex, as the sum is divided by their number.
math::Vec3 centroid(const MeshData& d) {
  math::Vec3 c;
  for (const MeshVertex& v : d.vertices) c = c + v.position;
  return c / static_cast<float>(d.vertices.size());
}

// Every triangle faces away from the shape's centre and agrees with its vertices' normals.
void expect_outward(const MeshData& d) {
  const math::Vec3 centre = centroid(d);
  for (size_t t = 0; t + 2 < d.indices.size(); t += 3) {
    const MeshVertex& a = d.vertices[d.indices[t]];
    const MeshVertex& b = d.vertices[d.indices[t + 1]];
    const MeshVertex& c = d.vertices[d.indices[t + 2]];
    // The cross product points to the side from which a, b, c run counter-clockwise, so a flipped
    // winding turns both dot products below negative. Its length is twice the triangle's area;
    // near zero it has no direction worth testing.
    const math::Vec3 face = math::cross(b.position - a.position, c.position - a.position);
    if (math::length(face) < 1e-6f) continue;  // a pole of a closed lathe
    const math::Vec3 mid = (a.position + b.position + c.position) / 3.0f;
    // This holds for convex shapes, where the way from the centre to the middle of a face leads
    // outward. A dented shape could fail it with correct winding.
    EXPECT_GT(math::dot(face, mid - centre), 0) << "triangle " << t / 3;
    EXPECT_GT(math::dot(face, unpack(a.normal)), 0) << "triangle " << t / 3;
  }
}

TEST(MeshShapes, CountsWindingAndLight) {
  // A cylinder of n sides has 2(n + 1) wall vertices, the seam column being stored twice, and n
  // for each cap; its triangles are 2n for the wall and n - 2 per cap. For n = 16 that is 34 + 32
  // = 66 and 32 + 28 = 60. An outline has 4 vertices per edge and one per point in each cap; a
  // repeated point makes an edge of no length, which gets no wall: 4 * 4 + 2 * 5 = 26. The closed
  // lathe has 2 segments of 2 rows with 9 vertices, 36 in all.
  const struct {
    const char* name;
    const char* code;
    size_t vertices;
    size_t triangles;
    bool convex;  // every face points away from the centre
  } cases[] = {
      {"box", "quarlo.mesh.box()", 24, 12, true},
      {"sized box", "quarlo.mesh.box({w = 2, d = 3, h = 0.5, scale = 4})", 24, 12, true},
      {"16-sided cylinder", "quarlo.mesh.cylinder()", 66, 60, true},
      {"3 sides", "quarlo.mesh.cylinder({sides = 3})", 14, 8, true},
      {"256 sides", "quarlo.mesh.cylinder({sides = 256, radius = 2})", 2 * 257 + 512, 1020, true},
      {"square extrude", "quarlo.mesh.extrude({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {h = 2})", 24, 12, true},
      {"clockwise extrude", "quarlo.mesh.extrude({{0, 1}, {1, 1}, {1, 0}, {0, 0}})", 24, 12, true},
      {"repeated point", "quarlo.mesh.extrude({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}})", 26, -1u, false},
      {"closed lathe", "quarlo.mesh.lathe({{0, 0}, {1, 0.5}, {0, 1}}, {sides = 8})", 36, 32, true},
      {"equal lathe points", "quarlo.mesh.lathe({{1, 0}, {1, 0}})", 0, 0, false},
  };
  DrivenGame g(kMeshGame);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(g.eval(std::string("m = ") + c.code), "ok:");
    const MeshData& d = mesh_data(global_mesh(g));
    EXPECT_EQ(d.vertices.size(), c.vertices);
    // -1u marks the row whose triangle count is left open. It widens to the same size_t in the
    // table and here, so the two compare equal.
    if (c.triangles != -1u) {
      EXPECT_EQ(d.indices.size(), 3 * c.triangles);
    }
    ASSERT_EQ(d.ranges.size(), 1u);
    // A mesh straight from a shape call has one range over its whole index list, in slot 0. The
    // lathe of equal points keeps that range too, with a count of 0.
    EXPECT_EQ(d.ranges[0], (render::MeshRange{0, static_cast<uint32_t>(d.indices.size()), 0}));
    for (const MeshVertex& v : d.vertices) {
      EXPECT_EQ(v.light, (std::array<uint8_t, 4>{255, 255, 0, 0}));
      EXPECT_NEAR(math::length(unpack(v.normal)), 1.0f, 0.02f);
      EXPECT_TRUE(v.tangent[3] == 127 || v.tangent[3] == -127);
    }
    if (c.convex) expect_outward(d);
    EXPECT_EQ(g.eval("return m:triangles() * 3, tostring(m)"),
              fmt::format("ok: {}, Mesh({} triangles)", d.indices.size(), d.indices.size() / 3));
  }
}

TEST(MeshShapes, BoxSpanAndTextureMeters) {
  DrivenGame g(kMeshGame);
  ASSERT_EQ(g.eval("m = quarlo.mesh.box()"), "ok:");
  math::Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const MeshVertex& v : mesh_data(global_mesh(g)).vertices) {
    lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
    hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
  }
  // The default box is 1 m wide, centred in x and y, but it stands on z = 0.
  EXPECT_EQ(lo, (math::Vec3{-0.5f, -0.5f, 0}));
  EXPECT_EQ(hi, (math::Vec3{0.5f, 0.5f, 1}));

  // A 4 m tall side at scale 2 repeats twice, its top row at the top; the cylinder's seam has two
  // columns, u running from 0 to the circumference in repeats.
  ASSERT_EQ(g.eval("m = quarlo.mesh.box({h = 4, scale = 2}) c = quarlo.mesh.cylinder({radius = 1, scale = 2})"), "ok:");
  const MeshData& box = mesh_data(global_mesh(g));
  // v is minus the height divided by the scale, so on this side it runs from 0 at the bottom to -4
  // / 2 = -2 at the top: two repeats, with v growing downwards.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(box.vertices[i].uv.y, -box.vertices[i].position.z / 2) << i;
  const MeshData& cyl = mesh_data(global_mesh(g, "c"));
  EXPECT_FLOAT_EQ(cyl.vertices[0].uv.x, 0);
  // Each column holds two vertices, so the default 16 sides put the closing column at index 32.
  // Its u is 2 * pi * 1 / 2 = pi repeats, at the same place where u is 0.
  EXPECT_NEAR(cyl.vertices[32].uv.x, std::numbers::pi_v<float>, 1e-5f);
  EXPECT_EQ(cyl.vertices[0].position.x, cyl.vertices[32].position.x);
}

TEST(MeshShapes, BadArgumentsAreRefused) {
  // 16.0 is refused because Lua keeps floats apart from integers, though the message prints it as
  // 16. Options are argument 1 for box and cylinder but argument 2 for extrude and lathe, which
  // take their points first. NaN and infinity fail with the same text as a number out of range.
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"quarlo.mesh.cylinder({sides = 2})", "quarlo.mesh.cylinder: argument 1 (opts) field sides expected an integer 3..256, got 2"},
      {"quarlo.mesh.cylinder({sides = 257})", "quarlo.mesh.cylinder: argument 1 (opts) field sides expected an integer 3..256, got 257"},
      {"quarlo.mesh.cylinder({sides = 16.0})", "quarlo.mesh.cylinder: argument 1 (opts) field sides expected an integer 3..256, got 16"},
      {"quarlo.mesh.lathe({{0, 0}, {1, 1}}, {sides = 'x'})", "quarlo.mesh.lathe: argument 2 (opts) field sides expected an integer 3..256, got string"},
      {"quarlo.mesh.box({w = 0})", "quarlo.mesh.box: argument 1 (opts) field w expected a number > 0, got 0"},
      {"quarlo.mesh.box({h = -1.5})", "quarlo.mesh.box: argument 1 (opts) field h expected a number > 0, got -1.5"},
      {"quarlo.mesh.box({scale = math.huge})", "quarlo.mesh.box: argument 1 (opts) field scale expected a number > 0, got inf"},
      {"quarlo.mesh.cylinder({scale = 0/0})", "quarlo.mesh.cylinder: argument 1 (opts) field scale expected a number > 0, got NaN"},
      {"quarlo.mesh.box({d = 'wide'})", "quarlo.mesh.box: argument 1 (opts) field d expected number, got string"},
      {"quarlo.mesh.box(5)", "quarlo.mesh.box: argument 1 (opts) expected table, got number"},
      {"quarlo.mesh.extrude({{0, 0}, {1, 1}, {2, 2}})", "quarlo.mesh.extrude: argument 1 (points) has no area"},
      {"quarlo.mesh.extrude({{0, 0}, {1, 1}})", "quarlo.mesh.extrude: argument 1 (points) expected at least 3 points {x, y}, got 2"},
      {"quarlo.mesh.extrude({{0, 0}, {1}, {0, 1}})", "quarlo.mesh.extrude: argument 1 (points) item 2 expected {x, y}"},
      {"quarlo.mesh.extrude({{0, 0}, {1, 0}, {0, 1/0}})", "quarlo.mesh.extrude: argument 1 (points) item 3 expected {x, y}"},
      {"quarlo.mesh.extrude({{0, 0}, {1, 0}, {0, 1}}, {h = 0})", "quarlo.mesh.extrude: argument 2 (opts) field h expected a number > 0, got 0"},
      {"quarlo.mesh.lathe({{-0.1, 0}, {1, 1}})", "quarlo.mesh.lathe: argument 1 (profile) item 1 expected r >= 0, got -0.1"},
      {"quarlo.mesh.lathe({{1, 0}})", "quarlo.mesh.lathe: argument 1 (profile) expected at least 2 points {r, z}, got 1"},
      {"quarlo.mesh.lathe('x')", "quarlo.mesh.lathe: argument 1 (profile) expected table, got string"},
  };
  DrivenGame g(kMeshGame);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.eval(c.code), std::string("error: main.tl:1: ") + c.error);
  }
  // Setting a key to nil in a Lua table is the same as leaving it out, so the second cylinder gets
  // the default 16 sides and 4 * 16 - 4 = 60 triangles.
  EXPECT_EQ(g.eval("return tostring(quarlo.mesh.cylinder({sides = 3})), tostring(quarlo.mesh.cylinder({sides = nil}))"),
            "ok: Mesh(8 triangles), Mesh(60 triangles)");
}

// One mesh holds at most 4194304 triangles and as many vertices: a call whose arguments would make more
// is refused before it builds anything, triangles counted first; an extruded outline also takes at
// most 4096 points. The profiles and outlines are made in Lua; `part` is a lathe of 199680 triangles
// and 200460 vertices.
TEST(MeshShapes, CallsPastTheOneMeshBudgetAreRefusedByCount) {
  DrivenGame g(kMeshGame);
  // points gives a straight profile of radius 1 when r is true and a circle of n points otherwise.
  // It is a global, like part, so that later chunks can call it.
  ASSERT_EQ(g.eval("function points(n, r) local p = {} for i = 1, n do p[i] = r and {1, i} or {math.cos(i / n * 6.283) * 10,"
                   " math.sin(i / n * 6.283) * 10} end return p end"
                   " part = quarlo.mesh.lathe(points(391, true), {sides = 256})"),
            "ok:");
  ASSERT_EQ(g.eval("return part:triangles()"), "ok: 199680");
  // The rows are sized to trip one check while passing those before it. A lathe of n points at 256
  // sides makes 512(n - 1) triangles and 514(n - 1) vertices: 8162 points give 4178432 triangles,
  // still allowed, but 4194754 vertices. The outline of 700000 points is past the point limit as
  // well, yet its 6 * 700000 vertices are reported first. Joining 21 parts gives 4193280
  // triangles, which fit, and 4209660 vertices, which do not.
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"quarlo.mesh.lathe(points(20000, true), {sides = 256})", "quarlo.mesh.lathe: would make 10239488 triangles (at most 4194304)"},
      {"quarlo.mesh.lathe(points(8162, true), {sides = 256})", "quarlo.mesh.lathe: would make 4194754 vertices (at most 4194304)"},
      {"quarlo.mesh.extrude(points(700000))", "quarlo.mesh.extrude: would make 4200000 vertices (at most 4194304)"},
      {"quarlo.mesh.extrude(points(4097))", "quarlo.mesh.extrude: argument 1 (points) expected at most 4096 points {x, y}, got 4097"},
      {"local parts = {} for i = 1, 50 do parts[i] = {mesh = part, x = i} end quarlo.mesh.join(parts)",
       "quarlo.mesh.join: would make 9984000 triangles (at most 4194304)"},
      {"local parts = {} for i = 1, 21 do parts[i] = {mesh = part} end quarlo.mesh.join(parts)",
       "quarlo.mesh.join: would make 4209660 vertices (at most 4194304)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.eval(c.code), std::string("error: main.tl:1: ") + c.error);
  }
  // The largest outline accepted: 2 * 4096 wall triangles and 4094 for each cap.
  EXPECT_EQ(g.eval("return quarlo.mesh.extrude(points(4096)):triangles()"), "ok: 16380");
}

TEST(MeshJoin, RangesFollowSlotsInAscendingOrder) {
  DrivenGame g(kMeshGame);
  // Slots count from 1 in Lua and from 0 in the ranges. The parts are listed with slots 3, 1, 2,
  // so the order of the ranges cannot be mistaken for the order of the parts.
  ASSERT_EQ(g.eval("b = quarlo.mesh.box() c = quarlo.mesh.cylinder({sides = 4})"
                   " e = quarlo.mesh.extrude({{0, 0}, {1, 0}, {0, 1}})"
                   " m = quarlo.mesh.join({{mesh = b, material = 3}, {mesh = c, material = 1, x = 2}, {mesh = e, material = 2}})"),
            "ok:");
  const MeshData& b = mesh_data(global_mesh(g, "b"));
  const MeshData& c = mesh_data(global_mesh(g, "c"));
  const MeshData& e = mesh_data(global_mesh(g, "e"));
  const MeshData& m = mesh_data(global_mesh(g));
  EXPECT_EQ(m.vertices.size(), b.vertices.size() + c.vertices.size() + e.vertices.size());
  EXPECT_EQ(m.indices.size(), b.indices.size() + c.indices.size() + e.indices.size());
  const auto nc = static_cast<uint32_t>(c.indices.size()), ne = static_cast<uint32_t>(e.indices.size());
  // A range is its first index, its count and its slot. With 36 indices for the cylinder, 24 for
  // the extrusion and 36 for the box this reads {0, 36, 0}, {36, 24, 1}, {60, 36, 2}.
  EXPECT_EQ(m.ranges, (std::vector<render::MeshRange>{
                          {0, nc, 0}, {nc, ne, 1}, {nc + ne, static_cast<uint32_t>(b.indices.size()), 2}}));
  // The cylinder (second part) comes first; its indices point past the box's vertices, moved by x.
  const auto base = static_cast<uint32_t>(b.vertices.size());
  // Vertices stay in the order of the parts and just the index list is regrouped by slot, so an
  // index is shifted by the vertices of the parts listed before its own.
  EXPECT_EQ(m.indices[0], c.indices[0] + base);
  EXPECT_FLOAT_EQ(m.vertices[base].position.x, c.vertices[0].position.x + 2);

  // Same slot: one range, the first part's triangles then the second's. No material keeps the
  // joined part's own slots.
  ASSERT_EQ(g.eval("s = quarlo.mesh.join({{mesh = b, material = 2}, {mesh = b, material = 2, z = 1}})"
                   " k = quarlo.mesh.join({{mesh = m}, {mesh = s}})"),
            "ok:");
  const MeshData& s = mesh_data(global_mesh(g, "s"));
  ASSERT_EQ(s.ranges, (std::vector<render::MeshRange>{{0, 72, 1}}));
  // The first 36 indices must stay within the first box's 24 vertices and the next 36 must lie
  // beyond them.
  for (size_t i = 0; i < 72; ++i) EXPECT_EQ(s.indices[i] >= 24, i >= 36) << i;
  const MeshData& k = mesh_data(global_mesh(g, "k"));
  EXPECT_EQ(k.ranges, (std::vector<render::MeshRange>{
                          {0, nc, 0}, {nc, ne + 72, 1}, {nc + ne + 72, static_cast<uint32_t>(b.indices.size()), 2}}));
}

TEST(MeshJoin, PlacedPartsTurnTheirNormals) {
  DrivenGame g(kMeshGame);
  ASSERT_EQ(g.eval("c = quarlo.mesh.cylinder() m = quarlo.mesh.join({{mesh = c, pitch = -math.pi / 2, scale = 2}})"), "ok:");
  const MeshData& c = mesh_data(global_mesh(g, "c"));
  const MeshData& m = mesh_data(global_mesh(g));
  ASSERT_EQ(m.vertices.size(), c.vertices.size());
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    SCOPED_TRACE(i);
    const math::Vec3 p = m.vertices[i].position, q = c.vertices[i].position;
    // Up the cylinder's axis is now along +x, twice as long; the round side stays round.
    EXPECT_NEAR(p.x, 2 * q.z, 1e-5f);
    EXPECT_NEAR(p.y * p.y + p.z * p.z, 4 * (q.x * q.x + q.y * q.y), 1e-4f);
    const math::Vec3 n = unpack(m.vertices[i].normal), t = unpack(m.vertices[i].tangent);
    // Placement turns the directions but must not scale them: a unit normal times 2 would no
    // longer fit a signed byte with 127 for 1.
    EXPECT_NEAR(math::length(n), 1, 0.02f);
    EXPECT_NEAR(math::length(t), 1, 0.02f);
    EXPECT_NEAR(n.x, unpack(c.vertices[i].normal).z, 0.02f);
    // A turn and a positive scale do not mirror a part, so the sign survives. This rests on join
    // refusing a scale of 0 or below.
    EXPECT_EQ(m.vertices[i].tangent[3], c.vertices[i].tangent[3]);
    EXPECT_EQ(m.vertices[i].uv, c.vertices[i].uv);
  }
  expect_outward(m);
}

TEST(MeshJoin, BadPartsAreRefused) {
  // A nil item ends the list, so {nil, {mesh = b}} counts as no parts. Rows with two bad fields
  // pin the order of the checks: scale is reported before roll, and z before material. A slot has
  // to be a whole number from 1 up, which rules out 1.5 as well as 0.
  const struct {
    const char* parts;
    const char* detail;
  } cases[] = {
      {"{}", "expected at least one part"},
      {"{nil, {mesh = b}}", "expected at least one part"},
      {"{{mesh = b}, 5}", "item 2 expected MeshPart"},
      {"{{mesh = 'b'}}", "item 1 field mesh expected Mesh, got string"},
      {"{{}}", "item 1 field mesh expected Mesh, got nil"},
      {"{{mesh = b, x = 'a'}}", "item 1 field x expected number, got string"},
      {"{{mesh = b}, {mesh = b, scale = 0}}", "item 2 field scale expected a number > 0, got 0"},
      {"{{mesh = b, yaw = 0/0}}", "item 1 field yaw expected number, got NaN"},
      {"{{mesh = b, scale = -1, roll = 'r'}}", "item 1 field scale expected a number > 0, got -1"},
      {"{{mesh = b, material = 0}}", "item 1 field material expected a slot >= 1, got 0"},
      {"{{mesh = b, material = -1}}", "item 1 field material expected a slot >= 1, got -1"},
      {"{{mesh = b, material = 1.5}}", "item 1 field material expected a slot >= 1, got 1.5"},
      {"{{mesh = b, material = 'x', z = {}}}", "item 1 field z expected number, got table"},
  };
  DrivenGame g(kMeshGame);
  ASSERT_EQ(g.eval("b = quarlo.mesh.box()"), "ok:");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parts);
    EXPECT_EQ(g.eval(fmt::format("quarlo.mesh.join({})", c.parts)),
              fmt::format("error: main.tl:1: quarlo.mesh.join: argument 1 (parts) {}", c.detail));
  }
  EXPECT_EQ(g.eval("quarlo.mesh.join()"), "error: main.tl:1: quarlo.mesh.join: argument 1 (parts) expected table, got nil");
}

// ---- upload ----

std::vector<uint8_t> mesh_created(bool ok, uint64_t tag, uint32_t index, uint32_t generation) {
  auto bytes = render::encode_mesh_created({ok, tag, index, generation, ok ? 12u : 0u});
  return {bytes.begin(), bytes.end()};
}

// Lets a test play both sides of an upload: draw asks for the mesh as a drawing script would, and
// answer speaks for the renderer. Both topics are watched from construction on, so creates and
// destroys are caught from the first draw.
struct UploadGame : DrivenGame {
  UploadGame() : DrivenGame(kMeshGame) {
    watch(render::kRendererCreateMesh);
    watch(render::kRendererDestroyMesh);
  }
  std::optional<render::MeshHandle> draw(const char* name = "m") { return queue_mesh_upload(state(), global_mesh(*this, name)); }
  void answer(bool ok, uint64_t id, uint32_t index = 7, uint32_t generation = 3) {
    auto bytes = mesh_created(ok, kMeshTagBase + id, index, generation);
    publish(render::kRendererMeshCreated, bytes);
  }
  // The global must go first, since a mesh it refers to is not collected. Lua runs a finalizer in
  // one full cycle and frees the object in a later one, hence two cycles. References from
  // global_mesh for that name are dead afterwards.
  void collect(const char* name = "m") { ASSERT_EQ(eval(fmt::format("{} = nil collectgarbage() collectgarbage()", name)), "ok:"); }
  std::vector<std::string> rejections() const {
    std::vector<std::string> out;
    for (const std::string& m : log.messages())
      if (m.find("rejected") != std::string::npos) out.push_back(m);
    return out;
  }
  // Reads what has been seen so far, so a test that wants just the later destroys clears seen
  // first.
  std::vector<render::MeshHandle> destroyed() {
    std::vector<render::MeshHandle> out;
    for (const auto& p : payloads(render::kRendererDestroyMesh)) out.push_back(*render::decode_destroy_mesh(p));
    return out;
  }
};

TEST(MeshUpload, FirstDrawSendsOneCreateAndWaitsForTheAnswer) {
  UploadGame g;
  ASSERT_EQ(g.eval("m = quarlo.mesh.box()"), "ok:");
  // The first draw queues the create. The second, a frame later and still without an answer, must
  // not queue another: one payload is expected for both.
  EXPECT_EQ(g.draw(), std::nullopt);
  g.frame();
  EXPECT_EQ(g.draw(), std::nullopt);
  g.frame();
  g.dispatch();
  const auto creates = g.payloads(render::kRendererCreateMesh);
  ASSERT_EQ(creates.size(), 1u);
  const auto create = render::decode_create_mesh(creates[0]);
  ASSERT_TRUE(create);
  EXPECT_EQ(create->tag, kMeshTagBase + 1);
  EXPECT_TRUE(render::validate_mesh(*create));
  EXPECT_EQ(create->vertex_bytes.size(), 24u * 32);
  EXPECT_EQ(create->index_bytes.size(), 36u * 4);
  EXPECT_EQ(create->ranges, (std::vector<render::MeshRange>{{0, 36, 0}}));
  EXPECT_TRUE(create->skin_bytes.empty());
  // The vertex bytes are the mesh's records as they are; the index bytes little-endian.
  const MeshData& d = mesh_data(global_mesh(g));
  EXPECT_EQ(decode_mesh_vertex(create->vertex_bytes.subspan(32 * 5)), d.vertices[5]);
  // Byte 4 * 2 is the low byte of index 2. A box has 24 vertices, so its indices fit in that one
  // byte.
  EXPECT_EQ(create->index_bytes[4 * 2], d.indices[2]);

  g.answer(true, 1, 7, 3);
  g.dispatch();
  EXPECT_EQ(g.draw(), (render::MeshHandle{7, 3}));
  // A duplicated or late answer, or one of another family, changes nothing.
  g.answer(false, 1);
  // The same upload number under the model base. Answers are matched by the full tag, so a number
  // that both families use must not reach the mesh.
  auto other = mesh_created(true, kModelTagBase + 1, 9, 9);
  g.publish(render::kRendererMeshCreated, other);
  g.dispatch();
  EXPECT_EQ(g.draw(), (render::MeshHandle{7, 3}));
  EXPECT_TRUE(g.rejections().empty());

  // Joining a drawn mesh neither uploads nor changes it; the join is a new mesh with its own id.
  ASSERT_EQ(g.eval("j = quarlo.mesh.join({{mesh = m}})"), "ok:");
  // An id is handed out at the first draw and not at creation: j exists here already but takes id
  // 2 when it is drawn.
  EXPECT_EQ(global_mesh(g).upload_id, 1u);
  EXPECT_EQ(g.draw("j"), std::nullopt);
  EXPECT_EQ(global_mesh(g, "j").upload_id, 2u);
}

TEST(MeshUpload, CollectedHandlesAreReleasedOnce) {
  UploadGame g;
  // Never drawn: nothing to send.
  ASSERT_EQ(g.eval("m = quarlo.mesh.box()"), "ok:");
  g.collect();
  g.frame();
  g.dispatch();
  EXPECT_TRUE(g.seen.empty());

  // Collected while requested: nothing at the drain; the ok answer is destroyed at once, exactly once.
  ASSERT_EQ(g.eval("m = quarlo.mesh.box()"), "ok:");
  g.draw();
  g.frame();
  g.collect();
  g.frame();
  g.dispatch();
  EXPECT_TRUE(g.destroyed().empty());
  // The mesh is gone when the renderer accepts it, so no owner is left to release the handle and
  // the answer itself has to lead to the destroy. It carries id 1 because the mesh that was never
  // drawn used up none.
  g.answer(true, 1, 4, 2);
  g.frame();
  g.dispatch();
  g.answer(true, 1, 4, 2);
  g.frame();
  g.dispatch();
  EXPECT_EQ(g.destroyed(), (std::vector<render::MeshHandle>{{4, 2}}));

  // Created, then collected: one destroy in the next batch.
  g.seen.clear();
  ASSERT_EQ(g.eval("m = quarlo.mesh.box()"), "ok:");
  g.draw();
  g.frame();
  // Upload 2, since the collected mesh does not give its number back. The frame that follows comes
  // before the collection, so the handle has arrived by then.
  g.answer(true, 2, 5, 1);
  g.frame();
  g.collect();
  g.frame();
  g.frame();
  g.dispatch();
  EXPECT_EQ(g.destroyed(), (std::vector<render::MeshHandle>{{5, 1}}));
}

TEST(MeshUpload, ARefusedMeshLogsOnceAndNeverDraws) {
  UploadGame g;
  // Two equal profile points give a mesh without triangles. Lua accepts it and it is sent like a
  // full one; the refusal is left to the renderer, which this test stands in for.
  ASSERT_EQ(g.eval("m = quarlo.mesh.lathe({{1, 0}, {1, 0}})"), "ok:");
  g.draw();
  g.frame();
  g.dispatch();
  const auto create = render::decode_create_mesh(g.payloads(render::kRendererCreateMesh).at(0));
  ASSERT_TRUE(create);
  EXPECT_FALSE(render::validate_mesh(*create));
  // Answered twice to show that the second refusal adds no log line; the draws that follow must
  // add none either.
  g.answer(false, 1);
  g.answer(false, 1);
  for (int i = 0; i < 3; ++i) {
    g.frame();
    EXPECT_EQ(g.draw(), std::nullopt);
  }
  EXPECT_EQ(g.rejections(), (std::vector<std::string>{"[main.lua] quarlo.mesh: the engine rejected mesh 1 (it draws nothing)"}));
  // Collected after the refusal: nothing to destroy.
  g.collect();
  g.frame();
  g.dispatch();
  EXPECT_TRUE(g.destroyed().empty());
}

}  // namespace
}  // namespace quarlo::script
