// The character-cell role of a node: the cell layout reads this summary instead of the node's
// props and view style, so it must be derived again whenever any of them may have changed.

#include "kiv-core/core/cells/grid_roles.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <cctype>

namespace kiv_core::core {

namespace {

using ops::AccessibilityRole;
using ops::EventKind;

bool control_role(AccessibilityRole role) {
    switch (role) {
    case AccessibilityRole::Button:
    case AccessibilityRole::Link:
    case AccessibilityRole::Search:
    case AccessibilityRole::Imagebutton:
    case AccessibilityRole::Adjustable:
    case AccessibilityRole::Checkbox:
    case AccessibilityRole::Combobox:
    case AccessibilityRole::Menuitem:
    case AccessibilityRole::Radio:
    case AccessibilityRole::Spinbutton:
    case AccessibilityRole::Switch:
    case AccessibilityRole::Tab:
    case AccessibilityRole::Option:
    case AccessibilityRole::Menuitemcheckbox:
    case AccessibilityRole::Menuitemradio: return true;
    default: return false;
    }
}

bool gesture_listener(const mount::EventSet& events) {
    // Most nodes listen for nothing.
    if (events.empty()) return false;
    for (EventKind k : {EventKind::PanStart, EventKind::PanEnd, EventKind::PinchStart, EventKind::PinchEnd,
                        EventKind::RotationStart, EventKind::RotationEnd, EventKind::Touch})
        if (events.has(k)) return true;
    return false;
}

size_t grid_role_chars(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i += text::utf8_length_at(text, i)) ++count;
    return count;
}

// What the text of a text leaf shows: glyphs, words, and a leading disclosure triangle.
void grid_role_text(std::string_view text, GridRole& role) {
    bool leading = true;
    for (size_t i = 0; i < text.size();) {
        text::Utf8Char c = text::read_utf8(text, i);
        i += c.length;
        if (text::is_white_space(c.code_point)) continue;
        if (leading) {
            char32_t t = c.code_point;
            role.triangle_lead = t == U'\u25B8' || t == U'\u25B9' || t == U'\u25BE' || t == U'\u25BF';
            leading = false;
        }
        role.has_glyphs = true;
        if (c.code_point < 0x80 ? std::isalnum(static_cast<unsigned char>(c.code_point)) != 0
                                : text::is_alphanumeric(c.code_point)) {
            role.has_words = true;
            return;
        }
    }
}

}  // namespace

GridRole grid_role_of(const Node& n, bool is_root, LayoutTree& layout) {
    uint32_t ln = *n.layout_node;
    GridRole role;
    const style::ViewStyle& view = *n.view_style;

    const auto& widths = view.borders.widths;  // top, right, bottom, left
    for (float w : widths) role.border_width = std::max(role.border_width, w);
    for (size_t side = 0; side < 4; ++side)
        if (widths[side] > 0.0f) {
            role.border_color = view.borders.colors[side].value;
            break;
        }
    role.background = view.background_color.value;
    if (view.cursor == effects::Cursor::EwResize) role.splitter = 1;
    if (view.cursor == effects::Cursor::NsResize) role.splitter = 2;
    if (n.scroll() && !n.is_list_in_parent_viewport()) role.list_axis = n.scroll()->horizontal ? 2 : 1;

    const props::Accessibility* a11y = n.view_props ? &n.view_props->accessibility : nullptr;
    AccessibilityRole a11y_role = a11y ? a11y->role : AccessibilityRole::None;
    bool inline_text = (n.kind == NodeKind::Text || n.kind == NodeKind::RawText) && n.in_text_block;
    bool press = !n.listeners.empty() && pressable(n.listeners);
    role.control = n.kind == NodeKind::Input || (press && !inline_text) || control_role(a11y_role);
    if (role.control && a11y) {
        if (a11y->label) {
            std::string_view label = text::trim(std::string_view(*a11y->label));
            role.label_len = static_cast<uint16_t>(std::min<size_t>(grid_role_chars(label), 65535));
        }
        role.disclosure = a11y->state.expanded.has_value() && !a11y->state.has_popup;
    }
    role.text_bearing = n.kind == NodeKind::Text || n.kind == NodeKind::Input;
    role.rows_box = n.kind == NodeKind::Scroll || n.kind == NodeKind::List;
    role.root = is_root;
    role.screen = n.kind == NodeKind::Screen || n.kind == NodeKind::Modal;
    switch (n.kind) {
    case NodeKind::Image:
    case NodeKind::List:
    case NodeKind::WebView:
    case NodeKind::Video:
    case NodeKind::Native:
    case NodeKind::Shader: role.embedded = true; break;
    default: break;
    }
    role.input = n.kind == NodeKind::Input;
    if (n.kind == NodeKind::Text)
        if (auto* context = layout.context(ln))
            if (auto* t = std::get_if<TextContext>(context); t && t->text) {
                grid_role_text(t->text->text, role);
                role.truncates = t->text->number_of_lines > 0;
            }
    const std::vector<style::LiveBinding>& live = n.extras().live;
    role.marked = std::any_of(live.begin(), live.end(),
                              [](const style::LiveBinding& b) { return (b.slot & 0xFF) == 1; });
    role.interactive = press || gesture_listener(n.listeners);
    switch (n.kind) {
    case NodeKind::Image:
    case NodeKind::Canvas:
    case NodeKind::WebView:
    case NodeKind::Video:
    case NodeKind::Shader: role.graphic = true; break;
    default: break;
    }
    role.overlay = n.kind == NodeKind::Overlay;
    role.meter = a11y_role == AccessibilityRole::Progressbar;
    return role;
}

}  // namespace kiv_core::core
