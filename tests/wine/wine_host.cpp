#include "tests/wine/wine_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string PREFIX = BRINDLE_WINE_PREFIX;
const std::string EXE = BRINDLEHOST_EXE_PATH;
const std::string READY_STAMP = PREFIX + "/brindle-ready";
// Wine's server keeps its socket in a folder it makes under TMPDIR and
// never removes: in the prefix, that folder goes with it instead of
// piling up in /tmp. Every Wine command must see the same TMPDIR to find
// the server.
const std::string WINE_TMPDIR = PREFIX + "/tmp";

// The program of that name on PATH, or "".
std::string find_program(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

std::vector<std::pair<std::string, std::string>> wine_env()
{
    // No Mono or Gecko installers, no debug chatter.
    return {{"WINEPREFIX", PREFIX},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="},
            {"TMPDIR", WINE_TMPDIR}};
}

// Points the symbolic link at target, replacing what was there.
void relink(const std::string &link, const std::string &target)
{
    std::string temporary = link + ".new" + std::to_string(getpid());
    fs::remove(temporary);
    fs::create_symlink(target, temporary);
    fs::rename(temporary, link);
}

// The COM numbers the prefix names.
constexpr int LAST_WINE_PORT = 24;

std::string port_link(int port)
{
    return PREFIX + "/ports/com" + std::to_string(port);
}

// Makes the prefix. Wine's device manager, whenever the Wine server
// starts, links the host's own serial devices to the lowest COM numbers
// that the registry key HKLM\Software\Wine\Ports does not name, and
// re-creates dosdevices/comN for every number that it does name. So the
// key names COM1..COM24, each for a link of ours in <prefix>/ports: that
// keeps the host's devices off those numbers (COM21 up, for the system's
// own names of ports above 20, as well), and re-creating
// dosdevices/comN then leads to the device the test linked there.
bool make_prefix()
{
    std::error_code ignored;
    fs::remove_all(PREFIX, ignored);
    const std::string wine = find_program("wine");
    const std::string wineboot = find_program("wineboot");
    const std::string wineserver = find_program("wineserver");
    if (wine.empty() || wineboot.empty() || wineserver.empty()) {
        ADD_FAILURE() << "wine, wineboot or wineserver is missing";
        return false;
    }
    fs::create_directories(WINE_TMPDIR);
    program_result boot = run_program(wineboot, {"-i"}, "", wine_env(), 300);
    if (boot.status != 0 || !fs::exists(PREFIX + "/dosdevices")) {
        ADD_FAILURE() << "wineboot -i failed with status " << boot.status;
        return false;
    }
    fs::create_directories(PREFIX + "/ports");
    std::string reg = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n";
    for (int port = 1; port <= LAST_WINE_PORT; ++port)
        reg += "\"COM" + std::to_string(port) + "\"=\"" + port_link(port) + "\"\r\n";
    const std::string reg_path = PREFIX + "/ports.reg";
    {
        std::FILE *f = std::fopen(reg_path.c_str(), "wb");
        if (f == nullptr) {
            ADD_FAILURE() << "cannot write " << reg_path;
            return false;
        }
        std::fwrite(reg.data(), 1, reg.size(), f);
        std::fclose(f);
    }
    // regedit takes a Windows path; Z: is the Unix root.
    std::string windows_path = "Z:" + reg_path;
    for (char &c : windows_path)
        if (c == '/')
            c = '\\';
    program_result imported = run_program(wine, {"regedit", "/S", windows_path}, "", wine_env(), 120);
    // Stop the server, so that the next start reads the key.
    run_program(wineserver, {"-k"}, "", wine_env(), 60);
    if (imported.status != 0) {
        ADD_FAILURE() << "regedit failed with status " << imported.status;
        return false;
    }
    std::FILE *stamp = std::fopen(READY_STAMP.c_str(), "wb");
    if (stamp == nullptr) {
        ADD_FAILURE() << "cannot write " << READY_STAMP;
        return false;
    }
    std::fclose(stamp);
    return true;
}

} // namespace

std::string wine_unavailable()
{
    if (find_program("wine").empty())
        return "wine is not installed";
    if (EXE.empty())
        return "brindlehost.exe is not built (configure with -DBRINDLE_WINDOWS_TESTS=ON)";
    if (!fs::exists(EXE))
        return "brindlehost.exe is missing: " + EXE;
    return "";
}

bool wine_prefix_ready()
{
    // One maker at a time; the others wait and then find it made.
    const std::string lock_path = PREFIX + ".lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        ADD_FAILURE() << "cannot open " << lock_path;
        return false;
    }
    while (flock(lock, LOCK_EX) != 0) {
    }
    // A prefix made before the server's folder moved into it is made anew.
    bool ready = (fs::exists(READY_STAMP) && fs::exists(WINE_TMPDIR)) || make_prefix();
    if (ready) {
        // Start the Wine server and its helper processes here, with their
        // output discarded: they outlive the run of the program (and
        // would hold the test's output open), and the server, which takes
        // the device's pseudo-terminal as its controlling terminal, lists
        // all its objects on the hang-up when a device ends. The server
        // stays for 30 s after its last client; when one is running
        // already, the first command gives up quietly.
        std::string env;
        for (const auto &[name, value] : wine_env())
            env += name + "='" + value + "' ";
        std::string command = env + "'" + find_program("wineserver") + "' -p30 </dev/null >/dev/null 2>&1; " + env +
                              "'" + find_program("wine") + "' cmd /c exit </dev/null >/dev/null 2>&1";
        (void)std::system(command.c_str());
    }
    flock(lock, LOCK_UN);
    close(lock);
    return ready;
}

program_result run_wine_host(const std::string &input, int port, const std::string &device_path, int timeout_seconds,
                             const std::vector<std::string> &options, bool errors_joined)
{
    if (port != 0) {
        // The link that the registry names, and dosdevices/comN itself.
        relink(port_link(port), device_path);
        relink(PREFIX + "/dosdevices/com" + std::to_string(port), device_path);
    }
    std::vector<std::string> args{EXE};
    args.insert(args.end(), options.begin(), options.end());
    if (errors_joined) {
        args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>&1", find_program("wine")});
        return run_program("/bin/sh", args, input, wine_env(), timeout_seconds);
    }
    return run_program(find_program("wine"), args, input, wine_env(), timeout_seconds);
}

int spawn_wine_host(const std::vector<std::string> &options, int *in_fd, int *out_fd)
{
    std::vector<std::string> args{EXE};
    args.insert(args.end(), options.begin(), options.end());
    return spawn_with_pipes(find_program("wine"), args, wine_env(), in_fd, out_fd);
}

program_result run_net_probe(const std::vector<std::string> &args, int timeout_seconds)
{
    const std::string probe = NET_PROBE_EXE_PATH;
    if (probe.empty() || !fs::exists(probe)) {
        ADD_FAILURE() << "net_probe.exe is not built: " << probe;
        return {};
    }
    std::vector<std::string> all{probe};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(find_program("wine"), all, "", wine_env(), timeout_seconds);
}

std::string crlf(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

namespace {

// One side of a twin run: what the program printed and, with a device of
// its own, what the device received. run gets that device, or null.
template <typename Run>
std::pair<program_result, std::string> run_side(bool use_device, const std::vector<std::string> &options, Run run)
{
    std::pair<program_result, std::string> result;
    if (!use_device) {
        result.first = run(nullptr);
        return result;
    }
    sim_device device(options);
    EXPECT_TRUE(device.started());
    result.first = run(&device);
    result.second = device.received();
    return result;
}

} // namespace

twin_run run_both(const std::string &input, int port, const std::vector<std::string> &options, bool use_device)
{
    auto native = std::async(std::launch::async, [&] {
        return run_side(use_device, options, [&](sim_device *device) {
            return device == nullptr ? run_brindlehost(input) : run_brindlehost(input, {device->env(port)}, 180);
        });
    });
    auto windows = std::async(std::launch::async, [&] {
        return run_side(use_device, options, [&](sim_device *device) {
            return device == nullptr ? run_wine_host(input) : run_wine_host(input, port, device->slave_path());
        });
    });
    twin_run run;
    std::tie(run.native, run.native_received) = native.get();
    std::tie(run.windows, run.windows_received) = windows.get();
    return run;
}
