// The simulated collector served over a network serial port: one client at a time, each
// connection a freshly powered device on the same memory file.
#pragma once

#include "ports/sim_collector.h"
#include "ports/tcp_socket.h"

namespace collector {

// Serves one connected client until it goes away: its line settings and modem-control lines
// drive the model as a serial line would, its data bytes reach the model, and what the model
// sends (bytes, and a modem-state notification for every change) goes back. Throws
// PlatformError when the model cannot be made (its memory file or log).
void serveClient(const ports::Socket& client, const ports::SimulatedCollectorOptions& device);

// Accepts clients on listener, one after the other, until a termination signal has come (the
// handlers installed); the client served then is let go. A client whose model cannot be made is
// told nothing and let go; the reason goes to standard error.
void serve(const ports::Socket& listener, const ports::SimulatedCollectorOptions& device);

} // namespace collector
