// The record of the wire on a pipe that takes an event only in part: the
// rest of it is lost, and what follows begins on a line of its own.
#include "common/wire_trace.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string drain(int fd)
{
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

TEST(WireTrace, AnEventTakenInPartIsLostAndTheNextLineStandsOnItsOwn)
{
    temp_folder dir;
    const std::string fifo = dir.file("trace");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(trace_start(fifo.c_str(), "probe", "1.0"), trace_opening::opened);
    const std::string header = drain(reader);
    std::string text = header;

    // Some 9 KB of text for 2048 bytes: the pipe's 4 KB take a part of it.
    const std::vector<unsigned char> bytes(2048, 'x');
    trace_bytes(bytes.data(), bytes.size(), "read %zu", bytes.size());
    EXPECT_EQ(trace_losses(), 1u);
    const std::string part = drain(reader);
    EXPECT_EQ(part.size(), 4096u);
    text += part;
    trace_event("next");
    EXPECT_EQ(trace_stop(), 1u);
    text += drain(reader);
    close(reader);

    EXPECT_TRUE(std::regex_search(text, std::regex("\n +[0-9]+\\.[0-9]{4} lost 1 event here: the trace took no more "
                                                   "without waiting\n +[0-9]+\\.[0-9]{4} next\n +[0-9]+\\.[0-9]{4} "
                                                   "lost 1 event of this trace in all\n$")))
        << text;
    // The line end that keeps the next line apart follows the broken
    // event at once.
    EXPECT_TRUE(std::regex_match(text.substr(header.size() + part.size()),
                                 std::regex("\n +[0-9]+\\.[0-9]{4} lost 1 event here[^\n]*\n[\\s\\S]*")))
        << text;
}

} // namespace
