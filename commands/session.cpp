/*
 * Copies into the session what a configuration or rules reading leaves behind; a reading that
 * never began changes nothing.
 */
#include "commands/session.h"

void session::keep(const conf_outcome &read)
{
    if (!read.began)
        return;
    digi_path_count = read.digi_path_count;
    // A failed reading leaves config_processed as an earlier success set it.
    config_reading_failed = read.code != CONF_OK;
    if (read.code == CONF_OK)
        config_processed = true;
}

void session::keep(const rules_outcome &read)
{
    if (read.began)
        rules_processed = read.code == RULES_OK;
}
