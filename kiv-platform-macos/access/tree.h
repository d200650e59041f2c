#pragma once
// The exported accessibility tree of one window: answers the host exporter's queries about the node
// views below a root view from what this module keeps on them (their attributes, folded names,
// reading order, table and scroll-bar elements), and carries the exporter's actions back (a press
// presses the node as the keyboard would; a request for the menu opens the node's context menu).

#include "kiv-host/window/ax_export.h"
#include "kiv-platform-macos/access/element.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kiv_platform_macos::access {

class Tree final : public kiv_host::window::AxAdapter {
public:
    explicit Tree(std::shared_ptr<view::KivView> root);

    kiv_host::window::AxNodeId root() const override;
    std::optional<kiv_host::window::AxNode> node(kiv_host::window::AxNodeId id) const override;
    void press(kiv_host::window::AxNodeId id) override;
    void show_menu(kiv_host::window::AxNodeId id) override;
    void focus(kiv_host::window::AxNodeId id) override;
    void set_value(kiv_host::window::AxNodeId id, const std::string& value) override;

    // The node view with that node id below the root, if any.
    std::shared_ptr<view::KivView> find_view(uint32_t id) const;
    // The ids of the element's children as the tree exports them.
    std::vector<kiv_host::window::AxNodeId> children_of(const Element& element) const;

private:
    std::optional<kiv_host::window::AxNode> view_node(view::KivView& view) const;

    std::weak_ptr<view::KivView> m_root;
    // Synthetic elements met while listing children, by their ids.
    mutable std::map<uint64_t, std::weak_ptr<Synthetic>> m_synthetic;
};

// A listing of the tree below `id`, one element per line indented by depth: role, subrole, name and
// value, as a screen reader would meet them. What tests compare.
std::string listing(const kiv_host::window::AxAdapter& adapter, kiv_host::window::AxNodeId id, int depth = 0);

}  // namespace kiv_platform_macos::access
