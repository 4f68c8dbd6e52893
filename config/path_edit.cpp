/*
 * Parses the arguments of a substitutepath or deletepath line into the image's path edit tables.
 * path_edit_add checks its parameters and the per-kind caps, then zeroes the next path_edits slot
 * at index subst_count + delete_count, since both kinds share one table. take_match reads the
 * Match Index and Digi Match from a token cursor over the line. A delete then reads its Delete
 * Index; a substitution reads its Substitution Index and up to 8 digis into the next subst_paths
 * list. A count is raised only after every check passes, so a refused line leaves its slot to be
 * overwritten by the next one.
 */
#include "config/path_edit.h"

#include "common/chars.h"
#include "common/console.h"
#include "common/numbers.h"
#include "common/ssid.h"
#include "common/token_cursor.h"
#include "config/conf_context.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Delimiter sets: the indexes and the Digi Match; the substitution digis
// and the Delete Index.
constexpr const char EDIT_SET[] = " ,;\t";
// Unlike EDIT_SET, this set also splits at the comment characters '#', '/' and ';'. A comment
// written straight after a digi or the Delete Index therefore does not join its token.
constexpr const char ARGUMENT_SET[] = "#/; \t,";

constexpr int32_t INDEX_MAX = 8;
// Longest call kept. The static_asserts leave room for the terminator in both 7-byte fields, since
// the copies below include it.
constexpr size_t CALL_MAX = 6;
static_assert(CALL_MAX < sizeof(path_edit::match_call));
static_assert(CALL_MAX < sizeof(subst_digi::call));

int32_t missing(const conf_context &line, const char *what, int32_t code)
{
    return line.reading.fault(code, line_copy_at::next_line, "argument(s) missing: %s", what);
}

// The codes of an index that is refused: not a number, or above 8.
struct index_codes {
    int32_t not_a_number;
    int32_t too_big;
};

// An index token: '*' stands for 0, else a decimal number 0..8 that
// begins with a digit. `kind` ("Match" or "Action") names it in the
// messages. 0 with the value, or the refusal's code after its message.
int32_t read_index(const conf_context &line, const char *token, const char *kind, index_codes codes, uint8_t *value)
{
    *value = 0;
    // '*' is checked before digits, so "*" and any token starting with '*' read as 0.
    if (token[0] == '*')
        return 0;
    if (!is_digit(token[0]))
        return line.reading.fault(codes.not_a_number, line_copy_at::next_line, "Invalid Digi %s Index [0..%d]: %s",
                                  kind, INDEX_MAX, token);
    // Only a token with a leading digit gets here, so the number is checked just against the upper
    // bound; 9 is refused.
    const int32_t number = read_decimal(token);
    if (number > INDEX_MAX)
        return line.reading.fault(codes.too_big, line_copy_at::next_line, "Invalid Digi %s Index [0..%d]: %d", kind,
                                  INDEX_MAX, number);
    *value = static_cast<uint8_t>(number);
    return 0;
}

// A call bound for the device that holds a control character: refused
// with `where` naming it in the message; 0 when it has none.
int32_t refuse_control(const conf_context &line, const char *where, const char *call)
{
    // Control characters are refused before the call is cut or copied, so none reach the image.
    const char *control = find_control_char(call);
    if (control == nullptr)
        return 0;
    // Cast through unsigned char so the byte prints as its 0..255 value in two hex digits.
    return line.reading.fault(PATH_EDIT_CONTROL_CHARACTER, line_copy_at::next_line,
                              "%s: invalid: control character \\x%02X", where,
                              static_cast<unsigned>(static_cast<unsigned char>(*control)));
}

// The Match Index and the Digi Match into the entry.
int32_t take_match(conf_context &line, int32_t kind, path_edit *entry)
{
    char *token = line.cursor.next(EDIT_SET);
    if (token == nullptr)
        return missing(line, "Match Index", PATH_EDIT_NO_MATCH_INDEX);
    if (int32_t code =
            read_index(line, token, "Match", {PATH_EDIT_MATCH_INDEX_NOT_A_NUMBER, PATH_EDIT_MATCH_INDEX_TOO_BIG},
                       &entry->match_index);
        code != 0)
        return code;

    token = line.cursor.next(EDIT_SET);
    if (token == nullptr)
        return missing(line, "Digi Match", PATH_EDIT_NO_DIGI_MATCH);
    if (int32_t code = refuse_control(line, "Digi Match", token); code != 0)
        return code;
    entry->edit_flags = kind == PATH_EDIT_SUBST ? EDIT_SUBST : EDIT_DELETE;
    // A leading '*' matches any digi: EDIT_PREFIX and EDIT_ANY are both set, and match_call stays
    // all zero whatever follows the star.
    if (token[0] == '*') {
        entry->edit_flags |= EDIT_PREFIX | EDIT_ANY;
        return 0;
    }
    // "WIDE*" leaves the prefix "WIDE", and "WIDE1-*" leaves "WIDE1-" because the SSID branch is
    // skipped.
    if (char *star = std::strchr(token, '*'); star != nullptr) {
        // A prefix; a '-' before the '*' stays part of the text.
        entry->edit_flags |= EDIT_PREFIX;
        *star = '\0';
    } else if (char *dash = std::strchr(token, '-'); dash != nullptr) {
        *dash = '\0';
        int32_t ssid = 0;
        // The cut at the dash ends the call for the messages and the length check, so "WIDE2-2"
        // gives the call "WIDE2" with SSID 2.
        switch (read_ssid(dash + 1, &ssid)) {
        case ssid_reading::not_a_number:
            return line.reading.fault(PATH_EDIT_MATCH_SSID_NOT_A_NUMBER, line_copy_at::next_line,
                                      "Digi Match: Digi %s invalid SSID range [0..15]: %c", token, dash[1]);
        case ssid_reading::too_big:
            return line.reading.fault(PATH_EDIT_MATCH_SSID_TOO_BIG, line_copy_at::next_line,
                                      "Digi Match: Digi %s invalid SSID range [0..15]: %d", token, ssid);
        case ssid_reading::ok: break;
        }
        entry->edit_flags |= EDIT_SSID;
        // Stored doubled, as in an AX.25 SSID octet: SSID 2 becomes 4, and deditpath shifts it
        // back.
        entry->match_ssid = static_cast<uint8_t>(ssid * 2);
    }
    // Measured after the cut at '*' or '-', so a 7-character call is refused while a 6-character
    // one with "-15" passes.
    size_t length = std::strlen(token);
    if (length > CALL_MAX) {
        return line.reading.fault(PATH_EDIT_MATCH_CALL_TOO_LONG, line_copy_at::next_line,
                                  "Digi Match: Digi %s exceeds length %d", token, static_cast<int>(CALL_MAX));
    }
    upper_case(token);
    // The copy includes the terminator, and the entry was zeroed, so the rest of match_call stays
    // zero; the 7-byte memcmp in check_path_edit_dupe compares that padding too.
    std::memcpy(entry->match_call, token, length + 1);
    return 0;
}

// Reports a duplicate of an earlier entry; 0 when there is none.
int32_t refuse_duplicate(const conf_context &line, const path_edit *entry, const char *kind_name)
{
    // A negative result means no entry was given; check_path_edit_dupe has already printed its
    // message.
    int32_t equal = check_path_edit_dupe(line.image, entry);
    if (equal < 0)
        return PATH_EDIT_REFUSED;
    if (equal > 0) {
        // The entry number counts from 1, as in the deditpath rows.
        return line.reading.fault(PATH_EDIT_REFUSED, line_copy_at::none, "Duplicate Path %s at entry %d", kind_name,
                                  equal);
    }
    return 0;
}

// The codes of an action index that is absent or refused.
struct action_index_codes {
    int32_t absent;
    index_codes refused;
};

// The Delete or Substitution Index, the next token with `set`, into the entry.
int32_t take_action_index(conf_context &line, const char *set, const char *what, action_index_codes codes,
                          path_edit *entry)
{
    char *token = line.cursor.next(set);
    if (token == nullptr)
        return missing(line, what, codes.absent);
    return read_index(line, token, "Action", codes.refused, &entry->action_index);
}

int32_t add_delete(conf_context &line, path_edit *entry)
{
    if (int32_t code = take_action_index(
            line, ARGUMENT_SET, "Delete Index",
            {PATH_EDIT_NO_DELETE_INDEX, {PATH_EDIT_DELETE_INDEX_NOT_A_NUMBER, PATH_EDIT_DELETE_INDEX_TOO_BIG}}, entry);
        code != 0)
        return code;
    if (int32_t code = refuse_duplicate(line, entry, "Delete"); code != 0)
        return code;
    // Counted only after the index and duplicate checks pass.
    ++line.image.delete_count;
    return 0;
}

// One substitution digi (number j from 0) into slot j of the list.
int32_t add_subst_digi(const conf_context &line, subst_path *list, int j, char *token)
{
    std::array<char, 32> where{};
    std::snprintf(where.data(), where.size(), "Digi Substitution[%d]", j + 1);
    if (int32_t code = refuse_control(line, where.data(), token); code != 0)
        return code;
    // Any '*' marks the digi as repeated; this is noted before the cuts below remove the star.
    bool repeated = std::strchr(token, '*') != nullptr;
    int32_t ssid = 0;
    if (char *dash = std::strchr(token, '-'); dash != nullptr) {
        *dash = '\0';
        switch (read_ssid(dash + 1, &ssid)) {
        case ssid_reading::not_a_number:
            return line.reading.fault(PATH_EDIT_DIGI_SSID_NOT_A_NUMBER, line_copy_at::next_line,
                                      "Digi Substitution[%d]: %s invalid SSID range [0..15]: %c", j + 1, token,
                                      dash[1]);
        case ssid_reading::too_big:
            return line.reading.fault(PATH_EDIT_DIGI_SSID_TOO_BIG, line_copy_at::next_line,
                                      "Digi Substitution[%d]: %s invalid SSID range [0..15]: %d", j + 1, token, ssid);
        case ssid_reading::ok: break;
        }
    }
    // This cut comes after the dash cut, so "WIDE2-2*" is already "WIDE2" here, while "RELAY*"
    // becomes "RELAY".
    if (char *star = std::strchr(token, '*'); star != nullptr)
        *star = '\0';
    size_t length = std::strlen(token);
    if (length > CALL_MAX) {
        return line.reading.fault(PATH_EDIT_DIGI_CALL_TOO_LONG, line_copy_at::next_line,
                                  "Digi Substitution[%d]: %s exceeds length %d", j + 1, token,
                                  static_cast<int>(CALL_MAX));
    }
    upper_case(token);
    subst_digi &digi = list->digis[j];
    std::memcpy(digi.call, token, length + 1);
    // The SSID octet of an AX.25 address: SSID in bits 1..4, bits 5 and 6
    // set, bit 7 the has-been-repeated mark.
    int32_t octet = 0;
    if (repeated)
        octet = std::strncmp(token, "WIDE", 4) == 0 ? 0xE0 : 0xE0 + ssid * 2;
    else
        octet = 0x60 + ssid * 2 + (ssid == 0 ? 0x80 : 0);
    digi.ssid_octet = static_cast<uint8_t>(octet);
    // The list counts its digis as they are added. The list itself joins subst_count only when the
    // whole line passes.
    ++list->count;
    return 0;
}

int32_t add_substitution(conf_context &line, path_edit *entry)
{
    if (int32_t code =
            take_action_index(line, EDIT_SET, "Substitution Index",
                              {PATH_EDIT_NO_SUBSTITUTION_INDEX,
                               {PATH_EDIT_SUBSTITUTION_INDEX_NOT_A_NUMBER, PATH_EDIT_SUBSTITUTION_INDEX_TOO_BIG}},
                              entry);
        code != 0)
        return code;

    char *token = line.cursor.next(ARGUMENT_SET);
    if (token == nullptr || line.reading.after_comment(token))
        return missing(line, "Substitution Path", PATH_EDIT_NO_SUBSTITUTION_PATH);

    // The list slot is the current subst_count, which is the next free list because a list is only
    // counted together with its entry.
    entry->subst_index = static_cast<uint8_t>(line.image.subst_count);
    subst_path *list = &line.image.subst_paths[line.image.subst_count];
    // Zeroed because a refused earlier substitution may have left digis and a count in this slot.
    std::memset(list, 0, sizeof *list);
    // At most 8 digis are read; any further tokens on the line are left unread.
    for (int j = 0; j < SUBST_PATH_DIGIS; ++j) {
        if (int32_t code = add_subst_digi(line, list, j, token); code != 0)
            return code;
        token = line.cursor.next(ARGUMENT_SET);
        if (token == nullptr || line.reading.after_comment(token))
            break;
    }

    // Only the path_edit fields are compared, not the digi list. Two substitutions with the same
    // match and indexes but different digis are therefore refused as duplicates.
    if (int32_t code = refuse_duplicate(line, entry, "Substitution"); code != 0)
        return code;
    // With a numbered index the digis must fit within positions index..8. Index 6 with 3 digis
    // reaches 8 and passes; index 7 with 3 reaches 9 and is refused. Index 0 ('*') skips the
    // check.
    if (entry->action_index > 0 && entry->action_index + list->count - 1 > INDEX_MAX) {
        return line.reading.fault(
            PATH_EDIT_REFUSED, line_copy_at::next_line,
            "Digi Substitution Index (%d) and Number of Substitution Digis (%d) exceeds Maximum (%d)",
            entry->action_index, list->count, INDEX_MAX);
    }
    ++line.image.subst_count;
    return 0;
}

} // namespace

int32_t path_edit_add(const line_reader &reading, config_image &image, int32_t kind, const char *name, char *text)
{
    if (name == nullptr) {
        con_print("path_edit_add: Error: invalid param cmd_name ptr\n");
        return PATH_EDIT_NO_NAME;
    }
    if (kind != PATH_EDIT_SUBST && kind != PATH_EDIT_DELETE) {
        con_print("path_edit_add: Error: invalid command: %d\n", kind);
        return PATH_EDIT_BAD_KIND;
    }
    if (text == nullptr) {
        con_print("path_edit_add: Error: invalid param args ptr\n");
        return PATH_EDIT_NO_TEXT;
    }
    // Each kind is capped on its own: 8 substitutions and 8 deletes.
    if (kind == PATH_EDIT_SUBST && image.subst_count >= PATH_EDIT_MAX_SUBST) {
        return reading.fault(PATH_EDIT_SUBSTITUTIONS_FULL, line_copy_at::next_line, "substitutions are full: %d",
                             PATH_EDIT_MAX_SUBST);
    }
    if (kind == PATH_EDIT_DELETE && image.delete_count >= PATH_EDIT_MAX_DELETE) {
        return reading.fault(PATH_EDIT_DELETES_FULL, line_copy_at::next_line, "deletes are full: %d",
                             PATH_EDIT_MAX_DELETE);
    }
    // Both counts are below their caps here, so this entry is in the table.
    static_assert(PATH_EDIT_MAX_SUBST + PATH_EDIT_MAX_DELETE <= PATH_EDIT_ENTRIES);
    int used = image.subst_count + image.delete_count;
    path_edit *entry = &image.path_edits[used];
    // Zeroed so the unused bytes of match_call and the flags start clear for the duplicate check.
    std::memset(entry, 0, sizeof *entry);

    token_cursor cursor{text};
    conf_context line{reading, cursor, image};
    if (int32_t code = take_match(line, kind, entry); code != 0)
        return code;
    return kind == PATH_EDIT_DELETE ? add_delete(line, entry) : add_substitution(line, entry);
}

int32_t check_path_edit_dupe(const config_image &image, const path_edit *entry)
{
    if (entry == nullptr) {
        con_print("check_path_edit_dupe: Error: invalid param poe ptr\n");
        return -1;
    }
    int used = image.subst_count + image.delete_count;
    if (used > PATH_EDIT_ENTRIES)
        used = PATH_EDIT_ENTRIES;
    // The new entry sits just past the used range, because its count is not raised yet, so it is
    // never compared with itself.
    for (int i = 0; i < used; ++i) {
        const path_edit &other = image.path_edits[i];
        // All 7 call bytes are compared. Entries are zeroed before they are filled, so equal calls
        // also have equal padding.
        if (std::memcmp(other.match_call, entry->match_call, sizeof other.match_call) == 0 &&
            other.match_ssid == entry->match_ssid && other.match_index == entry->match_index &&
            other.action_index == entry->action_index && other.edit_flags == entry->edit_flags)
            return i + 1;
    }
    return 0;
}
