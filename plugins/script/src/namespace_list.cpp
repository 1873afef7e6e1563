// namespace_list.cpp: the namespace table of the quarlo table.
//
// The order is fixed: later namespaces may read earlier ones while they register (the UI reads the
// drawing tables), and `net` is always last.
#include "namespace_list.h"

#include "binding.h"
#include "ns/app/app.h"
#include "ns/assets/assets.h"
#include "ns/audio/audio.h"
#include "ns/color/color.h"
#include "ns/draw/draw.h"
#include "ns/draw3d/draw3d.h"
#include "ns/events/events.h"
#include "ns/image/image.h"
#include "ns/input/input.h"
#include "ns/map/map.h"
#include "ns/material/material.h"
#include "ns/mesh/mesh.h"
#include "ns/model/model.h"
#include "ns/net/net.h"
#include "ns/save/save.h"
#include "ns/synth/synth.h"
#include "ns/test/test.h"
#include "ns/time/time.h"
#include "ns/ui/ui.h"
#include "ns/window/window.h"

namespace quarlo::script {
namespace {

using RegisterFn = void (*)(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

struct Namespace {
  const char* field;
  RegisterFn install;
  bool test_only = false;  // installed only when the state holds the test harness
};

// ORDER namespaces: a namespace appears in four lists. This one gives the registration order. Its Teal
// declarations join in the order of script_api_files in plugins/script/CMakeLists.txt, which follows the
// declarations' own grouping (the standard library's modules sit among them) and so differs from this
// one on purpose. The bus kinds it takes go in kSubscriptions (bus_flow.cpp), its object types in the
// UserdataType list (binding.h).
constexpr Namespace kNamespaces[] = {
    {"app", register_app_api},       {"draw", register_draw_namespace}, {"window", register_window_api},
    {"color", register_color_api},   {"log", register_log_api},    {"time", register_time_api},
    {"assets", register_assets_api}, {"audio", register_audio_api}, {"input", register_input_api},
    {"save", register_save_api},     {"events", register_events_api}, {"image", register_image_api},
    {"map", register_map_api},      {"material", register_material_api}, {"mesh", register_mesh_api},
    {"model", register_model_api},    {"draw3d", register_draw3d_api},   {"synth", register_synth_api},
    {"ui", register_ui_api},      {"test", register_test_api, true}, {"net", register_net_namespace},
};

}  // namespace

void register_namespaces(lua_State* L, int quarlo_index, const StateHandle& state) {
  bool test_mode = state->test != nullptr;  // the only read of the state here
  for (const Namespace& ns : kNamespaces) {
    if (ns.test_only && !test_mode) continue;
    ns.install(L, quarlo_index, ns.field, state);
  }
}

}  // namespace quarlo::script
