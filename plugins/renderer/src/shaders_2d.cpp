// shaders_2d.cpp: the 2D shader texts. Group 0 binding b sits at GL binding point b (the GPU layer's
// rule), so the Screen block is at 0 and the sprite texture, sampled with binding 1's sampler, at unit
// 2. Positions are window pixels from the top-left, y down; with the layer's upper-left clip origin
// gl_FragCoord is in the same pixels, centres on halves. The entry names are macros of the layer
// ("vs"/"fs" become main), so no other identifier may be called vs or fs.
#include "shaders_2d.h"

namespace quarlo::renderer {
namespace {

constexpr const char* kScreen = R"(
// One declaration of each value passed from the vertex to the fragment stage serves both.
#ifdef QUARLO_VERTEX
#define STAGE_IO out
#else
#define STAGE_IO in
#endif

layout(std140, binding = 0) uniform Screen {
  vec2 size;
  vec2 _pad;
} screen;

vec4 clip_position(vec2 p) {
  return vec4(p.x / screen.size.x * 2.0 - 1.0, 1.0 - p.y / screen.size.y * 2.0, 0.0, 1.0);
}
)";

// A sprite's four vertices carry its one tint, so interpolating it gives that tint at every pixel. It is
// not declared flat: a software rasteriser (llvmpipe) fills an axis-aligned sprite as one rectangle only
// when no value passed to the fragment stage is flat. Without SPRITE_TINT the text is the shader of a
// batch whose sprites are all opaque white, which would multiply every texel by exactly 1: the same
// pixels with no tint to pass on and interpolate.
constexpr const char* kSprite = R"(
layout(location = 0) noperspective STAGE_IO vec2 uv;
#ifdef SPRITE_TINT
layout(location = 1) noperspective STAGE_IO vec4 color;
#endif
#ifdef QUARLO_VERTEX
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv_in;
layout(location = 2) in vec4 color_in;
void vs() {
  uv = uv_in;
#ifdef SPRITE_TINT
  color = color_in;
#endif
  gl_Position = clip_position(pos);
}
#endif
#ifdef QUARLO_FRAGMENT
layout(binding = 2) uniform sampler2D tex;
layout(location = 0) out vec4 out_color;
#ifdef SPRITE_TINT
void fs() { out_color = texture(tex, uv) * color; }
#else
void fs() { out_color = texture(tex, uv); }
#endif
#endif
)";

// The unit-square corner of a 4-vertex strip, and the shape functions both UI shaders share.
constexpr const char* kShapes = R"(
#ifdef QUARLO_VERTEX
vec2 unit_corner() { return vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)); }
#endif

// radii: top-left, top-right, bottom-right, bottom-left; p relative to the centre, y down.
float pick_corner_radius(vec2 p, vec4 radii) {
  if (p.x < 0.0) return p.y < 0.0 ? radii.x : radii.w;
  return p.y < 0.0 ? radii.y : radii.z;
}

float rounded_box_sdf(vec2 p, vec2 half_size, float r) {
  vec2 q = abs(p) - half_size + vec2(r, r);
  return length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - r;
}
)";

constexpr const char* kUiQuad = R"(
layout(location = 0) flat STAGE_IO vec4 v_bounds;
layout(location = 1) flat STAGE_IO vec4 v_background;
layout(location = 2) flat STAGE_IO vec4 v_border_color;
layout(location = 3) flat STAGE_IO vec4 v_corner_radii;
layout(location = 4) flat STAGE_IO vec4 v_border_widths;
layout(location = 5) flat STAGE_IO vec4 v_gradient;
layout(location = 6) flat STAGE_IO vec4 v_gradient_geom;
layout(location = 7) flat STAGE_IO vec4 v_gradient_color0;
layout(location = 8) flat STAGE_IO vec4 v_gradient_color1;
#ifdef QUARLO_VERTEX
layout(location = 0) in vec4 bounds;
layout(location = 1) in vec4 background;
layout(location = 2) in vec4 border_color;
layout(location = 3) in vec4 corner_radii;
layout(location = 4) in vec4 border_widths;
layout(location = 5) in vec4 gradient;
layout(location = 6) in vec4 gradient_geom;
layout(location = 7) in vec4 gradient_color0;
layout(location = 8) in vec4 gradient_color1;
void vs() {
  v_bounds = bounds;
  v_background = background;
  v_border_color = border_color;
  v_corner_radii = corner_radii;
  v_border_widths = border_widths;
  v_gradient = gradient;
  v_gradient_geom = gradient_geom;
  v_gradient_color0 = gradient_color0;
  v_gradient_color1 = gradient_color1;
  gl_Position = clip_position(bounds.xy + unit_corner() * bounds.zw);
}
#endif
#ifdef QUARLO_FRAGMENT
layout(location = 0) out vec4 out_color;

// Straight-alpha "top over under".
vec4 over(vec4 top, vec4 under) {
  float a = top.a + under.a * (1.0 - top.a);
  if (a <= 0.0) return vec4(0.0);
  return vec4((top.rgb * top.a + under.rgb * under.a * (1.0 - top.a)) / a, a);
}

// l: pixels from the rectangle's top-left. Stops mix premultiplied, in the colours' own space.
vec4 gradient_at(vec2 l) {
  vec2 size = max(v_bounds.zw, vec2(0.001));
  float t;
  if (v_gradient.x < 1.5) {
    float a = v_gradient.y;
    vec2 dir = vec2(sin(a), -cos(a));
    float len = max(abs(size.x * sin(a)) + abs(size.y * cos(a)), 0.001);
    t = dot(l - size * 0.5, dir) / len + 0.5;
  } else {
    vec2 r = max(v_gradient_geom.zw, vec2(0.0001));
    t = length((l / size - v_gradient_geom.xy) / r);
  }
  float span = v_gradient.w - v_gradient.z;
  float k = span > 0.00001 ? clamp((t - v_gradient.z) / span, 0.0, 1.0) : (t >= v_gradient.z ? 1.0 : 0.0);
  vec4 c0 = vec4(v_gradient_color0.rgb * v_gradient_color0.a, v_gradient_color0.a);
  vec4 c1 = vec4(v_gradient_color1.rgb * v_gradient_color1.a, v_gradient_color1.a);
  vec4 m = mix(c0, c1, k);
  if (m.a <= 0.0) return vec4(0.0);
  return vec4(m.rgb / m.a, m.a);
}

void fs() {
  vec2 f = gl_FragCoord.xy;
  bool has_gradient = v_gradient.x > 0.5;
  if (!has_gradient && v_corner_radii == vec4(0.0) && v_border_widths == vec4(0.0)) {
    out_color = v_background;
    return;
  }
  vec4 fill = v_background;
  if (has_gradient) fill = over(gradient_at(f - v_bounds.xy), v_background);
  vec2 half_size = v_bounds.zw * 0.5;
  vec2 p = f - (v_bounds.xy + half_size);
  float radius = min(pick_corner_radius(p, v_corner_radii), min(half_size.x, half_size.y));
  float coverage = clamp(0.5 - rounded_box_sdf(p, half_size, radius), 0.0, 1.0);
  vec4 color = fill;
  vec4 w = v_border_widths;  // top, right, bottom, left
  if (any(greaterThan(w, vec4(0.0)))) {
    vec2 inner_min = v_bounds.xy + vec2(w.w, w.x);
    vec2 inner_max = v_bounds.xy + v_bounds.zw - vec2(w.y, w.z);
    vec2 inner_half = max((inner_max - inner_min) * 0.5, vec2(0.0));
    vec2 ip = f - (inner_min + inner_max) * 0.5;
    float near_x = p.x < 0.0 ? w.w : w.y;
    float near_y = p.y < 0.0 ? w.x : w.z;
    float inner_radius = min(max(radius - max(near_x, near_y), 0.0), min(inner_half.x, inner_half.y));
    float inside = clamp(0.5 - rounded_box_sdf(ip, inner_half, inner_radius), 0.0, 1.0);
    color = over(vec4(v_border_color.rgb, v_border_color.a * (1.0 - inside)), fill);
  }
  out_color = vec4(color.rgb, color.a * coverage);
}
#endif
)";

constexpr const char* kUiShadow = R"(
layout(location = 0) flat STAGE_IO vec4 v_bounds;
layout(location = 1) flat STAGE_IO vec4 v_color;
layout(location = 2) flat STAGE_IO vec4 v_corner_radii;
layout(location = 3) flat STAGE_IO vec4 v_params;
#ifdef QUARLO_VERTEX
layout(location = 0) in vec4 bounds;
layout(location = 1) in vec4 color;
layout(location = 2) in vec4 corner_radii;
layout(location = 3) in vec4 params;
void vs() {
  v_bounds = bounds;
  v_color = color;
  v_corner_radii = corner_radii;
  v_params = params;
  float margin = 3.0 * params.x;  // the Gaussian is negligible beyond 3 sigma
  vec2 origin = bounds.xy - vec2(margin);
  vec2 size = bounds.zw + vec2(2.0 * margin);
  gl_Position = clip_position(origin + unit_corner() * size);
}
#endif
#ifdef QUARLO_FRAGMENT
layout(location = 0) out vec4 out_color;

const float PI = 3.141592653589793;

// A rational approximation, largest error about 0.0005.
vec2 erf2(vec2 v) {
  vec2 s = sign(v);
  vec2 a = abs(v);
  vec2 r1 = 1.0 + (0.278393 + (0.230389 + (0.000972 + 0.078108 * a) * a) * a) * a;
  vec2 r2 = r1 * r1;
  return s - s / (r2 * r2);
}

float gaussian(float x, float sigma) {
  return exp(-(x * x) / (2.0 * sigma * sigma)) / (sqrt(2.0 * PI) * sigma);
}

// The row at height y (from the centre) of the rounded box, narrowed inside a corner, convolved with
// the Gaussian along x in closed form.
float blur_along_x(float x, float y, float sigma, vec2 half_size, float radius) {
  float delta = min(half_size.y - radius - abs(y), 0.0);
  float curved = half_size.x - radius + sqrt(max(0.0, radius * radius - delta * delta));
  vec2 e = 0.5 + 0.5 * erf2(vec2(x - curved, x + curved) * (sqrt(0.5) / sigma));
  return e.y - e.x;
}

void fs() {
  vec2 f = gl_FragCoord.xy;
  vec2 half_size = v_bounds.zw * 0.5;
  vec2 p = f - (v_bounds.xy + half_size);
  float radius = min(pick_corner_radius(p, v_corner_radii), min(half_size.x, half_size.y));
  float sigma = v_params.x;
  float alpha = 0.0;
  if (sigma <= 0.0) {
    alpha = clamp(0.5 - rounded_box_sdf(p, half_size, radius), 0.0, 1.0);
  } else {
    // A midpoint rule over the kernel offsets whose row p.y - y lies in the shape, cut to 3 sigma.
    float low = p.y - half_size.y;
    float high = p.y + half_size.y;
    float start = clamp(-3.0 * sigma, low, high);
    float end = clamp(3.0 * sigma, low, high);
    float dy = (end - start) / 4.0;
    float y = start + dy * 0.5;
    for (int i = 0; i < 4; ++i) {
      alpha += blur_along_x(p.x, p.y - y, sigma, half_size, radius) * gaussian(y, sigma) * dy;
      y += dy;
    }
  }
  out_color = vec4(v_color.rgb, v_color.a * clamp(alpha, 0.0, 1.0));
}
#endif
)";

}  // namespace

const std::string& sprite_shader_text(bool tinted) {
  static const std::string with_tint = std::string("#define SPRITE_TINT\n") + kScreen + kSprite;
  static const std::string without = std::string(kScreen) + kSprite;
  return tinted ? with_tint : without;
}

const std::string& ui_quad_shader_text() {
  static const std::string text = std::string(kScreen) + kShapes + kUiQuad;
  return text;
}

const std::string& ui_shadow_shader_text() {
  static const std::string text = std::string(kScreen) + kShapes + kUiShadow;
  return text;
}

}  // namespace quarlo::renderer
