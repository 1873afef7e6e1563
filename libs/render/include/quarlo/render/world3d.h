// world3d.h: the 3D part of a frame: camera, mesh draws, lights, skinned batches, billboards, decals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/math/vector_math.h"
#include "quarlo/render/camera3d.h"
#include "quarlo/render/color.h"
#include "quarlo/render/environment3d.h"
#include "quarlo/render/handles.h"
#include "quarlo/render/rects.h"

namespace quarlo::render {

// Colours here are linear (the script converts the game's sRGB colours), alpha straight.

inline constexpr uint32_t max_frame_lights = 256;
inline constexpr uint32_t max_draw_lights = 16;  // the lighting shader's loop bound per draw

// A draw's short list of light indices into the frame's lights.
struct LightSet {
  std::array<uint16_t, max_draw_lights> indices{};
  uint8_t count = 0;  // 0..16 entries of indices in use

  // Keeps the first 16 indices, each stored as u16.
  static LightSet from_indices(std::span<const uint32_t> list);
  std::span<const uint16_t> in_use() const { return {indices.data(), count}; }
};

enum class MaterialFilter : uint8_t {
  Texture = 0,  // the albedo texture's own filter
  Smooth = 1,   // "smooth": trilinear with 8x anisotropy
  Pixel = 2,    // "pixel": nearest magnification, linear minification and mips
};

// Textures and colours of one material slot. Null handles draw with the renderer's fallbacks
// (white albedo, flat normal, matte rme).
struct MaterialDesc {
  TextureHandle albedo;    // sampled through an sRGB view
  TextureHandle normal;    // tangent-space normal map
  TextureHandle rme;       // roughness r, metal g, emissive mask b, cavity a
  math::Vec4 emissive;     // linear rgb times strength; w: 0 tints the albedo, 1 glows in the tint alone
  Rgba base_color = {1, 1, 1, 1};
  MaterialFilter filter = MaterialFilter::Texture;

  static MaterialDesc with_albedo(TextureHandle albedo) {
    MaterialDesc d;
    d.albedo = albedo;
    return d;
  }
};

// Where a draw's materials lie in its frame's material list.
struct MaterialRange {
  uint32_t first = 0;
  uint32_t count = 0;
};

// One mesh draw: a map (model none, vertices already in world meters) or a placed mesh.
struct WorldDraw {
  MaterialRange materials;              // in the frame's list, one per material slot; a slot without an
                                        // entry uses the default
  std::vector<LightSet> range_lights;   // maps: one set per mesh range; empty for placed meshes
  MeshHandle mesh;
  std::optional<math::Mat4> model;      // mesh to world; none = identity
  float light = 1;                      // multiplies the vertices' baked sector light
  uint8_t sunlit = 0;                   // 1: a map open to the sky; casts and bounds the sun's shadow
  uint8_t view = 0;                     // 1: a view model, `model` in camera space, own depth range
};

// One skinned instance: its model matrix and where its joints start in the frame's palette.
struct SkinInstance {
  math::Mat4 model;          // mesh to world
  uint32_t first_joint = 0;  // index into World3dFrame::palette
  float light = 1;           // multiplies the baked sector light
};

// One instanced draw of a skinned mesh. Invariant kept by the writer: no two batches of a frame have
// equal mesh, view and materials; a new character of the same model and materials joins the batch.
struct SkinnedBatch {
  std::vector<MaterialDesc> materials;
  std::vector<SkinInstance> instances;
  MeshHandle mesh;
  uint8_t view = 0;
};

// The first three rows of a joint's skin matrix (the fourth is always 0, 0, 0, 1).
struct JointRows {
  std::array<math::Vec4, 3> rows;
};

// A point light, or a spot when cone > 0. Lights nothing when radius <= 0 or intensity <= 0.
struct FrameLight {
  float x = 0, y = 0, z = 0;  // meters
  float radius = 10;          // meters; reaches nothing beyond it
  math::Vec3 color{1, 1, 1};  // linear rgb
  float intensity = 1;        // multiplies color; the renderer clamps it below at 0
  math::Vec3 direction;       // a spot's axis, any length; zero for a point light
  float cone = 0;             // a spot's half-angle, radians; 0 = lit in every direction
};

// A camera-facing 3D sprite standing on its bottom centre.
struct Billboard {
  std::optional<uint32_t> held_view;  // the view its game id showed last frame (view hysteresis)
  TextureHandle texture;              // albedo
  float x = 0, y = 0, z = 0;          // the bottom centre, meters
  float w = 1, h = 1;                 // meters, both > 0
  uint32_t cells = 1;                 // atlas grid cells x cells; below 2 = the whole texture
  uint32_t cell = 0;                  // base cell, row-major from the top-left
  uint32_t rotations = 1;             // 1 or 8 views, in cells cell .. cell + 7
  float angle = 0;                    // the way the thing faces, radians from +x (only picks the view)
  Rgba tint = {1, 1, 1, 1};           // multiplied with the texel
  float emissive = 0;                 // share of the texel colour added unlit
  float light = 1;                    // the sector light it stands in, 0..1
  uint8_t blend = 0;                  // SpriteBlend3d byte: 0 cutout, 1 alpha, 2 add
};

// A texture laid on a surface.
struct Decal {
  TextureHandle texture;        // albedo
  float x = 0, y = 0, z = 0;    // centre on the surface
  float nx = 0, ny = 0, nz = 1; // normal out of the surface, any length, not zero
  float angle = 0;              // turn in the surface's plane, radians
  float w = 1, h = 1;           // meters: w along the texture's rows, h along its columns
  uint32_t cells = 1, cell = 0; // atlas grid and cell, as in Billboard
  Rgba tint = {1, 1, 1, 1};     // fades the decal
  float light = 1;              // the sector light of the surface, 0..1
  uint8_t blend = 1;            // SpriteBlend3d byte: 1 alpha or 2 add (0 draws as alpha)
};

inline constexpr uint8_t no_quality_tier = 255;

// Where a 3D view smaller than the target lies in it (the view's rectangle between letterbox bars),
// in target pixels, and the colour the view is cleared to where nothing is drawn: sRGB, as a frame's
// clear colour is; the bars around it take the frame's own clear colour.
struct World3dViewport {
  ClipRect rect;
  Rgba clear{};
};

// Everything the game asked to see in 3D this frame. Without a camera nothing of it is drawn.
// Lists keep call order (later stable sorts rely on it) and keep their capacity across resets.
// A default-constructed frame is a new one: no camera, empty lists, default environment, no tier.
struct World3dFrame {
  std::optional<Camera3D> camera;
  std::vector<WorldDraw> draws;
  std::vector<MaterialDesc> materials;  // the draws' materials, back to back (see WorldDraw::materials)
  std::vector<FrameLight> lights;       // at most max_frame_lights
  std::vector<SkinnedBatch> skinned;
  std::vector<JointRows> palette;       // every skinned instance's joints, back to back
  std::vector<Billboard> billboards;
  std::vector<Decal> decals;
  Environment environment;
  uint8_t quality = no_quality_tier;    // QualityTier byte the game asks for; 255 = no request
  std::optional<World3dViewport> viewport;  // none: the view fills the target, cleared to the frame's colour

  // Empties the lists (keeping capacity), drops the camera and the viewport, restores the environment
  // and the tier.
  void reset();
  bool has_camera() const { return camera.has_value(); }
  void set_camera(const Camera3D& c) { camera = c; }
  // False, and nothing changes, once the frame holds max_frame_lights lights.
  [[nodiscard]] bool push_light(const FrameLight& light);
  // Appends a default WorldDraw naming mesh with the given materials; the caller may then adjust
  // draws.back() (sunlit, range_lights).
  void push_world(MeshHandle mesh, std::span<const MaterialDesc> materials);
  // Adds m as the next material slot of the last draw pushed; a draw must have been pushed.
  void push_draw_material(const MaterialDesc& m);
  std::span<const MaterialDesc> materials_of(const WorldDraw& d) const {
    return std::span(materials).subspan(d.materials.first, d.materials.count);
  }
  void push_billboard(const Billboard& b) { billboards.push_back(b); }
  void push_decal(const Decal& d) { decals.push_back(d); }
  void set_environment(const Environment& e) { environment = e; }
};

// A spot light's cone as the lighting code wants it.
struct SpotCone {
  math::Vec3 axis;           // unit
  float cos_half_angle = 0;
};

// The spot cone of a light, or none for a point light (cone not in (0, pi), zero direction, NaN).
std::optional<SpotCone> light_spot(const FrameLight& light);

}  // namespace quarlo::render
