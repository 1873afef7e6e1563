// character_files.h: the glTF character the model tests load, in each of its file forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarlo::script::testing {

// Two joints: "root" at the origin and "head" 1 m above it, one triangle skinned to each (the head's
// capsule is a 0.2 m sphere 1.3 m up). Clips in file order: "walk" (1 s, the root moving 2 m along
// +x), "idle" (2 s) and "attack" (0.5 s), both still. Without clips when `clips` is false.
struct CharacterFiles {
  std::vector<uint8_t> glb;
  std::vector<uint8_t> gltf_data_uri;
  std::vector<uint8_t> bin;  // the buffer of gltf_external
  std::vector<uint8_t> gltf_external(const std::string& uri) const;
  std::string external_json;  // internal: the document without its buffer list
};
CharacterFiles character_files(bool clips = true);

std::string text_of(const std::vector<uint8_t>& bytes);

}  // namespace quarlo::script::testing
