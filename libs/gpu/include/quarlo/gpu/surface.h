// surface.h: the device context and the window surface of the GPU layer; the GL back end implements
// both, and tests script their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quarlo/gpu/resources.h"
#include "quarlo/gpu/types.h"

namespace quarlo::gpu {

class Device;

// Adapter, device and queue in one: on GL they are one context. Main thread only.
class Context {
 public:
  virtual ~Context() = default;
  virtual const AdapterInfo& adapter_info() const = 0;
  virtual Features features() const = 0;
  // Blocks until every submitted command has finished.
  virtual void wait_idle() = 0;
  // The device that makes resources and runs commands; none for a context that only stands in.
  virtual Device* device() { return nullptr; }
};

// The texture a surface hands out for one frame: RGBA8, rows from the top, drawn into by render passes
// and read by copies, that presenting shows. On a window it may be the window's back buffer (the GL
// back end does so when the sizes agree), so it is never sampled, and what it holds after a present
// is undefined.
struct SurfaceTexture {
  TextureRef texture;  // none from a surface that only stands in
  uint32_t width = 0, height = 0;
  TextureFormat format = TextureFormat::Rgba8Unorm;
};

TextureView create_view(const SurfaceTexture& texture);

struct AcquiredFrame {
  SurfaceStatus status = SurfaceStatus::Lost;
  std::optional<SurfaceTexture> texture;  // set exactly for Success and Suboptimal
};

// A window's presentable surface. Main thread only; the context it was configured with must be
// current.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual SurfaceCapabilities capabilities(Context& context) = 0;
  // Applies `config` (size, present mode); later acquisitions hand out textures of that size.
  virtual void configure(Context& context, const SurfaceConfiguration& config) = 0;
  // The texture for this frame, or why there is none (Outdated after the window changed size until the
  // surface is configured again).
  virtual AcquiredFrame acquire() = 0;
  // Shows a texture acquired from this surface.
  virtual void present(const SurfaceTexture& texture) = 0;
};

}  // namespace quarlo::gpu
