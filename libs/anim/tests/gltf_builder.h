// gltf_builder.h: writes glTF test files (JSON with a data URI or an external buffer, or GLB) from parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarlo::anim::testing {

std::string base64(const std::vector<uint8_t>& bytes);

// One binary buffer (buffer 0) that views and accessors append to, and the JSON around it.
struct GltfBuilder {
  nlohmann::json doc = {{"asset", {{"version", "2.0"}}}};
  std::vector<uint8_t> bin;

  GltfBuilder();
  uint32_t view(const std::vector<uint8_t>& bytes, uint32_t stride = 0);
  uint32_t floats(const std::vector<float>& values, const char* type);  // float accessor
  uint32_t uints(const std::vector<uint32_t>& values, const char* type, uint32_t component_type);
  uint32_t add(const char* list, nlohmann::json item);  // appends to a top-level list, returns the index
  // A mesh of one triangle primitive from positions (and optional indices, attributes, material).
  uint32_t triangle_mesh(const std::vector<float>& positions, const std::vector<uint32_t>& indices = {},
                         nlohmann::json extra_attributes = nlohmann::json::object(), int material = -1);

  std::vector<uint8_t> glb() const;                             // buffer 0 is the binary chunk
  std::vector<uint8_t> gltf_data_uri() const;                   // buffer 0 inline as base64
  std::vector<uint8_t> gltf_external(const std::string& uri) const;  // buffer 0 in a file beside
};

// A GLB container of the given JSON text and optional binary chunk.
std::vector<uint8_t> glb_bytes(const std::string& json_text, const std::vector<uint8_t>* bin);
std::vector<uint8_t> bytes_of(const std::vector<float>& values);
std::vector<uint8_t> text_bytes(const std::string& text);

// A character of `joints` joints in a chain, `vertices` skinned vertices (triangles over them) and
// `clips` clips animating every joint's rotation and translation; written as GLB.
std::vector<uint8_t> character_glb(uint32_t joints, uint32_t vertices, uint32_t clips);

}  // namespace quarlo::anim::testing
