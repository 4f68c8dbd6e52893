// The process environment, shared by the in-process serial layer and the
// programs the tests start.
//
// The serial layer finds the line of COM<n> in BRINDLE_COM<n>; a test maps
// a port for a scope:
//
//   port_mapping com2(2, device.slave_path());
//   update_firmware("COM2", path);
//
// Changes go under a lock that the spawning helpers hold while they copy
// the environment, so a test may start programs from other threads while
// it maps ports in its own.
//
//   port_mapping com2(2, path)           BRINDLE_COM2 names path for the scope
//   environment_with(extra)              the environment for a program to start
//   under_ci()                           CI=true: a missing tool fails, never skips
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

class port_mapping {
  public:
    port_mapping(int port, const std::string &path);
    // Puts back what the variable was before.
    ~port_mapping();
    port_mapping(const port_mapping &) = delete;
    port_mapping &operator=(const port_mapping &) = delete;

  private:
    std::string name_;
    std::optional<std::string> before_;
};

// This process's environment as "NAME=value" entries, with the `extra`
// entries set (replacing the ones of the same names).
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>> &extra);

// Whether the tests run under CI (CI=true), where every tool the tests use
// has been installed: a test that finds one missing fails there instead of
// skipping.
bool under_ci();
