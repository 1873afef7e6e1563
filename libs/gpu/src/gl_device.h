// gl_device.h: the OpenGL objects behind the layer's resources and the device that makes them, shared
// by the window and offscreen back ends. Internal to the GPU layer.
#pragma once

#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "quarlo/gpu/device.h"

namespace quarlo::gpu {

// Whether the context the objects were made in still exists; objects dropped after it went release
// nothing (the driver freed them with the context).
struct GlLife {
  bool alive = true;
};
using GlLifeRef = std::shared_ptr<GlLife>;

class GlBuffer final : public Buffer {
 public:
  GlBuffer(BufferDesc d, GlLifeRef life);
  ~GlBuffer() override;
  GLuint name = 0;
  // A map-read buffer stays mapped for reading from creation on (persistent and coherent): a finished
  // map copies straight out of it. Null for other buffers and when the driver refused the mapping.
  const uint8_t* read_view = nullptr;

 private:
  GlLifeRef life_;
};

class GlTexture final : public Texture {
 public:
  GlTexture(TextureDesc d, GlLifeRef life);
  ~GlTexture() override;
  TextureView create_view(const TextureViewDesc& d) override;
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  // The window's back buffer stands in for the texture (name 0): a pass drawing into it draws into
  // the default framebuffer, rows flipped so that row 0 is still the top, and a copy reads it back.
  bool window = false;

 private:
  GlLifeRef life_;
};

// A view: the texture's own name when it sees every level in the texture's format, else a GL view.
class GlView final : public ViewObject {
 public:
  ~GlView() override;
  GLuint name = 0;
  GLint attach_level = 0;  // the level a framebuffer attaches for the view's base level
  bool owned = false;
  TextureRef texture;      // keeps the storage alive
  GlLifeRef life;
};

class GlSampler final : public Sampler {
 public:
  GlSampler(SamplerDesc d, GlLifeRef life);
  ~GlSampler() override;
  GLuint name = 0;
  GLuint single_level = 0;  // the same sampler with a plain min filter, bound for views of one level

 private:
  GlLifeRef life_;
};

class GlPipeline final : public RenderPipeline {
 public:
  GlPipeline(RenderPipelineDesc d, GlLifeRef life);
  ~GlPipeline() override;
  GLuint program = 0;
  GLuint vao = 0;
  // The program for passes into the window: the same stages with gl_FragCoord counted from the top of
  // the window, made on first need; the plain program when the fragment stage never reads it.
  GLuint window_program = 0;

 private:
  GlLifeRef life_;
};

class GlQuerySet final : public QuerySet {
 public:
  GlQuerySet(QuerySetDesc d, GlLifeRef life);
  ~GlQuerySet() override;
  std::vector<GLuint> queries;

 private:
  GlLifeRef life_;
};

GLenum gl_internal_format(TextureFormat f);
GLenum gl_compare(CompareFunction f);  // depth tests and comparison samplers alike
GLuint gl_name(const TextureView& v);
GLint gl_level(const TextureView& v);

// Runs a recorded command buffer on the current context.
void gl_replay(const CommandBuffer& buffer);

// The frame texture a surface hands out: RGBA8 of the configured size, drawn into and copied from.
TextureRef make_surface_texture(Device& device, const SurfaceConfiguration& config);
// The frame texture of a window whose drawable has the configured size: its back buffer, drawn into
// directly, so presenting is a swap and nothing more.
TextureRef make_window_texture(const SurfaceConfiguration& config);
bool is_window_texture(const Texture& texture);
// Copies `texture` to the current context's window framebuffer of `size`, row 0 at the top.
void blit_flipped(const Texture& texture, std::pair<uint32_t, uint32_t> size);
// The program `pipeline` runs with in a pass into the window (see GlPipeline::window_program).
GLuint window_program(GlPipeline& pipeline);

// Made while the back end's context is current; sets the layer's conventions on it (upper-left origin,
// depth 0..1, no sRGB framebuffer writes, GL errors logged).
std::unique_ptr<Device> make_gl_device();
// Marks every object of the device's context as orphaned; called just before the context goes.
void orphan_gl_objects(Device& device);

}  // namespace quarlo::gpu
