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

} // namespace

options_outcome parse_options(int argc, char **argv, shell_options &options, std::FILE *out)
{
    bool help = false;
    bool version = false;
    bool list_ports = false;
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
            auto is = [&](const char *option) {
                return std::strlen(option) == length && std::strncmp(name, option, length) == 0;
            };
            if (is("execute")) {
                if (!take_command(options, equals != nullptr ? equals + 1 : nullptr, i, argc, argv, arg))
                    return options_outcome::refused;
            } else if (is("trace")) {
                options.trace = equals != nullptr ? equals + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (options.trace == nullptr || options.trace[0] == '\0') {
                    refuse("option needs a file:", arg);
                    return options_outcome::refused;
                }
            } else if (equals != nullptr && (is("yes") || is("help") || is("version") || is("list-ports"))) {
                refuse("option takes no value:", arg);
                return options_outcome::refused;
            } else if (is("yes")) {
                options.yes = true;
            } else if (is("help")) {
                help = true;
            } else if (is("version")) {
                version = true;
            } else if (is("list-ports")) {
                list_ports = true;
            } else {
                refuse("unknown option", arg);
                return options_outcome::refused;
            }
            continue;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            refuse("unexpected argument", arg);
            return options_outcome::refused;
        }
        // Short options, grouped or one by one; -e takes the rest of the
        // word or the next one.
        for (const char *flag = arg + 1; *flag != '\0'; ++flag) {
            if (*flag == 'y') {
                options.yes = true;
            } else if (*flag == 'h') {
                help = true;
            } else if (*flag == 'V') {
                version = true;
            } else if (*flag == 'l') {
                list_ports = true;
            } else if (*flag == 'e') {
                if (!take_command(options, flag[1] != '\0' ? flag + 1 : nullptr, i, argc, argv, "-e"))
                    return options_outcome::refused;
                break;
            } else {
                char text[3] = {'-', *flag, '\0'};
                refuse("unknown option", text);
                return options_outcome::refused;
            }
        }
    }
    if (help) {
        std::fputs(USAGE, out);
        return options_outcome::done;
    }
    if (version) {
        std::fprintf(out, "brindlehost %s\n", program_version);
        return options_outcome::done;
    }
    if (list_ports)
        return options_outcome::list_ports;
    return options_outcome::run;
}
