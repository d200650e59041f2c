#pragma once
// The host's own globals: timers and animation frames, and on a manual clock the `performance`
// and `Date` that read it.

#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include "quickjs.h"
}

namespace kiv_js::host {

// setTimeout, setInterval, requestAnimationFrame, cancelAnimationFrame, clearTimeout and
// clearInterval; false with the engine's exception pending.
bool install_globals(JSContext* context);
// On a manual clock, `performance` and `Date` that read it; nothing otherwise.
bool install_clock(JSContext* context);

// A timer or frame id as scripts pass it: a whole number 1 … 4294967295, or a text of one;
// anything else names no timer.
std::optional<uint32_t> handle_id(JSContext* context, JSValueConst value);

// The application's base URL as the runtime keeps it, or none when the text is no absolute URL.
std::optional<std::string> parse_base_url(std::string_view text);

}  // namespace kiv_js::host
