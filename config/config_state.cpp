/*
 * Defines the shared configuration-reading state; every value starts at zero.
 */
#include "config/config_state.h"

int32_t digi_path_count = 0;
int32_t config_processed = 0;
int32_t config_reading_failed = 0;
