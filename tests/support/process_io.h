// What the helpers that start programs share: their argument and
// environment lists, reading what a program has written so far, writing
// to it, and waiting for its end.
//
//   exec_list(texts).pointers()          an argv or envp for exec
//   write_all(fd, bytes)                 to the program's input
//   read_available(fd, wait_ms, text)    what it wrote within the wait
//   wait_for_exit(pid)                   its wait status
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Texts as the exec and spawn functions take them: the texts, and a list
// of pointers into them that ends with a null.
class exec_list {
  public:
    explicit exec_list(std::vector<std::string> texts);
    exec_list(const exec_list &) = delete;
    exec_list &operator=(const exec_list &) = delete;

    char **pointers() { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<char *> pointers_;
};

// Reads what the descriptor holds within wait_ms and appends it to text.
// false once the other side has ended (the end of a pipe, or the error a
// terminal gives when every descriptor of its other side is closed).
bool read_available(int fd, int wait_ms, std::string &text);

// Writes all of bytes, waiting out interruptions and a full buffer; false
// on any other error.
bool write_all(int fd, const std::string &bytes);

// Waits for the process to end; its raw wait status.
int wait_for_exit(pid_t pid);
