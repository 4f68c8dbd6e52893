/*
 * Reads the command line into one sim_options record. Each word that starts with "--" is split
 * into a name and an optional value, which comes from "=value" or from the next word, unless that
 * word starts with "--" or the name is a switch. The link's own options get the first try. After
 * that, each mode table in MODES order is tried, and the first one that claims the name stops the
 * search. Missing file names, bad numbers and values given to switches end the run at once, with
 * no return to the caller.
 */
#include "sim/sim_options.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The modes whose options follow the link's, in the order --help shows them.
constexpr std::array<const sim_mode_options *, 3> MODES = {&interpreter_option_table, &download_option_table,
                                                           &loader_option_table};

// Prints the link's fixed text, then each mode's own block in MODES order, so the order of
// sections in --help follows the array.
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
    // A name claimed as a switch by the link or by any mode keeps the next word out of its value.
    // For example, "--nul 5" leaves "5" as an argument of its own, and that argument is then
    // refused as unexpected.
    for (const char *link_switch : LINK_SWITCHES)
        if (std::strcmp(name, link_switch) == 0)
            return true;
    for (const sim_mode_options *mode : MODES)
        if (mode->is_switch(name))
            return true;
    return false;
}

// The text of an option that names a file; without one the run ends.
const char *required_text(const char *name, const char *value, const char *what)
{
    // Both a missing value and an empty one (as in "--record=") end the process with status 2
    // before anything is stored.
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "brindlesim: --%s needs %s\n", name, what);
        std::exit(2);
    }
    return value;
}

// Returns false for any name it does not own, so that sim_read_options can offer that name to the
// modes. The stored paths point into the argv strings, including after an "=" split, so they stay
// valid only as long as argv does.
bool link_option(sim_options &options, const char *name, const char *value)
{
    if (std::strcmp(name, "link") == 0) {
        options.link_path = required_text(name, value, "a path");
    } else if (std::strcmp(name, "device") == 0) {
        options.device_path = required_text(name, value, "a path");
    } else if (std::strcmp(name, "silence") == 0) {
        // The silence is accepted only within 0 to 600000 ms.
        options.link.silence_ms = static_cast<int>(sim_option_number(name, value, value, 0, 600000));
    } else if (std::strcmp(name, "record") == 0) {
        options.record_path = required_text(name, value, "a file");
    } else if (std::strcmp(name, "trace") == 0) {
        options.trace_path = required_text(name, value, "a file");
    } else if (std::strcmp(name, "nul") == 0) {
        // A value can reach a switch only through the "=" form, such as "--nul=1", which is
        // refused.
        if (value != nullptr)
            sim_bad_option(name, value);
        options.link.nul_bytes = true;
    } else if (std::strcmp(name, "line-speed") == 0) {
        if (value != nullptr)
            sim_bad_option(name, value);
        options.link.line_speed_mode = true;
    } else if (std::strcmp(name, "latency") == 0) {
        // The whole text must be a number. The range test is written as a negation so that a NaN
        // also fails it.
        char *end = nullptr;
        double ms = value != nullptr ? std::strtod(value, &end) : -1.0;
        if (value == nullptr || *value == '\0' || *end != '\0' || !(ms >= 0.0 && ms <= 60000.0))
            sim_bad_option(name, value);
        // The value is rounded to the nearest microsecond: "0.0016" gives 1.6 + 0.5 = 2.1, which
        // is stored as 2 µs.
        options.link.latency_us = static_cast<uint32_t>(ms * 1000.0 + 0.5);
    } else {
        return false;
    }
    return true;
}

// Reads the option of whichever mode has it; false when none has.
bool mode_option(sim_options &options, const char *name, const char *value)
{
    // A name that two modes both accept goes to the one that comes earlier in MODES.
    for (const sim_mode_options *mode : MODES)
        if (mode->read(options, name, value))
            return true;
    return false;
}

} // namespace

int sim_read_options(int argc, char **argv, sim_options &options)
{
    // Holds the name part of "--name=value", because the argv word cannot be cut in place. Longer
    // names are cut to 127 characters before they are matched.
    std::array<char, 128> name_buffer{};
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // --help or -h stops reading where it stands, wherever it appears. Options before it are
        // already stored.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        // Bare words and single-dash words other than -h are refused outright.
        if (std::strncmp(arg, "--", 2) != 0) {
            std::fprintf(stderr, "brindlesim: unexpected argument: %s\n", arg);
            return 2;
        }
        const char *name = arg + 2;
        const char *value = nullptr;
        // A value taken after "=" may be empty; the option itself then decides whether to refuse
        // it.
        if (const char *equals = std::strchr(name, '='); equals != nullptr) {
            size_t length = static_cast<size_t>(equals - name);
            if (length >= name_buffer.size())
                length = name_buffer.size() - 1;
            std::memcpy(name_buffer.data(), name, length);
            name_buffer[length] = '\0';
            name = name_buffer.data();
            value = equals + 1;
        } else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0 && !is_switch(name)) {
            value = argv[++i];
        }
        if (!link_option(options, name, value) && !mode_option(options, name, value)) {
            std::fprintf(stderr, "brindlesim: unknown option --%s (see --help)\n", name);
            return 2;
        }
    }
    // -1 tells the caller to go on with the run, as distinct from the exit statuses 0 and 2.
    return -1;
}
