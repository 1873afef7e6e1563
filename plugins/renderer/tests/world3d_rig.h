// world3d_rig.h: the renderer on the offscreen GPU for world pass tests: walls made through
// renderer.create_mesh, textures through renderer.create_texture, a camera at the origin looking +x,
// and the tonemap's byte of a linear value.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "frame_rig.h"
#include "quarlo/render/mesh_payload.h"
#include "world3d_tonemap.h"

namespace quarlo::renderer::testing {

constexpr uint32_t kSize = 64;

// QUARLO_QUALITY for one test, restored after it.
struct QualityEnv {
  explicit QualityEnv(const char* v) { setenv("QUARLO_QUALITY", v, 1); }
  ~QualityEnv() { unsetenv("QUARLO_QUALITY"); }
};

// The tonemapped byte of a linear value, as the shader writes it before its one-step dither.
inline int expected_byte(float linear, float exposure = 1) {
  return static_cast<int>(std::lround(tonemap_channel(linear, exposure) * 255));
}

// The linear value whose tonemapped byte is `byte` (exposure 1), by bisection.
inline float linear_of_byte(int byte) {
  float lo = 0, hi = 64;
  for (int i = 0; i < 60; ++i) {
    float mid = (lo + hi) / 2;
    (tonemap_channel(mid, 1) * 255 < static_cast<float>(byte) ? lo : hi) = mid;
  }
  return lo;
}

struct WorldRig : FrameRig {
  std::vector<render::MeshCreated> meshes;
  WorldRig() : FrameRig(kSize, kSize) {
    bus->subscribe(9, render::kRendererMeshCreated, [](void* d, const BusEvent& e) {
      static_cast<WorldRig*>(d)->meshes.push_back(*render::decode_mesh_created(e.payload()));
    }, this);
  }

  // A square of side 2 s facing -x at distance x in front of a camera at the origin looking +x,
  // tilted by `lean` (its top moved along +x); vertex light bytes as given.
  render::MeshHandle square(float x, float s, std::array<uint8_t, 4> light = {255, 255, 0, 0}, float lean = 0) {
    render::MeshVertex v[4];
    const float yz[4][2] = {{s, -s}, {-s, -s}, {-s, s}, {s, s}};  // bottom-left, bottom-right, top-right, top-left
    for (int i = 0; i < 4; ++i) {
      v[i].position = {x + lean * yz[i][1], yz[i][0], yz[i][1]};
      v[i].normal = {-127, 0, 0, 0};
      v[i].tangent = {0, -127, 0, 127};
      v[i].uv = {i == 1 || i == 2 ? 1.0f : 0.0f, i >= 2 ? 0.0f : 1.0f};
      v[i].light = light;
    }
    return create_mesh(v, {0, 1, 2, 0, 2, 3});
  }

  // A mesh of one range over all the indices, made through renderer.create_mesh; skin 8 bytes a vertex.
  render::MeshHandle create_mesh(std::span<const render::MeshVertex> v, const std::vector<uint32_t>& indices,
                                 std::vector<uint8_t> skin = {}) {
    std::vector<uint8_t> vb;
    render::encode_mesh_vertices(v, vb);
    std::vector<uint8_t> ib;
    for (uint32_t i : indices)
      for (int b = 0; b < 4; ++b) ib.push_back(static_cast<uint8_t>(i >> (8 * b)));
    std::vector<uint8_t> payload;
    render::encode_create_mesh(
        {meshes.size() + 1, vb, ib, {{0, static_cast<uint32_t>(indices.size()), 0}}, skin}, payload);
    bus->publish(render::kRendererCreateMesh, payload);
    bus->dispatch();  // the request, then its answer
    bus->dispatch();
    EXPECT_FALSE(meshes.empty());
    return {meshes.back().slot_index, meshes.back().generation};
  }

  TextureHandle texture(uint32_t w, uint32_t h, std::vector<uint8_t> px, TextureFilter f, bool linear = false) {
    std::vector<uint8_t> payload;
    encode_create_texture(created.size() + 100, w, h, px, f, linear, payload);
    bus->publish("renderer.create_texture", payload);
    bus->dispatch();
    bus->dispatch();
    EXPECT_FALSE(created.empty());
    return created.back().texture;
  }

  void camera(float pitch = 0, float yaw = 0) {
    frame.world3d.reset();
    frame.world3d.set_camera({0, 0, 0, yaw, pitch, render::default_fov});
    frame.world3d.environment.bloom.strength = 0;  // the tests that want a glow turn it on
  }
  void mesh(render::MeshHandle h, render::MaterialDesc m = {}) { frame.world3d.push_world(h, std::span(&m, 1)); }
  std::vector<uint8_t> render_once() {
    draw();
    std::vector<uint8_t> px = pixels();
    present();
    return px;
  }
  int red(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) const { return at(px, x, y)[0]; }
};

}  // namespace quarlo::renderer::testing
