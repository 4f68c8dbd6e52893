// A temporary folder for each test, removed when the test ends.
//
// Whatever a test writes (files it reads back, the emulator's records and
// logs, firmware files made by the tools) goes into test_folder(), so no
// test has to clean up after itself: the listener that the support
// library's main registers removes the folder when the test ends, passed
// or failed. A folder asked for outside any test (before the first, or
// between suites) belongs to the program and is removed at its end.
//
//   test_folder()                        the running test's folder
//   write_temp_file(name, content)       a file in it
//   test_folder_cleaner                  the listener that removes them
#pragma once

#include <gtest/gtest.h>

#include <string>

// The running test's folder, made on first use; safe to call from the
// threads a test starts.
std::string test_folder();

// A file in the test's folder; returns its path.
std::string write_temp_file(const std::string &name, const std::string &content);

// Removes the folders of finished tests (and the program's at its end).
class test_folder_cleaner : public ::testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const ::testing::TestInfo &test) override;
    void OnTestProgramEnd(const ::testing::UnitTest &unit) override;
};
