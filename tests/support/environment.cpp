/*
 * Sets, restores and copies the process environment under a single mutex, so that a port mapped in
 * one thread never changes the environment while another thread copies it for a program to start.
 * A port_mapping keeps the variable's earlier value before it writes BRINDLE_COM<n>, and its
 * destructor puts that value back or removes the variable.
 */
#include "tests/support/environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

extern char **environ;

namespace {

std::mutex environment_lock;

} // namespace

port_mapping::port_mapping(int port, const std::string &path) : name_("BRINDLE_COM" + std::to_string(port))
{
    std::lock_guard<std::mutex> hold(environment_lock);
    if (const char *value = std::getenv(name_.c_str()))
        before_ = value;
    setenv(name_.c_str(), path.c_str(), 1);
}

port_mapping::~port_mapping()
{
    std::lock_guard<std::mutex> hold(environment_lock);
    if (before_)
        setenv(name_.c_str(), before_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>> &extra)
{
    std::vector<std::string> entries;
    {
        std::lock_guard<std::mutex> hold(environment_lock);
        for (char **e = environ; *e != nullptr; ++e) {
            bool replaced = false;
            // A name matches only when '=' follows it, so an extra "BRINDLE_COM1" does not drop
            // "BRINDLE_COM10=x": the first twelve characters agree, but the next one is '0'.
            for (const auto &[name, value] : extra)
                if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=')
                    replaced = true;
            if (!replaced)
                entries.emplace_back(*e);
        }
    }
    for (const auto &[name, value] : extra)
        entries.push_back(name + "=" + value);
    return entries;
}

bool under_ci()
{
    std::lock_guard<std::mutex> hold(environment_lock);
    const char *ci = std::getenv("CI");
    // Only the exact value "true" counts: "1" or "TRUE" does not.
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}
