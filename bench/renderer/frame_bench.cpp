// frame_bench.cpp: the renderer's 2D frame on the offscreen device (llvmpipe), 1280 x 720, timed to
// glFinish: draw_frame of N textured, alpha-blended 32 px sprites through the update hook against one
// raw GL draw of the same quads (target: within 1.1x of raw GL), and a UI frame of 2,000 rounded
// rectangles with 200 shadows.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>

#include "quarlo/core/texture_codec.h"
#include "renderer_rig.h"

namespace {

using namespace quarlo;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr float kSize = 32;

struct Quad {
  float x, y;
};

std::vector<Quad> scatter(int n) {
  std::vector<Quad> q;
  uint32_t s = 2463534242u;
  auto next = [&] {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    return s;
  };
  for (int i = 0; i < n; ++i)
    q.push_back({static_cast<float>(next() % (kWidth - 32)), static_cast<float>(next() % (kHeight - 32))});
  return q;
}

// The renderer plugin on the offscreen slot, with one 32 x 32 half-transparent texture.
struct Renderer : bench::RendererRig {
  bool make(benchmark::State& state) {
    if (!RendererRig::make(state, kWidth, kHeight)) return false;
    std::vector<uint8_t> px(32 * 32 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 255, px[i + 1] = 200, px[i + 2] = 40, px[i + 3] = 160;
    publish_create_texture(*bus, 1, 32, 32, px, TextureFilter::Linear);
    return true;
  }
};

void BM_DrawFrameSprites(benchmark::State& state) {
  Renderer r;
  if (!r.make(state)) return;
  render::SpriteParams p;
  p.transformed = 1;
  p.tint = {255, 255, 255, 200};
  for (const Quad& q : scatter(static_cast<int>(state.range(0)))) r.frame.push_sprite(0, 1, q.x, q.y, kSize, kSize, p);
  r.draw();  // the first frame compiles the pipelines
  for (auto _ : state) r.draw();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawFrameSprites)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawFrameUi(benchmark::State& state) {
  Renderer r;
  if (!r.make(state)) return;
  std::vector<Quad> at = scatter(2000);
  std::vector<render::UiShadowCmd> shadows;
  std::vector<render::UiQuadCmd> rects;
  for (int i = 0; i < 2000; ++i) {
    render::UiQuadCmd q;
    q.bounds = {at[i].x, at[i].y, 30, 20};
    q.background = {0.2f, 0.3f, 0.4f, 0.9f};
    q.border_color = {1, 1, 1, 1};
    q.corner_radii = {6, 6, 6, 6};
    q.border_widths = {1, 1, 1, 1};
    rects.push_back(q);
    if (i % 10 == 0) {
      render::UiShadowCmd s;
      s.bounds = q.bounds;
      s.color = {0, 0, 0, 0.5f};
      s.corner_radii = q.corner_radii;
      s.sigma = 6;
      shadows.push_back(s);
    }
  }
  r.frame.push_ui_shadow(shadows);
  r.frame.push_ui_quad(rects);
  r.draw();
  for (auto _ : state) r.draw();
}
BENCHMARK(BM_DrawFrameUi)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same quads in one raw GL draw call: clear, one textured blended indexed draw, glFinish.
const char* kRawVs = R"(#version 450 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv_in;
layout(location = 2) in vec4 color_in;
out vec2 uv;
out vec4 color;
void main() {
  uv = uv_in;
  color = color_in;
  gl_Position = vec4(pos.x / 1280.0 * 2.0 - 1.0, 1.0 - pos.y / 720.0 * 2.0, 0.0, 1.0);
})";
const char* kRawFs = R"(#version 450 core
layout(binding = 0) uniform sampler2D tex;
in vec2 uv;
in vec4 color;
out vec4 out_color;
void main() { out_color = texture(tex, uv) * color; })";

GLuint compile(GLenum stage, const char* text) {
  GLuint s = glCreateShader(stage);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

void BM_RawGlQuads(benchmark::State& state) {
  Renderer r;  // for its context only
  if (!r.make(state)) return;
  struct Vertex {
    float x, y, u, v;
    uint8_t c[4];
  };
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  for (const Quad& q : scatter(static_cast<int>(state.range(0)))) {
    auto base = static_cast<uint32_t>(vertices.size());
    const float corners[4][4] = {{q.x, q.y, 0, 0}, {q.x + kSize, q.y, 1, 0}, {q.x + kSize, q.y + kSize, 1, 1}, {q.x, q.y + kSize, 0, 1}};
    for (const auto& c : corners) vertices.push_back({c[0], c[1], c[2], c[3], {255, 255, 255, 200}});
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, kRawVs));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, kRawFs));
  glLinkProgram(program);
  GLuint target = 0, tex = 0, fbo = 0, vao = 0, vbo = 0, ibo = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &target);
  glTextureStorage2D(target, 1, GL_RGBA8, kWidth, kHeight);
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
  std::vector<uint8_t> px(32 * 32 * 4, 160);
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  glTextureStorage2D(tex, 1, GL_RGBA8, 32, 32);
  glTextureSubImage2D(tex, 0, 0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glCreateBuffers(1, &vbo);
  glNamedBufferData(vbo, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
  glCreateBuffers(1, &ibo);
  glNamedBufferData(ibo, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
  glCreateVertexArrays(1, &vao);
  glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(Vertex));
  glVertexArrayElementBuffer(vao, ibo);
  glEnableVertexArrayAttrib(vao, 0);
  glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(vao, 0, 0);
  glEnableVertexArrayAttrib(vao, 1);
  glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 8);
  glVertexArrayAttribBinding(vao, 1, 0);
  glEnableVertexArrayAttrib(vao, 2);
  glVertexArrayAttribFormat(vao, 2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16);
  glVertexArrayAttribBinding(vao, 2, 0);
  auto draw = [&] {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, kWidth, kHeight);
    const GLfloat clear[4] = {0.1f, 0.1f, 0.12f, 1};
    glClearNamedFramebufferfv(fbo, GL_COLOR, 0, clear);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindTextureUnit(0, tex);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
    glFinish();
  };
  draw();
  for (auto _ : state) draw();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  glBindVertexArray(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ibo);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteTextures(1, &tex);
  glDeleteProgram(program);
}
BENCHMARK(BM_RawGlQuads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
