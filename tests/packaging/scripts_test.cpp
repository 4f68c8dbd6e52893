// The scripts of the first hour: a build script that lacks a tool says
// which one and what installs it, before it builds anything; the install
// script's apt runs are quiet but for real errors. Each script runs as a
// copy in a folder of the test's own, among stand-ins for the tools.
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Puts an executable stand-in of that name and text in dir/bin.
void stand_in(const temp_folder &dir, const std::string &name, const std::string &script)
{
    std::filesystem::create_directories(dir.file("bin"));
    const std::string path = dir.write("bin/" + name, "#!/bin/sh\n" + script);
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
}

// A copy of scripts/<name> in dir/scripts, so that it works on dir.
std::string script_copy(const temp_folder &dir, const std::string &name)
{
    std::filesystem::create_directories(dir.file("scripts"));
    const std::string copy = dir.file("scripts/" + name);
    std::filesystem::copy_file(std::string(BRINDLE_SOURCE_DIR) + "/scripts/" + name, copy);
    return copy;
}

TEST(Scripts, BuildScriptsNameTheMissingToolAndWhatInstallsIt)
{
    struct case_row {
        const char *script;
        std::vector<std::string> present;
        const char *missing;
    };
    // The scripts find their folder with dirname; no other tool is there.
    std::string dirname = run_shell("command -v dirname").output;
    ASSERT_FALSE(dirname.empty());
    dirname.pop_back();
    const case_row cases[] = {
        {"build-windows.sh", {}, "cmake"},
        {"build-windows.sh", {"cmake", "groff"}, "x86_64-w64-mingw32-g++-posix"},
        {"build-windows.sh", {"cmake", "x86_64-w64-mingw32-g++-posix"}, "groff"},
        {"build.sh", {"cmake"}, "g++"},
    };
    for (const case_row &row : cases) {
        SCOPED_TRACE(std::string(row.script) + " without " + row.missing);
        temp_folder dir;
        const std::string script = script_copy(dir, row.script);
        std::filesystem::create_directories(dir.file("bin"));
        // The stand-ins leave a mark when the script runs them anyway.
        for (const std::string &tool : row.present)
            stand_in(dir, tool, "touch \"$(dirname \"$0\")/ran\"\n");
        std::filesystem::create_symlink(dirname, dir.file("bin/dirname"));
        program_result r = run_shell("PATH=" + shell_quoted(dir.file("bin")) + " /bin/bash " + shell_quoted(script));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, std::string(row.missing) + " not found: run bash scripts/install-deps.sh first\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("bin/ran"))) << "a tool ran before the check";
    }
}

// install-deps.sh with stand-ins for dpkg (no package is installed) and
// apt-get (which logs how it was called and says what `apt_says` says).
program_result install_deps(const temp_folder &dir, const std::string &apt_says)
{
    const std::string script = script_copy(dir, "install-deps.sh");
    stand_in(dir, "dpkg", "exit 1\n");
    stand_in(dir, "apt-get", "echo \"$DEBIAN_FRONTEND $*\" >>\"$(dirname \"$0\")/apt.log\"\n" + apt_says);
    return run_shell("PATH=" + shell_quoted(dir.file("bin")) + ":\"$PATH\" /bin/bash " + shell_quoted(script));
}

const std::string DEBCONF_NOTICE = "debconf: delaying package configuration, since apt-utils is not installed";

TEST(Scripts, InstallDepsIsQuietWhenAptSucceeds)
{
    temp_folder dir;
    program_result r = install_deps(dir, "echo 'Selecting previously unselected package unzip.'\n"
                                         "echo '" + DEBCONF_NOTICE + "' >&2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    const std::string log = read_file(dir.file("bin/apt.log"));
    // The package lists, then one install of everything, without questions.
    EXPECT_EQ(log.rfind("noninteractive ", 0), 0u) << log;
    EXPECT_NE(log.find(" update\nnoninteractive "), std::string::npos) << log;
    for (const char *package : {" install -y ", " file", " unzip", " groff-base", " g++-mingw-w64-x86-64-posix"})
        EXPECT_NE(log.find(package), std::string::npos) << package << " in " << log;
}

TEST(Scripts, InstallDepsShowsAptsErrorsButNotItsNoise)
{
    temp_folder dir;
    program_result r = install_deps(dir, "case \" $* \" in *\" update \"*) exit 0 ;; esac\n"
                                         "echo 'Unpacking groff-base ...'\n"
                                         "echo '" + DEBCONF_NOTICE + "' >&2\n"
                                         "echo 'E: Unable to locate package unzip' >&2\n"
                                         "exit 100\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("E: Unable to locate package unzip\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Unpacking groff-base ...\n"), std::string::npos) << "the run that failed";
    EXPECT_EQ(r.output.find("debconf:"), std::string::npos) << r.output;
}

} // namespace
