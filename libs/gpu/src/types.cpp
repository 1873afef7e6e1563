#include "quarlo/gpu/types.h"

#include "quarlo/gpu/surface.h"

namespace quarlo::gpu {

std::string_view format_name(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case TextureFormat::Rgba16Float: return "Rgba16Float";
    case TextureFormat::Depth32Float: return "Depth32Float";
  }
  return "?";
}

std::string_view present_mode_name(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
    case PresentMode::Immediate: return "Immediate";
    case PresentMode::Mailbox: return "Mailbox";
    case PresentMode::AutoVsync: return "AutoVsync";
    case PresentMode::AutoNoVsync: return "AutoNoVsync";
  }
  return "?";
}

std::string_view backend_name(Backend b) {
  switch (b) {
    case Backend::Noop: return "Noop";
    case Backend::Vulkan: return "Vulkan";
    case Backend::Metal: return "Metal";
    case Backend::Dx12: return "Dx12";
    case Backend::Gl: return "Gl";
    case Backend::BrowserWebGpu: return "BrowserWebGpu";
  }
  return "?";
}

std::string_view surface_status_name(SurfaceStatus s) {
  switch (s) {
    case SurfaceStatus::Success: return "Success";
    case SurfaceStatus::Suboptimal: return "Suboptimal";
    case SurfaceStatus::Timeout: return "Timeout";
    case SurfaceStatus::Occluded: return "Occluded";
    case SurfaceStatus::Outdated: return "Outdated";
    case SurfaceStatus::Lost: return "Lost";
    case SurfaceStatus::Validation: return "Validation";
  }
  return "?";
}

TextureView create_view(const SurfaceTexture& t) {
  if (t.texture) return t.texture->create_view({});
  TextureView v;
  v.width = t.width;
  v.height = t.height;
  v.format = t.format;
  return v;
}

}  // namespace quarlo::gpu
