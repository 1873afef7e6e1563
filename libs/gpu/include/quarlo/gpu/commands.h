// commands.h: the command encoder and its render passes, recorded as plain commands that the device
// replays at submit, so every queue write made before the submit is seen by every command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarlo/gpu/resources.h"

namespace quarlo::gpu {

enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };
enum class IndexFormat : uint8_t { Uint16, Uint32 };

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

struct RenderPassColorAttachment {
  TextureView view;
  TextureView resolve_target;  // empty: none; else the single-sampled texture the samples resolve into
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  Color clear_value;
};

struct RenderPassDepthAttachment {
  TextureView view;
  LoadOp load = LoadOp::Clear;
  StoreOp store = StoreOp::Store;
  float clear_value = 0;  // reverse Z clears to 0
};

struct RenderPassTimestampWrites {
  QuerySetRef query_set;
  std::optional<uint32_t> beginning_index, end_index;
};

struct RenderPassDesc {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
  std::optional<RenderPassDepthAttachment> depth_attachment;
  std::optional<RenderPassTimestampWrites> timestamp_writes;
};

// Where a copy reads or writes a texture.
struct ImageCopyTexture {
  TextureRef texture;
  uint32_t mip_level = 0;
  uint32_t x = 0, y = 0;  // texels from the top-left
};

// How image rows lie in a buffer or in memory; bytes_per_row a multiple of 256 for buffer copies.
struct ImageDataLayout {
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;
};

struct Extent {
  uint32_t width = 0, height = 0;
};

namespace cmd {
struct BeginPass { RenderPassDesc desc; };
struct EndPass {};
struct SetPipeline { RenderPipelineRef pipeline; };
struct SetBindGroup { uint32_t index; BindGroupRef group; std::vector<uint32_t> dynamic_offsets; };
struct SetVertexBuffer { uint32_t slot; BufferRef buffer; uint64_t offset; };
struct SetIndexBuffer { BufferRef buffer; IndexFormat format; uint64_t offset; };
struct SetViewport { float x, y, width, height, min_depth, max_depth; };
struct SetScissor { uint32_t x, y, width, height; };
struct Draw { uint32_t vertex_count, instance_count, first_vertex, first_instance; };
struct DrawIndexed { uint32_t index_count, instance_count, first_index; int32_t base_vertex; uint32_t first_instance; };
struct CopyTextureToBuffer { ImageCopyTexture source; BufferRef destination; ImageDataLayout layout; Extent extent; };
struct CopyBufferToBuffer { BufferRef source; uint64_t source_offset; BufferRef destination; uint64_t destination_offset; uint64_t size; };
struct ResolveQuerySet { QuerySetRef query_set; uint32_t first, count; BufferRef destination; uint64_t offset; };
}  // namespace cmd

using Command = std::variant<cmd::BeginPass, cmd::EndPass, cmd::SetPipeline, cmd::SetBindGroup, cmd::SetVertexBuffer,
                             cmd::SetIndexBuffer, cmd::SetViewport, cmd::SetScissor, cmd::Draw, cmd::DrawIndexed,
                             cmd::CopyTextureToBuffer, cmd::CopyBufferToBuffer, cmd::ResolveQuerySet>;

struct CommandBuffer {
  std::string label;
  std::vector<Command> commands;
};

class CommandEncoder;

// Records into its encoder; `end` closes the pass. Only one pass is open at a time.
class RenderPassEncoder {
 public:
  explicit RenderPassEncoder(CommandEncoder& encoder) : encoder_(&encoder) {}
  void set_pipeline(RenderPipelineRef pipeline);
  void set_bind_group(uint32_t index, BindGroupRef group, std::vector<uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(uint32_t slot, BufferRef buffer, uint64_t offset = 0);
  void set_index_buffer(BufferRef buffer, IndexFormat format, uint64_t offset = 0);
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0, uint32_t first_instance = 0);
  void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
                    int32_t base_vertex = 0, uint32_t first_instance = 0);
  void end();

 private:
  CommandEncoder* encoder_;
};

class CommandEncoder {
 public:
  explicit CommandEncoder(std::string label) { buffer_.label = std::move(label); }
  RenderPassEncoder begin_render_pass(RenderPassDesc desc);
  void copy_texture_to_buffer(ImageCopyTexture source, BufferRef destination, ImageDataLayout layout, Extent extent);
  void copy_buffer_to_buffer(BufferRef source, uint64_t source_offset, BufferRef destination,
                             uint64_t destination_offset, uint64_t size);
  void resolve_query_set(QuerySetRef set, uint32_t first, uint32_t count, BufferRef destination, uint64_t offset);
  CommandBuffer finish();

 private:
  friend class RenderPassEncoder;
  void record(Command c);
  CommandBuffer buffer_;
  bool in_pass_ = false;
};

}  // namespace quarlo::gpu
