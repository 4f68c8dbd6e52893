// The serial port's system calls on Windows: the communications functions
// of the Win32 API on a handle opened for exclusive, synchronous use.
//
// Port names: "COMn" opens the device \\.\COMn; a name \\.\COMn is
// opened as it is (port_name.cpp). The file the trace writes to is
// refused: the record would go onto the wire.
//
// The line is set up after the driver's capability record says that it
// can be: settable parameters, 8 data bits, one stop bit and no parity,
// total and interval time-outs; each refusal has its message and result.
//
// The line is set to drop received NUL bytes (fNull). Some drivers ignore
// that, so reads drop them here as well, and a read of n bytes still waits
// for n bytes that are not NUL, or for its total time-out.
#include "serial/port_platform.h"

#include "common/deadline.h"
#include "common/wire_trace.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Size of the first capability query's record: the fixed part of COMMPROP
// up to and including one provider character.
constexpr WORD FIRST_PASS_SIZE = 62;
static_assert(offsetof(COMMPROP, wcProvChar) + sizeof(WCHAR) == FIRST_PASS_SIZE);
static_assert(sizeof(COMMPROP) >= FIRST_PASS_SIZE);
static_assert(offsetof(COMMPROP, dwProvCapabilities) == 28);
static_assert(offsetof(COMMPROP, dwSettableParams) == 32);
static_assert(offsetof(COMMPROP, wSettableData) == 40);
static_assert(offsetof(COMMPROP, wSettableStopParity) == 42);
static_assert(offsetof(COMMPROP, dwProvSpec1) == 52);

// The record of the second query: as large as the driver asks for, but
// never smaller than COMMPROP (a driver may report a smaller size; Wine
// reports 1), up to this fixed room.
constexpr size_t SECOND_PASS_RECORDS = 64;
using second_pass_record = std::array<COMMPROP, SECOND_PASS_RECORDS>;
static_assert(sizeof(second_pass_record) <= 0xFFFF, "wPacketLength must be able to hold the record's size");

HANDLE handle_of(std::intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

// The line's state as the open found it fits the handle's room for it.
static_assert(sizeof(DCB) <= 64 && alignof(DCB) <= 8);

COMMTIMEOUTS to_comm_timeouts(const port_timeouts &t)
{
    COMMTIMEOUTS c{};
    c.ReadIntervalTimeout = t.read_interval;
    c.ReadTotalTimeoutMultiplier = t.read_multiplier;
    c.ReadTotalTimeoutConstant = t.read_constant;
    c.WriteTotalTimeoutMultiplier = t.write_multiplier;
    c.WriteTotalTimeoutConstant = t.write_constant;
    return c;
}

// Whether the path is the file the trace writes to, which holds it
// against other writers. Asking for no access at all is never refused by
// its sharing.
bool is_trace_file(const char *path)
{
    const HANDLE look = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (look == INVALID_HANDLE_VALUE)
        return false;
    const bool same = trace_writes_to(reinterpret_cast<std::intptr_t>(look));
    CloseHandle(look);
    return same;
}

} // namespace

bool platform_port::open(const port_target &target)
{
    close();
    name_ = target.name;
    device_ = target.device;
    source_ = target.source;
    speed_ = 0;
    trace_file_ = false;
    HANDLE handle = CreateFileA(device_.data(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        last_error_ = static_cast<int32_t>(GetLastError());
        if (last_error_ == ERROR_SHARING_VIOLATION || last_error_ == ERROR_ACCESS_DENIED)
            trace_file_ = is_trace_file(device_.data());
        return false;
    }
    if (trace_writes_to(reinterpret_cast<std::intptr_t>(handle))) {
        CloseHandle(handle);
        trace_file_ = true;
        last_error_ = ERROR_SHARING_VIOLATION;
        return false;
    }
    native_ = reinterpret_cast<std::intptr_t>(handle);
    // Kept to be put back at the close: the next program finds the line
    // as this one did. A driver that cannot tell is left as it is then.
    DCB found{};
    found.DCBlength = sizeof(DCB);
    line_found_ = GetCommState(handle, &found) != FALSE;
    if (line_found_)
        std::memcpy(found_line_.data(), &found, sizeof(DCB));
    return true;
}

void platform_port::close()
{
    if (native_ == CLOSED)
        return;
    // Closing must not hide the error that led to it.
    DWORD saved = GetLastError();
    if (line_found_) {
        DCB found{};
        std::memcpy(&found, found_line_.data(), sizeof(DCB));
        (void)SetCommState(handle_of(native_), &found);
        line_found_ = false;
    }
    CloseHandle(handle_of(native_));
    native_ = CLOSED;
    SetLastError(saved);
}

void platform_release_at_endings()
{
    // The system closes the handle when the process ends, however it ends,
    // and with it ends the exclusive use. The line's state is put back by
    // every close the program makes itself.
}

namespace {

// A capability query that failed: its message and result; the port is
// closed. no_record when the record could not be provided.
int32_t capability_failure(platform_port &port, const char *name, bool no_record, int32_t no_record_code,
                           int32_t query_code, port_fault &fault)
{
    if (no_record)
        return close_with_system_fault(fault, no_record_code, port,
                                       "\a\aError: could not malloc comm properties buffer for port ", name);
    return close_with_system_fault(fault, query_code, port, "\a\aError: could not get comm properties for port ", name);
}

// Whether the capability record allows the line this layer sets; the
// refusal's message and result otherwise.
int32_t check_capabilities(const COMMPROP &record, const char *name, int32_t error, port_fault &fault)
{
    constexpr DWORD needed_params = SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS;
    constexpr WORD needed_stop_parity = STOPBITS_10 | PARITY_NONE;
    constexpr DWORD needed_provider = PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS;
    if ((record.dwSettableParams & needed_params) != needed_params) {
        set_port_fault(fault, PROP_NO_PARAMS, error, false,
                       "\a\aError: required comm properties for port %s not settable: Settable Params 0x%08x\n", name,
                       static_cast<unsigned>(record.dwSettableParams));
        return PROP_NO_PARAMS;
    }
    if ((record.wSettableData & DATABITS_8) == 0) {
        set_port_fault(fault, PROP_NO_8_BITS, error, false,
                       "\a\aError: 8 data bits comm properties for port %s not settable: Settable Data 0x%04x\n", name,
                       static_cast<unsigned>(record.wSettableData));
        return PROP_NO_8_BITS;
    }
    if ((record.wSettableStopParity & needed_stop_parity) != needed_stop_parity) {
        set_port_fault(fault, PROP_NO_STOP_PARITY, error, false,
                       "\a\aError: 1 stop bit, no parity comm properties for port %s not settable: "
                       "Settable Stop & Parity 0x%04x\n",
                       name, static_cast<unsigned>(record.wSettableStopParity));
        return PROP_NO_STOP_PARITY;
    }
    if ((record.dwProvCapabilities & needed_provider) != needed_provider) {
        set_port_fault(fault, PROP_NO_TIMEOUTS, error, false,
                       "\a\aError: timeouts comm properties for port %s not settable: Settable Prov Cap 0x%08x\n", name,
                       static_cast<unsigned>(record.dwProvCapabilities));
        return PROP_NO_TIMEOUTS;
    }
    return PROP_OK;
}

} // namespace

int32_t platform_port::set_line(const char *name, int32_t speed, port_fault &fault)
{
    const HANDLE handle = handle_of(native_);
    // First pass: the size of the record the driver wants.
    COMMPROP first{};
    first.wPacketLength = FIRST_PASS_SIZE;
    if (!GetCommProperties(handle, &first)) {
        last_error_ = static_cast<int32_t>(GetLastError());
        return capability_failure(*this, name, false, PROP_NO_RECORD, PROP_QUERY_FAILED, fault);
    }
    // Second pass: the capability words, read with a record of that size.
    const uint32_t size = first.wPacketLength;
    const uint32_t room = size < sizeof(COMMPROP) ? static_cast<uint32_t>(sizeof(COMMPROP)) : size;
    if (room > sizeof(second_pass_record)) {
        last_error_ = ERROR_NOT_ENOUGH_MEMORY;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return capability_failure(*this, name, true, PROP_NO_RECORD_AGAIN, PROP_QUERY_FAILED_AGAIN, fault);
    }
    second_pass_record records{};
    COMMPROP &record = records[0];
    record.wPacketLength = static_cast<WORD>(room);
    record.dwProvSpec1 = COMMPROP_INITIALIZED;
    if (!GetCommProperties(handle, &record)) {
        last_error_ = static_cast<int32_t>(GetLastError());
        return capability_failure(*this, name, false, PROP_NO_RECORD_AGAIN, PROP_QUERY_FAILED_AGAIN, fault);
    }
    if (const int32_t refused = check_capabilities(record, name, last_error_, fault); refused != PROP_OK) {
        close();
        return refused;
    }

    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(handle, &dcb)) {
        last_error_ = static_cast<int32_t>(GetLastError());
        return close_with_system_fault(fault, PROP_GET_STATE_FAILED, *this,
                                       "\a\aError: could not get the comm state for port ", name);
    }
    dcb.BaudRate = static_cast<DWORD>(speed);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = TRUE;
    if (!SetCommState(handle, &dcb)) {
        last_error_ = static_cast<int32_t>(GetLastError());
        return close_with_system_fault(fault, PROP_SET_STATE_FAILED, *this,
                                       "\a\aError: could not set the comm state for port ", name);
    }
    speed_ = static_cast<uint32_t>(speed);
    return PROP_OK;
}

bool platform_port::set_timeouts(const port_timeouts &timeouts)
{
    COMMTIMEOUTS c = to_comm_timeouts(timeouts);
    if (!SetCommTimeouts(handle_of(native_), &c)) {
        last_error_ = static_cast<int32_t>(GetLastError());
        return false;
    }
    timeouts_ = timeouts;
    return true;
}

bool platform_port::write(const void *buffer, int32_t count, int32_t *written)
{
    DWORD done = 0;
    BOOL ok = WriteFile(handle_of(native_), buffer, static_cast<DWORD>(count), &done, nullptr);
    *written = static_cast<int32_t>(done);
    if (!ok) {
        last_error_ = static_cast<int32_t>(GetLastError());
        return false;
    }
    if (*written < count) {
        // The write's time-out ran out with bytes unsent: the system calls
        // that a success, but the device did not get the whole buffer.
        last_error_ = ERROR_TIMEOUT;
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    return true;
}

bool platform_port::read(void *buffer, int32_t size, int32_t *received)
{
    const HANDLE handle = handle_of(native_);
    auto *out = static_cast<unsigned char *>(buffer);
    const monotonic_time deadline = deadline_after_ms(read_total_ms(timeouts_, size));
    int32_t got = 0;
    *received = 0;
    bool first = true;
    while (got < size) {
        if (!first) {
            // NUL bytes were dropped: read the rest within the time that
            // is left of the whole read.
            const DWORD left = static_cast<DWORD>(milliseconds_until(deadline, 0x7FFFFFFF));
            if (left == 0)
                break;
            port_timeouts rest = timeouts_;
            rest.read_interval = 0;
            rest.read_multiplier = 0;
            rest.read_constant = left;
            COMMTIMEOUTS c = to_comm_timeouts(rest);
            if (!SetCommTimeouts(handle, &c)) {
                last_error_ = static_cast<int32_t>(GetLastError());
                return false;
            }
        }
        first = false;
        DWORD n = 0;
        if (!ReadFile(handle, out + got, static_cast<DWORD>(size - got), &n, nullptr)) {
            last_error_ = static_cast<int32_t>(GetLastError());
            return false;
        }
        if (n == 0)
            break; // the time-out ran out
        int32_t chunk = static_cast<int32_t>(n);
        int32_t kept = drop_nul_bytes(out + got, chunk);
        got += kept;
        *received = got;
        if (kept == chunk)
            break; // nothing was dropped: the read ended on its own terms
    }
    return true;
}

void platform_port::purge()
{
    // Input only: at every purge nothing of ours is still to be sent (a
    // synchronous write has completed), and where a driver reports
    // otherwise (Wine on a pseudo-terminal), clearing the output would
    // destroy bytes the device simply has not read yet.
    (void)PurgeComm(handle_of(native_), PURGE_RXCLEAR);
}

void platform_port::error_text(char *buffer, size_t size) const
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    if (trace_file_) {
        std::snprintf(buffer, size, "it is the file this run traces to (%s: give --trace another file)", name_.data());
        return;
    }
    const DWORD error = static_cast<DWORD>(last_error_);
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                  static_cast<DWORD>(size > 0xFFFF ? 0xFFFF : size), nullptr);
    if (length == 0 || length >= size) {
        // No text for the code: give the number.
        std::snprintf(buffer, size, "system error %lu", static_cast<unsigned long>(error));
        return;
    }
    buffer[length] = '\0';
    // System texts end in a line end (CR LF): one line without it.
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r'))
        buffer[--length] = '\0';
}

void platform_abort()
{
    // No message box for the abnormal end.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::abort();
}

void platform_sleep_ms(uint32_t ms)
{
    Sleep(ms);
}
