#pragma once
// Where the platform's own log writer takes over from the facade's default sinks.

#include "kiv-core/log/log.h"

#include <memory>

namespace kiv_core::log {

// Makes `backend` the one place lines go instead of the default sinks (the system log and, in
// development, stderr): the platform's own log writer, set once at start-up. Sinks added with a
// `SinkHandle` stay. False, changing nothing, when a backend was set before.
bool set_backend(std::shared_ptr<Sink> backend);

}  // namespace kiv_core::log
