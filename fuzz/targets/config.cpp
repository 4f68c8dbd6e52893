// The configuration reader on any file content, then both displays of
// what it left in the image, as the operator would look at it.
#include "config/conf_process.h"
#include "commands/session.h"
#include "config/device_config.h"
#include "config/displays.h"
#include "fuzz/console_sink.h"
#include "fuzz/memory_file.h"
#include "fuzz/oracle.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    session work;
    const conf_outcome read = conf_process(target_file().fill(data, size), work.config);
    work.keep(read);
    const int32_t result = read.code;
    const int32_t digi_path_count = work.digi_path_count;
    require((result == CONF_OK) == work.config_processed, "config_processed does not tell how the reading ended");
    require((result == CONF_OK) == !work.config_reading_failed,
            "config_reading_failed does not tell how the reading ended");

    // The displays and the download walk the tables up to these counts;
    // a count beyond its table would read the fields behind it, which the
    // sanitizers cannot see inside the one image.
    const config_image &c = work.config;
    require(c.subst_count <= PATH_EDIT_MAX_SUBST, "more path substitutions than the table holds");
    require(c.delete_count <= PATH_EDIT_MAX_DELETE, "more path deletes than the table holds");
    require(digi_path_count >= 0 && digi_path_count <= DIGI_PATH_SLOTS, "more digi path entries than slots");
    for (const subst_path &list : c.subst_paths)
        require(list.count <= SUBST_PATH_DIGIS, "a substitution list longer than its table");

    dconfigure(c, digi_path_count);
    deditpath(c);
    return 0;
}
