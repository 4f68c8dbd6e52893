// A fresh, empty folder within the test's folder (test_folder.h); it goes,
// with everything in it, when the object does.
//
//   temp_folder dir;
//   std::string path = dir.file("station.cfg");
//   dir.write("station.rul", text);       writes it, returns its path
//
// shell_quoted(text) quotes a path for the /bin/sh command lines.
#pragma once

#include <string>

class temp_folder {
  public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;

    const std::string &path() const { return path_; }
    // The path of a file (or folder) of that name in the folder.
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes a file of that name in the folder; returns its path.
    std::string write(const std::string &name, const std::string &content) const;

  private:
    std::string path_;
};

// The text in single quotes for /bin/sh.
std::string shell_quoted(const std::string &text);
