/*
 * Runs a program with pipes on its standard input and output. program_output gathers the output,
 * send() feeds the input whenever the test chooses, and finish() closes the input so the program
 * sees its end.
 */
#include "tests/support/live_session.h"

#include "tests/support/process_io.h"
#include "tests/support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

live_session::live_session(const std::string &path, const std::vector<std::string> &args,
                           const std::vector<std::pair<std::string, std::string>> &env)
{
    int out = -1;
    // On failure, in_ and out stay -1 and attach takes pid -1, so started() is false and send()
    // does nothing.
    const pid_t pid = spawn_with_pipes(path, args, env, &in_, &out);
    attach(pid, out);
}

live_session::~live_session()
{
    if (started())
        finish(5);
}

void live_session::send(const std::string &text)
{
    if (in_ >= 0)
        write_all(in_, text);
}

bool live_session::wait_for(const std::string &text, int timeout_seconds)
{
    return wait_until([&text](const std::string &output) { return output.find(text) != std::string::npos; },
                      timeout_seconds);
}

program_result live_session::finish(int timeout_seconds)
{
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    const int status = started() ? end(timeout_seconds) : 0;
    program_result result;
    result.output = output();
    // A program ended by a signal, including the kill at the time-out, reports -1; a session that
    // never started reports 0.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
