// The serial ports present on Windows: the COM names the serial drivers
// registered under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (present ports
// only), with the friendly names and services that the Ports class of
// the device installer gives.
#include "serial/port_list.h"
#include "serial/port_name.h"

#include <windows.h>
// initguid.h first: the class GUID is defined here, not taken from a library.
#include <initguid.h>

#include <devguid.h>
#include <setupapi.h>

#include <cstdio>
#include <cstring>

namespace {

// A string value of a registry key, or false.
template <size_t N>
bool read_string(HKEY key, const char *name, std::array<char, N> &value)
{
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(value.size() - 1);
    value.fill('\0');
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value.data()), &size) ==
               ERROR_SUCCESS &&
           type == REG_SZ;
}

template <size_t N>
void read_property(HDEVINFO set, SP_DEVINFO_DATA &device, DWORD property, std::array<char, N> &value)
{
    DWORD type = 0;
    value.fill('\0');
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type, reinterpret_cast<BYTE *>(value.data()),
                                           static_cast<DWORD>(value.size() - 1), nullptr) ||
        type != REG_SZ)
        value[0] = '\0';
}

// The friendly name and service of the present port of that COM name.
void describe(port_entry &port)
{
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        std::array<char, 32> name{};
        const bool found = read_string(key, "PortName", name) && std::strcmp(name.data(), port.name.data()) == 0;
        RegCloseKey(key);
        if (found) {
            read_property(set, device, SPDRP_FRIENDLYNAME, port.description);
            read_property(set, device, SPDRP_SERVICE, port.driver);
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

} // namespace

std::vector<port_entry> list_serial_ports(const char *, const char *)
{
    std::vector<port_entry> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        port_entry port{};
        DWORD name_size = static_cast<DWORD>(port.system_device.size() - 1);
        DWORD value_size = static_cast<DWORD>(port.name.size() - 1);
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, index, port.system_device.data(), &name_size, nullptr, &type,
                                          reinterpret_cast<BYTE *>(port.name.data()), &value_size);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ || port.name[0] == '\0')
            continue;
        // The number form of the port word stops at 20: a port above it is
        // named by the system's own name, which the port word takes too.
        const int number = com_number(port.name.data());
        if (number > 20)
            std::snprintf(port.device.data(), port.device.size(), "\\\\.\\%s", port.name.data());
        else
            std::snprintf(port.device.data(), port.device.size(), "%s", port.name.data());
        describe(port);
        ports.push_back(port);
    }
    RegCloseKey(key);
    sort_ports(ports);
    return ports;
}
