// resources.h: the GPU layer's resource descriptors and objects in the WebGPU model: buffers, textures
// and views, samplers, bind group and pipeline layouts, bind groups, shader modules, render pipelines
// and query sets. Objects are shared: a recorded command keeps what it names alive until it ran.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/gpu/types.h"

namespace quarlo::gpu {

// ---- buffers

struct BufferDesc {
  std::string label;
  uint64_t size = 0;   // bytes
  uint32_t usage = 0;  // BufferUsage bits
};

enum class MapState : uint8_t { Unmapped, Pending, Mapped };

class Buffer {
 public:
  explicit Buffer(BufferDesc d) : desc(std::move(d)) {}
  virtual ~Buffer() = default;
  const BufferDesc desc;
  // False when the driver could not give the buffer its storage (out of memory): the device then never
  // uses it (writes and copies into it are skipped, a map of it fails), and a caller that cannot do
  // without it looks here.
  bool made = true;
  MapState map_state = MapState::Unmapped;
  std::vector<uint8_t> mapped;  // the mapped range's bytes while Mapped
  // Ends a mapping; the bytes are gone.
  void unmap() {
    mapped.clear();
    map_state = MapState::Unmapped;
  }
};
using BufferRef = std::shared_ptr<Buffer>;

// ---- textures and views

struct TextureDesc {
  std::string label;
  uint32_t width = 1, height = 1;  // texels of mip level 0
  uint32_t mip_level_count = 1;
  uint32_t sample_count = 1;       // 1, or a count the format allows (multisampled targets)
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t usage = 0;              // TextureUsage bits
  std::vector<TextureFormat> view_formats;  // other formats views may take (the sRGB twin)
};

struct TextureViewDesc {
  std::optional<TextureFormat> format;  // the texture's own when unset
  uint32_t base_mip_level = 0;
  uint32_t mip_level_count = 0;         // 0: every level from the base on
};

class Texture;

// The back end's part of a view.
class ViewObject {
 public:
  virtual ~ViewObject() = default;
};

// A view of some mip levels of a texture, in its own format or one of the texture's view formats.
// An empty view (no object) names nothing and is never drawn into.
struct TextureView {
  std::shared_ptr<ViewObject> object;
  std::shared_ptr<Texture> texture;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t width = 0, height = 0;  // of the base level
  uint32_t base_mip_level = 0, mip_level_count = 1;
  uint32_t sample_count = 1;
  explicit operator bool() const { return object != nullptr; }
};

class Texture : public std::enable_shared_from_this<Texture> {
 public:
  explicit Texture(TextureDesc d) : desc(std::move(d)) {}
  virtual ~Texture() = default;
  // A view; a format outside the texture's own and its view formats is a programming error.
  virtual TextureView create_view(const TextureViewDesc& d) = 0;
  const TextureDesc desc;
};
using TextureRef = std::shared_ptr<Texture>;

// ---- samplers

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };
enum class CompareFunction : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct SamplerDesc {
  std::string label;
  AddressMode address_u = AddressMode::ClampToEdge, address_v = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest, min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min = 0, lod_max = 32;
  uint16_t anisotropy = 1;                 // 1..16, clamped to the device's limit
  std::optional<CompareFunction> compare;  // set: a comparison sampler of depth textures
};

class Sampler {
 public:
  explicit Sampler(SamplerDesc d) : desc(std::move(d)) {}
  virtual ~Sampler() = default;
  const SamplerDesc desc;
};
using SamplerRef = std::shared_ptr<Sampler>;

// ---- bind groups and layouts
//
// GLSL has no groups: group g, binding b sits at the fixed GL binding point g * 8 + b of its kind
// (uniform blocks, storage blocks, texture units), and the shader texts write those numbers. GLSL also
// samples through combined samplers: a texture entry names the sampler binding of its group that it is
// sampled with, and both are bound on the texture's unit.

inline constexpr uint32_t kMaxBindGroups = 4;
inline constexpr uint32_t kBindingsPerGroup = 8;
inline constexpr uint32_t binding_point(uint32_t group, uint32_t binding) {
  return group * kBindingsPerGroup + binding;
}

struct ShaderStage {
  enum : uint32_t { Vertex = 1, Fragment = 2 };
};

enum class BindingType : uint8_t {
  UniformBuffer,
  ReadOnlyStorageBuffer,
  Sampler,            // filtering or not
  ComparisonSampler,
  FloatTexture,
  DepthTexture,
};

struct BindGroupLayoutEntry {
  uint32_t binding = 0;     // below kBindingsPerGroup
  uint32_t visibility = 0;  // ShaderStage bits
  BindingType type = BindingType::UniformBuffer;
  bool has_dynamic_offset = false;  // uniform and storage buffers
  bool multisampled = false;        // textures
  uint32_t sampler_binding = 0;     // textures: the sampler entry they are sampled with
};

struct BindGroupLayoutDesc {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct BindGroupLayout {
  BindGroupLayoutDesc desc;
  uint32_t dynamic_count = 0;  // entries with a dynamic offset, in binding order
};
using BindGroupLayoutRef = std::shared_ptr<const BindGroupLayout>;

struct PipelineLayoutDesc {
  std::string label;
  std::vector<BindGroupLayoutRef> bind_group_layouts;  // group 0 first
};
struct PipelineLayout {
  PipelineLayoutDesc desc;
};
using PipelineLayoutRef = std::shared_ptr<const PipelineLayout>;

struct BindGroupEntry {
  uint32_t binding = 0;
  BufferRef buffer;     // buffer entries
  uint64_t offset = 0;  // bytes
  uint64_t size = 0;    // bytes; 0 the rest of the buffer
  SamplerRef sampler;   // sampler entries
  TextureView view;     // texture entries
};

struct BindGroupDesc {
  std::string label;
  BindGroupLayoutRef layout;
  std::vector<BindGroupEntry> entries;
};

struct BindGroup {
  BindGroupDesc desc;  // entries sorted by binding, one per layout entry
};
using BindGroupRef = std::shared_ptr<const BindGroup>;

// ---- shaders and pipelines

// GLSL 4.50 without its #version line: the layer compiles it once per stage with QUARLO_VERTEX or
// QUARLO_FRAGMENT defined and the stage's entry point defined as main, so one text holds both stages.
struct ShaderModuleDesc {
  std::string label;
  std::string glsl;
};
struct ShaderModule {
  ShaderModuleDesc desc;
};
using ShaderModuleRef = std::shared_ptr<const ShaderModule>;

enum class VertexFormat : uint8_t {
  Float32, Float32x2, Float32x3, Float32x4, Uint32, Sint32, Unorm8x4, Snorm8x4, Uint8x4, Unorm16x2,
};
enum class VertexStepMode : uint8_t { Vertex, Instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x2;
  uint64_t offset = 0;  // bytes into the vertex
  uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  uint64_t array_stride = 0;  // bytes
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : uint8_t {
  Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha, OneMinusDstAlpha,
};
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  BlendOperation op = BlendOperation::Add;
};
struct BlendState {
  BlendComponent color, alpha;
};
// Source over destination with straight alpha.
BlendState alpha_blending();
// Source added, weighted by its alpha.
BlendState additive_blending();

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;  // none: replace
  uint32_t write_mask = 0xF;        // r 1, g 2, b 4, a 8
};

enum class PrimitiveTopology : uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : uint8_t { Ccw, Cw };
enum class CullMode : uint8_t { None, Front, Back };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
  int32_t depth_bias = 0;            // constant bias, in units of the format's resolution
  float depth_bias_slope_scale = 0;
  float depth_bias_clamp = 0;
};

struct MultisampleState {
  uint32_t count = 1;
  bool alpha_to_coverage_enabled = false;
};

struct VertexState {
  ShaderModuleRef module;
  std::string entry_point;
  std::vector<VertexBufferLayout> buffers;  // slot 0 first
};

struct FragmentState {
  ShaderModuleRef module;
  std::string entry_point;
  std::vector<ColorTargetState> targets;
};

struct RenderPipelineDesc {
  std::string label;
  PipelineLayoutRef layout;
  VertexState vertex;
  std::optional<FragmentState> fragment;  // none: a depth-only pipeline
  PrimitiveState primitive;
  std::optional<DepthStencilState> depth_stencil;
  MultisampleState multisample;
};

class RenderPipeline {
 public:
  explicit RenderPipeline(RenderPipelineDesc d) : desc(std::move(d)) {}
  virtual ~RenderPipeline() = default;
  const RenderPipelineDesc desc;
};
using RenderPipelineRef = std::shared_ptr<RenderPipeline>;

// ---- queries

struct QuerySetDesc {
  std::string label;
  uint32_t count = 0;  // timestamps
};
class QuerySet {
 public:
  explicit QuerySet(QuerySetDesc d) : desc(std::move(d)) {}
  virtual ~QuerySet() = default;
  const QuerySetDesc desc;
};
using QuerySetRef = std::shared_ptr<QuerySet>;

// Bytes a texel of a colour format takes (0 for depth).
uint32_t bytes_per_texel(TextureFormat f);

}  // namespace quarlo::gpu
