// Placeholder until the angle parser lands.
#include "angles/dmctodeg.h"

float dmctodeg(const char *) { return ANGLE_INVALID; }
