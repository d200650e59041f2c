#pragma once
// A top-level X11 window that shows a layer tree: the compositor renders the tree into an image the size
// of the window's pixels and the window puts that image on screen. The first piece of the Qt backend's
// windows; the full `HostWindow` builds on it.

#include "kiv-host/canvas/image.h"
#include "kiv-host/geometry/geometry.h"
#include "kiv-host/layer/layer.h"

#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace kiv_host::qt {

class LayerWindow {
public:
    LayerWindow(geometry::Size size, const std::string& title);
    ~LayerWindow();
    LayerWindow(const LayerWindow&) = delete;
    LayerWindow& operator=(const LayerWindow&) = delete;

    void set_root_layer(std::shared_ptr<layer::Layer> root);
    void show();
    // Composites again on the next paint.
    void set_needs_display();
    // How many times the window has put a composited frame on screen.
    int frames_shown() const;
    // The X window id.
    uint64_t native_id() const;
    // The window's pixels as the X server holds them, read back from the screen.
    std::shared_ptr<canvas::Image> read_back() const;
    // The Qt widget behind the window, for the rest of the Qt backend.
    QWidget* widget() const;

private:
    class Widget;
    std::unique_ptr<Widget> m_widget;
};

}  // namespace kiv_host::qt
