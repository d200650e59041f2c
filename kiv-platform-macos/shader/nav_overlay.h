#pragma once
// A navigation transition drawn by a shader: a layer over the host view that blends a picture of the
// host without the arriving (or leaving) screen into one with it while the shader's progress runs over
// the transition's length. A mark on the host tells it when something inside changed, so the side
// that can change is taken again.

#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/shader/layers.h"

#include <memory>

namespace kiv_platform_macos::shader {

class NavOverlay {
public:
    // None when it cannot be drawn: no renderer, no host layer, or an empty host.
    static std::unique_ptr<NavOverlay> create(Shaders& shaders, std::shared_ptr<KivView> host,
                                              std::shared_ptr<view::NativeView> screen,
                                              kiv_host::canvas::ImageRef snapshot,
                                              std::shared_ptr<const kiv_core::shader::ShaderLayer> layer,
                                              kiv_core::time::Duration duration, bool reverse);
    // Removes the overlay layer; the mark goes with it.
    ~NavOverlay();
    NavOverlay(const NavOverlay&) = delete;
    NavOverlay& operator=(const NavOverlay&) = delete;

    // One frame of the navigation's transition.
    void tick(Shaders& shaders);
    // The host without the screen, or with it.
    std::optional<Pixels> side(Canvas& canvas, bool with_screen);

    const std::shared_ptr<Layer>& layer() const { return m_layer; }
    ShaderView& view() { return m_view; }
    uint32_t frames() const { return m_frames; }
    const std::shared_ptr<Mark>& mark() const { return m_mark; }

private:
    NavOverlay() = default;

    kiv_core::time::Duration m_duration;
    std::shared_ptr<Layer> m_layer;
    std::shared_ptr<KivView> m_host;
    // The screen coming or going, or the picture standing in for one that is gone.
    std::shared_ptr<view::NativeView> m_screen;
    std::shared_ptr<Mark> m_mark;
    ShaderView m_view;
    kiv_host::canvas::ImageRef m_snapshot;
    uint32_t m_pixel_width = 0;
    uint32_t m_pixel_height = 0;
    double m_factor = 0;
    Canvas m_canvas;
    uint32_t m_frames = 0;
    bool m_reverse = false;
};

}  // namespace kiv_platform_macos::shader
