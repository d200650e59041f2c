#pragma once
// File drops: nodes that listen for file drops receive local files dragged onto them. While files are
// dragged over a window the node under the pointer that listens is the target; it hears the drag
// enter and leave and the drop, each with the dragged files as file URLs. The surface's windows accept
// drags only while some node listens for drops. Only copying is offered. Main thread only.

#include "kiv-core/id_table/id_table.h"
#include "kiv-host/window/host_window.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::view {
class KivView;
class SurfaceLink;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::file_drop {

// The file URL when `text` names a local file (a file URL with an absolute path and no host other
// than localhost); none otherwise.
std::optional<std::string> local_file_uri(std::string_view text);
// The drag's local files, in drag order.
std::vector<std::string> read_uris(const kiv_host::window::DragInfo& info);

class Drops {
public:
    explicit Drops(std::weak_ptr<view::SurfaceLink> surface) : m_surface(std::move(surface)) {}

    // The node's listeners changed.
    void events_changed(view::KivView& view);
    // Whether the node listens for drops (false too when the node goes).
    void destination_changed(uint32_t id, bool listens);
    // Whether the windows accept file drags now.
    bool registered() const { return m_destinations.len() > 0; }

    // A drag entered a window; answers whether copying is offered.
    bool begin(const kiv_host::window::DragInfo& info);
    // The drag moved; answers whether copying is offered where it is now.
    bool updated(const kiv_host::window::DragInfo& info);
    // The drag left the window or ended without a drop.
    void exited();
    // The drop; answers whether a node took it.
    bool perform(const kiv_host::window::DragInfo& info);
    // Input was reset: forget the drag and every destination.
    void reset();

    // The listening node under the drag, if copying is allowed.
    std::shared_ptr<view::KivView> target(const kiv_host::window::DragInfo& info) const;
    void set_target(std::shared_ptr<view::KivView> target);
    const std::shared_ptr<view::KivView>& current_target() const { return m_target; }

private:
    std::weak_ptr<view::SurfaceLink> m_surface;
    kiv_core::id_table::IdTable<kiv_core::id_table::Empty> m_destinations;
    std::vector<std::string> m_uris;
    std::shared_ptr<view::KivView> m_target;
};

// Window drag events handed to the surface's drops, for a window whose own delegate does not take them.
uint32_t drag_entered(Drops& drops, const kiv_host::window::DragInfo& info);
uint32_t drag_updated(Drops& drops, const kiv_host::window::DragInfo& info);

}  // namespace kiv_platform_macos::file_drop
