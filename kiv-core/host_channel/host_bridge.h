#pragma once
// What a script sees of the application that embeds it (the script module "kiv/host"): whether a
// host is there, its start parameters, calls and posts to the host's named handlers, and the fake
// answers the host offers for script module functions. The engine implements it over the host
// channel; the script host holds it shared.

#include "kiv-core/element/json.h"
#include <tl/expected.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::host_channel {

using Json = kiv_core::element::Json;

// A fake answer for a script module function: a fixed value, or the name of a fake handler that
// answers each call.
struct ModuleFake {
    struct Handler {
        std::string name;
        bool operator==(const Handler&) const = default;
    };
    std::variant<Json, Handler> answer;
    bool operator==(const ModuleFake&) const = default;
};

class HostBridge {
public:
    virtual ~HostBridge() = default;

    virtual bool available() const = 0;
    virtual Json params() const = 0;
    // Starts a call; its answer arrives later, as a host reply with the same id. An error here means
    // the call was not started and no reply will come.
    virtual tl::expected<void, std::string> call(uint64_t id, const std::string& name, Json args) = 0;
    virtual void post(const std::string& name, Json args) = 0;
    // The (function name, fake) pairs of one script module, in the order they were given.
    virtual std::vector<std::pair<std::string, ModuleFake>> module_fakes(const std::string& module) const = 0;
    virtual tl::expected<void, std::string> call_module_fake(uint64_t id, const std::string& handler,
                                                             Json args) = 0;
};

}  // namespace kiv_core::host_channel
