/* Preloaded into a program under test: the kernel has no IPv6, as one booted
 * with ipv6.disable=1, where socket(AF_INET6, ...) fails with EAFNOSUPPORT.
 * Every other socket is made as usual. */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

int socket(int domain, int type, int protocol)
{
    if (domain == AF_INET6) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    return (int)syscall(SYS_socket, domain, type, protocol);
}
