#include "shell/options.h"

#include "common/printable_name.h"
#include "common/program_version.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr char USAGE[] = "Usage: brindlehost [options]\n"
                         "Prepares and maintains a Brindlebox APRS digipeater controller on a serial port.\n"
                         "Without options it reads commands at its \"Command> \" prompt; type help there.\n"
                         "\n"
                         "Options:\n"
                         "  -e, --execute COMMAND  run COMMAND as if typed at the prompt, without the banner,\n"
                         "                         the summary and the prompts; give -e again for more\n"
                         "                         commands, which run in order until one fails, then end\n"
                         "  -y, --yes              answer yes to every question (download, firmware), showing\n"
                         "                         the question and the answer\n"
                         "  -l, --list-ports       list the serial ports present, one line each with its\n"
                         "                         details on indented lines below it, and end\n"
                         "  --trace FILE           record every event of the port (opens, settings, the bytes\n"
                         "                         written and read, time-outs, errors) in FILE, one line\n"
                         "                         each, led by the seconds since the start\n"
                         "  -V, --version          print the version and end\n"
                         "  -h, --help             print this text and end\n"
                         "  --                     end the options\n"
                         "\n"
                         "Exit status: 0 when every command succeeded or after exit; 1 when a command\n"
                         "failed, at the prompt when the input ended, when no serial port was found,\n"
                         "or when the output could not be written; 2 for a wrong option.\n"
                         "\n"
                         "Ports: COM1 to COM20 (on Linux BRINDLE_COMn=/dev/... maps COMn to a device,\n"
                         "else COMn is /dev/ttyS<n-1>); on Linux also a device path, as in\n"
                         "connect /dev/ttyUSB0 38400; a network serial server as rfc2217://HOST:PORT\n"
                         "or tcp://HOST:PORT.\n";

// `text` comes from the command line as typed: its control characters
// are shown escaped, never sent to the terminal.
void refuse(const char *what, const char *text)
{
    std::fprintf(stderr, "brindlehost: %s %s (see brindlehost --help)\n", what, shown_name(text).c_str());
}

// The refusal of an -e command that is not one line; `number` is its
// place among the arguments.
void refuse_command(int number, const char *problem)
{
    std::fprintf(stderr, "brindlehost: argument %d: command %s (see brindlehost --help)\n", number, problem);
}

// Adds the command of argument `number` to the ones -e gives, or refuses
// it: a line end, a Ctrl-Z or any other control character in it would
// make it more than one line, or end the list, at the reader.
bool add_command(shell_options &options, const char *command, int number)
{
    std::string_view line(command);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            refuse_command(number, "holds a line end");
            return false;
        }
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            std::array<char, 48> problem{};
            std::snprintf(problem.data(), problem.size(), "holds the control character \\x%02X", byte);
            refuse_command(number, problem.data());
            return false;
        }
    }
    if (line.size() > LONGEST_COMMAND) {
        std::array<char, 48> problem{};
        std::snprintf(problem.data(), problem.size(), "longer than %zu characters", LONGEST_COMMAND);
        refuse_command(number, problem.data());
        return false;
    }
    options.commands.add(line);
    return true;
}

// -e and --execute: the command is the value attached to the option, or
// else the next argument. `shown` names the option in a refusal.
bool take_command(shell_options &options, const char *attached, int &i, int argc, char **argv, const char *shown)
{
    const char *command = attached != nullptr ? attached : (i + 1 < argc ? argv[++i] : nullptr);
    if (command == nullptr) {
        refuse("option needs a command:", shown);
        return false;
    }
    return add_command(options, command, i);
}

// The options, long and short forms in one row; a value comes with
// execute and trace.
enum class option_kind {
    execute,
    trace,
    yes,
    help,
    version,
    list_ports
};
struct option_row {
    char short_name; // '\0': a long form only
    const char *long_name;
    option_kind kind;
};
constexpr std::array<option_row, 6> OPTIONS = {{
    {'e', "execute", option_kind::execute},
    {'\0', "trace", option_kind::trace},
    {'y', "yes", option_kind::yes},
    {'h', "help", option_kind::help},
    {'V', "version", option_kind::version},
    {'l', "list-ports", option_kind::list_ports},
}};

bool takes_value(option_kind kind)
{
    return kind == option_kind::execute || kind == option_kind::trace;
}

const option_row *long_option(std::string_view name)
{
    for (const option_row &row : OPTIONS)
        if (name == row.long_name)
            return &row;
    return nullptr;
}

const option_row *short_option(char name)
{
    for (const option_row &row : OPTIONS)
        if (row.short_name != '\0' && row.short_name == name)
            return &row;
    return nullptr;
}

// What the command line asks for besides the options' record.
struct requests {
    bool help = false;
    bool version = false;
    bool list_ports = false;
};

void apply_switch(option_kind kind, shell_options &options, requests &asked)
{
    switch (kind) {
    case option_kind::yes: options.yes = true; break;
    case option_kind::help: asked.help = true; break;
    case option_kind::version: asked.version = true; break;
    case option_kind::list_ports: asked.list_ports = true; break;
    case option_kind::execute:
    case option_kind::trace: break;
    }
}

// An option's value: the one attached to it, or else the next argument.
// `shown` names the option in a refusal.
bool take_value(const option_row &row, const char *attached, int &i, int argc, char **argv, const char *shown,
                shell_options &options)
{
    if (row.kind == option_kind::execute)
        return take_command(options, attached, i, argc, argv, shown);
    options.trace = attached != nullptr ? attached : (i + 1 < argc ? argv[++i] : nullptr);
    if (options.trace == nullptr || options.trace[0] == '\0') {
        refuse("option needs a file:", shown);
        return false;
    }
    return true;
}

} // namespace

options_outcome parse_options(int argc, char **argv, shell_options &options, std::FILE *out)
{
    requests asked;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            if (i + 1 < argc) {
                refuse("unexpected argument", argv[i + 1]);
                return options_outcome::refused;
            }
            break;
        }
        if (std::strncmp(arg, "--", 2) == 0) {
            const char *name = arg + 2;
            const char *equals = std::strchr(name, '=');
            const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
            const option_row *row = long_option(std::string_view(name, length));
            if (row == nullptr) {
                refuse("unknown option", arg);
                return options_outcome::refused;
            }
            if (takes_value(row->kind)) {
                if (!take_value(*row, equals != nullptr ? equals + 1 : nullptr, i, argc, argv, arg, options))
                    return options_outcome::refused;
            } else if (equals != nullptr) {
                refuse("option takes no value:", arg);
                return options_outcome::refused;
            } else {
                apply_switch(row->kind, options, asked);
            }
            continue;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            refuse("unexpected argument", arg);
            return options_outcome::refused;
        }
        // Short options, grouped or one by one; one that takes a value
        // takes the rest of the word or the next one.
        for (const char *flag = arg + 1; *flag != '\0'; ++flag) {
            const option_row *row = short_option(*flag);
            if (row == nullptr) {
                char text[3] = {'-', *flag, '\0'};
                refuse("unknown option", text);
                return options_outcome::refused;
            }
            if (takes_value(row->kind)) {
                char shown[3] = {'-', *flag, '\0'};
                if (!take_value(*row, flag[1] != '\0' ? flag + 1 : nullptr, i, argc, argv, shown, options))
                    return options_outcome::refused;
                break;
            }
            apply_switch(row->kind, options, asked);
        }
    }
    if (asked.help) {
        std::fputs(USAGE, out);
        return options_outcome::done;
    }
    if (asked.version) {
        std::fprintf(out, "brindlehost %s\n", program_version);
        return options_outcome::done;
    }
    if (asked.list_ports)
        return options_outcome::list_ports;
    return options_outcome::run;
}
