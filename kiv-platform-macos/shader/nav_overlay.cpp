#include "kiv-platform-macos/shader/nav_overlay.h"

#include "kiv-host/layer/compositor.h"
#include "kiv-platform-macos/shader/pictures.h"
#include "kiv-platform-macos/shader/propagate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_platform_macos::shader {

std::unique_ptr<NavOverlay> NavOverlay::create(Shaders& shaders, std::shared_ptr<KivView> host,
                                               std::shared_ptr<view::NativeView> screen,
                                               kiv_host::canvas::ImageRef snapshot,
                                               std::shared_ptr<const kiv_core::shader::ShaderLayer> layer,
                                               kiv_core::time::Duration duration, bool reverse) {
    if (!shaders.renderer() || !host || !host->layer() || !screen) return nullptr;
    const double scale = host->window() ? host->backing_scale() : 2.0;
    const auto frame = host->frame();
    auto size = picture_size(frame.width, frame.height, scale);
    if (!size) return nullptr;
    std::unique_ptr<NavOverlay> o(new NavOverlay());
    o->m_duration = duration;
    o->m_host = std::move(host);
    o->m_screen = std::move(screen);
    o->m_snapshot = std::move(snapshot);
    o->m_reverse = reverse;
    o->m_view.set_layer(std::move(layer), shaders.now());
    o->m_factor = size->factor;
    o->m_view.set_size(float(frame.width), float(frame.height), float(size->factor));
    o->m_view.mark_dirty();
    o->m_pixel_width = size->width;
    o->m_pixel_height = size->height;
    o->m_mark = std::make_shared<Mark>(Mark{o->m_host, false});
    shaders.marks.push_back(o->m_mark);
    sync_picturing(shaders);
    o->m_layer = Layer::create();
    o->m_layer->set_name("navigation shader");
    o->m_layer->set_contents_gravity(kiv_host::layer::Gravity::Resize);
    o->m_layer->set_z_position(OVER_CHILDREN_Z);
    if (!reverse) {
        if (auto first = o->side(o->m_canvas, false);
            first && first->width && first->height && first->bytes_per_row) {
            std::vector<std::span<const uint8_t>> rows;
            for (uint32_t y = 0; y < first->height; ++y)
                rows.emplace_back(first->data + size_t(y) * first->bytes_per_row, size_t(first->width) * 4);
            o->m_layer->set_contents(image_of(rows, first->width, first->height));
        }
    }
    o->m_layer->set_frame({0, 0, frame.width, frame.height});
    o->m_host->layer()->add_sublayer(o->m_layer);
    return o;
}

NavOverlay::~NavOverlay() {
    if (m_layer) m_layer->remove_from_superlayer();
}

std::optional<Pixels> NavOverlay::side(Canvas& canvas, bool with_screen) {
    Layer* host = m_host->layer().get();
    Layer* screen = m_screen->layer().get();
    if (!host || !screen) return std::nullopt;
    const auto origin = convert_rect({0, 0, 0, 0}, *screen, *host);
    if (!Canvas::of(canvas, m_pixel_width, m_pixel_height, m_factor)) return std::nullopt;
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0);
    // The host without the screen and without this overlay, left out rather than hidden.
    const std::unordered_set<const Layer*> leave_out{screen, m_layer.get()};
    paste(canvas, *kiv_host::layer::Compositor::snapshot(*host, m_factor, leave_out), 0, 0, false);
    if (with_screen) {
        std::shared_ptr<kiv_host::canvas::Image> drawn_screen;
        if (m_snapshot) {
            // The picture stands in for the screen at the screen's place and size.
            auto stand_in = Layer::create();
            stand_in->set_frame({0, 0, screen->frame().width, screen->frame().height});
            stand_in->set_contents(m_snapshot);
            drawn_screen = kiv_host::layer::Compositor::snapshot(*stand_in, m_factor);
        } else {
            drawn_screen = kiv_host::layer::Compositor::snapshot(*screen, m_factor);
        }
        paste(canvas, *drawn_screen, int(std::lround(origin.x * m_factor)),
              int(std::lround(origin.y * m_factor)), true);
    }
    return canvas.picture();
}

void NavOverlay::tick(Shaders& shaders) {
    Renderer* renderer = shaders.renderer();
    if (!renderer) return;
    const uint32_t n = m_frames;
    if (m_frames < std::numeric_limits<uint32_t>::max()) ++m_frames;
    const auto now = shaders.now();
    if (n == 0 || m_view.transitioning(now)) {
        const bool dirty = std::exchange(m_mark->dirty, false);
        std::vector<uint8_t> slots;
        if (n == 0)
            slots = {2, 3};
        else if (n <= 2 || dirty)
            slots = {uint8_t(m_reverse ? 2 : 3)};
        for (uint8_t slot : slots) m_view.set_input(*renderer, slot, side(m_canvas, slot == 3));
        if (n == 0) m_view.set_transition(now, m_duration, m_reverse);
        if (m_view.render(*renderer, now)) display_frame(*m_layer, m_view);
        return;
    }
    if (m_view.collect_frame(*renderer)) display_frame(*m_layer, m_view);
}

}  // namespace kiv_platform_macos::shader
