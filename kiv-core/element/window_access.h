#pragma once
// The capability rules the views of the current window run with, kept as an ambient signal:
// components that offer what the rules may refuse (web views, sounds, media) read them there and
// hear when the engine core is handed new rules.

#include <memory>

namespace kiv_core::access {
class Access;
}

namespace kiv_core::element::ambient {

struct WindowAccess {
    // None until the core sets rules: unrestricted.
    std::shared_ptr<const access::Access> rules;
};

// The current window's rules, tracked: the signal's, or unrestricted rules when none were set.
std::shared_ptr<const access::Access> window_access();

}  // namespace kiv_core::element::ambient
