#include "fakes/ConnectionReset.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cstdlib>

namespace {
int port_of(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}

// The server's socket of the connection from the peer's port to the server's port.
int socket_of(int peer_port, int local_port) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2)
            continue;
        sockaddr_in peer{};
        sockaddr_in local{};
        socklen_t peer_length = sizeof(peer);
        socklen_t local_length = sizeof(local);
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
            peer.sin_family != AF_INET)
            continue;
        if (port_of(peer) == peer_port && port_of(local) == local_port) {
            found = fd;
            break;
        }
    }
    closedir(fds);
    return found;
}
} // namespace

void ConnectionReset::reset(const httplib::Request& in, httplib::Response& out) {
    const int fd = socket_of(in.remote_port, in.local_port);
    if (fd >= 0) {
        linger abort_on_close{};
        abort_on_close.l_onoff = 1;
        abort_on_close.l_linger = 0;
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
        // Closing the connection now sends the reset before any byte of an
        // answer. The server's descriptor is taken over by an unconnected
        // socket, so its own writes fail and its own close stays harmless.
        const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
        if (unconnected >= 0) {
            dup2(unconnected, fd);
            close(unconnected);
        }
    }
    out.status = 200;
    // A body that never comes: the server gives up on the connection and closes it.
    out.set_content_provider(1024, "application/json",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
}
