// The serial ports present on Linux, from sysfs and /dev.
//
// /sys/class/tty holds an entry for every tty the kernel knows; of the
// serial ones (ttyS, ttyUSB, ttyACM) a ttyS is listed only when a UART
// answered at its place (its "type" is not 0, PORT_UNKNOWN: most machines
// have ttyS0-ttyS31 with nothing behind most of them), and any of them
// only when its node is in /dev. The USB ancestor of the device gives
// vendor, product and serial number; /dev/serial/by-id the stable name.
#include "serial/port_list.h"

#include <algorithm>
#include <array>
#include <climits>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using path_buffer = std::array<char, PATH_MAX>;

// The number of COM names the utility knows.
constexpr int COM_PORTS = 20;

// folder/name; false when it does not fit.
bool make_path(path_buffer &path, const char *folder, const char *name)
{
    const int length = std::snprintf(path.data(), path.size(), "%s/%s", folder, name);
    return length > 0 && static_cast<size_t>(length) < path.size();
}

// The first line of a sysfs attribute, without its line end and trailing
// blanks; false when it cannot be read or is empty.
template <size_t N>
bool read_attribute(const char *path, std::array<char, N> &value)
{
    value[0] = '\0';
    std::FILE *file = std::fopen(path, "r");
    if (file == nullptr)
        return false;
    const bool read = std::fgets(value.data(), static_cast<int>(value.size()), file) != nullptr;
    std::fclose(file);
    if (!read) {
        value[0] = '\0';
        return false;
    }
    size_t length = std::strlen(value.data());
    while (length > 0 && (value[length - 1] == '\n' || value[length - 1] == ' ' || value[length - 1] == '\t'))
        value[--length] = '\0';
    return length > 0;
}

template <size_t N>
bool read_attribute_in(const char *folder, const char *name, std::array<char, N> &value)
{
    path_buffer path{};
    return make_path(path, folder, name) && read_attribute(path.data(), value);
}

// Copies text whole into value; false, leaving it empty, when it does not fit.
template <size_t N>
bool copy_text(std::array<char, N> &value, const char *text)
{
    const size_t length = std::strlen(text);
    value[0] = '\0';
    if (length >= value.size())
        return false;
    std::memcpy(value.data(), text, length + 1);
    return true;
}

// The driver of the device in `folder`, or of the nearest device above
// it that is not of the serial core's own bus (whose "port" and "ctrl"
// stand between a UART and the driver that found it): the last part of
// where its driver link leads.
template <size_t N>
void find_driver(path_buffer folder, std::array<char, N> &name)
{
    for (int level = 0; level < 4; ++level) {
        path_buffer link{};
        path_buffer target{};
        if (!make_path(link, folder.data(), "driver"))
            return;
        const ssize_t length = readlink(link.data(), target.data(), target.size() - 1);
        if (length <= 0)
            return;
        target[static_cast<size_t>(length)] = '\0';
        if (std::strstr(target.data(), "/serial-base/") == nullptr) {
            const char *slash = std::strrchr(target.data(), '/');
            copy_text(name, slash != nullptr ? slash + 1 : target.data());
            return;
        }
        char *up = std::strrchr(folder.data(), '/');
        if (up == nullptr || up == folder.data())
            return;
        *up = '\0';
    }
}

// A file as stat names it, links followed: the same file has the same pair.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_identity &) const = default;
    auto operator<=>(const file_identity &) const = default;
};

// The file that path leads to; false for a dangling link or no file.
bool identify(const char *path, file_identity &file)
{
    struct stat info {};
    if (stat(path, &info) != 0)
        return false;
    file = {info.st_dev, info.st_ino};
    return true;
}

// The serial ttys among the kernel's: ttyS, ttyUSB and ttyACM with a number.
bool is_serial_name(const char *name)
{
    for (const char *prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(name, prefix, length) != 0)
            continue;
        const char *digits = name + length;
        if (*digits == '\0')
            return false;
        for (; *digits != '\0'; ++digits)
            if (*digits < '0' || *digits > '9')
                return false;
        return true;
    }
    return false;
}

// A ttyS whose "type" is 0 has no UART behind it.
bool uart_present(const char *tty_folder)
{
    std::array<char, 16> type{};
    if (!read_attribute_in(tty_folder, "type", type))
        return false;
    char *end = nullptr;
    const long value = std::strtol(type.data(), &end, 10);
    return end != type.data() && value != 0;
}

// The USB device the port belongs to: the nearest folder above the tty's
// device that has an idVendor, within the sysfs tree.
void describe_usb(const char *tty_folder, const char *sysfs_root, port_entry &port)
{
    path_buffer link{};
    path_buffer root{};
    path_buffer folder{};
    if (!make_path(link, tty_folder, "device") || realpath(link.data(), folder.data()) == nullptr ||
        realpath(sysfs_root, root.data()) == nullptr)
        return;
    const size_t root_length = std::strlen(root.data());
    for (int level = 0; level < 8; ++level) {
        std::array<char, 8> vendor{};
        std::array<char, 8> product{};
        if (read_attribute_in(folder.data(), "idVendor", vendor)) {
            read_attribute_in(folder.data(), "idProduct", product);
            std::snprintf(port.usb_id.data(), port.usb_id.size(), "%s:%s", vendor.data(), product.data());
            read_attribute_in(folder.data(), "manufacturer", port.manufacturer);
            read_attribute_in(folder.data(), "product", port.product);
            read_attribute_in(folder.data(), "serial", port.serial_number);
            return;
        }
        char *slash = std::strrchr(folder.data(), '/');
        if (slash == nullptr || static_cast<size_t>(slash - folder.data()) <= root_length)
            return;
        *slash = '\0';
    }
}

// A link in /dev/serial/by-id and the file it leads to.
struct by_id_link {
    file_identity file;
    std::array<char, sizeof(port_entry::by_id)> path{};
};

// The links of /dev/serial/by-id that lead to a file, ordered by that file
// and then by path, so that a port's first link by name is found by a
// search: read once for all the ports, since a machine may have
// thousands of both.
std::vector<by_id_link> read_by_id_links(const char *dev_root)
{
    std::vector<by_id_link> links;
    path_buffer folder_path{};
    if (!make_path(folder_path, dev_root, "serial/by-id"))
        return links;
    DIR *folder = opendir(folder_path.data());
    if (folder == nullptr)
        return links;
    while (const dirent *entry = readdir(folder)) {
        path_buffer link{};
        by_id_link found{};
        if (entry->d_name[0] == '.' || !make_path(link, folder_path.data(), entry->d_name) ||
            !identify(link.data(), found.file) || !copy_text(found.path, link.data()))
            continue;
        links.push_back(found);
    }
    closedir(folder);
    std::sort(links.begin(), links.end(), [](const by_id_link &a, const by_id_link &b) {
        if (a.file != b.file)
            return a.file < b.file;
        return std::strcmp(a.path.data(), b.path.data()) < 0;
    });
    return links;
}

// The first link in /dev/serial/by-id, by name, that leads to the device.
void find_by_id(const std::vector<by_id_link> &links, const file_identity &device, port_entry &port)
{
    const auto first =
        std::lower_bound(links.begin(), links.end(), device,
                         [](const by_id_link &link, const file_identity &file) { return link.file < file; });
    if (first != links.end() && first->file == device)
        copy_text(port.by_id, first->path.data());
}

// The files that the COM names open: BRINDLE_COMn, else the ttyS rule.
struct com_files {
    std::array<file_identity, COM_PORTS> file{};
    std::array<bool, COM_PORTS> present{};
};

com_files find_com_files(const char *dev_root)
{
    com_files com{};
    for (int number = 1; number <= COM_PORTS; ++number) {
        std::array<char, 24> variable{};
        std::snprintf(variable.data(), variable.size(), "BRINDLE_COM%d", number);
        path_buffer path{};
        const char *mapped = std::getenv(variable.data());
        if (mapped != nullptr) {
            copy_text(path, mapped);
        } else {
            std::array<char, 16> tty{};
            std::snprintf(tty.data(), tty.size(), "ttyS%d", number - 1);
            make_path(path, dev_root, tty.data());
        }
        const size_t at = static_cast<size_t>(number - 1);
        com.present[at] = path[0] != '\0' && identify(path.data(), com.file[at]);
    }
    return com;
}

// The COM names that open the device.
void find_com_names(const com_files &com, const file_identity &device, port_entry &port)
{
    for (size_t at = 0; at < com.file.size(); ++at)
        if (com.present[at] && com.file[at] == device)
            port.com_numbers |= std::uint32_t{1} << at;
}

} // namespace

std::vector<port_entry> list_serial_ports(const char *sysfs_root, const char *dev_root)
{
    std::vector<port_entry> ports;
    path_buffer class_path{};
    if (!make_path(class_path, sysfs_root, "class/tty"))
        return ports;
    DIR *ttys = opendir(class_path.data());
    if (ttys == nullptr)
        return ports;
    const std::vector<by_id_link> by_id_links = read_by_id_links(dev_root);
    const com_files com = find_com_files(dev_root);
    while (const dirent *entry = readdir(ttys)) {
        const char *name = entry->d_name;
        if (!is_serial_name(name) || std::strlen(name) >= port_entry{}.name.size())
            continue;
        path_buffer tty_folder{};
        port_entry port{};
        if (!make_path(tty_folder, class_path.data(), name))
            continue;
        path_buffer device{};
        file_identity node{};
        if (!make_path(device, dev_root, name) || !copy_text(port.device, device.data()) ||
            !identify(port.device.data(), node))
            continue;
        if (std::strncmp(name, "ttyS", 4) == 0 && !uart_present(tty_folder.data()))
            continue;
        copy_text(port.name, name);
        path_buffer device_link{};
        path_buffer device_folder{};
        if (make_path(device_link, tty_folder.data(), "device") &&
            realpath(device_link.data(), device_folder.data()) != nullptr)
            find_driver(device_folder, port.driver);
        describe_usb(tty_folder.data(), sysfs_root, port);
        find_by_id(by_id_links, node, port);
        find_com_names(com, node, port);
        ports.push_back(port);
    }
    closedir(ttys);
    sort_ports(ports);
    return ports;
}
