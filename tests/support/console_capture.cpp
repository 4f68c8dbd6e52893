#include "tests/support/console_capture.h"

#include "common/console.h"

#include <stdexcept>

namespace {

std::FILE *unnamed_file()
{
    std::FILE *file = std::tmpfile();
    if (file == nullptr)
        throw std::runtime_error("cannot make a temporary file for the console");
    return file;
}

} // namespace

console_capture::console_capture() : out_(unnamed_file()), saved_out_(con_out), saved_in_(con_in)
{
    con_out = out_;
}

console_capture::console_capture(const std::string &input) : console_capture()
{
    in_ = unnamed_file();
    std::fwrite(input.data(), 1, input.size(), in_);
    std::rewind(in_);
    con_in = in_;
}

console_capture::~console_capture()
{
    // Code under test may have pointed the console elsewhere (the shell
    // points it at the streams it is given): the saved ones go back.
    con_out = saved_out_;
    con_in = saved_in_;
    std::fclose(out_);
    if (in_ != nullptr)
        std::fclose(in_);
}

std::string console_capture::text() const
{
    std::fflush(out_);
    std::string result;
    std::fseek(out_, 0, SEEK_END);
    result.resize(static_cast<size_t>(std::ftell(out_)));
    std::rewind(out_);
    result.resize(std::fread(result.data(), 1, result.size(), out_));
    std::fseek(out_, 0, SEEK_END);
    return result;
}

std::string capture_output(const std::function<void()> &fn)
{
    console_capture console;
    fn();
    return console.text();
}
