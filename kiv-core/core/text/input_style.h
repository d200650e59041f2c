#pragma once
// The record that configures a node's native text input, with the text style the editor shows: the
// font, colour and line height its measured text uses, the placeholder colour, the alignment and
// the writing direction.

#include <cstdint>

namespace kiv_core::mount {
struct InputConfig;
}
namespace kiv_core::text {
class AttributedText;
}

namespace kiv_core::core {

using Key = uint32_t;
class Core;
class NodeStore;

// The input's settings with its text style filled in; the node must hold an input.
mount::InputConfig input_config(Core& core, Key key);
// The same from the nodes and the text the input is measured with (`Core::input_text` of no text);
// `input_config` over the core hands over to it.
mount::InputConfig input_config(const NodeStore& nodes, Key key, const text::AttributedText& measured);

}  // namespace kiv_core::core
