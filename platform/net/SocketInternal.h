// Between the completion port and the socket layer; not for callers of the layer.
#pragma once

#include <cstdint>

namespace platform::net {
class CompletionPort;
namespace detail {

// Epoll data of the port's own wake descriptor.
constexpr uint64_t kWakeTag = ~uint64_t(0);

// Handles an epoll event of the socket `handle` on a worker of `port`; completions that
// result are delivered through port.Complete. Called on a worker only.
void HandleSocketEvent(CompletionPort& port, uint64_t handle, uint32_t events);

} // namespace detail
} // namespace platform::net
