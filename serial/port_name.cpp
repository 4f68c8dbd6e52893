// Port names. On POSIX "COMn" stands for the path (or network name) in
// the environment variable BRINDLE_COMn when it is set, else for
// /dev/ttyS<n-1>; on Windows for the device \\.\COMn, and the variable is
// not read (the system's own names are the ones its users know).
#include "serial/port_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct scheme {
    const char *prefix;
    port_kind kind;
};
constexpr std::array<scheme, 2> SCHEMES = {{{"rfc2217://", port_kind::rfc2217}, {"tcp://", port_kind::raw_tcp}}};

bool starts_with_folded(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; ++prefix, ++text) {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *prefix)
            return false;
    }
    return true;
}

const char *after_scheme(const char *text)
{
    for (const scheme &row : SCHEMES)
        if (starts_with_folded(text, row.prefix))
            return text + std::strlen(row.prefix);
    return nullptr;
}

bool is_host_char(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != '/' && c != '[' && c != ']' && c != '@' && c != '?' && c != '#';
}

// A zone is an interface's name or number: RFC 6874's unreserved characters.
bool is_zone_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The network target for a network name, its form checked.
void fill_network(const char *text, port_kind kind, port_path_source source, port_target &target)
{
    target.kind = kind;
    target.source = source;
    std::snprintf(target.device.data(), target.device.size(), "%s", text);
    target.malformed = !parse_network_address(text, target);
}

} // namespace

port_kind network_scheme_of(const char *text)
{
    for (const scheme &row : SCHEMES)
        if (starts_with_folded(text, row.prefix))
            return row.kind;
    return port_kind::tty;
}

bool parse_network_address(const char *text, port_target &target)
{
    target.host[0] = '\0';
    target.service[0] = '\0';
    const char *at = after_scheme(text);
    if (at == nullptr || std::strlen(text) >= PORT_PATH_SIZE)
        return false;
    const char *host = at;
    const char *host_end = nullptr;
    // A link-local IPv6 address's zone: the interface's name or number.
    const char *zone = nullptr;
    const char *zone_end = nullptr;
    if (*at == '[') {
        // An IPv6 address: hexadecimal digits, colons and dots.
        host = at + 1;
        host_end = std::strchr(host, ']');
        if (host_end == nullptr || host_end == host)
            return false;
        const char *address_end = host;
        while (address_end < host_end && std::strchr("0123456789abcdefABCDEF:.", *address_end) != nullptr)
            ++address_end;
        if (address_end == host)
            return false;
        if (address_end < host_end) {
            if (*address_end != '%')
                return false;
            zone = address_end + (std::strncmp(address_end, "%25", 3) == 0 && address_end + 3 < host_end ? 3 : 1);
            zone_end = host_end;
            for (const char *p = zone; p < zone_end; ++p)
                if (!is_zone_char(*p))
                    return false;
            if (zone == zone_end)
                return false;
            host_end = address_end;
        }
        at = (zone_end != nullptr ? zone_end : host_end) + 1;
    } else {
        while (*at != '\0' && *at != ':' && is_host_char(*at))
            ++at;
        host_end = at;
        if (host_end == host || static_cast<size_t>(host_end - host) > HOST_NAME_LIMIT)
            return false;
    }
    if (*at != ':')
        return false;
    const char *digits = at + 1;
    long number = 0;
    const char *p = digits;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + (*p - '0');
        if (number > 65535)
            return false;
    }
    if (p == digits || *p != '\0' || number < 1)
        return false;
    if (zone != nullptr)
        std::snprintf(target.host.data(), target.host.size(), "%.*s%%%.*s", static_cast<int>(host_end - host), host,
                      static_cast<int>(zone_end - zone), zone);
    else
        std::snprintf(target.host.data(), target.host.size(), "%.*s", static_cast<int>(host_end - host), host);
    std::snprintf(target.service.data(), target.service.size(), "%ld", number);
    return true;
}

int com_number(const char *name)
{
    if (std::strncmp(name, "COM", 3) != 0)
        return 0;
    int number = 0;
    const char *p = name + 3;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || number > 99)
            return 0;
        number = number * 10 + (*p - '0');
    }
    return p == name + 3 ? 0 : number;
}

port_target resolve_port_name(const char *name)
{
    port_target target;
    std::snprintf(target.name.data(), target.name.size(), "%s", name);
    if (const port_kind kind = network_scheme_of(name); kind != port_kind::tty) {
        fill_network(name, kind, port_path_source::given_path, target);
        return target;
    }
    const int number = com_number(name);
    if (number == 0) {
        target.source = port_path_source::given_path;
        std::snprintf(target.device.data(), target.device.size(), "%s", name);
        return target;
    }
#ifdef _WIN32
    target.source = port_path_source::default_path;
    std::snprintf(target.device.data(), target.device.size(), "\\\\.\\%s", name);
#else
    std::array<char, 32> variable{};
    std::snprintf(variable.data(), variable.size(), "BRINDLE_COM%d", number);
    const char *mapped = std::getenv(variable.data());
    if (mapped != nullptr && mapped[0] == '\0') {
        // Set but empty is a slip (a script's variable that came out
        // empty), not a wish for the default device.
        target.source = port_path_source::empty_variable;
        return target;
    }
    if (mapped != nullptr) {
        if (const port_kind kind = network_scheme_of(mapped); kind != port_kind::tty) {
            fill_network(mapped, kind, port_path_source::mapped_path, target);
            return target;
        }
        // A scheme this program does not know is a mistyped network name,
        // not a device path.
        if (std::strstr(mapped, "://") != nullptr) {
            fill_network(mapped, port_kind::raw_tcp, port_path_source::mapped_path, target);
            return target;
        }
        target.source = port_path_source::mapped_path;
        std::snprintf(target.device.data(), target.device.size(), "%s", mapped);
        return target;
    }
    target.source = port_path_source::default_path;
    std::snprintf(target.device.data(), target.device.size(), "/dev/ttyS%d", number - 1);
#endif
    return target;
}
