// image_args.h: the option tables of the painting methods (PaintOpts, SphereOpts) and Image:noise's
// arguments, read into the records the painters take.
#pragma once

#include "binding.h"
#include "ns/image/canvas.h"
#include "ns/image/noise.h"

namespace quarlo::script {

struct PaintOpts {
  float soft = 0;
  bool atop = false;
};
struct SphereOpts {
  SphereLighting lighting;
  bool atop = false;
};

// Argument n ("opts"): soft (>= 0, NaN passes) and atop.
ArgResult<PaintOpts> read_paint_opts(const CallArgs& args, int n);
// Argument n ("opts"): light {x, y, z?} (normalised), ambient 0..1, specular >= 0, atop.
ArgResult<SphereOpts> read_sphere_opts(const CallArgs& args, int n);
// Arguments 1..5: scale, seed, amount, c, opts {octaves, threshold, warp, stretch, tile}.
ArgResult<NoiseParams> read_noise_args(const CallArgs& args);
// Field `field` of the table at `table` (argument n, "opts"): nil gives false.
ArgResult<bool> field_opt_bool(const CallArgs& args, int n, int table, const char* field);

}  // namespace quarlo::script
