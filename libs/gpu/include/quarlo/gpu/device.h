// device.h: the GPU device and its queue: resource creation, queue writes, submission of recorded
// command buffers, buffer mapping completed by polls, limits and features.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/gpu/commands.h"
#include "quarlo/gpu/resources.h"

namespace quarlo::gpu {

enum class MapStatus : uint8_t { Success, Error };
using MapCallback = std::function<void(MapStatus)>;

// Main thread only; the back end's context must be current. Objects made here may outlive the device:
// once its context is gone they are dropped without touching the driver.
class Device {
 public:
  virtual ~Device() = default;

  virtual const Limits& limits() const = 0;
  virtual Features features() const = 0;
  // The sample counts a format can be rendered with, ascending (1 always first).
  virtual std::vector<uint32_t> sample_counts(TextureFormat format) const = 0;
  // Nanoseconds per timestamp tick.
  virtual float timestamp_period() const = 0;

  // A buffer whose storage the driver could not allocate comes back with `made` false, and the failure
  // is logged with its label and size.
  virtual BufferRef create_buffer(const BufferDesc& desc) = 0;
  // Fails with a text naming the size and the limit when a side exceeds the largest 2D side, when the
  // sample count is not offered for the format, or when the driver could not allocate its storage.
  virtual Result<TextureRef> create_texture(const TextureDesc& desc) = 0;
  virtual SamplerRef create_sampler(const SamplerDesc& desc) = 0;
  // Compiles and links the stages; a failure names the module's label, the stage and the driver's log.
  virtual Result<RenderPipelineRef> create_render_pipeline(const RenderPipelineDesc& desc) = 0;
  virtual QuerySetRef create_query_set(const QuerySetDesc& desc) = 0;

  // Layouts, bind groups and modules are checked here and need nothing of the driver.
  Result<BindGroupLayoutRef> create_bind_group_layout(BindGroupLayoutDesc desc);
  PipelineLayoutRef create_pipeline_layout(PipelineLayoutDesc desc);
  // Every layout entry needs one entry of its kind; a failure names the group's label and the binding.
  Result<BindGroupRef> create_bind_group(BindGroupDesc desc);
  ShaderModuleRef create_shader_module(ShaderModuleDesc desc);
  CommandEncoder create_command_encoder(std::string label) { return CommandEncoder(std::move(label)); }

  // Queue writes take effect before any command submitted after them.
  virtual void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const uint8_t> data) = 0;
  // The same queue write of `size` bytes at `offset`, the bytes written by `fill` in place: into the
  // driver's storage of the buffer when it lends it (a buffer with CopyDst usage), so that a large
  // upload is not first built in a list of its own and then copied. Here: a staging list.
  virtual void write_buffer_in_place(const Buffer& buffer, uint64_t offset, uint64_t size,
                                     const std::function<void(std::span<uint8_t>)>& fill);
  virtual void write_texture(const ImageCopyTexture& destination, std::span<const uint8_t> data,
                             const ImageDataLayout& layout, Extent extent) = 0;
  virtual void submit(std::vector<CommandBuffer> buffers) = 0;

  // Maps `size` bytes at `offset` for reading once the work submitted so far has finished; the
  // callback runs inside a later `poll`, and the bytes are then in `buffer->mapped`. A buffer that was
  // not made, or a range whose bytes there is no memory to hold, maps with MapStatus::Error.
  virtual void map_read_async(BufferRef buffer, uint64_t offset, uint64_t size, MapCallback done) = 0;
  // Runs the callbacks of finished mappings; `wait` blocks until every pending one has finished.
  // True when nothing is left pending.
  virtual bool poll(bool wait) = 0;
};

}  // namespace quarlo::gpu
