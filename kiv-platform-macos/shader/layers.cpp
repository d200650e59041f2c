#include "kiv-platform-macos/shader/layers.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/loop/media_clock.h"
#include "kiv-platform-macos/decor/decor.h"
#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/shader/drive.h"
#include "kiv-platform-macos/shader/pictures.h"
#include "kiv-platform-macos/shader/propagate.h"
#include "kiv-platform-macos/sight/sight.h"

#include <algorithm>

namespace kiv_platform_macos::shader {

namespace {

namespace si = kiv_core::shader;

bool is_screen_kind(uint8_t kind) { return kind >= 3; }
bool is_transition_kind(uint8_t kind) { return kind == 2 || kind == 4; }

// Contents and geometry changes of shader layers never animate.
kiv_host::geometry::Rect grown_box(KivView& v, double ov) {
    auto f = v.frame();
    return {-ov, -ov, f.width + 2 * ov, f.height + 2 * ov};
}

void remove_all(std::vector<std::shared_ptr<KivView>>& list, const KivView& view) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& v) { return v.get() == &view; }),
               list.end());
}

bool is_shown(KivView& v) { return sight::shown(v); }

}  // namespace

Canvas* Canvas::of(Canvas& canvas, uint32_t width, uint32_t height, double scale) {
    if (canvas.ready && canvas.width == width && canvas.height == height && canvas.scale == scale)
        return &canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.scale = scale;
    canvas.ready = width > 0 && height > 0;
    canvas.pixels.assign(canvas.ready ? size_t(width) * height * 4 : 0, 0);
    return canvas.ready ? &canvas : nullptr;
}

ShaderState::ShaderState() : layer(Layer::create()) {
    layer->set_name("shader");
    layer->set_masks_to_bounds(true);
    layer->set_contents_gravity(kiv_host::layer::Gravity::Resize);
    layer->set_z_position(BEHIND_CONTENT_Z);
}

std::shared_ptr<Shaders> Shaders::create(std::weak_ptr<SurfaceLink> surface, RendererMaker maker) {
    std::shared_ptr<Shaders> s(new Shaders());
    s->m_surface = std::move(surface);
    s->m_maker = maker ? std::move(maker) : RendererMaker([] { return Renderer::create(false); });
    return s;
}

Shaders::~Shaders() = default;

Renderer* Shaders::renderer() {
    if (!m_made) {
        if (m_making) kiv_core::fatal("the shader renderer is being made");
        m_making = true;
        m_renderer = m_maker();
        m_making = false;
        m_made = true;
    }
    return m_renderer.get();
}

SurfaceLink* Shaders::link() const { return m_surface.lock().get(); }

kiv_core::time::Instant Shaders::now() const {
    if (auto surface = m_surface.lock()) return kiv_host::loop::MediaClock::instant(surface->now());
    return kiv_core::time::now();
}

ShaderState* state_of(KivView& view) { return view.state().parts().shader.get(); }

std::shared_ptr<KivView> containing_view(Shaders& shaders, KivView& view, uint8_t kind) {
    auto self = std::static_pointer_cast<KivView>(view.shared_from_this());
    if (!is_screen_kind(kind)) return self;
    KivView* top = &view;
    while (KivView* p = top->parent_view()) top = p;
    if (top->window()) return std::static_pointer_cast<KivView>(top->shared_from_this());
    if (auto* link = shaders.link()) return link->root_view();
    return self;
}

void set(Shaders& shaders, KivView& view, std::shared_ptr<const si::ShaderLayer> layer) {
    if (layer && !shaders.renderer() && shaders.on_unavailable) shaders.on_unavailable();
    if (!layer && !view.state().parts().shader) return;
    if (!view.state().parts().shader) {
        view.state().parts_mut().shader = std::make_shared<ShaderState>();
        view.state().parts().shader->surface = shaders.weak_from_this();
    }
    ShaderState& s = *view.state().parts().shader;
    if (!layer) s.layer->set_contents(nullptr);
    if (layer) {
        s.kind = layer->kind;
        s.content_dirty = layer->samplers() != 0 || layer->kind != 0;
        s.backdrop_dirty = (layer->samplers() & si::SAMPLES_BACKDROP) != 0;
    } else {
        s.content_dirty = s.backdrop_dirty = false;
    }
    s.backdrop_hash = 0;
    const bool has_layer = layer != nullptr;
    s.view.set_layer(std::move(layer), shaders.now());
    remove_all(shaders.picturing, view);
    if (s.content_dirty)
        shaders.picturing.push_back(std::static_pointer_cast<KivView>(view.shared_from_this()));
    sync_picturing(shaders);

    auto host = containing_view(shaders, view, s.kind);
    if (s.kind != 0) {
        if (has_layer) {
            if (!s.layer->superlayer() && host->layer()) {
                s.layer->set_z_position(OVER_CHILDREN_Z);
                host->layer()->add_sublayer(s.layer);
                host->ensure_container();
            }
        } else {
            s.layer->remove_from_superlayer();
        }
        refresh_mask(shaders, view, shaders.now());
    } else if (has_layer && !s.layer->superlayer() && view.layer()) {
        // Behind the view's content, in the decorations' place for it.
        view.layer()->insert_sublayer(s.layer, 0);
    }
    view.restyle();
    if (tick_if(view, false)) start(shaders);
}

bool tick_if(KivView& view, bool force) {
    ShaderState* s = state_of(view);
    if (!s) return false;
    if (!s->view.wants_frame() && !(force && (s->content_dirty || s->backdrop_dirty))) return false;
    if (s->queued || s->awaiting_shown) return false;
    auto shaders = s->surface.lock();
    if (!shaders || !shaders->renderer()) return false;
    s->queued = true;
    shaders->ticking.push_back(std::static_pointer_cast<KivView>(view.shared_from_this()));
    return true;
}

void input_changed(Shaders& shaders, KivView& view) {
    ShaderState* s = state_of(view);
    if (!s) return;
    const uint8_t flags = s->view.layer() ? s->view.layer()->samplers() : 0;
    switch (s->kind) {
    case 0: s->content_dirty = false; break;
    case 1:
    case 3: s->content_dirty = flags & si::SAMPLES_CONTENT; break;
    default: s->content_dirty = flags & si::SAMPLES_TO; break;
    }
    s->backdrop_dirty = flags & si::SAMPLES_BACKDROP;
    if ((s->content_dirty || s->backdrop_dirty) && tick_if(view, true)) start(shaders);
}

bool set_values(KivView& view, const std::vector<std::pair<uint16_t, si::SlotValue>>& values) {
    ShaderState* s = state_of(view);
    if (!s || !s->view.layer()) return false;
    for (const auto& [slot, value] : values) s->view.set_slot(slot, value);
    // The drive starts when the surface wakes its shaders after writing every animated value.
    tick_if(view, false);
    return true;
}

void resized(Shaders& shaders, KivView& view) {
    if (state_of(view) && tick_if(view, false)) start(shaders);
}

void shown(KivView& view) {
    ShaderState* s = state_of(view);
    if (!s || !s->awaiting_shown) return;
    s->awaiting_shown = false;
    auto shaders = s->surface.lock();
    if (tick_if(view, true) && shaders) start(*shaders);
}

namespace {

void hide_root_children(Shaders& shaders, bool hide_or_sync) {
    auto* link = shaders.link();
    if (!link) return;
    std::vector<std::shared_ptr<KivView>> roots;
    if (auto root = link->root_view()) roots.push_back(root);
    for (const auto& v : shaders.picturing) {
        KivView* top = v.get();
        while (KivView* p = top->parent_view()) top = p;
        auto shared = std::static_pointer_cast<KivView>(top->shared_from_this());
        if (std::find(roots.begin(), roots.end(), shared) == roots.end()) roots.push_back(shared);
    }
    for (const auto& r : roots) {
        if (hide_or_sync)
            sync_mask(shaders, *r);
        else
            decor::hide_children(*r, false);
    }
}

}  // namespace

void deleted(Shaders& shaders, KivView& view) {
    ShaderState* s = state_of(view);
    if (!s) return;
    if (!is_screen_kind(s->kind)) {
        remove_all(shaders.picturing, view);
        sync_picturing(shaders);
        return;
    }
    s->replacing = false;
    s->layer->remove_from_superlayer();
    remove_all(shaders.picturing, view);
    sync_picturing(shaders);
    hide_root_children(shaders, true);
}

void clear(Shaders& shaders) {
    auto taken = std::move(shaders.picturing);
    shaders.picturing.clear();
    for (const auto& v : taken) {
        ShaderState* s = state_of(*v);
        if (!s || !is_screen_kind(s->kind)) continue;
        s->replacing = false;
        s->layer->remove_from_superlayer();
    }
    if (auto* link = shaders.link()) {
        if (auto root = link->root_view()) decor::hide_children(*root, false);
    }
    for (const auto& v : taken) {
        KivView* top = v.get();
        while (KivView* p = top->parent_view()) top = p;
        decor::hide_children(*top, false);
    }
    shaders.marks.clear();
    sync_picturing(shaders);
    for (const auto& v : shaders.ticking)
        if (ShaderState* s = state_of(*v)) s->queued = false;
    shaders.ticking.clear();
    shaders.drive = Drive::Idle;
}

std::shared_ptr<kiv_host::canvas::Image> image_of(const std::vector<std::span<const uint8_t>>& rows,
                                                  uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || rows.empty()) return nullptr;
    auto image = std::make_shared<kiv_host::canvas::Image>(int(width), int(height));
    for (size_t y = 0; y < rows.size() && y < height; ++y) {
        uint32_t* out = image->row(int(y));
        const uint8_t* in = rows[y].data();
        for (size_t x = 0; x < rows[y].size() / 4 && x < width; ++x) {
            const uint8_t* p = in + 4 * x;
            // Premultiplied RGBA bytes into the compositor's premultiplied ARGB words.
            out[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    image->mark_dirty();
    return image;
}

void display_frame(Layer& layer, ShaderView& view) {
    using kiv_host::canvas::Image;
    if (view.surfaces()) {
        const auto& surfaces = *view.surfaces();
        if (!surfaces.current()) {
            layer.set_contents(nullptr);
            return;
        }
        const auto& slot = surfaces.slots()[*surfaces.current()];
        if (!slot.surface.handle) kiv_core::fatal("surface");
        // The surface's handle is the image the compositor shows.
        layer.set_contents(std::static_pointer_cast<const Image>(slot.surface.handle));
        return;
    }
    const auto& f = view.frame();
    if (f.width == 0 || f.height == 0 || f.pixels.empty()) {
        layer.set_contents(nullptr);
        return;
    }
    layer.set_contents(image_of(f.rows(), f.width, f.height));
}

void frame(Shaders& shaders) {
    Renderer* renderer = shaders.renderer();
    if (!renderer) return;
    SurfaceLink* link = shaders.link();
    mount::Mounter* mounter = link ? link->mounter() : nullptr;
    if (!mounter) return;  // the mounter is being changed: the queue waits for the next pass
    auto taken = std::move(shaders.ticking);
    shaders.ticking.clear();
    const auto now = shaders.now();
    std::vector<std::shared_ptr<KivView>> survivors;

    for (const auto& v : taken) {
        bool awaiting = false;
        bool goes_on = false;
        ShaderState* s = state_of(*v);
        auto found = mounter->views().find(v->id());
        const bool current = found != mounter->views().end() && found->second == v;
        if (!s || !current) {
            if (s) s->queued = false;
            continue;
        }
        if (!is_screen_kind(s->kind) && !is_shown(*v)) {
            awaiting = true;
        } else {
            const bool transition = is_transition_kind(s->kind);
            const bool want_content =
                s->content_dirty && s->kind != 0 && (!transition || s->view.replaces_children(now));
            const bool want_backdrop = s->backdrop_dirty;
            s->content_dirty = s->backdrop_dirty = false;
            const double ov = s->view.overflow();
            auto host = containing_view(shaders, *v, s->kind);
            if ((want_content || want_backdrop) && host->window()) {
                const double scale = host->backing_scale();
                const auto size = host->frame();
                std::optional<Pixels> content;
                if (want_content) {
                    content = children_picture(s->content_canvas, *host, size.width, size.height, ov, scale,
                                               is_screen_kind(s->kind));
                    if (content) s->view.set_input(*renderer, transition ? 3 : 0, content);
                }
                KivView* top = v.get();
                while (KivView* p = top->parent_view()) top = p;
                if (want_backdrop && top->layer() && v->layer()) {
                    if (auto sz = picture_size(size.width + 2 * ov, size.height + 2 * ov, scale)) {
                        if (Canvas::of(s->backdrop_canvas, sz->width, sz->height, sz->factor)) {
                            auto picture = backdrop_picture(s->backdrop_canvas, *top->layer(), *v->layer(),
                                                            s->hidden, ov);
                            if (picture) {
                                const uint64_t hash = picture_hash(*picture);
                                if (hash != s->backdrop_hash) {
                                    s->view.set_input(*renderer, 1, picture);
                                    s->backdrop_hash = hash;
                                }
                            }
                        }
                    }
                }
            }
            const double scale = host->window() ? host->backing_scale() : 2.0;
            const auto size = host->frame();
            s->view.set_size(float(size.width), float(size.height), float(scale));
            if (s->kind != 0 || s->layer->superlayer()) s->layer->set_frame(grown_box(*host, ov));
            const bool rendered = s->view.render(*renderer, now);
            if (rendered) display_frame(*s->layer, s->view);
            // A frame over the budget or a program the GPU refused is told once, as a shader
            // that does not compile is.
            if (auto trouble = s->view.take_trouble())
                kiv_core::log::warn("js", "the shader of node {}: {}", v->id(), trouble->text());

            if (transition && s->replacing && !s->view.replaces_children(now)) {
                s->replacing = false;
                s->layer->set_contents(nullptr);
                sync_mask(shaders, *host);
                ui_changed_in(shaders, *v, true);
            } else {
                goes_on = s->view.wants_frame() || s->content_dirty || s->backdrop_dirty;
                if (rendered) ui_changed_in(shaders, *v, true);
            }
        }
        if (goes_on) {
            survivors.push_back(v);
            continue;
        }
        s->queued = false;
        s->awaiting_shown = awaiting;
        if (awaiting) mounter->draw_when_shown(*v, mount::DrawRequest::whole());
    }
    auto added = std::move(shaders.ticking);
    shaders.ticking = std::move(survivors);
    shaders.ticking.insert(shaders.ticking.end(), added.begin(), added.end());
}

}  // namespace kiv_platform_macos::shader
