// The name lookup of the network port, bounded by the connection's time:
// the system's resolver has time-outs of its own (a few seconds for each
// name server that does not answer) and cannot be told a deadline, so a
// name is looked up in a thread that the wait may leave behind.
#include "serial/net_socket.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// What the lookup thread and its waiter share. The thread holds it as
// long as it runs, so that a waiter gone at its deadline leaves nothing
// behind that the thread could still reach: the thread copies its words
// in, writes its findings here and nowhere else.
struct lookup_job {
    std::array<char, 256> host{};
    std::array<char, 8> service{};
    net_resolver resolver = nullptr;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    net_addresses found;
    net_error error;
};

void run_lookup(const std::shared_ptr<lookup_job> &job)
{
    net_addresses found;
    const net_error error = job->resolver(job->host.data(), job->service.data(), false, found);
    const std::lock_guard<std::mutex> held(job->lock);
    job->found = found;
    job->error = error;
    job->done = true;
    job->finished.notify_all();
}

} // namespace

bool net_lookup(const char *host, const char *service, monotonic_time deadline, net_addresses &found, net_error &error,
                net_resolver resolver)
{
    found.count = 0;
    // A literal address needs nobody's answer.
    error = resolver(host, service, true, found);
    if (error.what == net_error::kind::none && found.count > 0)
        return true;
    auto job = std::make_shared<lookup_job>();
    if (std::snprintf(job->host.data(), job->host.size(), "%s", host) >= static_cast<int>(job->host.size()) ||
        std::snprintf(job->service.data(), job->service.size(), "%s", service) >=
            static_cast<int>(job->service.size())) {
        error = {net_error::kind::resolve, 0};
        return false;
    }
    job->resolver = resolver;
    try {
        std::thread(run_lookup, job).detach();
    } catch (const std::system_error &failure) {
        error = {net_error::kind::system, failure.code().value()};
        return false;
    }
    std::unique_lock<std::mutex> held(job->lock);
    if (!job->finished.wait_until(held, deadline, [&] { return job->done; })) {
        error = {net_error::kind::lookup_timeout, 0};
        return false;
    }
    found = job->found;
    error = job->error;
    if (error.what == net_error::kind::none && found.count == 0)
        error = {net_error::kind::resolve, 0};
    return error.what == net_error::kind::none;
}
