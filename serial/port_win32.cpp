// The serial port's system calls on Windows: the communications functions
// of the Win32 API on a handle opened for exclusive, synchronous use.
//
// Port names: "COMn" opens the device \\.\COMn.
//
// The line is set to drop received NUL bytes (fNull). Some drivers ignore
// that, so reads drop them here as well, and a read of n bytes still waits
// for n bytes that are not NUL, or for its total time-out.
#include "serial/port_platform.h"

#include "common/deadline.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HANDLE port_handle = INVALID_HANDLE_VALUE;
DWORD last_error = 0;
DCB line_settings{};
port_timeouts installed_timeouts{0, 0, 1, 0, 10};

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
std::array<COMMPROP, SECOND_PASS_RECORDS> second_pass_record{};
static_assert(sizeof(second_pass_record) <= 0xFFFF, "wPacketLength must be able to hold the record's size");

// The Windows names of the capability bits must be the ones the shared
// checks test.
static_assert(SP_PARITY == PORT_SP_PARITY && SP_BAUD == PORT_SP_BAUD && SP_DATABITS == PORT_SP_DATABITS &&
              SP_STOPBITS == PORT_SP_STOPBITS);
static_assert(DATABITS_8 == PORT_DATABITS_8);
static_assert(STOPBITS_10 == PORT_STOPBITS_10 && PARITY_NONE == PORT_PARITY_NONE);
static_assert(PCF_TOTALTIMEOUTS == PORT_PCF_TOTALTIMEOUTS && PCF_INTTIMEOUTS == PORT_PCF_INTTIMEOUTS);

void record_error()
{
    last_error = GetLastError();
}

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

} // namespace

bool platform_open(const char *name)
{
    platform_close();
    std::array<char, 20> path{};
    std::snprintf(path.data(), path.size(), "\\\\.\\%s", name);
    port_handle = CreateFileA(path.data(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port_handle == INVALID_HANDLE_VALUE) {
        record_error();
        return false;
    }
    return true;
}

void platform_close()
{
    if (port_handle == INVALID_HANDLE_VALUE)
        return;
    // Closing must not hide the error that led to it.
    DWORD saved = GetLastError();
    CloseHandle(port_handle);
    port_handle = INVALID_HANDLE_VALUE;
    SetLastError(saved);
}

void platform_release_at_endings()
{
    // The system closes the handle when the process ends, however it ends,
    // and with it ends the exclusive use: nothing of the port outlives it.
}

bool platform_is_open()
{
    return port_handle != INVALID_HANDLE_VALUE;
}

capability_result platform_capability_size(uint32_t *size)
{
    COMMPROP first{};
    first.wPacketLength = FIRST_PASS_SIZE;
    if (!GetCommProperties(port_handle, &first)) {
        record_error();
        return capability_result::query_failed;
    }
    *size = first.wPacketLength;
    return capability_result::ok;
}

capability_result platform_capabilities(uint32_t size, port_capabilities *caps)
{
    uint32_t room = size < sizeof(COMMPROP) ? static_cast<uint32_t>(sizeof(COMMPROP)) : size;
    if (room > sizeof(second_pass_record)) {
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        SetLastError(last_error);
        return capability_result::no_record;
    }
    second_pass_record.fill(COMMPROP{});
    COMMPROP &record = second_pass_record[0];
    record.wPacketLength = static_cast<WORD>(room);
    record.dwProvSpec1 = COMMPROP_INITIALIZED;
    if (!GetCommProperties(port_handle, &record)) {
        record_error();
        return capability_result::query_failed;
    }
    *caps = port_capabilities{record.dwSettableParams, record.wSettableData, record.wSettableStopParity,
                              record.dwProvCapabilities};
    return capability_result::ok;
}

bool platform_get_state()
{
    line_settings = DCB{};
    line_settings.DCBlength = sizeof(DCB);
    if (!GetCommState(port_handle, &line_settings)) {
        record_error();
        return false;
    }
    return true;
}

bool platform_set_state(int32_t speed)
{
    DCB dcb = line_settings;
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
    if (!SetCommState(port_handle, &dcb)) {
        record_error();
        return false;
    }
    line_settings = dcb;
    return true;
}

bool platform_set_timeouts(const port_timeouts &timeouts)
{
    COMMTIMEOUTS c = to_comm_timeouts(timeouts);
    if (!SetCommTimeouts(port_handle, &c)) {
        record_error();
        return false;
    }
    installed_timeouts = timeouts;
    return true;
}

bool platform_write(const void *buffer, int32_t count, int32_t *written)
{
    DWORD done = 0;
    BOOL ok = WriteFile(port_handle, buffer, static_cast<DWORD>(count), &done, nullptr);
    *written = static_cast<int32_t>(done);
    if (!ok) {
        record_error();
        return false;
    }
    if (*written < count) {
        // The write's time-out ran out with bytes unsent: the system calls
        // that a success, but the device did not get the whole buffer.
        last_error = ERROR_TIMEOUT;
        SetLastError(last_error);
        return false;
    }
    return true;
}

bool platform_read(void *buffer, int32_t size, int32_t *received)
{
    auto *out = static_cast<unsigned char *>(buffer);
    const monotonic_time deadline = deadline_after_ms(read_total_ms(installed_timeouts, size));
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
            port_timeouts rest = installed_timeouts;
            rest.read_interval = 0;
            rest.read_multiplier = 0;
            rest.read_constant = left;
            COMMTIMEOUTS c = to_comm_timeouts(rest);
            if (!SetCommTimeouts(port_handle, &c)) {
                record_error();
                return false;
            }
        }
        first = false;
        DWORD n = 0;
        if (!ReadFile(port_handle, out + got, static_cast<DWORD>(size - got), &n, nullptr)) {
            record_error();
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

void platform_purge()
{
    // Input only: at every purge nothing of ours is still to be sent (a
    // synchronous write has completed), and where a driver reports
    // otherwise (Wine on a pseudo-terminal), clearing the output would
    // destroy bytes the device simply has not read yet.
    (void)PurgeComm(port_handle, PURGE_RXCLEAR);
}

int32_t platform_last_error()
{
    return static_cast<int32_t>(last_error);
}

void platform_error_text(char *buffer, size_t size)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, last_error,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                  static_cast<DWORD>(size > 0xFFFF ? 0xFFFF : size), nullptr);
    if (length == 0 || length >= size) {
        // No text for the code: give the number.
        std::snprintf(buffer, size, "system error %lu", static_cast<unsigned long>(last_error));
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
