// The check of an Intel HEX firmware file on any file content.
#include "fuzz/console_sink.h"
#include "fuzz/oracle.h"
#include "hexfile/inhexverify.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byte_stream file(data, size);
    const int32_t result = inhexverify(file.file());
    // The update sends as many records as the check counted: a file is
    // either refused or holds at least one.
    require(result != 0, "a firmware file check that neither counted records nor refused the file");
    // A second check of the same open file reads it again from its start.
    require(inhexverify(file.file()) == result, "a second check of the same file gave another result");
    return 0;
}
