#pragma once
// Node methods as engine commands: a command name and one script argument become the `Command` the
// runtime queues for the node. Unknown names and unusable web view input give no command; a read
// that throws, a budget overflow or a bad `load` argument leave the script exception pending.

#include "kiv-core/ops/command.h"
#include "kiv-js/protocol/read.h"

#include <optional>
#include <string_view>

namespace kiv_js::protocol {

Result<std::optional<kiv_core::ops::Command>> decode_command(JSContext* ctx, std::string_view name, JSValueConst arg);

// The web view's `load` argument { src, headers? }; a TypeError "load: {reason}" otherwise.
Result<kiv_core::ops::WebLoad> web_load(JSContext* ctx, JSValueConst arg);
// The web view's `sendInput` argument: a click, a text or one of four keys; none for anything else.
std::optional<kiv_core::ops::WebInput> web_input(JSContext* ctx, JSValueConst arg);

}  // namespace kiv_js::protocol
