// A name as the utility shows it: a file name typed by the operator may
// hold control characters (an escape sequence, a bell, a backspace) that
// would act on the terminal instead of being seen.
//
//   shown_name(name).c_str()         the name for one message, controls as \xNN
//   printable_name(name, out, size)  the same into a buffer of the caller's
#pragma once

#include <array>
#include <cstddef>

// The longest name shown whole: a typed name has at most 255 characters,
// a network port's name from the environment may have more.
inline constexpr size_t SHOWN_NAME_LIMIT = 511;

// Writes `name` into `out` (`size` bytes, at least 1) with every control
// character written as \xNN (two upper-case hex digits); a tab, a blank,
// stays as it is. What does not fit is left off, never half an escape.
// Returns the length written.
size_t printable_name(const char *name, char *out, size_t size);

// printable_name into a buffer of its own, for one message:
//   con_print("cannot open %s\n", shown_name(name).c_str());
class shown_name {
  public:
    explicit shown_name(const char *name) { printable_name(name, text_.data(), text_.size()); }
    const char *c_str() const { return text_.data(); }

  private:
    // 4 characters each when all escaped, and a terminator.
    std::array<char, 4 * SHOWN_NAME_LIMIT + 1> text_{};
};
