// Installation and packages of the build: cmake --install puts the
// programs, the manual pages and the examples in place; cpack makes a
// Debian package that holds them, with its dependencies worked out and the
// program's version, and the utility runs from the unpacked package, or
// names the tool it lacks; the Windows build makes a zip with the .exe,
// the examples and the Windows guide with the manual, all text in CR LF.
#include "common/program_version.h"
#include "tests/packaging/windows_text.h"
#include "tests/support/program_run.h"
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
    program_result version_run = run_program(brindlehost, {"--version"}, "");
    EXPECT_EQ(version_run.status, 0);
    EXPECT_EQ(version_run.output, "brindlehost " + std::string(program_version) + "\n");
    program_result r = run_program(brindlehost, {"-e", "configure " + examples + "/station.cfg"}, "");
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
    program_result install = run_shell(std::string(BRINDLE_CMAKE) + " --install " + shell_quoted(BRINDLE_BINARY_DIR) +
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
    program_result r = run_shell("dpkg-deb -f " + shell_quoted(package) + " " + field);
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
    program_result made = run_shell(std::string(BRINDLE_CPACK) + " -G DEB --config " +
                                    shell_quoted(std::string(BRINDLE_BINARY_DIR) + "/CPackConfig.cmake") + " -B " +
                                    shell_quoted(dir.path()));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string package = only_file(dir.path(), ".deb");
    ASSERT_NE(package, "");

    program_result list = run_shell("dpkg-deb -c " + shell_quoted(package));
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
    program_result unpacked = run_shell("dpkg-deb -x " + shell_quoted(package) + " " + shell_quoted(root));
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    expect_runs_example(root + "/usr/bin/brindlehost", root + "/usr/share/doc/brindlehost/examples");
    EXPECT_EQ(run_program(root + "/usr/bin/brindlesim", {"--help"}, "").status, 0);
    EXPECT_EQ(gunzipped(root + "/usr/share/man/man1/brindlehost.1.gz"), source_page("brindlehost.1"));
}

// A directory of stand-ins for the named tools (each only exits 0), for a
// PATH that holds them and nothing else.
std::string tools_folder(const temp_folder &dir, const std::vector<std::string> &tools)
{
    const std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    for (const std::string &tool : tools) {
        const std::string path = dir.write("bin/" + tool, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    }
    return bin;
}

TEST(DebianPackage, NamesTheToolItLacks)
{
    struct case_row {
        std::vector<std::string> present;
        std::string missing;
    };
    for (const case_row &row : {case_row{{}, "file"}, case_row{{"file"}, "dpkg-shlibdeps"}}) {
        SCOPED_TRACE(row.missing);
        install_manifest_kept manifest(BRINDLE_BINARY_DIR);
        temp_folder dir;
        const std::string path = tools_folder(dir, row.present);
        program_result made =
            run_shell("PATH=" + shell_quoted(path) + " " + std::string(BRINDLE_CPACK) + " -G DEB --config " +
                      shell_quoted(std::string(BRINDLE_BINARY_DIR) + "/CPackConfig.cmake") + " -B " +
                      shell_quoted(dir.file("out")));
        EXPECT_NE(made.status, 0);
        // CMake wraps the message: compare it with the blanks made one.
        const std::string said = std::regex_replace(made.output, std::regex("\\s+"), " ");
        EXPECT_NE(said.find(row.missing + " not found: "), std::string::npos) << made.output;
        EXPECT_NE(said.find("run bash scripts/install-deps.sh first"), std::string::npos) << made.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out/_CPack_Packages"))) << "nothing is installed first";
    }
}

// The zip's text as the build renders it, checked without the Windows
// build: the guide and the manual for Windows readers.
TEST(WindowsGuide, RendersForWindowsReaders)
{
    temp_folder dir;
    const std::string out = dir.file("brindlehost.txt");
    const std::string source = BRINDLE_SOURCE_DIR;
    program_result made = run_shell(std::string(BRINDLE_CMAKE) + " -DMODE=text -DGROFF=groff -DGUIDE=" +
                                    shell_quoted(source + "/man/windows-guide.7") + " -DPAGE=" +
                                    shell_quoted(source + "/man/brindlehost.1") + " -DOUT=" + shell_quoted(out) +
                                    " -P " + shell_quoted(source + "/cmake/man-page.cmake"));
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(windows_guide_faults(read_file(out)), "");
    // The check sees what it is there for: the manual as Linux readers get
    // it, with the guide before it and CR LF, fails it.
    program_result linux_page = run_shell("groff -man -Tascii -P-c -P-b -P-o -P-u " +
                                          shell_quoted(source + "/man/windows-guide.7") + " " +
                                          shell_quoted(source + "/man/brindlehost.1") + " | sed 's/$/\\r/'");
    ASSERT_EQ(linux_page.status, 0);
    const std::string faults = windows_guide_faults(linux_page.output);
    for (const char *fault : {"Linux only: /dev/", "Linux only: sudo", "Linux only: brindlesim",
                              "a backslash continuation", "a word hyphenated"})
        EXPECT_NE(faults.find(fault), std::string::npos) << fault << " not seen in:\n" << faults;
}

TEST(WindowsZip, ExamplesAreConvertedToCrLf)
{
    temp_folder dir;
    const std::string out = dir.file("out.cfg");
    // LF, CR LF and a last line without a line end.
    const std::string in = dir.write("in.cfg", "call N0CALL\nssid 1\r\n\n# end");
    program_result made = run_shell(std::string(BRINDLE_CMAKE) + " -DIN=" + shell_quoted(in) + " -DOUT=" +
                                    shell_quoted(out) + " -P " +
                                    shell_quoted(std::string(BRINDLE_SOURCE_DIR) + "/cmake/crlf-text.cmake"));
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(read_file(out), "call N0CALL\r\nssid 1\r\n\r\n# end");
}

TEST(WindowsZip, HoldsTheExeTheExamplesAndTheWindowsGuide)
{
    const std::string windows = BRINDLE_WINDOWS_BINARY_DIR;
    if (windows.empty())
        GTEST_SKIP() << "configure with -DBRINDLE_WINDOWS_TESTS=ON to cross-build the Windows utility";
    install_manifest_kept manifest(windows);
    temp_folder dir;
    program_result made = run_shell(std::string(BRINDLE_CPACK) + " -G ZIP --config " +
                                    shell_quoted(windows + "/CPackConfig.cmake") + " -B " + shell_quoted(dir.path()));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string zip = only_file(dir.path(), ".zip");
    ASSERT_NE(zip, "");

    const std::string top = "brindlehost-" + version + "-win64/";
    EXPECT_EQ(std::filesystem::path(zip).filename().string(), "brindlehost-" + version + "-win64.zip");
    const std::string unpacked = dir.file("unpacked");
    std::filesystem::create_directory(unpacked);
    // Unpacked as the users' own tools do.
    program_result extract = run_shell("unzip -q " + shell_quoted(zip) + " -d " + shell_quoted(unpacked));
    ASSERT_EQ(extract.status, 0) << extract.output;
    for (const char *file : {"brindlehost.exe", "brindlehost.txt", "examples/station.cfg", "examples/station.rul",
                             "examples/firmware.hex"})
        EXPECT_TRUE(std::filesystem::is_regular_file(unpacked + "/" + top + file)) << file << " is not in " << zip;
    EXPECT_EQ(read_file(unpacked + "/" + top + "brindlehost.exe").substr(0, 2), "MZ");

    EXPECT_EQ(windows_guide_faults(read_file(unpacked + "/" + top + "brindlehost.txt")), "");
    // Every text file of the zip, as Windows editors expect it.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(unpacked)) {
        if (entry.is_regular_file() && entry.path().extension() != ".exe") {
            EXPECT_EQ(crlf_faults(read_file(entry.path().string())), "") << entry.path().filename();
        }
    }
}

} // namespace
