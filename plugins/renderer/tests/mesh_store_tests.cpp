// The mesh store through its messages: answers, log lines, vertex updates, dirty ranges, slot reuse.
#include "mesh_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/render/offscreen_slot.h"

namespace quarlo::renderer {
namespace {

std::vector<uint8_t> vertices(uint32_t n) {
  std::vector<uint8_t> out(n * 32, 0);
  for (uint32_t i = 0; i < n; ++i) {
    float p[3] = {static_cast<float>(i), static_cast<float>(i) * 2, -static_cast<float>(i)};
    std::memcpy(out.data() + i * 32, p, 12);
  }
  return out;
}

std::vector<uint8_t> indices(std::initializer_list<uint32_t> list) {
  std::vector<uint8_t> out;
  for (uint32_t i : list)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(i >> (8 * b)));
  return out;
}

BusEvent create_event(uint64_t tag, const std::vector<uint8_t>& v, const std::vector<uint8_t>& i,
                      std::vector<render::MeshRange> ranges, std::vector<uint8_t> skin = {}) {
  std::vector<uint8_t> payload;
  render::encode_create_mesh({tag, v, i, std::move(ranges), skin}, payload);
  return BusEvent::make("renderer.create_mesh", payload);
}

BusEvent update_event(render::MeshHandle h, uint32_t first, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> payload;
  render::encode_update_mesh({h.index, h.generation, first, bytes}, payload);
  return BusEvent::make("renderer.update_mesh", payload);
}

BusEvent destroy_event(render::MeshHandle h) {
  return BusEvent::make("renderer.destroy_mesh", render::encode_destroy_mesh(h.index, h.generation));
}

struct Answers {
  std::vector<render::MeshCreated> created;
  static void on(void* data, const BusEvent& e) {
    static_cast<Answers*>(data)->created.push_back(*render::decode_mesh_created(e.payload()));
  }
};

struct Rig {
  Bus bus;
  MeshStore store;
  Answers answers;
  Rig() { bus.subscribe(9, "renderer.mesh_created", &Answers::on, &answers); }
  render::MeshCreated create(const BusEvent& e) {
    store.handle_event(bus, e);
    bus.dispatch();
    return answers.created.back();
  }
};

TEST(MeshStore, CreateAnswersOkOrNull) {
  struct Case {
    const char* name;
    std::vector<uint8_t> v, i;
    std::vector<render::MeshRange> ranges;
    std::vector<uint8_t> skin;
    bool ok;
    uint32_t triangles;
    const char* log;
  } cases[] = {
      {"one_triangle", vertices(3), indices({0, 1, 2}), {{0, 3, 7}}, {}, true, 1,
       "[renderer] mesh created: 3 vertices, 1 triangles, 1 ranges (tag 42)"},
      {"sixteen_index_bytes_one_triangle", vertices(3), indices({0, 1, 2, 0}), {{0, 3, 0}}, {}, true, 1, nullptr},
      {"empty_range_is_valid", vertices(3), indices({0, 1, 2}), {{0, 0, 0}}, {}, true, 1, nullptr},
      {"partial_vertex", std::vector<uint8_t>(40, 0), indices({0, 1, 2}), {{0, 3, 0}}, {}, false, 0,
       "[renderer] create_mesh rejected: 40 vertex bytes, 12 index bytes, 1 ranges (tag 42)"},
      {"no_indices", vertices(3), {}, {}, {}, false, 0, nullptr},
      {"skin_of_seven_bytes", vertices(3), indices({0, 1, 2}), {{0, 3, 0}}, std::vector<uint8_t>(21, 0), false, 0, nullptr},
      {"range_past_the_indices", vertices(3), indices({0, 1, 2}), {{2, 3, 0}}, {}, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    log::ScopedCapture capture;
    render::MeshCreated got = r.create(create_event(42, c.v, c.i, c.ranges, c.skin));
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.tag, 42u);
    EXPECT_EQ(got.triangles, c.triangles);
    if (!c.ok) EXPECT_EQ(got.generation, 0u);
    if (c.log) EXPECT_TRUE(capture.contains(c.log));
    EXPECT_EQ(r.store.live_count(), c.ok ? 1u : 0u);
  }
}

TEST(MeshStore, UndecodableRequestsAreLoggedAndUnanswered) {
  Rig r;
  log::ScopedCapture capture;
  for (const char* kind : {"renderer.create_mesh", "renderer.update_mesh", "renderer.destroy_mesh"})
    r.store.handle_event(r.bus, BusEvent::make(kind, std::vector<uint8_t>{1, 2, 3}));
  r.bus.dispatch();
  EXPECT_TRUE(r.answers.created.empty());
  EXPECT_TRUE(capture.contains("[renderer] create_mesh: undecodable payload"));
  EXPECT_TRUE(capture.contains("[renderer] update_mesh: undecodable payload"));
  EXPECT_TRUE(capture.contains("[renderer] destroy_mesh: undecodable payload"));
}

TEST(MeshStore, VertexUpdatesBoundsRevisionAndDirtyRanges) {
  Rig r;
  render::MeshCreated m = r.create(create_event(1, vertices(10), indices({0, 1, 2, 7, 8, 9}), {{0, 3, 0}, {3, 3, 1}}));
  render::MeshHandle h{m.slot_index, m.generation};
  const MeshRecord& rec = *r.store.get(h);
  EXPECT_EQ(rec.range_bounds[1], (Bounds{7, 14, -9, 9, 18, -7}));

  log::ScopedCapture capture;
  r.store.handle_event(r.bus, update_event(h, 9, std::vector<uint8_t>(64, 0)));
  EXPECT_TRUE(capture.contains("[renderer] update_mesh rejected: 64 bytes at vertex 9 of a 10-vertex mesh"));
  EXPECT_EQ(rec.revision, 0u);
  r.store.handle_event(r.bus, update_event(h, 3, {}));
  EXPECT_EQ(rec.revision, 0u) << "an empty update changes nothing";

  std::vector<uint8_t> moved = vertices(1);
  float far[3] = {100, 0, 0};
  std::memcpy(moved.data(), far, 12);
  for (uint32_t at : {0u, 1u, 5u}) r.store.handle_event(r.bus, update_event(h, at, moved));
  r.store.handle_event(r.bus, update_event(h, 9, moved));  // exactly the last vertex
  EXPECT_EQ(rec.revision, 4u);
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  EXPECT_EQ(rec.dirty, (Ranges{{0, 64}, {160, 192}, {288, 320}}));
  EXPECT_EQ(rec.range_bounds[1][3], 100.0f) << "bounds follow the vertices";
}

TEST(MeshStore, DestroyFreesTheSlotForTheNextMesh) {
  Rig r;
  render::MeshCreated first = r.create(create_event(1, vertices(3), indices({0, 1, 2}), {{0, 3, 0}}));
  render::MeshHandle old{first.slot_index, first.generation};
  r.store.handle_event(r.bus, destroy_event(old));
  EXPECT_EQ(r.store.live_count(), 0u);
  log::ScopedCapture capture;
  r.store.handle_event(r.bus, update_event(old, 0, vertices(1)));
  r.store.handle_event(r.bus, destroy_event(old));
  EXPECT_TRUE(capture.contains("[renderer] update_mesh for a stale handle (0,1)"));
  EXPECT_TRUE(capture.contains("[renderer] destroy_mesh for a stale handle (0,1)"));
  render::MeshCreated next = r.create(create_event(2, vertices(3), indices({0, 1, 2}), {{0, 3, 0}}));
  EXPECT_EQ(next.slot_index, 0u);
  EXPECT_EQ(next.generation, 2u);
}

TEST(MeshStore, DirtyRangesMerge) {
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  Ranges r;
  for (auto [s, e] : Ranges{{64, 96}, {0, 32}, {32, 40}, {90, 128}, {200, 232}}) add_dirty_range(r, s, e);
  EXPECT_EQ(r, (Ranges{{0, 40}, {64, 128}, {200, 232}}));
}

TEST(MeshStore, GpuBuffersOnFirstPreparationThenDirtyWrites) {
  auto offscreen = render::make_offscreen_slot(8, 8);
  if (!offscreen) GTEST_SKIP() << offscreen.error();
  GpuContext gpu = *gpu_context(&(*offscreen)->slot);
  Rig r;
  render::MeshCreated m = r.create(create_event(1, vertices(4), indices({0, 1, 2}), {{0, 3, 0}}, std::vector<uint8_t>(32, 1)));
  render::MeshHandle h{m.slot_index, m.generation};
  MeshRecord& rec = *r.store.get_mut(h);
  EXPECT_FALSE(rec.gpu) << "no buffers before the mesh is drawn";
  r.store.handle_event(r.bus, update_event(h, 1, vertices(1)));
  prepare_mesh_for_drawing(gpu, rec);
  ASSERT_TRUE(rec.gpu);
  EXPECT_EQ(rec.gpu->vertices->desc.label, "quarlo.mesh.vb");
  EXPECT_EQ(rec.gpu->vertices->desc.size, 128u);
  EXPECT_EQ(rec.gpu->indices->desc.size, 12u);
  ASSERT_TRUE(rec.gpu->skin);
  EXPECT_TRUE(rec.dirty.empty());

  // A later vertex update reaches the GPU buffer as its dirty range only.
  std::vector<uint8_t> moved = vertices(1);
  float far[3] = {5, 6, 7};
  std::memcpy(moved.data(), far, 12);
  r.store.handle_event(r.bus, update_event(h, 2, moved));
  gpu::BufferRef vb = rec.gpu->vertices;
  prepare_mesh_for_drawing(gpu, rec);
  EXPECT_EQ(rec.gpu->vertices, vb) << "the same buffers stay";
  gpu::BufferRef back = gpu.device->create_buffer({"test.read", 128, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  gpu::CommandEncoder e = gpu.device->create_command_encoder("test.copy");
  e.copy_buffer_to_buffer(vb, 0, back, 0, 128);
  gpu.device->submit({e.finish()});
  gpu.device->map_read_async(back, 0, 128, nullptr);
  (void)gpu.device->poll(true);  // the bytes are checked below
  ASSERT_EQ(back->mapped.size(), 128u);
  EXPECT_TRUE(std::equal(rec.vertex_bytes.begin(), rec.vertex_bytes.end(), back->mapped.begin()));
}

}  // namespace
}  // namespace quarlo::renderer
