#pragma once
// Exporting the accessibility tree to the desktop's screen readers. The platform code keeps its own
// tree of nodes; it hands the exporter an adapter that answers for them, and tells it when they change.

#include "kiv-host/geometry/geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_host::window {

class HostWindow;

using AxNodeId = uint64_t;

// What the exporter asks of a node. Roles and subroles are the desktop's names (such as "AXButton").
struct AxNode {
    AxNodeId id = 0;
    std::string role;
    std::string subrole;
    std::string label;
    std::string value;
    std::string value_description;
    std::string help;
    std::string identifier;
    std::optional<double> min_value;
    std::optional<double> max_value;
    std::optional<bool> selected;
    std::optional<bool> expanded;
    bool enabled = true;
    bool hidden = false;
    bool focused = false;
    // Whether the node has a context menu that assistive technology may ask it to show.
    bool shows_menu = false;
    int disclosure_level = 0;
    geometry::Rect frame;  // content coordinates of the window
    std::vector<AxNodeId> children;
};

class AxAdapter {
public:
    virtual ~AxAdapter() = default;
    virtual AxNodeId root() const = 0;
    virtual std::optional<AxNode> node(AxNodeId id) const = 0;
    // An assistive technology pressed, focused or changed a node, or asked for its context menu.
    virtual void press(AxNodeId id) = 0;
    virtual void show_menu(AxNodeId id) = 0;
    virtual void focus(AxNodeId id) = 0;
    virtual void set_value(AxNodeId id, const std::string& value) = 0;
};

enum class AxNotification : uint8_t {
    LayoutChanged,
    ValueChanged,
    TitleChanged,
    FocusChanged,
    SelectedChildrenChanged,
    Created,
    Destroyed,
};

enum class AxPriority : uint8_t { Low = 10, Medium = 50, High = 90 };

class AxExport {
public:
    virtual ~AxExport() = default;
    // Whether a screen reader or other assistive technology listens.
    virtual bool active() const = 0;
    // Exposes a window's nodes through the adapter (which must outlive the attachment); null detaches.
    virtual void attach(HostWindow* window, AxAdapter* adapter) = 0;
    virtual void notify(HostWindow* window, AxNodeId node, AxNotification what) = 0;
    virtual void announce(const std::string& text, AxPriority priority) = 0;
};

}  // namespace kiv_host::window
