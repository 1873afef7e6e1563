// events_side.h: quarlo.events' part of the ScriptState: events waiting to be published and the
// game's subscriptions.
#pragma once

#include <string>
#include <vector>

#include "quarlo/core/events.h"

namespace quarlo::script {

// One quarlo.events.subscribe: the event name and the function, kept in the Lua registry.
struct EventSubscription {
  std::string name;
  int fn_ref = 0;  // registry reference
};

struct EventsSide {
  std::vector<BusEvent> queued;                 // queued by quarlo.events.publish
  std::vector<EventSubscription> subscriptions;  // quarlo.events.subscribe order; never shortened
};

}  // namespace quarlo::script
