// The `capabilities` object of an application's manifest: read into the capability record, and a
// record that reads is then judged by the checks that need no file system or network. A record
// that reads keeps its promises: socket hosts in lower case, names or IPv6 addresses without
// brackets or other signs, commands that `valid_command` accepts, host patterns in lower case.
#include "kiv-core/access/access.h"
#include "kiv-core/access/manifest.h"

#include "kiv-core/element/json.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kiv_core::access;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto json = kiv_core::element::Json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    auto caps = read_capabilities(json);
    if (!caps) {
        if (caps.error().empty()) std::abort();
        return 0;
    }
    auto lower = [](std::string_view s) {
        for (char c : s)
            if (c >= 'A' && c <= 'Z') return false;
        return true;
    };
    // A name or an IPv6 address: letters, digits, `-`, `_`, `.`, `:` and the bytes of other scripts.
    auto host_text = [](std::string_view s) {
        for (char c : s)
            if (static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c)) &&
                std::string_view("-_.:").find(c) == std::string_view::npos)
                return false;
        return true;
    };
    for (const SocketGrant& socket : caps->network.sockets)
        if (socket.host.empty() || !host_text(socket.host) || !lower(socket.host) || socket.port == 0)
            std::abort();
    for (const std::string& command : caps->process.execute)
        if (!valid_command(command)) std::abort();
    for (const HostPattern& pattern : caps->network.hosts)
        if (pattern.text.empty() || !lower(pattern.text)) std::abort();

    const Access granted(*caps, std::nullopt);
    const Access capped(Capabilities::all(), *caps);
    for (const Access* access : {&granted, &capped}) {
        (void)access->is_unrestricted();
        for (const std::string& name : caps->process.env) (void)access->allows_env(name);
        for (const std::string& command : caps->process.execute) (void)access->allows_execute(command);
        for (const std::string& name : caps->host) (void)access->allows_host(name);
        kiv_core::desktop::window::WindowAttributes attributes;
        attributes.level = kiv_core::desktop::WindowLevel::Floating;
        attributes.pointer_events = kiv_core::desktop::window::WindowPointerEvents::None;
        (void)access->check_window(kiv_core::desktop::window::WindowKind::Overlay, attributes, 1);
        (void)access->deny_window_attributes(attributes);
    }
    return 0;
}
