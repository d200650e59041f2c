#pragma once
// The command palette: an optional search field over a virtualised, grouped list of commands that
// its owner gives as items. Typing filters the list by label and keywords; the arrows, the page keys
// and (without a search field) type-ahead move the highlight; Enter, Space (without a search field)
// or a press chooses ("select"); Escape clears the query, then cancels. Keys act only while the
// focus is inside the palette. The palette keeps no value: its owner decides what a choice does.

#include "kiv-base/command/props.h"

#include <cstdint>
#include <string_view>

namespace kiv_base::command {

struct Command {
    using Props = CommandProps;
    using Event = CommandEvent;
    using Api = CommandApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::command::Command";
    static ElNode view(Props& props, uint32_t events);
};

}  // namespace kiv_base::command
