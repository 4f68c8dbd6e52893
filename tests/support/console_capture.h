// The console of in-process calls, captured: con_out (and con_in, when
// the operator's lines are given) pointed at files of the capture's own
// for its lifetime, and put back afterwards.
//
//   console_capture console;              // what the code prints
//   dmctodeg("12x");
//   EXPECT_EQ(console.text(), "...");
//
//   console_capture console("y\n\n");     // and what it reads
//   shell_main(console.in(), console.out());
//
// capture_output(fn) is the short form for a single call.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

class console_capture {
  public:
    console_capture();
    // Also feeds the operator's lines from `input`.
    explicit console_capture(const std::string &input);
    ~console_capture();
    console_capture(const console_capture &) = delete;
    console_capture &operator=(const console_capture &) = delete;

    // What was printed so far.
    std::string text() const;

    std::FILE *out() const { return out_; }
    std::FILE *in() const { return in_; }

  private:
    // Unnamed files (std::tmpfile): nothing is left behind, and NUL bytes,
    // unbuffered output and rewinding work as on any file.
    std::FILE *out_;
    std::FILE *in_ = nullptr;
    std::FILE *saved_out_;
    std::FILE *saved_in_;
};

// Runs fn with the console captured; returns what it printed.
std::string capture_output(const std::function<void()> &fn);
