// ellipse_distance.cpp: the first-order distance estimate k0 (k0 - 1) / k1.
#include "ns/image/ellipse_distance.h"

#include <cmath>

namespace quarlo::script {

float ellipse_inside_distance(float x, float y, float rx, float ry) {
  float k0 = std::sqrt((x / rx) * (x / rx) + (y / ry) * (y / ry));
  float k1 = std::sqrt((x / (rx * rx)) * (x / (rx * rx)) + (y / (ry * ry)) * (y / (ry * ry)));
  if (!(k1 > 0)) return std::fmin(rx, ry);  // fmin ignores a NaN radius
  return -k0 * (k0 - 1) / k1;
}

}  // namespace quarlo::script
