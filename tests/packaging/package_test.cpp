// Installation and packages of the build: cmake --install puts the
// programs, the manual pages and the examples in place; cpack makes a
// Debian package that holds them, with its dependencies worked out and the
// program's version, and the utility runs from the unpacked package; the
// Windows build makes a zip with the .exe, the examples and the manual as
// plain text.
#include "common/program_version.h"
#include "tests/support/session.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string version = std::string(program_version).substr(std::string("Version ").size());

// What a run of the utility prints: its version, and the reading of the
// example configuration.
void expect_runs_example(const std::string &brindlehost, const std::string &examples)
{
    session_result version_run = run_program(brindlehost, {"--version"}, "");
    EXPECT_EQ(version_run.status, 0);
    EXPECT_EQ(version_run.output, "brindlehost " + std::string(program_version) + "\n");
    session_result r = run_program(brindlehost, {"-e", "configure " + examples + "/station.cfg"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Configuration items processed 23\n");
}

// The file made by gunzip, as text.
std::string gunzipped(const std::string &path)
{
    return run_shell("gzip -dc " + shell_quoted(path)).output;
}

std::string source_page(const std::string &name)
{
    return read_file(std::string(BRINDLE_SOURCE_DIR) + "/man/" + name);
}

// cmake --install and cpack write the list of what they installed into
// the build folder (install_manifest.txt); the test puts back what was
// there before. The tests of this program take turns (a lock in
// CMakeLists.txt), so none sees another's list.
class install_manifest_kept {
  public:
    explicit install_manifest_kept(const std::string &binary_dir)
            : path_(binary_dir + "/install_manifest.txt"), existed_(std::filesystem::exists(path_)),
              content_(existed_ ? read_file(path_) : "")
    {
    }
    ~install_manifest_kept()
    {
        if (existed_) {
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << content_;
        } else {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }

  private:
    const std::string path_;
    const bool existed_;
    const std::string content_;
};

const char *const installed_files[] = {
    "bin/brindlehost",
    "bin/brindlesim",
    "share/man/man1/brindlehost.1.gz",
    "share/man/man1/brindlesim.1.gz",
    "share/doc/brindlehost/examples/station.cfg",
    "share/doc/brindlehost/examples/station.rul",
    "share/doc/brindlehost/examples/firmware.hex",
};

TEST(Install, PutsProgramsPagesAndExamplesInPlace)
{
    install_manifest_kept manifest(BRINDLE_BINARY_DIR);
    temp_folder prefix;
    session_result install = run_shell(std::string(BRINDLE_CMAKE) + " --install " + shell_quoted(BRINDLE_BINARY_DIR) +
                                       " --prefix " + shell_quoted(prefix.path()));
    ASSERT_EQ(install.status, 0) << install.output;
    for (const char *file : installed_files)
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix.file(file))) << file << " is not installed";
    EXPECT_EQ(gunzipped(prefix.file("share/man/man1/brindlehost.1.gz")), source_page("brindlehost.1"));
    EXPECT_EQ(gunzipped(prefix.file("share/man/man1/brindlesim.1.gz")), source_page("brindlesim.1"));
    expect_runs_example(prefix.file("bin/brindlehost"), prefix.file("share/doc/brindlehost/examples"));
}

// One field of a package's control file.
std::string control_field(const std::string &package, const std::string &field)
{
    session_result r = run_shell("dpkg-deb -f " + shell_quoted(package) + " " + field);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// The one file of the folder with this extension.
std::string only_file(const std::string &folder, const std::string &extension)
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension)
            found.push_back(entry.path().string());
    EXPECT_EQ(found.size(), 1u) << "files " << extension << " in " << folder;
    return found.empty() ? "" : found.front();
}

TEST(DebianPackage, HoldsTheProgramsPagesAndExamplesAndRuns)
{
    install_manifest_kept manifest(BRINDLE_BINARY_DIR);
    temp_folder dir;
    session_result made = run_shell(std::string(BRINDLE_CPACK) + " -G DEB --config " +
                                    shell_quoted(std::string(BRINDLE_BINARY_DIR) + "/CPackConfig.cmake") + " -B " +
                                    shell_quoted(dir.path()));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string package = only_file(dir.path(), ".deb");
    ASSERT_NE(package, "");

    session_result list = run_shell("dpkg-deb -c " + shell_quoted(package));
    ASSERT_EQ(list.status, 0) << list.output;
    for (const char *file : installed_files)
        EXPECT_NE(list.output.find(" ./usr/" + std::string(file) + "\n"), std::string::npos)
            << file << " is not in the package:\n"
            << list.output;

    EXPECT_EQ(control_field(package, "Package"), "brindlehost\n");
    EXPECT_EQ(control_field(package, "Version"), version + "\n");
    EXPECT_NE(control_field(package, "Description"), "\n");
    // Worked out by dpkg-shlibdeps from what the programs link: the C and
    // C++ runtimes, each with the least version the programs need.
    const std::string depends = control_field(package, "Depends");
    EXPECT_TRUE(std::regex_search(depends, std::regex("(^|, )libc6 \\(>= [0-9.]+\\)"))) << depends;
    EXPECT_TRUE(std::regex_search(depends, std::regex("(^|, )libstdc\\+\\+6 \\(>= [0-9.]+\\)"))) << depends;

    const std::string root = dir.file("root");
    session_result unpacked = run_shell("dpkg-deb -x " + shell_quoted(package) + " " + shell_quoted(root));
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    expect_runs_example(root + "/usr/bin/brindlehost", root + "/usr/share/doc/brindlehost/examples");
    EXPECT_EQ(run_program(root + "/usr/bin/brindlesim", {"--help"}, "").status, 0);
    EXPECT_EQ(gunzipped(root + "/usr/share/man/man1/brindlehost.1.gz"), source_page("brindlehost.1"));
}

TEST(WindowsZip, HoldsTheExeTheExamplesAndThePlainTextManual)
{
    const std::string windows = BRINDLE_WINDOWS_BINARY_DIR;
    if (windows.empty())
        GTEST_SKIP() << "configure with -DBRINDLE_WINDOWS_TESTS=ON to cross-build the Windows utility";
    install_manifest_kept manifest(windows);
    temp_folder dir;
    session_result made = run_shell(std::string(BRINDLE_CPACK) + " -G ZIP --config " +
                                    shell_quoted(windows + "/CPackConfig.cmake") + " -B " + shell_quoted(dir.path()));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string zip = only_file(dir.path(), ".zip");
    ASSERT_NE(zip, "");

    const std::string top = "brindlehost-" + version + "-win64/";
    EXPECT_EQ(std::filesystem::path(zip).filename().string(), "brindlehost-" + version + "-win64.zip");
    const std::string unpacked = dir.file("unpacked");
    std::filesystem::create_directory(unpacked);
    session_result extract = run_shell("cd " + shell_quoted(unpacked) + " && " + std::string(BRINDLE_CMAKE) +
                                       " -E tar xf " + shell_quoted(zip));
    ASSERT_EQ(extract.status, 0) << extract.output;
    for (const char *file : {"brindlehost.exe", "brindlehost.txt", "examples/station.cfg", "examples/station.rul",
                             "examples/firmware.hex"})
        EXPECT_TRUE(std::filesystem::is_regular_file(unpacked + "/" + top + file)) << file << " is not in " << zip;
    EXPECT_EQ(read_file(unpacked + "/" + top + "brindlehost.exe").substr(0, 2), "MZ");

    // The manual as a Windows text file: CR LF line ends, plain characters,
    // the sections of the page.
    const std::string manual = read_file(unpacked + "/" + top + "brindlehost.txt");
    for (const char *section :
         {"\r\nCOMMANDS\r\n", "\r\nCONFIGURATION FILE\r\n", "\r\nRULES FILE\r\n", "\r\nPORTS\r\n"})
        EXPECT_NE(manual.find(section), std::string::npos) << section;
    EXPECT_TRUE(std::regex_search(manual, std::regex("\\bwidetotal n\r\n"))) << "keyword entries";
    size_t line_feeds = 0;
    for (size_t i = 0; i < manual.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(manual[i]);
        if (c == '\n') {
            ++line_feeds;
            EXPECT_TRUE(i > 0 && manual[i - 1] == '\r') << "a line feed without CR at " << i;
        } else if (c != '\r') {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(c) << " at " << i;
        }
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(line_feeds, 300u);
}

} // namespace
