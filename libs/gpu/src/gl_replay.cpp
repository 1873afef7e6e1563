// gl_replay.cpp: runs a recorded command buffer. A pass gets a framebuffer of its attachments for its
// length, or the window's own when it draws into the window's frame texture (then the clip origin is
// lower-left for the pass and scissors and viewports are flipped to the window's bottom-up rows, so the
// picture is the one a texture target would hold); clears ignore the masks and scissor left by earlier
// draws; the scissor starts as the whole target, as a new pass's does. Vertex and index buffers are
// bound at each draw, so they may be set before or after the pipeline. Indexed draws of one instance
// that follow each other with no command between go to the driver as one multi-draw (the same draws in
// the same order). Multisampled colours resolve at the pass's end by a blit, then discarded attachments
// are invalidated.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "gl_device.h"
#include "quarlo/log/log.h"

namespace quarlo::gpu {
namespace {

GLenum gl_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::Src: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

GLenum gl_op(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add: return GL_FUNC_ADD;
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum gl_mode(PrimitiveTopology t) {
  switch (t) {
    case PrimitiveTopology::PointList: return GL_POINTS;
    case PrimitiveTopology::LineList: return GL_LINES;
    case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveTopology::TriangleList: break;
  }
  return GL_TRIANGLES;
}

struct VertexBinding {
  BufferRef buffer;
  uint64_t offset = 0;
};

struct Replay {
  GLuint fbo = 0;      // the pass's framebuffer; 0 for the window's
  bool window = false;  // the pass draws into the window: rectangles flip to its bottom-up rows
  uint32_t height = 0;  // of the pass's target
  const cmd::BeginPass* pass = nullptr;
  GlPipeline* pipeline = nullptr;
  std::array<VertexBinding, 8> vertex{};
  BufferRef index;
  IndexFormat index_format = IndexFormat::Uint32;
  uint64_t index_offset = 0;
  // A multi-draw's lists, reused by the command buffer's later runs.
  std::vector<GLsizei> run_counts;
  std::vector<const void*> run_offsets;
  std::vector<GLint> run_base_vertices;
};

void attach(GLuint fbo, GLenum point, const TextureView& view) {
  glNamedFramebufferTexture(fbo, point, gl_name(view), gl_level(view));
}

void write_timestamp(const QuerySetRef& set, std::optional<uint32_t> index) {
  if (!set || !index) return;
  auto& q = static_cast<GlQuerySet&>(*set);
  if (*index < q.queries.size()) glQueryCounter(q.queries[*index], GL_TIMESTAMP);
}

bool draws_into_window(const RenderPassDesc& d) {
  return d.color_attachments.size() == 1 && d.color_attachments[0].view.texture &&
         is_window_texture(*d.color_attachments[0].view.texture);
}

// A rectangle's y in the target's GL rows: the window's run from the bottom, a texture's from the top.
float target_y(const Replay& r, float y, float height) {
  return r.window ? static_cast<float>(r.height) - y - height : y;
}

// The window is framebuffer 0 with a lower-left clip origin, so rows come out top-down on screen;
// every other target is a framebuffer of its attachments with the layer's upper-left origin.
void bind_pass_target(Replay& r, const RenderPassDesc& d, uint32_t& width, uint32_t& height) {
  r.window = draws_into_window(d);
  if (r.window) {
    const TextureView& v = d.color_attachments[0].view;
    width = v.width, height = v.height;
    if (d.depth_attachment)
      QLOG(Error, "quarlo_gpu::gl", "[gpu] GL: render pass '{}' draws into the window, which takes no depth attachment",
           d.label);
    r.fbo = 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    return;
  }
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glCreateFramebuffers(1, &r.fbo);
  std::vector<GLenum> draw_buffers;
  for (size_t i = 0; i < d.color_attachments.size(); ++i) {
    const TextureView& v = d.color_attachments[i].view;
    attach(r.fbo, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), v);
    draw_buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    width = v.width, height = v.height;
  }
  if (d.depth_attachment) {
    attach(r.fbo, GL_DEPTH_ATTACHMENT, d.depth_attachment->view);
    width = d.depth_attachment->view.width, height = d.depth_attachment->view.height;
  }
  if (draw_buffers.empty())
    glNamedFramebufferDrawBuffer(r.fbo, GL_NONE);
  else
    glNamedFramebufferDrawBuffers(r.fbo, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
  GLenum status = glCheckNamedFramebufferStatus(r.fbo, GL_DRAW_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    QLOG(Error, "quarlo_gpu::gl", "[gpu] GL: render pass '{}' has an incomplete framebuffer ({:#x})", d.label, status);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r.fbo);
}

void begin_pass(Replay& r, const cmd::BeginPass& c) {
  const RenderPassDesc& d = c.desc;
  r.pass = &c;
  uint32_t width = 0, height = 0;
  bind_pass_target(r, d, width, height);
  r.height = height;
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  for (size_t i = 0; i < d.color_attachments.size(); ++i) {
    const RenderPassColorAttachment& a = d.color_attachments[i];
    if (a.load != LoadOp::Clear) continue;
    GLfloat color[4] = {static_cast<GLfloat>(a.clear_value.r), static_cast<GLfloat>(a.clear_value.g),
                        static_cast<GLfloat>(a.clear_value.b), static_cast<GLfloat>(a.clear_value.a)};
    glClearNamedFramebufferfv(r.fbo, GL_COLOR, static_cast<GLint>(i), color);
  }
  if (d.depth_attachment && d.depth_attachment->load == LoadOp::Clear && !r.window)
    glClearNamedFramebufferfv(r.fbo, GL_DEPTH, 0, &d.depth_attachment->clear_value);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glDepthRangef(0, 1);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  if (d.timestamp_writes) write_timestamp(d.timestamp_writes->query_set, d.timestamp_writes->beginning_index);
  r.pipeline = nullptr;
}

void end_pass(Replay& r) {
  const RenderPassDesc& d = r.pass->desc;
  for (size_t i = 0; i < d.color_attachments.size(); ++i) {
    const RenderPassColorAttachment& a = d.color_attachments[i];
    if (!a.resolve_target) continue;
    if (r.window || is_window_texture(*a.resolve_target.texture)) {
      QLOG(Error, "quarlo_gpu::gl", "[gpu] GL: render pass '{}' resolves from or into the window, which it cannot",
           d.label);
      continue;
    }
    GLuint dst = 0;
    glCreateFramebuffers(1, &dst);
    attach(dst, GL_COLOR_ATTACHMENT0, a.resolve_target);
    glNamedFramebufferReadBuffer(r.fbo, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    auto w = static_cast<GLint>(a.view.width), h = static_cast<GLint>(a.view.height);
    glDisable(GL_SCISSOR_TEST);
    glBlitNamedFramebuffer(r.fbo, dst, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glDeleteFramebuffers(1, &dst);
  }
  std::vector<GLenum> discard;
  for (size_t i = 0; i < d.color_attachments.size(); ++i)
    if (d.color_attachments[i].store == StoreOp::Discard)
      discard.push_back(r.window ? GL_COLOR : GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
  if (d.depth_attachment && d.depth_attachment->store == StoreOp::Discard && !r.window)
    discard.push_back(GL_DEPTH_ATTACHMENT);
  if (!discard.empty())
    glInvalidateNamedFramebufferData(r.fbo, static_cast<GLsizei>(discard.size()), discard.data());
  if (d.timestamp_writes) write_timestamp(d.timestamp_writes->query_set, d.timestamp_writes->end_index);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (r.fbo) glDeleteFramebuffers(1, &r.fbo);
  glDisable(GL_SCISSOR_TEST);
  if (r.window) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  r.fbo = 0;
  r.window = false;
  r.pass = nullptr;
  r.pipeline = nullptr;
}

void set_pipeline(Replay& r, const cmd::SetPipeline& c) {
  auto* p = static_cast<GlPipeline*>(c.pipeline.get());
  r.pipeline = p;
  const RenderPipelineDesc& d = p->desc;
  glUseProgram(r.window ? window_program(*p) : p->program);
  glBindVertexArray(p->vao);
  if (d.primitive.cull_mode == CullMode::None) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(d.primitive.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
  }
  glFrontFace(d.primitive.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
  if (d.depth_stencil) {
    const DepthStencilState& ds = *d.depth_stencil;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(gl_compare(ds.depth_compare));
    glDepthMask(ds.depth_write_enabled ? GL_TRUE : GL_FALSE);
    if (ds.depth_bias != 0 || ds.depth_bias_slope_scale != 0) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffsetClamp(ds.depth_bias_slope_scale, static_cast<float>(ds.depth_bias), ds.depth_bias_clamp);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  glEnable(GL_MULTISAMPLE);
  if (d.multisample.alpha_to_coverage_enabled)
    glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  else
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  const std::vector<ColorTargetState> none;
  const std::vector<ColorTargetState>& targets = d.fragment ? d.fragment->targets : none;
  for (size_t i = 0; i < targets.size(); ++i) {
    const ColorTargetState& t = targets[i];
    auto n = static_cast<GLuint>(i);
    glColorMaski(n, t.write_mask & 1, t.write_mask & 2, t.write_mask & 4, t.write_mask & 8);
    if (!t.blend) {
      glDisablei(GL_BLEND, n);
      continue;
    }
    glEnablei(GL_BLEND, n);
    glBlendFuncSeparatei(n, gl_factor(t.blend->color.src), gl_factor(t.blend->color.dst), gl_factor(t.blend->alpha.src),
                         gl_factor(t.blend->alpha.dst));
    glBlendEquationSeparatei(n, gl_op(t.blend->color.op), gl_op(t.blend->alpha.op));
  }
}

void set_bind_group(const cmd::SetBindGroup& c) {
  const BindGroup& g = *c.group;
  const std::vector<BindGroupLayoutEntry>& layout = g.desc.layout->desc.entries;
  size_t dynamic = 0;
  for (size_t i = 0; i < layout.size(); ++i) {
    const BindGroupLayoutEntry& le = layout[i];
    const BindGroupEntry& e = g.desc.entries[i];
    GLuint point = binding_point(c.index, le.binding);
    switch (le.type) {
      case BindingType::UniformBuffer:
      case BindingType::ReadOnlyStorageBuffer: {
        uint64_t offset = e.offset;
        if (le.has_dynamic_offset && dynamic < c.dynamic_offsets.size()) offset += c.dynamic_offsets[dynamic++];
        uint64_t size = e.size ? e.size : e.buffer->desc.size - std::min(offset, e.buffer->desc.size);
        GLenum target = le.type == BindingType::UniformBuffer ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER;
        glBindBufferRange(target, point, static_cast<const GlBuffer&>(*e.buffer).name, static_cast<GLintptr>(offset),
                          static_cast<GLsizeiptr>(size));
        break;
      }
      case BindingType::FloatTexture:
      case BindingType::DepthTexture: {
        glBindTextureUnit(point, gl_name(e.view));
        auto s = std::find_if(g.desc.entries.begin(), g.desc.entries.end(),
                              [&](const BindGroupEntry& x) { return x.binding == le.sampler_binding; });
        GLuint sampler = 0;
        if (s != g.desc.entries.end() && s->sampler) {
          const GlSampler& gs = static_cast<const GlSampler&>(*s->sampler);
          sampler = e.view.mip_level_count == 1 ? gs.single_level : gs.name;
        }
        glBindSampler(point, sampler);
        break;
      }
      case BindingType::Sampler:
      case BindingType::ComparisonSampler: break;
    }
  }
}

// Binds the draw's vertex and index buffers; false (nothing bound, the draw is skipped) when one of
// them has no storage, which the driver would read as if it had.
bool bind_vertex_input(Replay& r) {
  const std::vector<VertexBufferLayout>& layouts = r.pipeline->desc.vertex.buffers;
  for (size_t slot = 0; slot < layouts.size() && slot < r.vertex.size(); ++slot)
    if (r.vertex[slot].buffer && !r.vertex[slot].buffer->made) return false;
  if (r.index && !r.index->made) return false;
  for (size_t slot = 0; slot < layouts.size() && slot < r.vertex.size(); ++slot) {
    const VertexBinding& b = r.vertex[slot];
    if (!b.buffer) continue;
    glVertexArrayVertexBuffer(r.pipeline->vao, static_cast<GLuint>(slot), static_cast<const GlBuffer&>(*b.buffer).name,
                              static_cast<GLintptr>(b.offset), static_cast<GLsizei>(layouts[slot].array_stride));
  }
  if (r.index) glVertexArrayElementBuffer(r.pipeline->vao, static_cast<const GlBuffer&>(*r.index).name);
  return true;
}

// The window's back buffer read row by row from the top, as a texture's rows would come.
void copy_window_to_buffer(const cmd::CopyTextureToBuffer& c, const GlTexture& t, const GlBuffer& b) {
  glBindBuffer(GL_PIXEL_PACK_BUFFER, b.name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  auto height = static_cast<GLint>(t.desc.height);
  for (uint32_t row = 0; row < c.extent.height; ++row) {
    uint64_t at = c.layout.offset + uint64_t{row} * c.layout.bytes_per_row;
    glReadPixels(static_cast<GLint>(c.source.x), height - 1 - static_cast<GLint>(c.source.y + row),
                 static_cast<GLsizei>(c.extent.width), 1, GL_RGBA, GL_UNSIGNED_BYTE,
                 reinterpret_cast<void*>(static_cast<uintptr_t>(at)));
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void copy_texture_to_buffer(const cmd::CopyTextureToBuffer& c) {
  auto& t = static_cast<const GlTexture&>(*c.source.texture);
  auto& b = static_cast<const GlBuffer&>(*c.destination);
  if (!b.made) return;  // no storage: with no pack buffer bound the copy would write to client memory
  if (t.window) return copy_window_to_buffer(c, t, b);
  bool depth = t.desc.format == TextureFormat::Depth32Float;
  bool half = t.desc.format == TextureFormat::Rgba16Float;
  uint32_t bpp = depth ? 4 : bytes_per_texel(t.desc.format);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, b.name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(c.layout.bytes_per_row / bpp));
  uint64_t room = b.desc.size - std::min(c.layout.offset, b.desc.size);
  glGetTextureSubImage(t.name, static_cast<GLint>(c.source.mip_level), static_cast<GLint>(c.source.x),
                       static_cast<GLint>(c.source.y), 0, static_cast<GLsizei>(c.extent.width),
                       static_cast<GLsizei>(c.extent.height), 1, depth ? GL_DEPTH_COMPONENT : GL_RGBA,
                       depth ? GL_FLOAT : (half ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE), static_cast<GLsizei>(room),
                       reinterpret_cast<void*>(static_cast<uintptr_t>(c.layout.offset)));
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// An indexed draw that a multi-draw can carry: one instance from instance 0.
bool joins_run(const Command& c) {
  const auto* d = std::get_if<cmd::DrawIndexed>(&c);
  return d && d->instance_count == 1 && d->first_instance == 0;
}

// commands[at] and the draws that join it after it, as one call; returns how many it took.
size_t draw_indexed_run(Replay& r, std::span<const Command> commands, size_t at) {
  size_t end = at + 1;
  while (end < commands.size() && joins_run(commands[end])) ++end;
  if (!r.pipeline || !r.index || !bind_vertex_input(r)) return end - at;
  uint64_t size = r.index_format == IndexFormat::Uint16 ? 2 : 4;
  r.run_counts.clear(), r.run_offsets.clear(), r.run_base_vertices.clear();
  for (size_t i = at; i < end; ++i) {
    const auto& d = std::get<cmd::DrawIndexed>(commands[i]);
    r.run_counts.push_back(static_cast<GLsizei>(d.index_count));
    r.run_offsets.push_back(reinterpret_cast<const void*>(static_cast<uintptr_t>(r.index_offset + d.first_index * size)));
    r.run_base_vertices.push_back(d.base_vertex);
  }
  glMultiDrawElementsBaseVertex(gl_mode(r.pipeline->desc.primitive.topology), r.run_counts.data(),
                                r.index_format == IndexFormat::Uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                r.run_offsets.data(), static_cast<GLsizei>(r.run_counts.size()),
                                r.run_base_vertices.data());
  return end - at;
}

}  // namespace

void gl_replay(const CommandBuffer& buffer) {
  Replay r;
  std::span<const Command> commands = buffer.commands;
  for (size_t at = 0; at < commands.size(); ++at) {
    const Command& command = commands[at];
    if (joins_run(command) && at + 1 < commands.size() && joins_run(commands[at + 1])) {
      at += draw_indexed_run(r, commands, at) - 1;
      continue;
    }
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, cmd::BeginPass>) {
            begin_pass(r, c);
          } else if constexpr (std::is_same_v<T, cmd::EndPass>) {
            end_pass(r);
          } else if constexpr (std::is_same_v<T, cmd::SetPipeline>) {
            set_pipeline(r, c);
          } else if constexpr (std::is_same_v<T, cmd::SetBindGroup>) {
            set_bind_group(c);
          } else if constexpr (std::is_same_v<T, cmd::SetVertexBuffer>) {
            if (c.slot < r.vertex.size()) r.vertex[c.slot] = {c.buffer, c.offset};
          } else if constexpr (std::is_same_v<T, cmd::SetIndexBuffer>) {
            r.index = c.buffer, r.index_format = c.format, r.index_offset = c.offset;
          } else if constexpr (std::is_same_v<T, cmd::SetViewport>) {
            glViewportIndexedf(0, c.x, target_y(r, c.y, c.height), c.width, c.height);
            glDepthRangeIndexed(0, c.min_depth, c.max_depth);
          } else if constexpr (std::is_same_v<T, cmd::SetScissor>) {
            glScissor(static_cast<GLint>(c.x),
                      static_cast<GLint>(target_y(r, static_cast<float>(c.y), static_cast<float>(c.height))),
                      static_cast<GLsizei>(c.width), static_cast<GLsizei>(c.height));
          } else if constexpr (std::is_same_v<T, cmd::Draw>) {
            if (!r.pipeline || !bind_vertex_input(r)) return;
            glDrawArraysInstancedBaseInstance(gl_mode(r.pipeline->desc.primitive.topology),
                                              static_cast<GLint>(c.first_vertex), static_cast<GLsizei>(c.vertex_count),
                                              static_cast<GLsizei>(c.instance_count), c.first_instance);
          } else if constexpr (std::is_same_v<T, cmd::DrawIndexed>) {
            if (!r.pipeline || !r.index || !bind_vertex_input(r)) return;
            uint64_t size = r.index_format == IndexFormat::Uint16 ? 2 : 4;
            glDrawElementsInstancedBaseVertexBaseInstance(
                gl_mode(r.pipeline->desc.primitive.topology), static_cast<GLsizei>(c.index_count),
                r.index_format == IndexFormat::Uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                reinterpret_cast<void*>(static_cast<uintptr_t>(r.index_offset + c.first_index * size)),
                static_cast<GLsizei>(c.instance_count), c.base_vertex, c.first_instance);
          } else if constexpr (std::is_same_v<T, cmd::CopyTextureToBuffer>) {
            copy_texture_to_buffer(c);
          } else if constexpr (std::is_same_v<T, cmd::CopyBufferToBuffer>) {
            if (!c.source->made || !c.destination->made) return;  // no storage to copy from or into
            glCopyNamedBufferSubData(static_cast<const GlBuffer&>(*c.source).name,
                                     static_cast<const GlBuffer&>(*c.destination).name,
                                     static_cast<GLintptr>(c.source_offset), static_cast<GLintptr>(c.destination_offset),
                                     static_cast<GLsizeiptr>(c.size));
          } else if constexpr (std::is_same_v<T, cmd::ResolveQuerySet>) {
            if (!c.destination->made) return;
            auto& q = static_cast<GlQuerySet&>(*c.query_set);
            GLuint dst = static_cast<const GlBuffer&>(*c.destination).name;
            for (uint32_t i = 0; i < c.count && c.first + i < q.queries.size(); ++i)
              glGetQueryBufferObjectui64v(q.queries[c.first + i], dst, GL_QUERY_RESULT,
                                          static_cast<GLintptr>(c.offset + 8ull * i));
          }
        },
        command);
  }
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace quarlo::gpu
