// The process's descriptor limit: a server that holds tens of thousands of connections
// raises its soft limit as far as the hard limit allows.
#pragma once

#include <cstdint>

namespace platform::net {

// Raises RLIMIT_NOFILE to min(wanted, hard limit); returns the soft limit now in force.
// Thread safe.
uint64_t RaiseDescriptorLimit(uint64_t wanted = 50000);

} // namespace platform::net
