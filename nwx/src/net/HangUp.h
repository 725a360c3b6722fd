// Hang-up of the process: the clients of the program's listeners learn that
// their exchanges are cut, from the SIGHUP handler, before the process ends.
#pragma once

namespace transport::hangup {

// A listening socket whose clients a hang-up resets; its port is kept until
// Unwatch. Called by the program's thread (not from a handler).
void Watch(int listeningSocket);
void Unwatch(int listeningSocket);

// Gives every connected socket of a watched listener SO_LINGER 0, so that the
// process's end, which closes it, sends a reset. Async-signal-safe: no
// allocation, no lock, system calls only.
void ResetClients();
// The same for the connected sockets of one local port (0: every watched
// listener's).
void ResetClientsOf(int port);
// A client socket a listener just accepted, before it reads from it: given
// SO_LINGER 0 when a hang-up has begun (its walk may have missed it).
void AcceptedDuringHangUp(int fd);

}  // namespace transport::hangup
