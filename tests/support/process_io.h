// What the helpers that start programs share: their argument and
// environment lists, and reading what a program has written so far.
#pragma once

#include <string>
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
