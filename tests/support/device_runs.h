// The utility run against brindlesim devices, for the serial and command
// tests: one run, several at once, a run in this process with shorter
// waits, a run kept going while the test acts on the line, a run whose
// device goes away, and the texts they compare.
#pragma once

#include "commands/session.h"
#include "common/console.h"
#include "commands/reply_dump.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/device_bytes.h"
#include "tests/support/live_session.h"
#include "tests/support/program_run.h"
#include "tests/support/quick_timing.h"
#include "tests/support/sim_runner.h"

#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The whole output of a run whose commands printed body.
inline std::string transcript(const std::string &body)
{
    return startup_text() + body;
}

// One run of the utility against a device started with the options.
struct device_run {
    program_result host;
    std::string received; // every byte the device received
    std::string slave;    // the device's line
};

inline device_run run_with_device(const std::vector<std::string> &options, const std::string &input)
{
    sim_device device(options);
    device_run run;
    run.slave = device.slave_path();
    if (!device.started())
        return run;
    run.host = run_brindlehost(input, {device.env(1)});
    run.received = device.received();
    return run;
}

// The same run, but the shell runs in this process, on a session whose
// dialogues wait as timing says: for a test of what follows a wait that a
// run of the program already waits out in full. The transcript is the
// program's, startup text and all.
inline device_run run_in_process_with_device(const std::vector<std::string> &options, const std::string &input,
                                             const device_timing &timing = quick_timing())
{
    sim_device device(options);
    device_run run;
    run.slave = device.slave_path();
    if (!device.started())
        return run;
    {
        port_mapping com1(1, device.slave_path());
        session work;
        work.timing = timing;
        run.host = run_shell_in_process(input, work);
    }
    run.received = device.received();
    return run;
}

// The utility on COM1 of a device of its own, kept running between
// commands, so that a test can act on the line from outside while it is
// connected:
//
//   host_on_device first;
//   ASSERT_TRUE(first.connect("connect 1\n", "Connected at 19200\n")) << first.output();
//   ... run_brindlehost("connect 1\nexit\n", {first.device.env(1)}) ...
//   first.host->send("exit\n");
struct host_on_device {
    // Starts the utility and has it run command; true once it has printed
    // connected.
    bool connect(const std::string &command, const std::string &connected)
    {
        if (!device.started())
            return false;
        host.emplace(BRINDLEHOST_PATH, std::vector<std::string>{},
                     std::vector<std::pair<std::string, std::string>>{device.env(1)});
        host->send(command);
        return host->wait_for(connected);
    }

    // What the utility printed so far, for a failed assertion's message.
    std::string output() const { return host ? host->output() : "the device did not start"; }

    // The utility ends before the device: members end in reverse order.
    sim_device device;
    std::optional<live_session> host;
};

// The utility connected on COM1 at 19200 to a device that then goes away,
// as when the cable is pulled after the connect; then input runs and the
// session ends. connected is false when the connect never came.
struct gone_device_run {
    bool connected = false;
    program_result host;
    std::string slave; // the line the device had
};

inline gone_device_run run_after_device_gone(const std::string &input)
{
    host_on_device line;
    gone_device_run run;
    run.connected = line.connect("connect 1\n", "Connected at 19200\n");
    if (!line.host)
        return run;
    run.slave = line.device.slave_path();
    line.device.stop();
    line.host->send(input);
    run.host = line.host->finish();
    return run;
}

// What the utility prints when its write of total bytes to COM1 finds
// that the device on slave has hung up.
inline std::string hung_up_write(int total, const std::string &slave)
{
    return "\a\aError: wrote 0 of " + std::to_string(total) +
           ", got error on port COM1: Input/output error (" + slave + ": the device has gone or hung up)\n";
}

// The whole output of a run_after_device_gone whose input was a command
// that writes total bytes, then "disconnect": the command's write finds the
// line hung up and the command adds report; the connection is over.
inline std::string gone_device_transcript(const gone_device_run &run, int total, const std::string &report)
{
    return transcript("Command> Connecting at 19200...\n\aConnected at 19200\nCommand> " +
                      hung_up_write(total, run.slave) + report + "Command> \a\aError: not Connected!\nCommand> ");
}

// Several runs at once: most device exchanges wait out a time-out, so
// independent runs share the waiting.
struct device_case {
    std::vector<std::string> options;
    std::string input;
};

inline std::vector<device_run> run_with_devices(const std::vector<device_case> &cases)
{
    std::vector<std::future<device_run>> running;
    for (const device_case &c : cases)
        running.push_back(std::async(std::launch::async, [c] { return run_with_device(c.options, c.input); }));
    std::vector<device_run> runs;
    for (auto &r : running)
        runs.push_back(r.get());
    return runs;
}

// The dump the utility prints of an unexpected reply.
inline std::string reply_dump(const std::string &reply)
{
    return capture_output(
        [&] { dump_reply(reinterpret_cast<const unsigned char *>(reply.data()), static_cast<int32_t>(reply.size())); });
}
