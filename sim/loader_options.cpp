// The firmware loader's options, read into its record.
#include "sim/firmware_loader.h"

#include "sim/sim_options.h"

#include <array>
#include <cstddef>

namespace {

// The highest delay --fw-late takes, in milliseconds; add_late passes it to sim_option_number as
// the upper bound, so a larger value refuses the option.
constexpr int MAX_LATE_MS = 60000;

// The options, as --help tells them.
constexpr char USAGE[] = "Firmware loader (records are numbered from 1; a resend keeps its number):\n"
                         "  --fw-out FILE          write each accepted record line (a line per record)\n"
                         "  --fw-log FILE          append a line per record line received: number, send,\n"
                         "                         answer, the line\n"
                         "  --fw-no-prompt         never announce the loader (no 0x05)\n"
                         "  --fw-no-sync-ack       do not acknowledge the sync character\n"
                         "  --fw-no-id-ack         do not acknowledge the identifier\n"
                         "  --fw-prompt-noise N    send N other bytes before the prompt (0..64)\n"
                         "  --fw-sync-noise N      send N other bytes before the sync acknowledgement\n"
                         "  --fw-id-noise N        send N other bytes before the identifier acknowledgement\n"
                         "  --fw-prompt-delay MS   pause after the host reopened its port (default 100); with\n"
                         "                         --device, after the boot delay\n"
                         "  --boot-delay MS        --device: after \"reset\", the device takes MS ms to start\n"
                         "                         its loader (default 300), which then sends its prompt\n"
                         "                         every 200 ms until the sync character comes\n"
                         "  --fw-wait MS           wait for the next record line (default 3000); the loader\n"
                         "                         leaves at once after the end-of-file record\n"
                         "  --fw-reply R:B[:K]     answer byte B to the first K (default 1) sends of record R\n"
                         "  --fw-silent R[:K]      give no answer to the first K (default 1) sends of record R\n"
                         "  --fw-late R:MS         answer every send of record R MS ms late (0..60000; up\n"
                         "                         to 32 times), reading on meanwhile: a send that comes\n"
                         "                         in between is answered in its turn, after it\n"
                         "  --fw-vanish R          exit (the line hangs up) when record R arrives\n"
                         "  (--fw-reply and --fw-silent may be given up to 32 times in all)\n";

// "R" or "R:K" for a silent record, "R:B" or "R:B:K" for a reply byte.
void add_fault(loader_options &options, const char *name, const char *value, bool silent)
{
    // Replies and silences share one array of LOADER_MAX_FAULTS entries, so together they are
    // capped at that count; one more refuses the option and ends the run with status 2.
    if (options.fault_count == LOADER_MAX_FAULTS)
        sim_bad_option(name, value);
    // A silent fault never reads a reply byte, so it keeps reply -1; sends stays 1 unless a last
    // ":K" field is given.
    record_fault fault{0, -1, 1};
    const char *rest = nullptr;
    // The record is read from the head of value, and rest points just past it: for "12:0x15:3",
    // record is 12 and rest is ":0x15:3".
    fault.record = static_cast<int>(sim_option_number(name, value, value, 1, 1000000, &rest));
    if (!silent) {
        // A reply fault needs a colon and a byte after the record; for "12:0x15:3" the reply is
        // 0x15 (21) and rest becomes ":3", and the range 1..0xFF rejects 0x00.
        if (*rest != ':')
            sim_bad_option(name, value);
        fault.reply = static_cast<int>(sim_option_number(name, rest + 1, value, 1, 0xFF, &rest));
    }
    // An optional last field counts the sends affected; read with no end pointer, it must run to
    // the end of the text, so "12:0x15:3" gives 3 sends and "12:0x15:3x" is refused, as is any
    // other character after the previous field.
    if (*rest == ':')
        fault.sends = static_cast<int>(sim_option_number(name, rest + 1, value, 1, 1000000, nullptr));
    else if (*rest != '\0')
        sim_bad_option(name, value);
    // The count rises only after every field has been read; a refusal exits before this, so no
    // half-read fault is ever stored.
    options.faults[static_cast<size_t>(options.fault_count++)] = fault;
}

// "R:MS": record R's answers leave MS ms late.
void add_late(loader_options &options, const char *name, const char *value)
{
    // Late records have a count of their own, capped at the same limit but separate from replies
    // and silences.
    if (options.late_count == LOADER_MAX_FAULTS)
        sim_bad_option(name, value);
    const char *rest = nullptr;
    late_record late{};
    // For "5:250", record is 5 and rest is ":250"; the delay must fill the rest of the text, so
    // "5:250x" and "5" alone are both refused, while "5:0" is taken.
    late.record = static_cast<int>(sim_option_number(name, value, value, 1, 1000000, &rest));
    if (*rest != ':')
        sim_bad_option(name, value);
    late.ms = static_cast<int>(sim_option_number(name, rest + 1, value, 0, MAX_LATE_MS));
    options.late_records[static_cast<size_t>(options.late_count++)] = late;
}

// Has the sim_option_reader shape, so the table can hold the shared fault parser with the silent
// flag fixed to false.
void read_reply(loader_options &options, const char *name, const char *value)
{
    add_fault(options, name, value, false);
}

// The same parser with the silent flag fixed to true, where no reply byte is read.
void read_silence(loader_options &options, const char *name, const char *value)
{
    add_fault(options, name, value, true);
}

using fields = loader_options;

// Every option of the mode and what reads it.
constexpr auto OPTIONS = std::to_array<sim_option<fields>>({
    {.name = "fw-out", .target = &fields::records_out},
    {.name = "fw-log", .target = &fields::log_out},
    {.name = "fw-no-prompt", .target = &fields::send_prompt, .flag_value = false},
    {.name = "fw-no-sync-ack", .target = &fields::ack_sync, .flag_value = false},
    {.name = "fw-no-id-ack", .target = &fields::ack_identifier, .flag_value = false},
    {.name = "fw-prompt-noise", .target = &fields::prompt_noise, .low = 0, .high = LOADER_MAX_NOISE},
    {.name = "fw-sync-noise", .target = &fields::sync_noise, .low = 0, .high = LOADER_MAX_NOISE},
    {.name = "fw-id-noise", .target = &fields::identifier_noise, .low = 0, .high = LOADER_MAX_NOISE},
    {.name = "fw-prompt-delay", .target = &fields::prompt_delay_ms, .low = 0, .high = 600000},
    {.name = "boot-delay", .target = &fields::boot_delay_ms, .low = 0, .high = 600000},
    {.name = "fw-wait", .target = &fields::record_wait_ms, .low = 1, .high = 600000},
    {.name = "fw-vanish", .target = &fields::vanish_record, .low = 1, .high = 1000000},
    // A record's planned answer, or its silence: these may be given again
    // and again.
    {.name = "fw-reply", .target = read_reply},
    {.name = "fw-silent", .target = read_silence},
    {.name = "fw-late", .target = add_late},
});

// Looks only in this mode's table: false when the name is not there, without refusing anything; a
// name that is there but has a bad value exits instead.
bool read_option(sim_options &options, const char *name, const char *value)
{
    return sim_table_option<fields>(OPTIONS, options.loader, name, value);
}

// True only for entries whose target is a bool field; every other option in this table takes a
// value, so the word after it is read as that value.
bool is_switch(const char *name)
{
    return sim_table_switch<fields>(OPTIONS, name);
}

} // namespace

// The mode as the emulator sees it: reader, switch test and help text together, all pointing into
// this file's unnamed namespace.
const sim_mode_options loader_option_table = {read_option, is_switch, USAGE};
