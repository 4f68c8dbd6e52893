#include "tests/support/test_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Tests run one after another, but a test may start threads that write
// files: the folders are handed out under a lock.
std::mutex folders_lock;
std::string test_owned;    // the running test's folder, or ""
std::string program_owned; // made outside any test, or ""

std::string make_folder()
{
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / "brindle-test-XXXXXX").string();
    // Failing loudly: a folder that is not the test's own would be removed
    // at its end.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder in " + base.string());
    return pattern;
}

void remove_folder(std::string &folder)
{
    if (folder.empty())
        return;
    std::error_code error;
    fs::remove_all(folder, error);
    // The test's result is settled by now: say so where the run's log shows it.
    if (error)
        std::fprintf(stderr, "cannot remove the test folder %s: %s\n", folder.c_str(), error.message().c_str());
    folder.clear();
}

} // namespace

std::string test_folder()
{
    std::lock_guard<std::mutex> hold(folders_lock);
    const bool in_test = ::testing::UnitTest::GetInstance()->current_test_info() != nullptr;
    std::string &folder = in_test ? test_owned : program_owned;
    if (folder.empty())
        folder = make_folder();
    return folder;
}

std::string write_temp_file(const std::string &name, const std::string &content)
{
    std::string path = test_folder() + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file)
        ADD_FAILURE() << "cannot write " << path;
    return path;
}

void test_folder_cleaner::OnTestEnd(const ::testing::TestInfo &)
{
    std::lock_guard<std::mutex> hold(folders_lock);
    remove_folder(test_owned);
}

void test_folder_cleaner::OnTestProgramEnd(const ::testing::UnitTest &)
{
    std::lock_guard<std::mutex> hold(folders_lock);
    remove_folder(test_owned);
    remove_folder(program_owned);
}
