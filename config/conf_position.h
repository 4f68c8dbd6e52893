// The station's position and altitude in the configuration file:
// position (or base), lat, lon and altitude.
//
//   handle_position(line)    both coordinates
//   handle_latitude(line), handle_longitude(line), handle_altitude(line)
#pragma once

#include "config/conf_context.h"

#include <cstdint>

int32_t handle_position(conf_context &line);
int32_t handle_latitude(conf_context &line);
int32_t handle_longitude(conf_context &line);
int32_t handle_altitude(conf_context &line);
