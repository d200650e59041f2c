#pragma once
// The rendering side of a node view: a node view that draws its node itself gets a context with the
// editor's session, the node's current position, the node, whether it is node-selected, the
// decorations around it and, when it shows the node's editable content, that content's element.

#include "kiv-base/rich_editor/view/session.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/signal.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::rich_editor::view::node_view {

struct NodeViewCx {
    session::EditorSession session;
    // The node's document position now; none once its row is gone.
    std::function<std::optional<size_t>()> pos;
    kiv_core::element::reactive::ReadSignal<model::Node> node;
    kiv_core::element::reactive::ReadSignal<bool> selected;
    kiv_core::element::reactive::ReadSignal<std::vector<state::Decoration>> decorations;
    std::optional<kiv_core::element::builder::ElNode> content;
};

// A node view that renders its node: `render` makes the element; `update` takes a changed node in
// place (false asks for a new element); `destroy` is told once when a rendered element goes.
class NodeView : public session::NodeView {
public:
    virtual kiv_core::element::builder::ElNode render(NodeViewCx cx, const model::Node& node) const = 0;
    virtual bool update(const model::Node& node, const std::vector<state::Decoration>& decorations) const {
        (void)node;
        (void)decorations;
        return false;
    }
    virtual void destroy() const {}
};

// A mark view draws the text of its mark type: a span of text whose first mark with a view is of
// its type is the element `render` makes (the span's text and that mark given), in the span's place
// among the text block's spans.
class MarkView : public state::ViewObject {
public:
    virtual kiv_core::element::builder::ElNode render(const model::Mark& mark, const std::string& text) const = 0;
};

}  // namespace kiv_base::rich_editor::view::node_view
