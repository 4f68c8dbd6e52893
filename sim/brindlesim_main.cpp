// brindlesim: plays a Brindlebox on a pseudo-terminal, for trying the
// utility without hardware and as the peer of the device tests, or on a
// line it is given (--device), as a device at the end of a wire.
//
// Options are "--name value", "--name=value" or, for a switch, a bare
// "--name" (a following word that starts with "--" is the next option, not
// a value; the word after a switch is never its value).
#include "sim/interpreter.h"
#include "sim/link.h"
#include "sim/link_name.h"
#include "sim/sim.h"
#include "sim/sim_options.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/program_version.h"
#include "common/wire_trace.h"

namespace {

const char *link_path = nullptr;
const char *device_path = nullptr;
const char *record_path = nullptr;
const char *trace_path = nullptr;
bool line_speed = false;
uint32_t latency_us = 0;

// The modes whose options follow the link's, in the order --help shows them.
constexpr std::array<const sim_mode_options *, 3> MODES = {&interpreter_options, &download_options, &loader_options};

void usage(std::FILE *out)
{
    std::fputs("Usage: brindlesim [options]\n"
               "Plays a Brindlebox on a pseudo-terminal and prints the path of its slave side\n"
               "(the path to give the utility, e.g. BRINDLE_COM1=<path>), then runs until stopped;\n"
               "with --device, on the line given instead, and prints its path.\n"
               "Link:\n"
               "  --device PATH         play the device on an existing line instead (a serial\n"
               "                        device, a pseudo-terminal's slave), as at the end of a\n"
               "                        wire: 8N1, raw, its own speed (see --speed), prints PATH\n"
               "  --silence MS          --device: how long a device fallen silent stays so, where\n"
               "                        the host's reopening cannot be seen (default 25000)\n"
               "  --link PATH           also make PATH a symbolic link to the slave side\n"
               "  --record FILE         write every byte received from the host to FILE\n"
               "  --trace FILE          record every event of the line (bytes received and sent,\n"
               "                        speed changes, the host's reopening) in FILE, one line\n"
               "                        each, led by the seconds since the start\n"
               "  --nul                 send a 0x00 byte before every byte the device sends\n"
               "  --line-speed          move bytes at the pace of the line speed the host set:\n"
               "                        10 bit times a byte, both ways at once, as on a real line\n"
               "  --latency MS          line-speed mode: the device answers MS ms (decimals\n"
               "                        allowed) after what it answers to has arrived (default 0);\n"
               "                        its echo of what it receives comes at once\n"
               "  --help                show this text\n",
               out);
    for (const sim_mode_options *mode : MODES)
        std::fputs(mode->usage, out);
}

// The link's options that take no value.
constexpr std::array<const char *, 2> LINK_SWITCHES = {"nul", "line-speed"};

// Whether the option takes no value, so that the word after it is an
// argument of its own.
bool is_switch(const char *name)
{
    for (const char *link_switch : LINK_SWITCHES)
        if (std::strcmp(name, link_switch) == 0)
            return true;
    for (const sim_mode_options *mode : MODES)
        if (sim_table_switch(mode->table, name))
            return true;
    return false;
}

// The text of an option that names a file; without one the run ends.
const char *required_text(const char *name, const char *value, const char *what)
{
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "brindlesim: --%s needs %s\n", name, what);
        std::exit(2);
    }
    return value;
}

bool link_option(const char *name, const char *value)
{
    if (std::strcmp(name, "link") == 0) {
        link_path = required_text(name, value, "a path");
    } else if (std::strcmp(name, "device") == 0) {
        device_path = required_text(name, value, "a path");
    } else if (std::strcmp(name, "silence") == 0) {
        link_set_silence(static_cast<int>(sim_option_number(name, value, value, 0, 600000)));
    } else if (std::strcmp(name, "record") == 0) {
        record_path = required_text(name, value, "a file");
    } else if (std::strcmp(name, "trace") == 0) {
        trace_path = required_text(name, value, "a file");
    } else if (std::strcmp(name, "nul") == 0) {
        if (value != nullptr)
            sim_bad_option(name, value);
        link_set_nul_bytes(true);
    } else if (std::strcmp(name, "line-speed") == 0) {
        if (value != nullptr)
            sim_bad_option(name, value);
        line_speed = true;
    } else if (std::strcmp(name, "latency") == 0) {
        char *end = nullptr;
        double ms = value != nullptr ? std::strtod(value, &end) : -1.0;
        if (value == nullptr || *value == '\0' || *end != '\0' || !(ms >= 0.0 && ms <= 60000.0))
            sim_bad_option(name, value);
        latency_us = static_cast<uint32_t>(ms * 1000.0 + 0.5);
    } else {
        return false;
    }
    return true;
}

// Reads the option of whichever mode has it; false when none has.
bool mode_option(const char *name, const char *value)
{
    for (const sim_mode_options *mode : MODES)
        if (sim_table_option(mode->table, name, value))
            return true;
    return false;
}

// The link's name goes at once: another emulator may take the path
// while this one is still taking up what the host sent.
void on_stop(int)
{
    const int saved = errno;
    link_name_remove();
    link_request_stop();
    errno = saved;
}

} // namespace

int main(int argc, char **argv)
{
    static char name_buffer[128];
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strncmp(arg, "--", 2) != 0) {
            std::fprintf(stderr, "brindlesim: unexpected argument: %s\n", arg);
            return 2;
        }
        const char *name = arg + 2;
        const char *value = nullptr;
        if (const char *equals = std::strchr(name, '='); equals != nullptr) {
            size_t length = static_cast<size_t>(equals - name);
            if (length >= sizeof name_buffer)
                length = sizeof name_buffer - 1;
            std::memcpy(name_buffer, name, length);
            name_buffer[length] = '\0';
            name = name_buffer;
            value = equals + 1;
        } else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0 && !is_switch(name)) {
            value = argv[++i];
        }
        if (!link_option(name, value) && !mode_option(name, value)) {
            std::fprintf(stderr, "brindlesim: unknown option --%s (see --help)\n", name);
            return 2;
        }
    }

    if (trace_path != nullptr && !trace_start(trace_path, "brindlesim", program_version)) {
        std::fprintf(stderr, "brindlesim: cannot create the trace file %s: %s\n", trace_path, std::strerror(errno));
        return 2;
    }

    struct sigaction stop {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    // The stop signals arrive only while the link waits (it unblocks them
    // for the wait alone), so none falls between its look at the stop
    // request and the wait; one that comes while the line and its name are
    // made waits for the first wait, which ends the run and removes the name.
    link_block_stop_signals();

    // On a line it was given, the device starts at its own speed.
    const char *slave = device_path != nullptr
                            ? (link_open_device(device_path, interpreter_start_speed()) ? device_path : nullptr)
                            : link_open();
    if (slave == nullptr)
        return device_path != nullptr ? 2 : 1;
    link_set_line_speed_mode(line_speed, latency_us);
    if (record_path != nullptr && !link_record(record_path)) {
        std::perror(record_path);
        link_release();
        return 1;
    }
    if (link_path != nullptr) {
        const link_name_result named = link_name_make(link_path, slave);
        if (named != link_name_result::made) {
            link_release();
            return named == link_name_result::occupied ? 2 : 1;
        }
    }

    std::printf("%s\n", slave);
    std::fflush(stdout);
    trace_event("the device plays on %s", slave);
    interpreter_run();
    trace_event("stopped");
    link_release();
    trace_stop();
    return 0;
}
