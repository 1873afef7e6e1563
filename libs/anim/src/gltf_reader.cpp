// gltf_reader.cpp: the glTF 2.0 reader. Everything a later reader goes through is checked here once:
// every index against its list, every view against its buffer's declared length, every accessor (with
// its stride and sparse parts) against its view, with sums done in 64 bits and refused before they can
// overflow. The node hierarchy is checked for cycles with an iterative walk. Images are never decoded.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quarlo/anim/gltf_document.h"

namespace quarlo::anim::gltf {

namespace {

using nlohmann::json;

constexpr uint32_t chunk_json = 0x4E4F534A;
constexpr uint32_t chunk_bin = 0x004E4942;
constexpr uint64_t size_limit = uint64_t{1} << 40;  // no real file comes near; keeps every sum in range

uint32_t load_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads of optional fields: a missing key is none, a present one of the wrong kind is an error.
struct Reader {
  std::string error;

  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }

  bool uint_field(const json& obj, const char* key, const std::string& where, std::optional<uint64_t>& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)) {
      uint64_t v = it->get<uint64_t>();
      if (v >= size_limit) return fail(fmt::format("{}.{} is too large", where, key));
      out = v;
      return true;
    }
    return fail(fmt::format("{}.{} is not a whole number >= 0", where, key));
  }

  bool index_field(const json& obj, const char* key, const std::string& where, std::size_t limit,
                   std::optional<uint32_t>& out) {
    std::optional<uint64_t> v;
    if (!uint_field(obj, key, where, v)) return false;
    if (!v) return true;
    if (*v >= limit) return fail(fmt::format("{}.{} is {}, past the {} there are", where, key, *v, limit));
    out = static_cast<uint32_t>(*v);
    return true;
  }

  bool required_index(const json& obj, const char* key, const std::string& where, std::size_t limit, uint32_t& out) {
    std::optional<uint32_t> v;
    if (!index_field(obj, key, where, limit, v)) return false;
    if (!v) return fail(fmt::format("{} has no {}", where, key));
    out = *v;
    return true;
  }

  bool string_field(const json& obj, const char* key, const std::string& where, std::optional<std::string>& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_string()) return fail(fmt::format("{}.{} is not a string", where, key));
    out = it->get<std::string>();
    return true;
  }

  bool floats_field(const json& obj, const char* key, const std::string& where, float* out, std::size_t n) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_array() || it->size() != n) return fail(fmt::format("{}.{} is not {} numbers", where, key, n));
    for (std::size_t i = 0; i < n; ++i) {
      if (!(*it)[i].is_number()) return fail(fmt::format("{}.{} is not {} numbers", where, key, n));
      out[i] = static_cast<float>((*it)[i].get<double>());
    }
    return true;
  }

  // The array under `key` (an empty list when missing), each element an object.
  bool objects(const json& root, const char* key, std::vector<const json*>& out) {
    auto it = root.find(key);
    if (it == root.end()) return true;
    if (!it->is_array()) return fail(fmt::format("{} is not a list", key));
    for (std::size_t i = 0; i < it->size(); ++i) {
      if (!(*it)[i].is_object()) return fail(fmt::format("{}[{}] is not an object", key, i));
      out.push_back(&(*it)[i]);
    }
    return true;
  }
};

bool component_type_of(uint64_t v, ComponentType& out) {
  switch (v) {
    case 5120: case 5121: case 5122: case 5123: case 5125: case 5126:
      out = static_cast<ComponentType>(v);
      return true;
    default: return false;
  }
}

uint32_t components_of(std::string_view type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  if (type == "MAT2") return 4;
  if (type == "MAT3") return 9;
  if (type == "MAT4") return 16;
  return 0;
}

// A glTF local matrix taken apart into translation, rotation and scale (a negative determinant flips x).
Transform decompose(const std::array<float, 16>& m) {
  Transform t;
  t.translation = {m[12], m[13], m[14]};
  Vec3 c0{m[0], m[1], m[2]}, c1{m[4], m[5], m[6]}, c2{m[8], m[9], m[10]};
  float sx = length3(c0), sy = length3(c1), sz = length3(c2);
  const float det = c0.x * (c1.y * c2.z - c1.z * c2.y) - c1.x * (c0.y * c2.z - c0.z * c2.y) +
                    c2.x * (c0.y * c1.z - c0.z * c1.y);
  if (det < 0) sx = -sx;
  t.scale = {sx, sy, sz};
  auto unit = [](Vec3 v, float s) { return s != 0 ? Vec3{v.x / s, v.y / s, v.z / s} : Vec3{}; };
  const Vec3 r0 = unit(c0, sx), r1 = unit(c1, sy), r2 = unit(c2, sz);
  // rotation matrix element (row, col): column vectors r0, r1, r2
  const float m00 = r0.x, m10 = r0.y, m20 = r0.z, m01 = r1.x, m11 = r1.y, m21 = r1.z, m02 = r2.x, m12 = r2.y,
              m22 = r2.z;
  const float trace = m00 + m11 + m22;
  Quat q;
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  t.rotation = anim::quat_normalize(q);
  return t;
}

std::array<float, 16> compose(const Transform& t) {
  const Affine a = Affine::from_transform(t);
  std::array<float, 16> m{};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) m[col * 4 + row] = a.at(row, col);
  m[15] = 1;
  return m;
}

class DocumentReader {
 public:
  Reader r;
  Document doc;

  bool read(const json& root) {
    if (!root.is_object()) return r.fail("the JSON is not an object");
    auto asset = root.find("asset");
    if (asset == root.end() || !asset->is_object()) return r.fail("it has no asset");
    std::optional<std::string> version;
    if (!r.string_field(*asset, "version", "asset", version)) return false;
    if (!version || version->substr(0, 2) != "2.") return r.fail("asset.version is not 2.x");
    if (auto req = root.find("extensionsRequired"); req != root.end()) {
      if (!req->is_array()) return r.fail("extensionsRequired is not a list");
      if (!req->empty())
        return r.fail(fmt::format("it requires the extension {}", req->front().is_string()
                                                                      ? req->front().get<std::string>()
                                                                      : std::string("(unnamed)")));
    }
    std::vector<const json*> buffers, views, accessors, nodes, skins, meshes, materials, animations;
    if (!r.objects(root, "buffers", buffers) || !r.objects(root, "bufferViews", views) ||
        !r.objects(root, "accessors", accessors) || !r.objects(root, "nodes", nodes) ||
        !r.objects(root, "skins", skins) || !r.objects(root, "meshes", meshes) ||
        !r.objects(root, "materials", materials) || !r.objects(root, "animations", animations))
      return false;
    // Images are never read, only counted (so an import can say they were left out).
    if (auto images = root.find("images"); images != root.end() && images->is_array()) doc.image_count = images->size();
    // Counts first, so that every index can be checked while the lists are read.
    counts_ = {buffers.size(), views.size(), accessors.size(), nodes.size(), skins.size(), meshes.size(),
               materials.size()};
    doc.buffers.reserve(buffers.size());
    doc.views.reserve(views.size());
    doc.accessors.reserve(accessors.size());
    doc.nodes.reserve(nodes.size());
    for (std::size_t i = 0; i < buffers.size(); ++i)
      if (!read_buffer(*buffers[i], fmt::format("buffers[{}]", i))) return false;
    for (std::size_t i = 0; i < views.size(); ++i)
      if (!read_view(*views[i], fmt::format("bufferViews[{}]", i))) return false;
    for (std::size_t i = 0; i < accessors.size(); ++i)
      if (!read_accessor(*accessors[i], fmt::format("accessors[{}]", i))) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (!read_node(*nodes[i], fmt::format("nodes[{}]", i))) return false;
    for (std::size_t i = 0; i < skins.size(); ++i)
      if (!read_skin(*skins[i], fmt::format("skins[{}]", i))) return false;
    for (std::size_t i = 0; i < meshes.size(); ++i)
      if (!read_mesh(*meshes[i], fmt::format("meshes[{}]", i))) return false;
    for (std::size_t i = 0; i < materials.size(); ++i)
      if (!read_material(*materials[i], fmt::format("materials[{}]", i))) return false;
    for (std::size_t i = 0; i < animations.size(); ++i)
      if (!read_animation(*animations[i], fmt::format("animations[{}]", i))) return false;
    return check_hierarchy();
  }

 private:
  struct Counts {
    std::size_t buffers, views, accessors, nodes, skins, meshes, materials;
  } counts_{};

  bool read_buffer(const json& o, const std::string& where) {
    Buffer b;
    std::optional<uint64_t> length;
    if (!r.string_field(o, "uri", where, b.uri) || !r.uint_field(o, "byteLength", where, length)) return false;
    if (!length) return r.fail(fmt::format("{} has no byteLength", where));
    b.byte_length = *length;
    doc.buffers.push_back(std::move(b));
    return true;
  }

  bool read_view(const json& o, const std::string& where) {
    BufferView v;
    std::optional<uint64_t> offset, length, stride;
    if (!r.required_index(o, "buffer", where, counts_.buffers, v.buffer) ||
        !r.uint_field(o, "byteOffset", where, offset) || !r.uint_field(o, "byteLength", where, length) ||
        !r.uint_field(o, "byteStride", where, stride))
      return false;
    if (!length) return r.fail(fmt::format("{} has no byteLength", where));
    v.byte_offset = offset.value_or(0);
    v.byte_length = *length;
    if (stride && (*stride < 4 || *stride > 252)) return r.fail(fmt::format("{}.byteStride is not 4..252", where));
    v.byte_stride = static_cast<uint32_t>(stride.value_or(0));
    if (v.byte_offset + v.byte_length > doc.buffers[v.buffer].byte_length)
      return r.fail(fmt::format("{} runs past the end of buffer {}", where, v.buffer));
    doc.views.push_back(v);
    return true;
  }

  // Whether `count` elements of `size` bytes, `stride` apart, from `offset` fit in `length` bytes.
  static bool fits(uint64_t offset, uint64_t count, uint64_t stride, uint64_t size, uint64_t length) {
    if (count == 0) return offset <= length;
    if (offset > length) return false;
    const uint64_t room = length - offset;
    if (size > room) return false;
    return (count - 1) <= (room - size) / stride;
  }

  bool read_accessor(const json& o, const std::string& where) {
    Accessor a;
    std::optional<uint64_t> offset, type_code, count;
    std::optional<std::string> type;
    if (!r.index_field(o, "bufferView", where, counts_.views, a.view) || !r.uint_field(o, "byteOffset", where, offset) ||
        !r.uint_field(o, "componentType", where, type_code) || !r.uint_field(o, "count", where, count) ||
        !r.string_field(o, "type", where, type))
      return false;
    if (!type_code || !component_type_of(*type_code, a.component_type))
      return r.fail(fmt::format("{}.componentType is not a glTF component type", where));
    if (!count) return r.fail(fmt::format("{} has no count", where));
    a.count = *count;
    a.byte_offset = offset.value_or(0);
    a.components = type ? components_of(*type) : 0;
    if (a.components == 0) return r.fail(fmt::format("{}.type is not a glTF accessor type", where));
    if (auto n = o.find("normalized"); n != o.end()) {
      if (!n->is_boolean()) return r.fail(fmt::format("{}.normalized is not true or false", where));
      a.normalized = n->get<bool>();
    }
    const uint64_t size = uint64_t{component_size(a.component_type)} * a.components;
    if (a.view) {
      const BufferView& v = doc.views[*a.view];
      const uint64_t stride = v.byte_stride ? v.byte_stride : size;
      if (stride < size) return r.fail(fmt::format("{} is wider than the stride of its view", where));
      if (!fits(a.byte_offset, a.count, stride, size, v.byte_length))
        return r.fail(fmt::format("{} runs past the end of its view", where));
    } else if (a.byte_offset != 0) {
      return r.fail(fmt::format("{} has a byteOffset but no view", where));
    }
    if (auto s = o.find("sparse"); s != o.end()) {
      if (!s->is_object()) return r.fail(fmt::format("{}.sparse is not an object", where));
      if (!read_sparse(*s, where + ".sparse", a, size)) return false;
    }
    doc.accessors.push_back(std::move(a));
    return true;
  }

  bool read_sparse(const json& s, const std::string& where, Accessor& a, uint64_t size) {
    SparseAccessor sp;
    std::optional<uint64_t> count;
    if (!r.uint_field(s, "count", where, count)) return false;
    if (!count || *count > a.count) return r.fail(fmt::format("{}.count is missing or past the accessor's", where));
    sp.count = *count;
    auto idx = s.find("indices");
    auto val = s.find("values");
    if (idx == s.end() || !idx->is_object() || val == s.end() || !val->is_object())
      return r.fail(fmt::format("{} lacks its indices or values", where));
    std::optional<uint64_t> io, type_code, vo;
    if (!r.required_index(*idx, "bufferView", where + ".indices", counts_.views, sp.indices_view) ||
        !r.uint_field(*idx, "byteOffset", where + ".indices", io) ||
        !r.uint_field(*idx, "componentType", where + ".indices", type_code) ||
        !r.required_index(*val, "bufferView", where + ".values", counts_.views, sp.values_view) ||
        !r.uint_field(*val, "byteOffset", where + ".values", vo))
      return false;
    if (!type_code || !component_type_of(*type_code, sp.indices_type) || sp.indices_type == ComponentType::Byte ||
        sp.indices_type == ComponentType::Short || sp.indices_type == ComponentType::Float)
      return r.fail(fmt::format("{}.indices.componentType is not an unsigned integer type", where));
    sp.indices_offset = io.value_or(0);
    sp.values_offset = vo.value_or(0);
    const uint64_t isize = component_size(sp.indices_type);
    if (!fits(sp.indices_offset, sp.count, isize, isize, doc.views[sp.indices_view].byte_length))
      return r.fail(fmt::format("{}.indices run past the end of their view", where));
    if (!fits(sp.values_offset, sp.count, size, size, doc.views[sp.values_view].byte_length))
      return r.fail(fmt::format("{}.values run past the end of their view", where));
    a.sparse = sp;
    return true;
  }

  bool index_list(const json& o, const char* key, const std::string& where, std::size_t limit,
                  std::vector<uint32_t>& out) {
    auto it = o.find(key);
    if (it == o.end()) return true;
    if (!it->is_array()) return r.fail(fmt::format("{}.{} is not a list", where, key));
    for (std::size_t i = 0; i < it->size(); ++i) {
      const json& e = (*it)[i];
      if (!(e.is_number_unsigned() || (e.is_number_integer() && e.get<int64_t>() >= 0)) || e.get<uint64_t>() >= limit)
        return r.fail(fmt::format("{}.{}[{}] is not an index below {}", where, key, i, limit));
      out.push_back(static_cast<uint32_t>(e.get<uint64_t>()));
    }
    return true;
  }

  bool read_node(const json& o, const std::string& where) {
    Node n;
    if (!r.string_field(o, "name", where, n.name) || !index_list(o, "children", where, counts_.nodes, n.children) ||
        !r.index_field(o, "mesh", where, counts_.meshes, n.mesh) || !r.index_field(o, "skin", where, counts_.skins, n.skin))
      return false;
    if (o.contains("matrix")) {
      if (!r.floats_field(o, "matrix", where, n.matrix.data(), 16)) return false;
      n.trs = decompose(n.matrix);
    } else {
      float t[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
      if (!r.floats_field(o, "translation", where, t, 3) || !r.floats_field(o, "rotation", where, q, 4) ||
          !r.floats_field(o, "scale", where, s, 3))
        return false;
      n.trs = Transform{{q[0], q[1], q[2], q[3]}, {t[0], t[1], t[2]}, {s[0], s[1], s[2]}};
      n.matrix = compose(n.trs);
    }
    doc.nodes.push_back(std::move(n));
    return true;
  }

  bool read_skin(const json& o, const std::string& where) {
    Skin s;
    if (!index_list(o, "joints", where, counts_.nodes, s.joints) ||
        !r.index_field(o, "inverseBindMatrices", where, counts_.accessors, s.inverse_bind_matrices))
      return false;
    doc.skins.push_back(std::move(s));
    return true;
  }

  bool read_mesh(const json& o, const std::string& where) {
    Mesh m;
    auto prims = o.find("primitives");
    if (prims == o.end() || !prims->is_array()) return r.fail(fmt::format("{} has no primitives", where));
    for (std::size_t i = 0; i < prims->size(); ++i) {
      const json& p = (*prims)[i];
      const std::string at = fmt::format("{}.primitives[{}]", where, i);
      if (!p.is_object()) return r.fail(fmt::format("{} is not an object", at));
      Primitive prim;
      std::optional<uint64_t> mode;
      if (!r.index_field(p, "indices", at, counts_.accessors, prim.indices) ||
          !r.index_field(p, "material", at, counts_.materials, prim.material) || !r.uint_field(p, "mode", at, mode))
        return false;
      if (mode && *mode > 6) return r.fail(fmt::format("{}.mode is not 0..6", at));
      prim.mode = static_cast<PrimitiveMode>(mode.value_or(4));
      auto attrs = p.find("attributes");
      if (attrs == p.end() || !attrs->is_object()) return r.fail(fmt::format("{} has no attributes", at));
      for (auto it = attrs->begin(); it != attrs->end(); ++it) {
        const json& v = it.value();
        if (!(v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) ||
            v.get<uint64_t>() >= counts_.accessors)
          return r.fail(fmt::format("{}.attributes.{} is not an accessor index", at, it.key()));
        prim.attributes.emplace_back(it.key(), static_cast<uint32_t>(v.get<uint64_t>()));
      }
      m.primitives.push_back(std::move(prim));
    }
    doc.meshes.push_back(std::move(m));
    return true;
  }

  bool read_material(const json& o, const std::string& where) {
    Material m;
    if (!r.string_field(o, "name", where, m.name)) return false;
    if (auto pbr = o.find("pbrMetallicRoughness"); pbr != o.end()) {
      if (!pbr->is_object()) return r.fail(fmt::format("{}.pbrMetallicRoughness is not an object", where));
      if (!r.floats_field(*pbr, "baseColorFactor", where + ".pbrMetallicRoughness", m.base_color.data(), 4))
        return false;
      m.textured = pbr->contains("baseColorTexture") || pbr->contains("metallicRoughnessTexture");
    }
    for (const char* key : {"normalTexture", "occlusionTexture", "emissiveTexture"}) m.textured |= o.contains(key);
    doc.materials.push_back(std::move(m));
    return true;
  }

  bool read_animation(const json& o, const std::string& where) {
    Animation a;
    if (!r.string_field(o, "name", where, a.name)) return false;
    std::vector<const json*> samplers, channels;
    auto list = [&](const char* key, std::vector<const json*>& out) {
      auto it = o.find(key);
      if (it == o.end() || !it->is_array()) return r.fail(fmt::format("{}.{} is not a list", where, key));
      for (const json& e : *it) {
        if (!e.is_object()) return r.fail(fmt::format("{}.{} holds a non-object", where, key));
        out.push_back(&e);
      }
      return true;
    };
    if (!list("samplers", samplers) || !list("channels", channels)) return false;
    for (std::size_t i = 0; i < samplers.size(); ++i) {
      const std::string at = fmt::format("{}.samplers[{}]", where, i);
      AnimationSampler s;
      std::optional<std::string> interp;
      if (!r.required_index(*samplers[i], "input", at, counts_.accessors, s.input) ||
          !r.required_index(*samplers[i], "output", at, counts_.accessors, s.output) ||
          !r.string_field(*samplers[i], "interpolation", at, interp))
        return false;
      if (!interp || *interp == "LINEAR") s.interpolation = SamplerInterpolation::Linear;
      else if (*interp == "STEP") s.interpolation = SamplerInterpolation::Step;
      else if (*interp == "CUBICSPLINE") s.interpolation = SamplerInterpolation::CubicSpline;
      else return r.fail(fmt::format("{}.interpolation is not LINEAR, STEP or CUBICSPLINE", at));
      a.samplers.push_back(s);
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const std::string at = fmt::format("{}.channels[{}]", where, i);
      AnimationChannel c;
      if (!r.required_index(*channels[i], "sampler", at, samplers.size(), c.sampler)) return false;
      auto target = channels[i]->find("target");
      if (target == channels[i]->end() || !target->is_object()) return r.fail(fmt::format("{} has no target", at));
      std::optional<std::string> path;
      if (!r.index_field(*target, "node", at + ".target", counts_.nodes, c.node) ||
          !r.string_field(*target, "path", at + ".target", path))
        return false;
      if (path == "translation") c.path = TargetPath::Translation;
      else if (path == "rotation") c.path = TargetPath::Rotation;
      else if (path == "scale") c.path = TargetPath::Scale;
      else if (path == "weights") c.path = TargetPath::Weights;
      else return r.fail(fmt::format("{}.target.path is not a glTF target path", at));
      a.channels.push_back(c);
    }
    doc.animations.push_back(std::move(a));
    return true;
  }

  // Parents as the import sees them (a child listed twice keeps the later parent), walked upwards
  // iteratively: a walk that meets itself is a cycle.
  bool check_hierarchy() {
    const std::size_t n = doc.nodes.size();
    std::vector<int64_t> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i)
      for (uint32_t c : doc.nodes[i].children) parent[c] = static_cast<int64_t>(i);
    std::vector<uint8_t> state(n, 0);  // 0 unseen, 1 on the current walk, 2 known to reach a root
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < n; ++start) {
      walk.clear();
      int64_t at = static_cast<int64_t>(start);
      while (at >= 0 && state[at] == 0) {
        state[at] = 1;
        walk.push_back(static_cast<std::size_t>(at));
        at = parent[at];
      }
      if (at >= 0 && state[at] == 1) return r.fail(fmt::format("nodes[{}] is its own ancestor", at));
      for (std::size_t w : walk) state[w] = 2;
    }
    return true;
  }
};

Result<Document> parse_json(std::span<const uint8_t> text, std::optional<std::vector<uint8_t>> bin) {
  json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) return err("the JSON does not parse");
  DocumentReader reader;
  if (!reader.read(root)) return err(reader.r.error);
  reader.doc.bin = std::move(bin);
  return std::move(reader.doc);
}

Result<Document> parse_glb(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12) return err("the GLB header is cut short");
  const uint32_t version = load_u32(bytes.data() + 4);
  const uint32_t length = load_u32(bytes.data() + 8);
  if (version != 2) return err(fmt::format("GLB version {}, not 2", version));
  if (length < 12 || length > bytes.size())
    return err(fmt::format("the GLB header declares {} bytes, the file holds {}", length, bytes.size()));
  std::size_t at = 12;
  std::optional<std::span<const uint8_t>> json_chunk;
  std::optional<std::vector<uint8_t>> bin;
  for (int chunk = 0; at < length; ++chunk) {
    if (length - at < 8) return err("a GLB chunk header is cut short");
    const uint32_t chunk_length = load_u32(bytes.data() + at);
    const uint32_t type = load_u32(bytes.data() + at + 4);
    at += 8;
    if (chunk_length > length - at) return err(fmt::format("GLB chunk {} runs past the end of the file", chunk));
    std::span<const uint8_t> body = bytes.subspan(at, chunk_length);
    at += chunk_length;
    if (chunk == 0) {
      if (type != chunk_json) return err("the first GLB chunk is not JSON");
      json_chunk = body;
    } else if (chunk == 1 && type == chunk_bin) {
      bin.emplace(body.begin(), body.end());
    }
  }
  if (!json_chunk) return err("the GLB has no JSON chunk");
  return parse_json(*json_chunk, std::move(bin));
}

}  // namespace

std::optional<uint32_t> Primitive::attribute(std::string_view name) const {
  for (const auto& [key, accessor] : attributes)
    if (key == name) return accessor;
  return std::nullopt;
}

Result<Document> parse_gltf(std::span<const uint8_t> bytes) {
  try {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) return parse_glb(bytes);
    return parse_json(bytes, std::nullopt);
  } catch (const std::exception& e) {
    return err(fmt::format("the JSON is malformed ({})", e.what()));
  }
}

}  // namespace quarlo::anim::gltf
