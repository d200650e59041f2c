#include "kiv-core/core/node.h"

namespace kiv_core::core {

NodeKind kind_of(ops::Tag tag) {
    using ops::Tag;
    switch (tag) {
    case Tag::View: return NodeKind::View;
    case Tag::Text: return NodeKind::Text;
    case Tag::Image: return NodeKind::Image;
    case Tag::Scroll: return NodeKind::Scroll;
    case Tag::List: return NodeKind::List;
    case Tag::Cell: return NodeKind::Cell;
    case Tag::Input: return NodeKind::Input;
    case Tag::Stack: return NodeKind::Stack;
    case Tag::Screen: return NodeKind::Screen;
    case Tag::Modal: return NodeKind::Modal;
    case Tag::HeaderItem: return NodeKind::HeaderItem;
    case Tag::InputAccessory: return NodeKind::InputAccessory;
    case Tag::Canvas: return NodeKind::Canvas;
    case Tag::WebView: return NodeKind::WebView;
    case Tag::Video: return NodeKind::Video;
    case Tag::Native: return NodeKind::Native;
    case Tag::Overlay: return NodeKind::Overlay;
    case Tag::Shader:
    case Tag::ShaderEffect:
    case Tag::ShaderTransition:
    case Tag::ScreenEffect:
    case Tag::ScreenTransition: return NodeKind::Shader;
    }
    return NodeKind::View;
}

uint8_t view_class(NodeKind kind) {
    static constexpr uint8_t CLASSES[NODE_KIND_COUNT] = {0, 1, 0, 2,  3,  3,  0,  4, 5, 6,
                                                         7, 8, 9, 10, 11, 13, 12, 0, 0};
    return CLASSES[static_cast<uint8_t>(kind)];
}

std::string_view debug_name(NodeKind kind) {
    static constexpr std::string_view NAMES[NODE_KIND_COUNT] = {
        "View",    "Text",  "RawText", "Image",   "Scroll",     "List",           "Cell",
        "Input",   "Stack", "Screen",  "Modal",   "HeaderItem", "InputAccessory", "Canvas",
        "WebView", "Video", "Native",  "Overlay", "Shader"};
    return NAMES[static_cast<uint8_t>(kind)];
}

bool hosts_own_hierarchy(NodeKind kind) {
    switch (kind) {
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay: return true;
    default: return false;
    }
}

bool has_native_children(NodeKind kind) {
    switch (kind) {
    case NodeKind::View:
    case NodeKind::Scroll:
    case NodeKind::List:
    case NodeKind::Cell:
    case NodeKind::Stack:
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay:
    case NodeKind::Shader: return true;
    default: return false;
    }
}

bool keeps_layout_style(NodeKind kind) {
    switch (kind) {
    case NodeKind::Scroll:
    case NodeKind::List:
    case NodeKind::Cell:
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::Overlay: return true;
    default: return false;
    }
}

std::optional<uint32_t> ListState::row_of(Key cell) const {
    for (const auto& [key, row] : cells)
        if (key == cell) return row;
    return std::nullopt;
}

const std::shared_ptr<const style::ViewStyle>& default_view_style() {
    static const std::shared_ptr<const style::ViewStyle> style = std::make_shared<const style::ViewStyle>();
    return style;
}

Node::Node(uint32_t id_, NodeKind kind_, ops::Tag tag_)
    : id(id_), kind(kind_), tag(tag_), view_style(default_view_style()) {
    switch (kind) {
    case NodeKind::Image: image = std::make_unique<ImageState>(); break;
    case NodeKind::Scroll: scroll = std::make_unique<ScrollState>(); break;
    case NodeKind::List:
        scroll = std::make_unique<ScrollState>();
        list = std::make_unique<ListState>();
        break;
    case NodeKind::Input: input = std::make_unique<InputState>(); break;
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay: root_state = std::make_unique<RootState>(); break;
    case NodeKind::WebView: native = std::make_unique<mount::NativeProps>(); break;
    case NodeKind::Video:
        native = std::make_unique<mount::NativeProps>();
        native->video = true;
        break;
    case NodeKind::Native: component = std::make_unique<ComponentState>(); break;
    case NodeKind::Shader: shader = std::make_unique<ShaderNode>(); break;
    default: break;
    }
}

mount::EventSet Node::mounted_events() const {
    mount::EventSet events = listeners;
    if (!pan_enabled) {
        events.set(ops::EventKind::PanStart, false);
        events.set(ops::EventKind::PanEnd, false);
    }
    return events;
}

std::shared_ptr<const mount::ViewProps> Node::mounted_props() const {
    auto props = std::make_shared<mount::ViewProps>(view_props ? *view_props : mount::ViewProps{});
    if (spare || hidden_in_text || left_behind) props->hidden = true;
    return props;
}

}  // namespace kiv_core::core
