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
    friend void anchor_editor(QWidget* editor, const std::shared_ptr<layer::Layer>& anchor);
    friend void mask_editor(QWidget* editor);
    std::unique_ptr<Widget> m_widget;
};

// Keeps a native editor widget, a child of a layer window's content, where the view it belongs to
// stands among the window's layers: a widget can only lie over the whole composited picture, so after
// every render its mask leaves out what the layers drawn after `anchor` paint over it. Those then show
// through it and take the presses there (a popup over the field). Null: over all the layers,
// unmasked. A widget of any other parent is left as it is.
void anchor_editor(QWidget* editor, const std::shared_ptr<layer::Layer>& anchor);
// Masks an anchored editor again now, as its frame changed.
void mask_editor(QWidget* editor);

}  // namespace kiv_host::qt
