/*
 * Opens a loopback listener with a backlog of 0, then fills that backlog with one connection of
 * its own that is never accepted. Later connections to the port therefore hang instead of
 * completing or being refused. The destructor closes the filler and then the listener.
 */
#include "tests/support/silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>

silent_listener::silent_listener()
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // A backlog of 0 holds one connection, never accepted: the filler's.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd_, 0) != 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    // Binding to port 0 lets the system choose a port; getsockname wrote that port into address,
    // so the filler connects back to this same listener.
    port_ = ntohs(address.sin_port);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler_ >= 0 && connect(filler_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(filler_);
        filler_ = -1;
    }
}

silent_listener::~silent_listener()
{
    for (int fd : {filler_, fd_})
        if (fd >= 0)
            close(fd);
}
