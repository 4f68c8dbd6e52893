// --link names the device's line with a symbolic link: only where nothing
// is or a link dangles, never over a file or a live link (another
// emulator's), and it goes again at every ending while it still names
// this emulator's line.
#include "tests/support/line_peer.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The target of the link at path, or "" when no link is there.
std::string link_target(const std::string &path)
{
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

bool nothing_at(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) != 0;
}

// Whether nothing is at path within the wait.
bool gone_within(const std::string &path, std::chrono::milliseconds wait)
{
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (!nothing_at(path) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    return nothing_at(path);
}

// The names in a folder, in no order.
std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str()); dir != nullptr) {
        while (const dirent *entry = readdir(dir))
            if (std::string name = entry->d_name; name != "." && name != "..")
                names.push_back(name);
        closedir(dir);
    }
    return names;
}

TEST(EmulatorLink, TakesAFreePathOrADanglingLink)
{
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "over a dangling link" : "where nothing is");
        temp_folder dir;
        const std::string link = dir.file("com1");
        if (dangling) {
            ASSERT_EQ(symlink(dir.file("gone").c_str(), link.c_str()), 0);
        }
        sim_device device({"--link", link});
        ASSERT_TRUE(device.started());
        EXPECT_EQ(link_target(link), device.slave_path());
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"com1"}) << "nothing left beside it";
        EXPECT_EQ(device.stop(), 0);
        EXPECT_TRUE(nothing_at(link));
    }
}

TEST(EmulatorLink, LeavesWhatIsThereAlone)
{
    temp_folder dir;
    sim_device first({"--link", dir.file("first")});
    ASSERT_TRUE(first.started());
    const std::string file = dir.write("precious.txt", "data\n");
    ASSERT_EQ(symlink(file.c_str(), dir.file("to-file").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    struct row {
        std::string path;
        std::string target; // of a link there; "" for a file or a folder
    };
    const row rows[] = {
        {file, ""},
        {dir.file("to-file"), file},
        {dir.file("folder"), ""},
        {dir.file("first"), first.slave_path()}, // another emulator's, live
    };
    for (const row &r : rows) {
        // exec: an emulator that takes the path after all is ended with the run.
        program_result run = run_shell("exec " + std::string(BRINDLESIM_PATH) + " --link " + shell_quoted(r.path), 10);
        EXPECT_EQ(run.status, 2) << r.path;
        EXPECT_EQ(run.output, "brindlesim: " + r.path + " is there already (--link replaces only a dangling link)\n");
        EXPECT_EQ(link_target(r.path), r.target) << r.path;
    }
    struct stat still {};
    ASSERT_EQ(lstat(file.c_str(), &still), 0);
    ASSERT_TRUE(S_ISREG(still.st_mode)) << "the file is still a file";
    EXPECT_EQ(read_file(file), "data\n");
    EXPECT_EQ(first.stop(), 0);
    EXPECT_TRUE(nothing_at(dir.file("first"))) << "the first emulator's link goes with it";
}

TEST(EmulatorLink, LeavesALinkThatNamesAnotherLine)
{
    temp_folder dir;
    const std::string link = dir.file("com1");
    sim_device device({"--link", link});
    ASSERT_TRUE(device.started());
    // Someone points the name elsewhere meanwhile.
    ASSERT_EQ(symlink("/dev/null", dir.file("new").c_str()), 0);
    ASSERT_EQ(rename(dir.file("new").c_str(), link.c_str()), 0);
    EXPECT_EQ(device.stop(), 0);
    EXPECT_EQ(link_target(link), "/dev/null");
}

TEST(EmulatorLink, GoesAtEveryEnding)
{
    enum class ending {
        signal,
        vanish,
        hang_up
    };
    struct row {
        const char *name;
        ending how;
        int signal;
    };
    const row rows[] = {
        {"SIGTERM", ending::signal, SIGTERM},
        {"SIGINT", ending::signal, SIGINT},
        {"SIGHUP", ending::signal, SIGHUP},
        {"--vanish at the version request", ending::vanish, 0},
        {"--device, its line hung up", ending::hang_up, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder dir;
        const std::string link = dir.file("com1");
        auto wire = std::make_unique<line_peer>(); // the host's end of a line of the device's own
        std::vector<std::string> options{"--link", link};
        if (r.how == ending::vanish)
            options.push_back("--vanish");
        if (r.how == ending::hang_up)
            options.insert(options.end(), {"--device", wire->path()});
        sim_device device(options);
        ASSERT_TRUE(device.started());
        ASSERT_EQ(link_target(link), device.slave_path());
        if (r.how == ending::signal) {
            EXPECT_EQ(device.stop(r.signal), 0);
        } else if (r.how == ending::hang_up) {
            wire.reset();
        } else {
            line_peer host(device.slave_path(), 19200);
            ASSERT_TRUE(host.ready());
            ASSERT_TRUE(host.send("version\n"));
        }
        EXPECT_TRUE(gone_within(link, 5s));
        device.stop();
    }
}

} // namespace
