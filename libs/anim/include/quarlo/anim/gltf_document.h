// gltf_document.h: a parsed and validated glTF 2.0 document (JSON or GLB), and typed readers over its buffers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarlo/anim/math.h"
#include "quarlo/core/result.h"

namespace quarlo::anim::gltf {

struct Buffer {
  std::optional<std::string> uri;  // none: the GLB binary chunk
  uint64_t byte_length = 0;        // declared
};

struct BufferView {
  uint32_t buffer = 0;
  uint64_t byte_offset = 0;
  uint64_t byte_length = 0;
  uint32_t byte_stride = 0;  // 0: tightly packed
};

enum class ComponentType : uint32_t {
  Byte = 5120,
  UnsignedByte = 5121,
  Short = 5122,
  UnsignedShort = 5123,
  UnsignedInt = 5125,
  Float = 5126,
};

// Bytes of one component.
inline uint32_t component_size(ComponentType t) {
  switch (t) {
    case ComponentType::Byte:
    case ComponentType::UnsignedByte: return 1;
    case ComponentType::Short:
    case ComponentType::UnsignedShort: return 2;
    default: return 4;
  }
}

struct SparseAccessor {
  uint64_t count = 0;
  uint32_t indices_view = 0;
  uint64_t indices_offset = 0;
  ComponentType indices_type = ComponentType::UnsignedInt;
  uint32_t values_view = 0;
  uint64_t values_offset = 0;
};

struct Accessor {
  std::optional<uint32_t> view;  // none: all zeros (before sparse values)
  uint64_t byte_offset = 0;
  ComponentType component_type = ComponentType::Float;
  bool normalized = false;
  uint64_t count = 0;
  uint32_t components = 1;  // SCALAR 1, VEC2 2, VEC3 3, VEC4 4, MAT4 16 ...
  std::optional<SparseAccessor> sparse;
};

struct Node {
  std::optional<std::string> name;
  std::vector<uint32_t> children;
  std::optional<uint32_t> mesh;
  std::optional<uint32_t> skin;
  std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major, local
  Transform trs;  // the local transform decomposed
};

struct Skin {
  std::vector<uint32_t> joints;  // node indices
  std::optional<uint32_t> inverse_bind_matrices;
};

enum class PrimitiveMode : uint32_t { Points = 0, Lines, LineLoop, LineStrip, Triangles, TriangleStrip, TriangleFan };

struct Primitive {
  std::vector<std::pair<std::string, uint32_t>> attributes;  // name, accessor
  std::optional<uint32_t> indices;
  std::optional<uint32_t> material;
  PrimitiveMode mode = PrimitiveMode::Triangles;

  std::optional<uint32_t> attribute(std::string_view name) const;
};

struct Mesh {
  std::vector<Primitive> primitives;
};

struct Material {
  std::optional<std::string> name;
  std::array<float, 4> base_color = {1, 1, 1, 1};
  bool textured = false;  // it names a texture (base colour, metal-roughness, normal, occlusion, emissive)
};

enum class TargetPath : uint8_t { Translation, Rotation, Scale, Weights };
enum class SamplerInterpolation : uint8_t { Linear, Step, CubicSpline };

struct AnimationSampler {
  uint32_t input = 0;   // accessor of key times
  uint32_t output = 0;  // accessor of values
  SamplerInterpolation interpolation = SamplerInterpolation::Linear;
};

struct AnimationChannel {
  uint32_t sampler = 0;
  std::optional<uint32_t> node;
  TargetPath path = TargetPath::Translation;
};

struct Animation {
  std::optional<std::string> name;
  std::vector<AnimationChannel> channels;
  std::vector<AnimationSampler> samplers;
};

struct Document {
  std::vector<Buffer> buffers;
  std::vector<BufferView> views;
  std::vector<Accessor> accessors;
  std::vector<Node> nodes;
  std::vector<Skin> skins;
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Animation> animations;
  std::size_t image_count = 0;              // entries of the file's image list, which is never read
  std::optional<std::vector<uint8_t>> bin;  // the GLB binary chunk
};

// The loaded bytes of every buffer, indexed like Document::buffers.
using BufferData = std::vector<std::vector<uint8_t>>;

// A file that begins with "glTF" is a GLB container, anything else JSON. Every index is checked to be
// in range and every accessor and view to lie within its view and buffer; the error text says why the
// bytes are not a glTF 2.0 file. No exception leaves this call.
Result<Document> parse_gltf(std::span<const uint8_t> bytes);

// Typed readers: the accessor's elements converted by the glTF rules (normalised integers to [0, 1] or
// [-1, 1]), flattened; each refuses an accessor of the wrong shape, sparse indices past the count and
// data shorter than the accessor needs.
Result<std::vector<float>> read_floats(const Document& doc, const BufferData& data, uint32_t accessor,
                                       uint32_t components);
Result<std::vector<uint32_t>> read_uints(const Document& doc, const BufferData& data, uint32_t accessor,
                                         uint32_t components);

}  // namespace quarlo::anim::gltf
