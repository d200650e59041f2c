#include "kiv-platform-macos/image/image_view.h"

#include "kiv-core/effects/effects.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/decor/decor.h"
#include "kiv-platform-macos/shader/propagate.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <cmath>

namespace kiv_platform_macos::image {

using kiv_core::ops::EventKind;
using kiv_core::ops::ImageSource;
using kiv_core::ops::PayloadValue;
namespace payload = kiv_core::ops::payload;

namespace {

constexpr const char* TARGET = "kiv_platform_macos::image";

using WeakView = std::weak_ptr<view::KivView>;
using WeakSurface = std::weak_ptr<view::SurfaceLink>;

bool listens(const view::KivView& v, EventKind kind) { return v.state().listeners.has(kind); }

// What the view shows changed: its decoration and content are drawn again.
// After a change of what the view shows: shaders that picture it are told before the view is
// restyled and redrawn, and again after.
void refresh(view::KivView& v) {
    shader::changed_in_surfaces(v, true);
    v.restyle();
    v.redraw();
    shader::changed_in_surfaces(v, false);
}

// Steps an animated picture's frames on the surface's frames while the view still shows it.
void animate(view::SurfaceLink& surface, view::KivView& v, const Picture& picture) {
    auto state = v.state().parts().image;
    if (!state) return;
    if (picture.frame_count() < 2 || picture.duration <= 0) {
        state->animating.reset();
        return;
    }
    state->animating = picture.frames;
    const double begin = surface.now();
    surface.add_frame_callback(
        [weak = WeakView(view::KivView::shared(&v)), picture, begin, shown = size_t(0)](double now) mutable {
            auto v = weak.lock();
            auto st = v ? v->state().parts().image : nullptr;
            if (!st || st->animating != picture.frames) return view::Next::finished();
            const size_t frame = frame_at(picture, now - begin);
            decor::decor_of(*v).show_frame(frame);
            // A new frame is a redraw of the view's content for shaders that picture it.
            if (frame != shown) shader::changed_in_surfaces(*v, false);
            shown = frame;
            return view::Next::again();
        });
}

void show(view::SurfaceLink& surface, view::KivView& v, const Picture& picture, const ImageSource* source,
          double fade) {
    decor::decor_of(v).set_image(std::pair{picture, points_of(picture, source)}, fade, surface.now());
    animate(surface, v, picture);
}

WeakSurface weak_surface(view::KivView& v) { return v.tree_surface(); }

}  // namespace

std::pair<float, float> points_of(const Picture& picture, const ImageSource* source) {
    if (source && source->size && source->size->width.value > 0 && source->size->height.value > 0)
        return {float(source->size->width.value), float(source->size->height.value)};
    if (picture.natural.kind == Natural::Kind::Svg) return {picture.natural.svg_width, picture.natural.svg_height};
    const float d = source ? kiv_core::image::loader::density(source->uri.view()) : 1.0f;
    return {float(picture.natural.width) / d, float(picture.natural.height) / d};
}

size_t frame_at(const Picture& picture, double elapsed) {
    const size_t count = picture.frame_count();
    if (count < 2 || picture.duration <= 0 || !picture.times) return 0;
    double f = std::fmod(std::max(elapsed, 0.0), picture.duration) / picture.duration;
    size_t index = 0;
    for (size_t i = 0; i < count && i < picture.times->size(); ++i)
        if ((*picture.times)[i] <= f) index = i;
    return index;
}

void create(view::KivView& v) { v.state().parts_mut().image = std::make_shared<ImageState>(); }

std::pair<loader::Want, Look> want(const view::KivView& v) {
    const float scale = v.window() ? float(v.backing_scale()) : 2.0f;
    const auto frame = v.frame();
    const auto& d = v.state().extras().decor;
    loader::Want w{float(frame.width), float(frame.height), scale, d ? d->resize : uint8_t(0)};
    static const std::vector<kiv_core::effects::Filter> none;
    const auto& effects = v.state().style->effects;
    const auto& filters = effects ? effects->filters : none;
    const auto& st = v.state().parts().image;
    Look look;
    look.blur = std::max(double(scale) * (kiv_core::effects::blur_radius(filters) + (st ? st->blur : 0.0f)), 0.0);
    look.matrix = kiv_core::effects::compose_color_matrices(filters);
    return {w, look};
}

void set(view::SurfaceLink& surface, view::KivView& v, const std::optional<ImageSource>& source, uint8_t resize,
         const kiv_core::mount::item::Image& item) {
    auto& d = decor::decor_of(v);
    if (d.resize != resize || !(d.position == *item.object_position) || !d.image) {
        d.resize = resize;
        d.position = *item.object_position;
        d.image_layer();
        d.fit_contents();
    }
    if (!v.state().parts().image) create(v);
    auto st = v.state().parts().image;

    auto same_placeholder = [&] {
        const auto& a = st->placeholder;
        const auto& b = item.placeholder;
        if (!a || !b) return !a && !b;
        const bool same_data = a->data.has_value() == b->data.has_value() && (!a->data || a->data->same_bytes(*b->data));
        return a->uri == b->uri && a->size == b->size && a->scales == b->scales && same_data;
    };
    const bool same_source = (!st->source && !source) || (st->source && source && st->source->uri == source->uri);
    const bool unchanged = same_source && same_placeholder() && st->blur == item.blur_radius;
    st->fade = item.fade_duration;
    st->position = *item.object_position;
    st->placeholder = item.placeholder;
    st->blur = item.blur_radius;
    if (unchanged) {
        refresh(v);
        resume(v);
        return;
    }
    ++st->generation;
    st->picture.reset();
    st->lease.reset();
    st->load.reset();
    st->placeholder_lease.reset();
    st->placeholder_load.reset();
    st->animating.reset();
    st->source = source;
    st->pending = source.has_value() || item.placeholder.has_value();
    d.set_image(std::nullopt, 0);
    refresh(v);
    resume(v);
    if (st->pending) {
        // A view still without a size starts on the surface's next frame.
        surface.add_frame_callback([weak = WeakView(view::KivView::shared(&v))](double) {
            auto v = weak.lock();
            auto s = v ? v->tree_surface() : nullptr;
            if (v && s && v->state().parts().image && v->state().parts().image->pending) start(*s, *v);
            return view::Next::finished();
        });
    }
}

void resume(view::KivView& v) {
    auto st = v.state().parts().image;
    if (!st) return;
    auto surface = v.tree_surface();
    if (!surface) return;
    if (st->pending) {
        const auto frame = v.frame();
        if (frame.width > 0 && frame.height > 0) start(*surface, v);
        return;
    }
    resized(*surface, v);
}

void restart(view::KivView& v) {
    auto st = v.state().parts().image;
    if (!st || !st->source) return;
    ++st->generation;
    st->load.reset();
    st->pending = true;
    resume(v);
}

void style_changed(view::KivView& v, const kiv_core::style::ViewStyle& previous) {
    static const std::vector<kiv_core::effects::Filter> none;
    const auto& before = previous.effects ? previous.effects->filters : none;
    const auto& now = v.state().style->effects ? v.state().style->effects->filters : none;
    if (before != now) restart(v);
}

void start(view::SurfaceLink& surface, view::KivView& v) {
    auto [w, look] = want(v);
    auto st = v.state().parts().image;
    if (!st) return;
    st->pending = false;
    const bool take_placeholder = !st->picture && !st->placeholder_load && st->placeholder.has_value();
    const uint64_t generation = st->generation;
    const WeakView weak = view::KivView::shared(&v);
    const WeakSurface ws = weak_surface(v);
    const uint32_t node = v.id();

    if (st->source) {
        ProgressCallback progress;
        if (listens(v, EventKind::Progress))
            progress = [weak, ws, node, generation](uint64_t loaded, uint64_t total) {
                auto v = weak.lock();
                auto s = ws.lock();
                if (!v || !s || !v->state().parts().image || v->state().parts().image->generation != generation) return;
                s->event(node, EventKind::Progress,
                         payload::Fields{{{"loaded", PayloadValue::number(double(loaded))},
                                          {"total", PayloadValue::number(double(total))}}});
            };
        auto returned = std::make_shared<bool>(false);
        auto done = [weak, ws, returned, generation](PictureResult result) {
            auto v = weak.lock();
            auto s = ws.lock();
            auto st = v ? v->state().parts().image : nullptr;
            if (!v || !s || !st || st->generation != generation) return;
            st->load.reset();
            if (!result) {
                kiv_core::log::log(kiv_core::log::Level::Warn, TARGET, "image failed: {}", result.error());
            } else {
                st->picture = result->first;
                st->fetched_for = 0;
                st->lease = result->second;
                st->placeholder_lease.reset();
                st->placeholder_load.reset();
                const double fade = *returned && st->fade && *st->fade > 0 ? *st->fade / 1000.0 : 0.0;
                show(*s, *v, result->first, st->source ? &*st->source : nullptr, fade);
            }
            refresh(*v);
            if (!result) {
                if (listens(*v, EventKind::Error))
                    s->event(v->id(), EventKind::Error, payload::Message{result.error()});
            } else if (listens(*v, EventKind::Load)) {
                const Natural& n = result->first.natural;
                const bool svg = n.kind == Natural::Kind::Svg;
                auto side = [](float x) { return std::max(1.0, double(std::lround(x))); };
                s->event(v->id(), EventKind::Load,
                         payload::Fields{{{"width", PayloadValue::number(svg ? side(n.svg_width) : n.width)},
                                          {"height", PayloadValue::number(svg ? side(n.svg_height) : n.height)}}});
            }
            if (listens(*v, EventKind::LoadEnd)) s->event(v->id(), EventKind::LoadEnd, payload::Empty{});
            if (result) resized(*s, *v);
        };
        auto load = fetch(surface, *st->source, w, false, look, 2, std::move(progress), std::move(done));
        *returned = true;
        if (load) {
            auto now = v.state().parts().image;
            if (now && now->generation == generation) now->load = std::move(load);
            if (listens(v, EventKind::LoadStart)) surface.event(node, EventKind::LoadStart, payload::Empty{});
        }
    }

    st = v.state().parts().image;
    if (take_placeholder && st && !st->picture && st->placeholder) {
        const ImageSource placeholder = *st->placeholder;
        auto done = [weak, ws, generation, placeholder](PictureResult result) {
            if (!result) {
                kiv_core::log::log(kiv_core::log::Level::Warn, TARGET, "image placeholder failed: {}", result.error());
                return;
            }
            auto v = weak.lock();
            auto s = ws.lock();
            auto st = v ? v->state().parts().image : nullptr;
            if (!v || !s || !st || st->generation != generation || st->picture) return;
            st->placeholder_lease = result->second;
            st->placeholder_load.reset();
            show(*s, *v, result->first, &placeholder, 0);
            refresh(*v);
        };
        auto load = fetch(surface, placeholder, w, false, Look{}, 2, nullptr, std::move(done));
        auto now = v.state().parts().image;
        if (load && now && now->generation == generation) now->placeholder_load = std::move(load);
    }
}

void resized(view::SurfaceLink& surface, view::KivView& v) {
    auto [w, look] = want(v);
    auto st = v.state().parts().image;
    if (!st || !st->picture || !st->source || st->load || st->pending) return;
    auto ctx = context(surface, st->source->uri.view());
    auto location = loader::locate(ctx, *st->source);
    const float density = location ? location->density() : 1.0f;
    std::optional<std::pair<float, float>> size;
    if (st->source->size) size = std::pair{float(st->source->size->width.value), float(st->source->size->height.value)};
    const uint32_t wanted = w.longest(loader::core_natural(st->picture->natural), size, density);
    const auto& first = st->picture->first();
    const uint32_t have = first ? uint32_t(std::max(first->width(), first->height())) : 0;
    // Pictures are never fetched again smaller, nor again for a size they came back smaller for.
    if (wanted <= std::max(have, st->fetched_for)) return;
    const uint64_t generation = st->generation;
    const WeakView weak = view::KivView::shared(&v);
    const WeakSurface ws = weak_surface(v);
    auto done = [weak, ws, generation, wanted](PictureResult result) {
        auto v = weak.lock();
        auto s = ws.lock();
        auto st = v ? v->state().parts().image : nullptr;
        if (!v || !s || !st || st->generation != generation) return;
        st->load.reset();
        st->fetched_for = wanted;
        if (!result) return;
        st->picture = result->first;
        st->lease = result->second;
        show(*s, *v, result->first, st->source ? &*st->source : nullptr, 0);
        refresh(*v);
    };
    auto load = fetch(surface, *st->source, w, false, look, 2, nullptr, std::move(done));
    auto now = v.state().parts().image;
    if (load && now && now->generation == generation) now->load = std::move(load);
}

}  // namespace kiv_platform_macos::image
