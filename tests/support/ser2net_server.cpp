#include "tests/support/ser2net_server.h"

#include "tests/support/environment.h"
#include "tests/support/process_io.h"
#include "tests/support/program_run.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string SER2NET = "/usr/sbin/ser2net";
// It listens within a fraction of a second; a loaded machine takes longer.
constexpr auto START_LIMIT = 5s;
// SIGTERM ends it within tens of milliseconds, but not while it still has
// bytes for a tty that nobody reads: then it is killed.
constexpr auto STOP_LIMIT = 3s;
constexpr auto LOOK_EVERY = 10ms;
// The free port may be taken by someone else before ser2net binds it.
constexpr int START_ATTEMPTS = 3;

// A port of the loopback address that nobody uses at the moment.
uint16_t free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Whether the process holds a socket listening on 127.0.0.1:port. Looking
// rather than connecting keeps a probe from opening the tty as a client
// would, and tells ser2net's socket from someone else's on that port.
bool listens_on(pid_t pid, uint16_t port)
{
    std::array<char, 16> local{};
    std::snprintf(local.data(), local.size(), "0100007F:%04X", port);
    std::vector<std::string> sockets;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (address == local.data() && state == "0A")
            sockets.push_back("socket:[" + inode + "]");
    }
    if (sockets.empty())
        return false;
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *fds = opendir(fd_dir.c_str());
    if (fds == nullptr)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(fds)) {
        std::array<char, 64> target{};
        const std::string link = fd_dir + "/" + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
        if (n <= 0)
            continue;
        for (const std::string &socket_name : sockets)
            found = found || socket_name == target.data();
    }
    closedir(fds);
    return found;
}

// A text as a YAML single-quoted scalar: no escapes there, so ser2net's
// own notation (\r, \n, \p, ...) reaches it as written.
std::string yaml_quoted(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

const char *yes_no(bool on)
{
    return on ? "true" : "false";
}

std::string configuration(const ser2net_setup &setup, uint16_t port)
{
    const char *accepter = setup.accepter == ser2net_accepter::rfc2217 ? "telnet(rfc2217),tcp" : "tcp";
    std::string text = "connection: &under-test\n"
                       "  accepter: " +
                       std::string(accepter) + ",127.0.0.1," + std::to_string(port) +
                       "\n"
                       "  connector: serialdev," +
                       setup.device + "," + setup.settings +
                       "\n"
                       "  options:\n"
                       "    max-connections: " +
                       std::to_string(setup.max_connections) + "\n    kickolduser: " + yes_no(setup.kickolduser) +
                       "\n    chardelay: " + yes_no(setup.chardelay) + "\n";
    if (!setup.banner.empty())
        text += "    banner: " + yaml_quoted(setup.banner) + "\n";
    return text;
}

} // namespace

ser2net_server::ser2net_server(ser2net_setup setup) : setup_(std::move(setup))
{
    failure_ = ser2net_unavailable();
    if (!failure_.empty())
        return;
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        if (start_once())
            return;
        // Only a port taken by someone else is worth another try.
        if (log().find("Address already in use") == std::string::npos)
            return;
    }
}

ser2net_server::~ser2net_server()
{
    stop();
}

bool ser2net_server::start_once()
{
    port_ = free_port();
    if (port_ == 0 || dir_.path().empty()) {
        failure_ = "no free port or temporary folder for ser2net";
        return false;
    }
    const std::string config = dir_.write("ser2net.yaml", configuration(setup_, port_));
    const std::string log_path = dir_.file("ser2net.log");
    exec_list argv({SER2NET, "-n", "-d", "-c", config, "-P", dir_.file("ser2net.pid")});
    exec_list envp(environment_with({}));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid_, SER2NET.c_str(), &actions, nullptr, argv.pointers(), envp.pointers());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        failure_ = "cannot start " + SER2NET;
        return false;
    }
    const auto give_up = std::chrono::steady_clock::now() + START_LIMIT;
    for (;;) {
        if (listens_on(pid_, port_)) {
            failure_.clear();
            return true;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failure_ = "ser2net ended before it listened: " + log();
            return false;
        }
        // Its complaints (a bad setting, a port in use) come as lines
        // "ser2net[pid]: ..."; it then stays without listening.
        if (log().find("ser2net[") != std::string::npos) {
            failure_ = "ser2net did not start: " + log();
            kill_now();
            return false;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            failure_ = "ser2net did not listen on 127.0.0.1:" + std::to_string(port_) + " within " +
                       std::to_string(START_LIMIT.count()) + " s: " + log();
            kill_now();
            return false;
        }
        std::this_thread::sleep_for(LOOK_EVERY);
    }
}

void ser2net_server::stop()
{
    if (pid_ < 0)
        return;
    kill(pid_, SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + STOP_LIMIT;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= give_up) {
            kill(pid_, SIGKILL);
            wait_for_exit(pid_);
            break;
        }
        std::this_thread::sleep_for(LOOK_EVERY);
    }
    pid_ = -1;
}

// One that failed to start ignores the first SIGTERM (it hangs in its
// shutdown), and holds nothing worth a clean exit.
void ser2net_server::kill_now()
{
    kill(pid_, SIGKILL);
    wait_for_exit(pid_);
    pid_ = -1;
}

std::string ser2net_server::rfc2217_url() const
{
    return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

std::string ser2net_server::tcp_url() const
{
    return "tcp://127.0.0.1:" + std::to_string(port_);
}

std::string ser2net_server::log() const
{
    return read_file(dir_.file("ser2net.log"));
}

std::string ser2net_unavailable()
{
    if (access(SER2NET.c_str(), X_OK) != 0)
        return SER2NET + " is missing (scripts/install-deps.sh installs ser2net)";
    return "";
}

void ser2net_test::SetUp()
{
    const std::string why = ser2net_unavailable();
    if (why.empty())
        return;
    if (under_ci())
        FAIL() << why;
    GTEST_SKIP() << why;
}
