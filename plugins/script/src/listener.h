// listener.h: the 3D sound listener, a copy of the last 3D camera the game set.
#pragma once

namespace quarlo {
struct Listener { float x = 0, y = 0, z = 0, yaw = 0, pitch = 0, fov = 0; };
}
