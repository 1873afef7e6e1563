// ellipse_distance.h: the signed distance inside an ellipse that quarlo.image's anti-aliased ellipses
// fade their edge by.
#pragma once

namespace quarlo::script {

// Positive inside the ellipse of radii rx, ry, 0 on its edge, negative outside; near the true
// distance close to the edge. At the centre: the smaller radius.
float ellipse_inside_distance(float x, float y, float rx, float ry);

}  // namespace quarlo::script
