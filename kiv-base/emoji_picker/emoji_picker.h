#pragma once
// The emoji picker: an optional search field over a virtualised grid of emoji from the built-in
// catalogue, in groups (with a "recent" group its owner fills) or as ranked search results. The
// arrows, the page keys and the end keys move a highlight through the grid while the picker has
// focus (the search field, or the picker itself without one); Enter, Space (without a search field)
// or a press on a cell chooses ("select"); Escape clears the search, then cancels. Skin tones,
// annotations, a version limit and custom cell and header renderers come from its props.

#include "kiv-base/emoji_picker/props.h"
#include "kiv-base/kit/search_bar/search_bar.h"

#include <cstdint>
#include <string_view>

namespace kiv_base::emoji_picker {

struct EmojiPicker {
    using Props = EmojiPickerProps;
    using Event = EmojiPickerEvent;
    using Api = EmojiPickerApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::emoji_picker::EmojiPicker";
    static ElNode view(Props& props, uint32_t instance);
};

}  // namespace kiv_base::emoji_picker
