// model.cpp: the queries a script asks of an imported character.
#include "quarlo/anim/model.h"

namespace quarlo::anim {

std::optional<std::size_t> AnimModel::clip_index(std::string_view name) const {
  for (std::size_t i = 0; i < clips.size(); ++i)
    if (clips[i].name == name) return i;
  return std::nullopt;
}

}  // namespace quarlo::anim
