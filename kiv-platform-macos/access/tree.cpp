#include "kiv-platform-macos/access/tree.h"

#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-macos/access/names.h"
#include "kiv-platform-macos/input/keyboard.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <fmt/format.h>

namespace kiv_platform_macos::access {

using kiv_host::window::AxNode;
using kiv_host::window::AxNodeId;
using view::KivView;

namespace {

std::shared_ptr<KivView> search(const std::shared_ptr<KivView>& from, uint32_t id) {
    if (from->id() == id) return from;
    for (auto& c : from->child_views())
        if (auto found = search(c, id)) return found;
    return nullptr;
}

std::string text_of(const Attributes::Object& o) {
    switch (o.index()) {
    case 1: return std::get<1>(o);
    case 2: return std::to_string(std::get<2>(o));
    case 3: return fmt::format("{}", std::get<3>(o));
    default: return {};
    }
}

}  // namespace

Tree::Tree(std::shared_ptr<KivView> root) : m_root(root) {}

AxNodeId Tree::root() const {
    auto r = m_root.lock();
    return r ? r->id() : 0;
}

std::shared_ptr<KivView> Tree::find_view(uint32_t id) const {
    auto r = m_root.lock();
    return r ? search(r, id) : nullptr;
}

std::vector<AxNodeId> Tree::children_of(const Element& element) const {
    Elements list;
    if (element.synthetic)
        list = element.synthetic->children();
    else if (auto* v = element.node_view())
        list = accessibility_children(*v);
    std::vector<AxNodeId> ids;
    for (const auto& e : list) {
        if (e.synthetic) {
            m_synthetic[e.synthetic->element_id()] = e.synthetic;
            ids.push_back(e.synthetic->element_id());
        } else if (auto* v = e.node_view()) {
            ids.push_back(v->id());
        }
        // Foreign views answer for themselves; the node adapter has nothing to say about them.
    }
    return ids;
}

std::optional<AxNode> Tree::view_node(KivView& view) const {
    const auto* ax = find(view);
    const auto& el = attributes(view);
    AxNode n;
    n.id = view.id();
    n.role = std::string(el.role);
    n.subrole = std::string(el.subrole);
    n.help = el.help.value_or("");
    n.identifier = el.identifier.value_or("");
    n.value_description = el.value_description.value_or("");
    n.min_value = el.min;
    n.max_value = el.max;
    n.enabled = el.enabled;
    n.hidden = el.hidden;
    n.disclosure_level = int(el.disclosure_level);
    if (el.selected) n.selected = true;
    // A check box's state reads as its checked flag on the desktop's bridge.
    if (el.value.index() == 2 && (n.role == "AXCheckBox" || n.role == "AXRadioButton"))
        n.selected = std::get<2>(el.value) == 1;
    if (ax && ax->spec && ax->spec->expanded) n.expanded = el.expanded;
    n.value = text_of(el.value);
    // A text input's native field is its element, unless its props give it a role of its own.
    if (view.kind() == view::ViewKind::Input && (n.role.empty() || n.role == "AXGroup"))
        n.role = "AXTextField";
    if (n.role.empty()) {
        // The root stands for the window's content.
        if (!m_root.expired() && m_root.lock().get() == &view) n.role = "AXGroup";
    }
    n.label = accessibility_label(view).value_or("");
    if (n.value.empty()) n.value = accessibility_value(view).value_or("");
    if (view.kind() == view::ViewKind::Input && n.value.empty()) {
        const auto& v = view.state().props->accessibility.value;
        if (v && v->text) n.value = std::string(v->text->view());
    }
    view::NativeView* top = &view;
    while (top->superview()) top = top->superview();
    n.focused = top->first_responder().get() == &view;
    if (auto surface = view.tree_surface()) n.shows_menu = input::takes_accessibility_show_menu(*surface, view);
    n.frame = access::frame(view).value_or(kiv_host::geometry::Rect{});
    n.children = children_of(Element::of(view.shared_from_this()));
    return n;
}

std::optional<AxNode> Tree::node(AxNodeId id) const {
    if (id >> 32) {
        auto found = m_synthetic.find(id);
        auto s = found == m_synthetic.end() ? nullptr : found->second.lock();
        if (!s || !s->parent()) return std::nullopt;
        AxNode n;
        n.id = id;
        n.role = std::string(s->role());
        n.value = s->value();
        n.frame = s->frame();
        n.children = children_of(Element::of(s));
        return n;
    }
    auto v = find_view(uint32_t(id));
    if (!v) return std::nullopt;
    return view_node(*v);
}

void Tree::press(AxNodeId id) {
    auto v = id >> 32 ? nullptr : find_view(uint32_t(id));
    if (!v) return;
    if (auto surface = v->tree_surface()) input::accessibility_press(*surface, *v);
}

void Tree::show_menu(AxNodeId id) {
    auto v = id >> 32 ? nullptr : find_view(uint32_t(id));
    if (!v) return;
    if (auto surface = v->tree_surface()) input::accessibility_show_menu(*surface, *v);
}

void Tree::focus(AxNodeId id) {
    if (auto v = id >> 32 ? nullptr : find_view(uint32_t(id))) access::focus(*v);
}

void Tree::set_value(AxNodeId, const std::string&) {
    // Values are changed through the controls' own editors, which take typing from the desktop.
}

std::string listing(const kiv_host::window::AxAdapter& adapter, AxNodeId id, int depth) {
    auto n = adapter.node(id);
    if (!n) return {};
    std::string line(size_t(depth) * 2, ' ');
    line += n->role.empty() ? "-" : n->role;
    if (!n->subrole.empty()) line += "/" + n->subrole;
    if (!n->label.empty()) line += fmt::format(" \"{}\"", n->label);
    if (!n->value.empty()) line += fmt::format(" = {}", n->value);
    if (!n->enabled) line += " disabled";
    if (n->selected && *n->selected) line += " on";
    line += '\n';
    for (auto c : n->children) line += listing(adapter, c, depth + 1);
    return line;
}

}  // namespace kiv_platform_macos::access
