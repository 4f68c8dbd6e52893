/*
 * Creates a uniquely named directory under the test folder with mkdtemp, writes files into it, and
 * removes it recursively when the object goes; shell_quoted is a separate helper for /bin/sh
 * command lines.
 */
#include "tests/support/temp_folder.h"

#include "tests/support/test_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

temp_folder::temp_folder()
{
    // Inside the test's own folder, so that nothing stays behind even
    // when the object is not destroyed.
    std::string pattern = test_folder() + "/folder-XXXXXX";
    const char *made = mkdtemp(pattern.data());
    // On failure path_ stays empty, and the destructor then removes nothing.
    if (made != nullptr)
        path_ = made;
}

temp_folder::~temp_folder()
{
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string temp_folder::write(const std::string &name, const std::string &content) const
{
    std::string path = file(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

std::string shell_quoted(const std::string &text)
{
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so it's gives
    // 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
