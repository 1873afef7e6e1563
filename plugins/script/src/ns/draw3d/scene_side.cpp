#include "ns/draw3d/scene_side.h"

namespace quarlo::script {

void begin_scene_frame(SceneSide& scene) {
  scene.props.clear();
  scene.models.clear();
  scene.maps.clear();
  scene.sky_named = false;
}

}  // namespace quarlo::script
