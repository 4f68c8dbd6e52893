/*
 * Dumps a device reply to the console through hexdump, labelled "Got" with its length.
 */
#include "commands/reply_dump.h"

#include "common/console.h"
#include "common/hexdump.h"

namespace {
constexpr int32_t REPLY_DUMP_HEADER_INTERVAL = 10;
}

void dump_reply(const unsigned char *buffer, int32_t count)
{
    hexdump(con_out, HEXDUMP_LABEL_AND_LENGTH, "Got", buffer, count, REPLY_DUMP_HEADER_INTERVAL);
}
