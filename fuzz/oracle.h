// What a fuzz target checks beyond the sanitizers: a broken promise of the
// code under test is reported and ends the run like a crash, so that
// libFuzzer keeps the input.
#pragma once

// Writes the broken promise to standard error and aborts.
[[noreturn]] void promise_broken(const char *what);

inline void require(bool kept, const char *what)
{
    if (!kept)
        promise_broken(what);
}
