// The waits that the in-process tests hand to the dialogues.
//
//   quick_timing()        the program's waits, the whole-window reads shortened
#pragma once

#include "common/device_timing.h"

// The program's waits, but for the ones that a reply read waits out
// whole (the version reply, the prompt at a new speed, the serial test's
// answer and echo): the emulator answers at once, so a second and less
// still holds its answer on a busy machine, and a run that finds no answer
// ends sooner. What each dialogue does with the answer is the same.
inline device_timing quick_timing()
{
    device_timing timing;
    timing.version_reply_ms = 600;
    timing.speed_prompt_ms = 600;
    timing.serial_test_reply_ms = 600;
    return timing;
}
