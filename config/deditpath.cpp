/*
 * Prints the path-edit tables of a configuration image. A header gives the substitution and delete
 * counts with their table sizes. Then one row follows for each entry in use, with its type, match
 * index, match text and action index, plus the substitution digis for a substitution. The row
 * count is clamped to the table size, and a subst_index at or above the list count is not
 * followed.
 */
#include "config/displays.h"

#include "common/console.h"
#include "config/device_config.h"

#include <cstdio>

namespace {

char index_char(uint8_t index)
{
    // Index 0 prints as '*' and 1..8 as their digit, so 3 prints as '3'.
    return index != 0 ? static_cast<char>('0' + index) : '*';
}

// The Match column: any digi, a prefix, a call with its SSID, or a call.
void format_match(const path_edit &entry, char (&text)[16])
{
    constexpr int call_width = static_cast<int>(sizeof entry.match_call);
    // EDIT_ANY is tested before EDIT_PREFIX because an any-digi entry carries both bits.
    if (entry.edit_flags & EDIT_ANY)
        std::snprintf(text, sizeof text, "*");
    else if (entry.edit_flags & EDIT_PREFIX)
        std::snprintf(text, sizeof text, "%.*s*", call_width, entry.match_call);
    else if (entry.edit_flags & EDIT_SSID)
        std::snprintf(text, sizeof text, "%.*s-%d", call_width, entry.match_call, (entry.match_ssid >> 1) & 0x0F);
    else
        std::snprintf(text, sizeof text, "%.*s", call_width, entry.match_call);
}

void print_subst_digis(const subst_path &list)
{
    constexpr int call_width = static_cast<int>(sizeof list.digis[0].call);
    int count = list.count > SUBST_PATH_DIGIS ? SUBST_PATH_DIGIS : list.count;
    for (int j = 0; j < count; ++j) {
        const subst_digi &digi = list.digis[j];
        const char *separator = j > 0 ? "," : "";
        // Bit 7 of the octet is the has-been-repeated mark, shown as a trailing '*'. Bits 1..4
        // hold the SSID, so octet 0xE4 prints with SSID 2 and a '*'.
        const char *mark = (digi.ssid_octet & 0x80) ? "*" : "";
        int ssid = (digi.ssid_octet >> 1) & 0x0F;
        // SSID 0 is left off, so such a call prints bare.
        if (ssid == 0)
            con_print("%s%.*s%s", separator, call_width, digi.call, mark);
        else
            con_print("%s%.*s-%d%s", separator, call_width, digi.call, ssid, mark);
    }
}

} // namespace

void deditpath(const config_image &c)
{
    // A substitution's entry size counts its path_edit and its subst_path list: 12 + 65 = 77
    // bytes, or 616 for the 8-entry table.
    con_print("Path Substitution: Count %2u, Max %2d, Entry size %2d, Table size %3d\n",
              static_cast<unsigned>(c.subst_count), PATH_EDIT_MAX_SUBST,
              static_cast<int>(sizeof(path_edit) + sizeof(subst_path)),
              PATH_EDIT_MAX_SUBST * static_cast<int>(sizeof(path_edit) + sizeof(subst_path)));
    con_print("Path Delete:       Count %2u, Max %2d, Entry size %2d, Table size %3d\n",
              static_cast<unsigned>(c.delete_count), PATH_EDIT_MAX_DELETE, static_cast<int>(sizeof(path_edit)),
              PATH_EDIT_MAX_DELETE * static_cast<int>(sizeof(path_edit)));
    // Substitutions and deletes share one path_edits table in the order they were added, so the
    // rows interleave both kinds.
    int used = c.subst_count + c.delete_count;
    if (used == 0)
        return;
    if (used > PATH_EDIT_ENTRIES)
        used = PATH_EDIT_ENTRIES;
    con_put_line("#  Type MIndx Match      AIndx Substitution Digi Path\n");
    for (int i = 0; i < used; ++i) {
        const path_edit &entry = c.path_edits[i];
        bool substitution = (entry.edit_flags & EDIT_SUBST) != 0;
        con_print("%-2d  %s   %c   ", i + 1, substitution ? "Sub" : "Del", index_char(entry.match_index));
        char match[16];
        format_match(entry, match);
        if (!substitution) {
            con_print("%-9s    %c\n", match, index_char(entry.action_index));
            continue;
        }
        con_print("%-9s    %c   ", match, index_char(entry.action_index));
        if (entry.subst_index < PATH_EDIT_MAX_SUBST)
            print_subst_digis(c.subst_paths[entry.subst_index]);
        con_put_text("\n");
    }
}
