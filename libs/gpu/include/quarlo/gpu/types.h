// types.h: the plain records of the GPU layer, in the WebGPU model: formats, present and alpha modes,
// back ends, adapter facts, surface capabilities and configuration, frame outcomes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarlo::gpu {

enum class TextureFormat : uint8_t { Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb, Rgba16Float, Depth32Float };

// Fifo waits for the vertical blank; the two automatic modes let the back end pick, with or without it.
enum class PresentMode : uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox, AutoVsync, AutoNoVsync };

enum class CompositeAlphaMode : uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

// The adapter's graphics API. This build implements Gl; the others name what the slot records know.
enum class Backend : uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };

enum class DeviceType : uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

// Optional device features a caller may ask for.
enum Feature : uint32_t {
  kTimestampQuery = 1u << 0,
  kTextureAdapterSpecificFormatFeatures = 1u << 1,
};
using Features = uint32_t;

struct AdapterInfo {
  std::string name;    // GL_RENDERER on the GL back end
  std::string vendor;  // GL_VENDOR
  std::string driver;  // GL_VERSION
  Backend backend = Backend::Noop;
  DeviceType device_type = DeviceType::Other;
};

enum class PowerPreference : uint8_t { None, LowPower, HighPerformance };

struct TextureUsage {
  enum : uint32_t { CopySrc = 1, CopyDst = 2, TextureBinding = 4, StorageBinding = 8, RenderAttachment = 16 };
};

struct BufferUsage {
  enum : uint32_t {
    MapRead = 1, CopySrc = 4, CopyDst = 8, Index = 16, Vertex = 32, Uniform = 64, Storage = 128, QueryResolve = 512
  };
};

// What the device allows; read once from the driver.
struct Limits {
  uint32_t max_texture_dimension_2d = 8192;        // largest side of a 2D texture, texels
  uint32_t max_anisotropy = 1;                      // largest sampler anisotropy the driver takes
  uint32_t min_uniform_buffer_offset_alignment = 256;  // bytes; dynamic offsets are multiples of it
  uint32_t max_uniform_buffer_binding_size = 65536;    // bytes
  uint32_t max_storage_buffer_binding_size = 1u << 27;  // bytes
  uint32_t max_vertex_storage_buffers = 8;              // storage blocks a vertex shader may read; GL may offer 0
};

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;        // preferred first
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
};

struct SurfaceConfiguration {
  uint32_t usage = TextureUsage::RenderAttachment;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t width = 0, height = 0;  // device pixels, both > 0
  PresentMode present_mode = PresentMode::Fifo;
  uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::vector<TextureFormat> view_formats;
};

// The outcome of asking a surface for the frame's texture; Success and Suboptimal carry one.
enum class SurfaceStatus : uint8_t { Success, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };

std::string_view format_name(TextureFormat f);
std::string_view present_mode_name(PresentMode m);
std::string_view backend_name(Backend b);
std::string_view surface_status_name(SurfaceStatus s);

}  // namespace quarlo::gpu
