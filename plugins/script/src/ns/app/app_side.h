// app_side.h: quarlo.app's part of the ScriptState.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace quarlo::script {

struct AppSide {
  std::shared_ptr<const nlohmann::json> game_config;  // the [game] table, read at the first quarlo.app.config
};

}  // namespace quarlo::script
