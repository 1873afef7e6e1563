// gltf_accessors.cpp: typed reads of accessors. The reader checked each accessor against its view's
// declared length; here the loaded data is checked once more against the actual byte count (a caller may
// hand in less), sparse indices against the count, and only then is anything read.
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "quarlo/anim/gltf_document.h"

namespace quarlo::anim::gltf {

namespace {

constexpr uint64_t viewless_limit = uint64_t{1} << 22;

double component(const uint8_t* p, ComponentType t, bool normalized) {
  switch (t) {
    case ComponentType::Byte: {
      const double v = static_cast<int8_t>(p[0]);
      return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case ComponentType::UnsignedByte: return normalized ? p[0] / 255.0 : p[0];
    case ComponentType::Short: {
      const double v = static_cast<int16_t>(uint16_t(p[0] | p[1] << 8));
      return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case ComponentType::UnsignedShort: {
      const double v = uint16_t(p[0] | p[1] << 8);
      return normalized ? v / 65535.0 : v;
    }
    case ComponentType::UnsignedInt: {
      const double v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      return normalized ? v / 4294967295.0 : v;
    }
    case ComponentType::Float: {
      float f;
      std::memcpy(&f, p, 4);  // the file is little-endian, like every platform we build for
      return f;
    }
  }
  return 0;
}

// The bytes of `view` inside the loaded data, or none when the data is shorter than the view needs.
const uint8_t* view_bytes(const Document& doc, const BufferData& data, uint32_t view) {
  const BufferView& v = doc.views[view];
  if (v.buffer >= data.size()) return nullptr;
  const std::vector<uint8_t>& bytes = data[v.buffer];
  if (v.byte_offset + v.byte_length > bytes.size()) return nullptr;
  return bytes.data() + v.byte_offset;
}

// Every component of every element converted to T, dense values first, then the sparse substitutions.
// Tightly packed floats read as floats are copied whole.
template <class T>
Result<std::vector<T>> read_components(const Document& doc, const BufferData& data, uint32_t index,
                                       uint32_t components) {
  if (index >= doc.accessors.size()) return err(fmt::format("accessor {} does not exist", index));
  const Accessor& a = doc.accessors[index];
  if (a.components != components)
    return err(fmt::format("accessor {} has {} components, not {}", index, a.components, components));
  const uint64_t csize = component_size(a.component_type);
  const uint64_t size = csize * a.components;
  std::vector<T> out;
  const bool plain_float = a.component_type == ComponentType::Float;
  auto convert = [](const uint8_t* p, ComponentType type, bool normalized) {
    return static_cast<T>(component(p, type, normalized));
  };
  if (a.view) {
    const uint8_t* base = view_bytes(doc, data, *a.view);
    if (!base) return err(fmt::format("accessor {} reads past its buffer's data", index));
    out.reserve(a.count * a.components);
    const uint32_t stride = doc.views[*a.view].byte_stride ? doc.views[*a.view].byte_stride : static_cast<uint32_t>(size);
    if (std::is_same_v<T, float> && plain_float && stride == size && a.count > 0) {
      out.resize(a.count * a.components);
      std::memcpy(out.data(), base + a.byte_offset, a.count * size);
    } else {
      for (uint64_t i = 0; i < a.count; ++i) {
        const uint8_t* e = base + a.byte_offset + i * stride;
        for (uint32_t c = 0; c < a.components; ++c) out.push_back(convert(e + c * csize, a.component_type, a.normalized));
      }
    }
  } else {
    // Without a view nothing bounds the count but the file's word; no character needs more.
    if (a.count > viewless_limit) return err(fmt::format("accessor {} has no view and {} elements", index, a.count));
    out.assign(a.count * a.components, T{});
  }
  if (a.sparse) {
    const SparseAccessor& s = *a.sparse;
    const uint8_t* idx = view_bytes(doc, data, s.indices_view);
    const uint8_t* val = view_bytes(doc, data, s.values_view);
    if (!idx || !val) return err(fmt::format("accessor {}'s sparse part reads past its buffer's data", index));
    const uint64_t isize = component_size(s.indices_type);
    for (uint64_t k = 0; k < s.count; ++k) {
      const double at = component(idx + s.indices_offset + k * isize, s.indices_type, false);
      if (at >= static_cast<double>(a.count))
        return err(fmt::format("accessor {} has a sparse index {} past its count {}", index, at, a.count));
      const uint8_t* e = val + s.values_offset + k * size;
      for (uint32_t c = 0; c < a.components; ++c)
        out[static_cast<std::size_t>(at) * a.components + c] = convert(e + c * csize, a.component_type, a.normalized);
    }
  }
  return out;
}

}  // namespace

Result<std::vector<float>> read_floats(const Document& doc, const BufferData& data, uint32_t accessor,
                                       uint32_t components) {
  return read_components<float>(doc, data, accessor, components);
}

Result<std::vector<uint32_t>> read_uints(const Document& doc, const BufferData& data, uint32_t accessor,
                                         uint32_t components) {
  if (accessor < doc.accessors.size()) {
    const Accessor& a = doc.accessors[accessor];
    if (a.component_type == ComponentType::Float || a.component_type == ComponentType::Byte ||
        a.component_type == ComponentType::Short || a.normalized)
      return err(fmt::format("accessor {} does not hold unsigned integers", accessor));
  }
  return read_components<uint32_t>(doc, data, accessor, components);
}

}  // namespace quarlo::anim::gltf
