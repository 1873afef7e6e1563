// commands.cpp: recording only; nothing here reaches the driver. A pass left open by `finish` and a
// second pass begun inside one are programming errors.
#include "quarlo/gpu/commands.h"

#include <utility>

#include "quarlo/core/check.h"

namespace quarlo::gpu {

void CommandEncoder::record(Command c) { buffer_.commands.push_back(std::move(c)); }

RenderPassEncoder CommandEncoder::begin_render_pass(RenderPassDesc desc) {
  QUARLO_CHECK(!in_pass_, "a render pass is already open on this encoder");
  in_pass_ = true;
  record(cmd::BeginPass{std::move(desc)});
  return RenderPassEncoder(*this);
}

void CommandEncoder::copy_texture_to_buffer(ImageCopyTexture source, BufferRef destination, ImageDataLayout layout,
                                            Extent extent) {
  QUARLO_CHECK(!in_pass_, "copies go between passes");
  record(cmd::CopyTextureToBuffer{std::move(source), std::move(destination), layout, extent});
}

void CommandEncoder::copy_buffer_to_buffer(BufferRef source, uint64_t source_offset, BufferRef destination,
                                           uint64_t destination_offset, uint64_t size) {
  QUARLO_CHECK(!in_pass_, "copies go between passes");
  record(cmd::CopyBufferToBuffer{std::move(source), source_offset, std::move(destination), destination_offset, size});
}

void CommandEncoder::resolve_query_set(QuerySetRef set, uint32_t first, uint32_t count, BufferRef destination,
                                       uint64_t offset) {
  QUARLO_CHECK(!in_pass_, "query resolves go between passes");
  record(cmd::ResolveQuerySet{std::move(set), first, count, std::move(destination), offset});
}

CommandBuffer CommandEncoder::finish() {
  QUARLO_CHECK(!in_pass_, "a render pass was left open");
  return std::exchange(buffer_, CommandBuffer{buffer_.label, {}});
}

void RenderPassEncoder::set_pipeline(RenderPipelineRef pipeline) {
  encoder_->record(cmd::SetPipeline{std::move(pipeline)});
}
void RenderPassEncoder::set_bind_group(uint32_t index, BindGroupRef group, std::vector<uint32_t> dynamic_offsets) {
  encoder_->record(cmd::SetBindGroup{index, std::move(group), std::move(dynamic_offsets)});
}
void RenderPassEncoder::set_vertex_buffer(uint32_t slot, BufferRef buffer, uint64_t offset) {
  encoder_->record(cmd::SetVertexBuffer{slot, std::move(buffer), offset});
}
void RenderPassEncoder::set_index_buffer(BufferRef buffer, IndexFormat format, uint64_t offset) {
  encoder_->record(cmd::SetIndexBuffer{std::move(buffer), format, offset});
}
void RenderPassEncoder::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
  encoder_->record(cmd::SetViewport{x, y, width, height, min_depth, max_depth});
}
void RenderPassEncoder::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  encoder_->record(cmd::SetScissor{x, y, width, height});
}
void RenderPassEncoder::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                             uint32_t first_instance) {
  encoder_->record(cmd::Draw{vertex_count, instance_count, first_vertex, first_instance});
}
void RenderPassEncoder::draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                                     int32_t base_vertex, uint32_t first_instance) {
  encoder_->record(cmd::DrawIndexed{index_count, instance_count, first_index, base_vertex, first_instance});
}
void RenderPassEncoder::end() {
  QUARLO_CHECK(encoder_ && encoder_->in_pass_, "the pass was already ended");
  encoder_->record(cmd::EndPass{});
  encoder_->in_pass_ = false;
  encoder_ = nullptr;
}

}  // namespace quarlo::gpu
