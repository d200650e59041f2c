#pragma once
// The kinds of node view, apart from the node view itself so that what only names a kind (a listing
// of mounted views) need not read the view's whole state.

#include <cstdint>

namespace kiv_platform_macos::view {

// The kind a node view is created with; fixed for its life.
enum class ViewKind : uint8_t {
    View = 0,
    Text = 1,
    Image = 2,
    Scroll = 3,
    Input = 4,
    Stack = 5,
    Screen = 6,
    Modal = 7,
    HeaderItem = 8,
    InputAccessory = 9,
    Canvas = 10,
    WebView = 11,
    Native = 12,
    Video = 13,
};

}  // namespace kiv_platform_macos::view
