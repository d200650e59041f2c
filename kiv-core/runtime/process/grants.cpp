#include "kiv-core/runtime/process/grants.h"

#include <algorithm>

namespace kiv_core::runtime::process::grants {

namespace {
template <class F>
bool every_layer(const access::Access& access, F f) {
    return f(access.granted()) && (!access.ceiling() || f(*access.ceiling()));
}
bool listed(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}
}  // namespace

bool valid_command(std::string_view c) {
    if (c.empty() || c == "." || c == ".." || c.find('\0') != std::string_view::npos || c.find('*') != std::string_view::npos)
        return false;
    if (c.front() == '/') return true;
    return c.find_first_of("/:\\") == std::string_view::npos;
}
bool allows_execute(const access::Access& access, std::string_view command) {
    return every_layer(access, [&](const access::Capabilities& l) { return listed(l.process.execute, command); });
}
bool allows_env(const access::Access& access, std::string_view name) {
    static const std::vector<std::string> builtin = {"LANG", "LC_ALL", "TERM"};
    if (listed(builtin, name)) return true;
    return every_layer(access, [&](const access::Capabilities& l) { return listed(l.process.env, name); });
}
bool allows_exit(const access::Access& access) {
    return every_layer(access, [](const access::Capabilities& l) { return l.process.exit; });
}

}  // namespace kiv_core::runtime::process::grants
