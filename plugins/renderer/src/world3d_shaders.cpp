// world3d_shaders.cpp: the 3D shader texts. The GPU layer puts the #version line in front and defines
// QUARLO_VERTEX or QUARLO_FRAGMENT; group g binding b sits at GL binding point g * 8 + b, so the frame
// group is at 0..3, the material group's textures at units 9..11 and the draw lights at block 16.
// Entry names are macros of the layer ("vs"/"fs" become main), so no other identifier may be called so.
#include "world3d_shaders.h"

namespace quarlo::renderer {
namespace {

// Supplies the GLSL of the world, sky and tonemap passes, each text holding both stages. STAGE_IO
// turns one list of varyings into outputs of the vertex stage and inputs of the fragment stage,
// which keeps the two in step. The world and sky texts lean on the prelude for their blocks and
// shared functions, so they go through with_prelude; the tonemap declares what it needs itself.
// The blocks mirror the records packed on the CPU byte for byte, so a field moved here must move
// in the packers as well.
constexpr std::string_view kPrelude = R"(
#ifdef QUARLO_VERTEX
#define STAGE_IO out
#else
#define STAGE_IO in
#endif

struct Light {
  vec4 pos_radius;
  vec4 color;
  vec4 spot;
};

layout(std140, binding = 0) uniform Frame {
  mat4 view_proj;
  vec4 camera;
  vec4 forward;
  vec4 right;
  vec4 up;
  vec4 ambient;
  vec4 fog;
  vec4 params;
  mat4 sun_vp;
  vec4 sun_dir;
  vec4 sun_color;
  vec4 sun_params;
} frame;

layout(std430, binding = 1) readonly buffer Lights { Light lights[]; };

layout(std140, binding = 16) uniform DrawLights {
  uvec4 count;
  uvec4 idx[4];
  vec4 emissive;
  mat4 model;
  vec4 params;
  vec4 base_color;
} draw_lights;

#ifdef QUARLO_FRAGMENT
layout(binding = 2) uniform sampler2DShadow sun_shadow;

const float PI = 3.14159265;

struct Surface {
  vec3 base;
  vec3 n;
  vec3 g;
  float roughness;
  float metal;
  float occlusion;
  float sector;
};

uint light_index(uint i) { return draw_lights.idx[i / 4u][i % 4u]; }

float spot_factor(Light L, vec3 l) {
  if (L.spot.w <= -1.0) return 1.0;
  float c = L.spot.w;
  return smoothstep(c, c + max((1.0 - c) * 0.2, 0.001), dot(-l, L.spot.xyz));
}

float sun_visibility(vec3 p, vec3 g) {
  vec4 q = frame.sun_vp * vec4(p + g * frame.sun_params.y, 1.0);
  vec2 uv = vec2(q.x * 0.5 + 0.5, 0.5 - q.y * 0.5);
  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0 || q.z > 1.0) return 1.0;
  float sum = 0.0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      sum += textureLod(sun_shadow, vec3(uv + vec2(dx, dy) * frame.sun_params.x, q.z), 0.0);
  return sum / 9.0;
}

// Attenuation of light L at p; l the unit vector towards it.
float attenuation(Light L, vec3 p, out vec3 l) {
  vec3 to = L.pos_radius.xyz - p;
  float d = length(to);
  l = to / max(d, 0.0001);
  float r = d / L.pos_radius.w;
  float w = clamp(1.0 - r * r * r * r, 0.0, 1.0);
  return w * w / (1.0 + d * d);
}

vec3 shade(vec3 base, vec3 n, vec3 p, float sector, float ao) {
  vec3 direct = vec3(0.0);
  uint count = min(draw_lights.count.x, 16u);
  for (uint i = 0u; i < count; ++i) {
    Light L = lights[light_index(i)];
    vec3 l;
    float att = attenuation(L, p, l);
    direct += L.color.rgb * max(dot(n, l), 0.0) * att * spot_factor(L, l);
  }
  if (frame.sun_dir.w > 0.5)
    direct += frame.sun_color.rgb * max(dot(n, frame.sun_dir.xyz), 0.0) * sun_visibility(p, n);
  vec3 ambient = frame.ambient.rgb * sector * ao;
  return base * (direct + ambient);
}

float fog_keep(vec3 p, float sector) {
  float density = frame.fog.w;
  if (density <= 0.0) return 1.0;
  float d = distance(p, frame.camera.xyz);
  float s = frame.params.x > 0.5 ? 2.0 - clamp(sector, 0.0, 1.0) : 1.0;
  return exp(-density * d * s);
}

vec3 apply_fog(vec3 color, vec3 p, float sector) { return mix(frame.fog.rgb, color, fog_keep(p, sector)); }

float crease(float a, float b) {
  float f = 1.0;
  if (a > 0.002) f *= 1.0 - 0.5 * exp(-((1.0 - a) * 255.0 / 12.0) / 0.3);
  if (b > 0.002) f *= 1.0 - 0.5 * exp(-((1.0 - b) * 255.0 / 12.0) / 0.3);
  return f;
}

vec3 env_brdf(vec3 f0, float r, float nv) {
  vec4 q = r * vec4(-1.0, -0.0275, -0.572, 0.022) + vec4(1.0, 0.0425, 1.04, -0.04);
  float a = min(q.x * q.x, exp2(-9.28 * nv)) * q.x + q.y;
  vec2 ab = vec2(-1.04, 1.04) * a + q.zw;
  return f0 * ab.x + ab.y;
}

float relief(vec3 n, vec3 g) {
  vec3 k = vec3(0.3, 0.2, 0.933);
  return clamp(1.0 + 0.8 * (dot(n, k) - dot(g, k)), 0.35, 1.8);
}

vec3 brdf(vec3 l, vec3 v, vec3 E, vec3 n, vec3 g, float a2, float k, float nv, vec3 f0, vec3 diffuse) {
  float nl = dot(n, l);
  float facing = smoothstep(0.0, 0.08, dot(g, l));
  if (nl <= 0.0 || facing <= 0.0) return vec3(0.0);
  vec3 h = normalize(l + v);
  float nh = max(dot(n, h), 0.0);
  float vh = max(dot(v, h), 0.0);
  float dd = nh * nh * (a2 - 1.0) + 1.0;
  float D = a2 / (PI * dd * dd);
  float G = (nv / (nv * (1.0 - k) + k)) * (nl / (nl * (1.0 - k) + k));
  vec3 F = f0 + (1.0 - f0) * pow(1.0 - vh, 5.0);
  vec3 spec = D * G * F / (4.0 * nv * nl);
  return E * facing * nl * ((1.0 - F) * diffuse + spec * PI);
}

vec3 shade_surface(Surface s, vec3 p) {
  vec3 v = normalize(frame.camera.xyz - p);
  float rough = clamp(s.roughness, 0.045, 1.0);
  float a = rough * rough;
  float a2 = a * a;
  vec3 f0 = mix(vec3(0.04), s.base, s.metal);
  vec3 diffuse = s.base * (1.0 - s.metal);
  float nv = max(dot(s.n, v), 0.0001);
  float k = (rough + 1.0) * (rough + 1.0) / 8.0;
  vec3 direct = vec3(0.0);
  uint count = min(draw_lights.count.x, 16u);
  for (uint i = 0u; i < count; ++i) {
    Light L = lights[light_index(i)];
    vec3 l;
    float att = attenuation(L, p, l);
    direct += brdf(l, v, L.color.rgb * att * spot_factor(L, l), s.n, s.g, a2, k, nv, f0, diffuse);
  }
  if (frame.sun_dir.w > 0.5 && dot(s.g, frame.sun_dir.xyz) > 0.0)
    direct += brdf(frame.sun_dir.xyz, v, frame.sun_color.rgb * sun_visibility(p, s.g), s.n, s.g, a2, k, nv, f0,
                   diffuse);
  vec3 ambient = frame.ambient.rgb * s.sector * s.occlusion * relief(s.n, s.g);
  return direct + ambient * (diffuse + env_brdf(f0, rough, nv));
}
#endif

// The view model's depth squeeze: its depth lands in (0.5, 1], in front of the world.
vec4 view_depth(vec4 clip) {
  if (draw_lights.params.z > 0.5) clip.z = 0.5 * clip.w + 0.5 * clip.z;
  return clip;
}
)";

constexpr std::string_view kWorld = R"(
layout(location = 0) STAGE_IO vec3 v_world;
layout(location = 1) STAGE_IO vec3 v_normal;
layout(location = 2) STAGE_IO vec4 v_tangent;
layout(location = 3) STAGE_IO vec2 v_uv;
layout(location = 4) STAGE_IO vec4 v_light;
#ifdef QUARLO_VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 normal;
layout(location = 2) in vec4 tangent;
layout(location = 3) in vec2 uv;
layout(location = 4) in vec4 light;
void vs() {
  mat4 model = draw_lights.model;
  v_world = (model * vec4(position, 1.0)).xyz;
  gl_Position = view_depth(frame.view_proj * vec4(v_world, 1.0));
  v_normal = (model * vec4(normal.xyz, 0.0)).xyz;
  v_tangent = vec4((model * vec4(tangent.xyz, 0.0)).xyz, tangent.w);
  v_light = vec4(light.x * draw_lights.params.x, light.y, light.z, light.w);
  v_uv = uv;
}
#endif
#ifdef QUARLO_FRAGMENT
layout(binding = 9) uniform sampler2D albedo;
layout(binding = 10) uniform sampler2D normal_map;
layout(binding = 11) uniform sampler2D rme_map;
layout(location = 0) out vec4 out_color;
void fs() {
  vec3 base = texture(albedo, v_uv).rgb * draw_lights.base_color.rgb;
  vec3 nm = texture(normal_map, v_uv).xyz * 2.0 - 1.0;
  vec4 rme = texture(rme_map, v_uv);
  vec3 geo = normalize(v_normal);
  vec3 t = normalize(v_tangent.xyz - geo * dot(geo, v_tangent.xyz));
  vec3 b = cross(geo, t) * (v_tangent.w >= 0.0 ? 1.0 : -1.0);
  vec3 n = normalize(t * nm.x + b * nm.y + geo * max(nm.z, 0.001));
  Surface s;
  s.base = base;
  s.n = n;
  s.g = geo;
  s.roughness = rme.r;
  s.metal = rme.g;
  s.occlusion = v_light.y * rme.a * crease(v_light.z, v_light.w);
  s.sector = v_light.x;
  vec3 lit = shade_surface(s, v_world);
  lit += rme.b * draw_lights.emissive.rgb * mix(base, vec3(1.0), draw_lights.emissive.w);
  out_color = vec4(min(apply_fog(lit, v_world, v_light.x), vec3(256.0)), 1.0);
}
#endif
)";

// Three vertices make one triangle over the whole screen: IDs 0, 1 and 2 give (-1,-1), (3,-1) and
// (-1,3). Its depth of 0 is the far end in reverse Z. The view ray is read as a point on an
// upright cylinder; only ratios of dir are used, so it needs no normalising. A 1024 x 256 image
// covers a slope of TAU / 4, about 1.57, above the horizon; past either end v clamps to the centre
// of the edge row. Level 0 is read explicitly because u jumps from 1 to 0 at the seam, where
// automatic mip selection would blur a line.
constexpr std::string_view kSky = R"(
layout(location = 0) STAGE_IO vec2 v_screen;
#ifdef QUARLO_VERTEX
void vs() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));
  v_screen = p;
  gl_Position = vec4(p, 0.0, 1.0);
}
#endif
#ifdef QUARLO_FRAGMENT
layout(binding = 9) uniform sampler2D albedo;
layout(location = 0) out vec4 out_color;
void fs() {
  const float TAU = 6.28318530718;
  vec3 dir = frame.forward.xyz + frame.right.xyz * (v_screen.x * frame.right.w) +
             frame.up.xyz * (v_screen.y * frame.forward.w);
  float across = max(length(dir.xy), 0.0001);
  float u = fract(-atan(dir.y, dir.x) / TAU);
  vec2 size = vec2(textureSize(albedo, 0));
  float height = TAU * size.y / size.x;
  float half_texel = 0.5 / size.y;
  float v = clamp(1.0 - (dir.z / across) / height, half_texel, 1.0 - half_texel);
  out_color = vec4(textureLod(albedo, vec2(u, v), 0.0).rgb, 1.0);
}
#endif
)";

// The nearest-texel read of a pixel-sharp upscale is a texel fetch: GL samples a texture through one
// sampler per unit, so the HDR image keeps the smooth one and the fetch stands for the pixel sampler.
constexpr std::string_view kTonemap = R"(
layout(std140, binding = 4) uniform Tonemap {
  vec4 params;
  vec4 size;  // the view's width and height, then its left and top edges, in target pixels
} tonemap;
#ifdef QUARLO_VERTEX
void vs() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));
  gl_Position = vec4(p, 0.0, 1.0);
}
#endif
#ifdef QUARLO_FRAGMENT
layout(binding = 0) uniform sampler2D hdr;
layout(binding = 1) uniform sampler2D bloom;
layout(location = 0) out vec4 out_color;

float ign(vec2 q) { return fract(52.9829189 * fract(q.x * 0.06711056 + q.y * 0.00583715)); }

vec3 aces(vec3 x) { return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }

vec3 srgb_encode(vec3 c) {
  return mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
}

void fs() {
  vec2 p = gl_FragCoord.xy;
  vec2 uv = (p - tonemap.size.zw) / tonemap.size.xy;
  vec3 scene;
  if (tonemap.params.z > 0.5) {
    ivec2 texels = textureSize(hdr, 0);
    ivec2 at = clamp(ivec2(floor(uv * vec2(texels))), ivec2(0), texels - 1);
    scene = texelFetch(hdr, at, 0).rgb;
  } else {
    scene = textureLod(hdr, uv, 0.0).rgb;
  }
  vec3 glow = textureLod(bloom, uv, 0.0).rgb;
  vec3 color = srgb_encode(aces((scene + glow * tonemap.params.y) * tonemap.params.x));
  float n = ign(p) + ign(p + vec2(17.0, 31.0)) - 1.0;
  out_color = vec4(color + n / 255.0, 1.0);
}
#endif
)";

}  // namespace

// The prelude must come first, as GLSL needs its names declared before use. The line break keeps a
// directive at the start of `text` on a line of its own.
std::string with_prelude(std::string_view text) {
  std::string out(kPrelude);
  out += '\n';
  out += text;
  return out;
}

std::string_view lighting_prelude_text() { return kPrelude; }
// The bare text, which does not compile without the prelude's STAGE_IO, blocks and shading
// functions. The view is of a string literal and stays valid for the whole run.
std::string_view world_shader_text() { return kWorld; }
// Needs the prelude too, for STAGE_IO and for the camera axes in the Frame block, whose w
// components carry the field of view.
std::string_view sky_shader_text() { return kSky; }
// Compiled without the prelude. The fragment position is in target pixels, so the view's corner is
// subtracted before dividing by its size: in an 800 wide view at x = 100, pixel centre 500.5 gives
// u of about 0.5006. Glow is added in linear light, scaled by params.y, then params.x scales the
// sum ahead of the curve and the sRGB encoding. The two noise values add up to between -1 and 1,
// so the dither moves a channel by at most one 8-bit step and breaks up banding.
std::string_view tonemap_shader_text() { return kTonemap; }

}  // namespace quarlo::renderer
