// The service manager's side of a system service: the listening socket it may
// hand over (socket activation, LISTEN_FDS) and the state reports it may ask
// for (NOTIFY_SOCKET), both through libsystemd; what is ours is which sockets
// the service accepts on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/core/server_options.h"

struct SocketHandover {
    std::vector<ListeningSocket> sockets;  // none: nothing was handed over
    std::string problem;                   // why a socket that was handed over cannot be used
};

// Takes every socket passed to this process by LISTEN_PID/LISTEN_FDS (file
// descriptors 3 and up), when each is a listening TCP socket: a socket unit
// may list several addresses, and the service answers on all of them. The
// variables are removed so that nothing started from here takes them for its
// own; that changes the environment, so it must be called before any other
// thread starts.
SocketHandover TakeHandedOverSockets();

// Sends a state such as "READY=1" or "STOPPING=1" to the datagram socket named by
// NOTIFY_SOCKET (a path, or "@name" for the abstract namespace). Does nothing
// when the variable is not set; returns false when it is set and sending fails.
bool NotifyServiceManager(std::string_view state);
