/*
 * Finds which word of a partly typed command line ends at the cursor, then completes or lists it.
 * Command words are matched against the command table, and file-name arguments against a folder's
 * entries. find_completion_target splits a copy of the line with the shell's delimiters. The
 * complete functions fold every candidate into the longest prefix they all share, and the list
 * functions print the same candidates. A folder's entries are read with opendir and readdir, and
 * stat is used only when an entry's type does not already tell whether it is a folder.
 */
#include "shell/completion.h"

#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/command_table.h"
#include "common/abbreviation.h"
#include "common/printable_name.h"
#include "common/tokens.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Candidates are gathered without keeping them: the first one is copied
// and every further one shortens the copy to what they have in common.
void add_candidate(completion *result, size_t prefix_length, const char *name)
{
    // For example, the candidates "configure" and then "connect" leave "con"; the bytes are
    // compared exactly, without ignoring case.
    if (result->candidates++ == 0) {
        std::snprintf(result->text.data() + prefix_length, result->text.size() - prefix_length, "%s", name);
        return;
    }
    char *common = result->text.data() + prefix_length;
    size_t same = 0;
    while (common[same] != '\0' && common[same] == name[same])
        ++same;
    common[same] = '\0';
}

void append(completion *result, const char *ending)
{
    size_t length = std::strlen(result->text.data());
    // snprintf cuts the ending short, rather than writing past the buffer, when the text already
    // fills it.
    std::snprintf(result->text.data() + length, result->text.size() - length, "%s", ending);
}

// A file-name word split into its folder (up to and including the last
// slash) and the beginning of a name in it.
struct folder_and_name {
    std::array<char, 4096> folder;
    const char *name;
};

bool split_word(const char *word, folder_and_name *split)
{
    const char *slash = std::strrchr(word, '/');
    // The folder keeps its trailing slash: "cfg/ru" splits into "cfg/" and "ru", and a word with
    // no slash gives an empty folder.
    size_t folder_length = slash != nullptr ? static_cast<size_t>(slash - word) + 1 : 0;
    if (folder_length >= split->folder.size())
        return false;
    std::memcpy(split->folder.data(), word, folder_length);
    split->folder[folder_length] = '\0';
    split->name = word + folder_length;
    return true;
}

bool offered(const char *entry, const char *name)
{
    if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0)
        return false;
    if (entry[0] == '.' && name[0] != '.')
        return false;
    if (std::strpbrk(entry, FILE_NAME_DELIMITERS) != nullptr || std::strpbrk(entry, "\r\n") != nullptr)
        return false;
    // An empty name matches every entry that passed the checks above.
    return std::strncmp(entry, name, std::strlen(name)) == 0;
}

bool is_folder(const folder_and_name &split, const dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    // Only an unknown type or a symbolic link needs stat, which follows the link, so a link to a
    // folder counts as a folder; a path too long for the buffer counts as no folder.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    std::array<char, 4096> path{};
    int length = std::snprintf(path.data(), path.size(), "%s%s", split.folder.data(), entry->d_name);
    struct stat status {};
    return length > 0 && static_cast<size_t>(length) < path.size() && stat(path.data(), &status) == 0 &&
           S_ISDIR(status.st_mode);
}

// Calls visit(split, entry) for every name offered for the word; whether
// an entry is a folder is asked only where it matters (is_folder may
// stat). False when the folder cannot be read.
template <typename Visit>
bool visit_file_names(const char *word, Visit visit)
{
    folder_and_name split{};
    if (!split_word(word, &split))
        return false;
    // An empty folder part means the working folder.
    DIR *folder = opendir(split.folder[0] != '\0' ? split.folder.data() : ".");
    if (folder == nullptr)
        return false;
    while (const dirent *entry = readdir(folder))
        if (offered(entry->d_name, split.name))
            visit(split, entry);
    closedir(folder);
    return true;
}

} // namespace

completion_target find_completion_target(const char *typed)
{
    constexpr completion_target none{completion_kind::nothing, 0};
    std::array<char, 4096> line{};
    const size_t length = std::strlen(typed);
    // A line that begins with a dot is the previous line run again.
    if (length >= line.size() || typed[0] == '.')
        return none;
    std::memcpy(line.data(), typed, length);
    const char *end = line.data() + length;
    const auto at = [&line](const char *word) { return static_cast<int>(word - line.data()); };
    const auto ends_line = [end](const char *word) { return word + std::strlen(word) == end; };

    // The words are taken as the shell and the commands take them.
    char *cursor = line.data();
    const char *word = next_token(line.data(), WORD_DELIMITERS, &cursor);
    if (word == nullptr)
        return {completion_kind::command_word, static_cast<int>(length)};
    // The first word is still being typed only when its text runs to the end of the copy.
    if (ends_line(word))
        return {completion_kind::command_word, at(word)};

    bool ambiguous = false;
    const command_entry *row = find_command(word, &ambiguous);
    // Only configure, rules and firmware take a file name; any other command, an unknown word or
    // an ambiguous one gives nothing.
    if (row == nullptr || (row->id != CMD_CONFIGURE && row->id != CMD_RULES && row->id != CMD_FIRMWARE))
        return none;
    if (row->id == CMD_FIRMWARE) {
        // For firmware the file name is the second argument, so the port word must be complete
        // before it.
        const char *port = next_token(nullptr, WORD_DELIMITERS, &cursor);
        if (port == nullptr || ends_line(port))
            return none;
    }
    // For example, in "firmware /dev/ttyS0 fw" the port is taken first, then "fw" reaches the end,
    // so the target is a file name starting at 20.
    const char *name = next_token(nullptr, FILE_NAME_DELIMITERS, &cursor);
    if (name == nullptr)
        return {completion_kind::file_name, static_cast<int>(length)};
    if (ends_line(name))
        return {completion_kind::file_name, at(name)};
    // A file name that does not reach the end of the line leaves the cursor past it, so there is
    // nothing to complete.
    return none;
}

void complete_command(const char *word, completion *result)
{
    result->candidates = 0;
    result->text[0] = '\0';
    for (const command_entry &row : command_table)
        if (abbreviates(word, row.name))
            add_candidate(result, 0, row.name);
    if (result->candidates == 1)
        append(result, " ");
}

void complete_file_name(const char *word, completion *result)
{
    result->candidates = 0;
    // The text starts as the whole word, so it stays as typed when there is no candidate;
    // candidates are then folded in after the folder part.
    std::snprintf(result->text.data(), result->text.size(), "%s", word);
    bool single_is_folder = false;
    visit_file_names(word, [result, &single_is_folder](const folder_and_name &split, const dirent *entry) {
        add_candidate(result, std::strlen(split.folder.data()), entry->d_name);
        // Only the first candidate's type is looked up, since it matters only if that candidate
        // stays the single one.
        if (result->candidates == 1)
            single_is_folder = is_folder(split, entry);
    });
    if (result->candidates == 1 && single_is_folder)
        append(result, "/");
}

void list_commands(const char *word, std::FILE *out)
{
    std::fputc('\n', out);
    for (const command_entry &row : command_table)
        if (abbreviates(word, row.name))
            std::fprintf(out, "%s  ", row.name);
    std::fputc('\n', out);
}

void list_file_names(const char *word, std::FILE *out)
{
    std::fputc('\n', out);
    visit_file_names(word, [out](const folder_and_name &split, const dirent *entry) {
        // A name of NAME_MAX bytes, every one of them escaped.
        std::array<char, 4 * 255 + 1> shown{};
        printable_name(entry->d_name, shown.data(), shown.size());
        std::fprintf(out, "%s%s  ", shown.data(), is_folder(split, entry) ? "/" : "");
    });
    std::fputc('\n', out);
}
