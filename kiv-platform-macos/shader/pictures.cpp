#include "kiv-platform-macos/shader/pictures.h"

#include "kiv-host/layer/compositor.h"
#include "kiv-platform-macos/decor/decor.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::shader {

namespace {

using kiv_host::geometry::Point;

bool finite_rect(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Min and max corner per axis.
Rect standardised(Rect r) {
    if (r.width < 0) r = {r.x + r.width, r.y, -r.width, r.height};
    if (r.height < 0) r = {r.x, r.y + r.height, r.width, -r.height};
    return r;
}

// Overlap needs a positive width and height; touching edges do not count.
bool overlaps(Rect a, Rect b) {
    a = standardised(a);
    b = standardised(b);
    const double w = std::min(a.max_x(), b.max_x()) - std::max(a.x, b.x);
    const double h = std::min(a.max_y(), b.max_y()) - std::max(a.y, b.y);
    return w > 0 && h > 0;
}

Rect intersect(Rect a, Rect b) {
    a = standardised(a);
    b = standardised(b);
    const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const double w = std::min(a.max_x(), b.max_x()) - x, h = std::min(a.max_y(), b.max_y()) - y;
    if (!(w > 0) || !(h > 0)) return {x, y, 0, 0};
    return {x, y, w, h};
}

Rect united_rect(Rect a, Rect b) {
    a = standardised(a);
    b = standardised(b);
    const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.max_x(), b.max_x()) - x, std::max(a.max_y(), b.max_y()) - y};
}

Rect grow(Rect r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

Rect own_bounds(const Layer& l) { return {0, 0, l.frame().width, l.frame().height}; }

// Where the layer's own (0, 0) lies in its superlayer's box.
Point offset_in_super(const Layer& l) {
    const Point bo = l.superlayer() ? l.superlayer()->bounds_origin() : Point{0, 0};
    return {l.frame().x - bo.x, l.frame().y - bo.y};
}

Point origin_in_top(const Layer& l) {
    Point p{0, 0};
    for (const Layer* at = &l; at->superlayer(); at = at->superlayer()) {
        Point o = offset_in_super(*at);
        p.x += o.x;
        p.y += o.y;
    }
    return p;
}

}  // namespace

void paste(Canvas& canvas, const kiv_host::canvas::Image& image, int at_x, int at_y, bool over) {
    image.flush();
    for (int y = 0; y < image.height(); ++y) {
        const int ty = y + at_y;
        if (ty < 0 || ty >= int(canvas.height)) continue;
        const uint32_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            const int tx = x + at_x;
            if (tx < 0 || tx >= int(canvas.width)) continue;
            const uint32_t p = row[x];
            uint8_t* out = &canvas.pixels[(size_t(ty) * canvas.width + size_t(tx)) * 4];
            const uint8_t src[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
            // Premultiplied: source over destination keeps (255 - source alpha) of what lies below.
            const unsigned keep = over ? 255u - src[3] : 0u;
            for (int c = 0; c < 4; ++c) out[c] = uint8_t(src[c] + (out[c] * keep + 127) / 255);
        }
    }
}

std::optional<PictureSize> picture_size(double width, double height, double scale) {
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    const double f = std::min(scale, 4096 / std::max(width, height));
    return PictureSize{uint32_t(std::max(1.0, std::round(width * f))),
                       uint32_t(std::max(1.0, std::round(height * f))), f};
}

Rect convert_rect(Rect rect, const Layer& from, const Layer& to) {
    const Point a = origin_in_top(from), b = origin_in_top(to);
    return {rect.x + a.x - b.x, rect.y + a.y - b.y, rect.width, rect.height};
}

std::optional<Pixels> children_picture(Canvas& canvas, KivView& containing, double w, double h, double ov,
                                       double scale, bool whole) {
    auto* container = containing.container();
    Layer* container_layer = container ? container->layer().get() : nullptr;
    Layer* target = !whole && container_layer ? container_layer : containing.layer().get();
    if (!target) return std::nullopt;
    auto size = picture_size(w + 2 * ov, h + 2 * ov, scale);
    if (!size || !Canvas::of(canvas, size->width, size->height, size->factor)) return std::nullopt;
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0);
    // The shader layers and overlays over the children are not part of the picture.
    std::unordered_set<const Layer*> exclude;
    for (const auto& s : target->sublayers())
        if (s->z_position() >= OVER_CHILDREN_Z && !s->hidden()) exclude.insert(s.get());
    // The children may be hidden behind an empty mask while a shader stands in for them; the picture
    // shows them, and the mask is back before anything reaches the screen.
    std::shared_ptr<Layer> mask = container_layer ? container_layer->mask() : nullptr;
    if (mask) container_layer->set_mask(nullptr);
    auto image = kiv_host::layer::Compositor::snapshot(*target, size->factor, exclude);
    if (mask) container_layer->set_mask(mask);
    const int at = int(std::lround(ov * size->factor));
    paste(canvas, *image, at, at, false);
    return canvas.picture();
}

std::optional<Pixels> backdrop_picture(Canvas& canvas, Layer& root, Layer& reader,
                                       std::unordered_set<const Layer*>& hidden, double ov) {
    hidden.clear();
    hidden.insert(&reader);
    for (Layer* p = &reader; p != &root;) {
        Layer* s = p->superlayer();
        if (!s) {
            hidden.clear();
            return std::nullopt;
        }
        const auto& subs = s->sublayers();
        size_t i = 0;
        while (i < subs.size() && subs[i].get() != p) ++i;
        const double z = p->z_position();
        for (size_t k = 0; k < subs.size(); ++k) {
            const double zk = subs[k]->z_position();
            if (zk > z || (zk == z && k > i)) hidden.insert(subs[k].get());
        }
        p = s;
    }
    const Rect region = grow(convert_rect(own_bounds(reader), reader, root), ov);
    const std::unordered_set<const Layer*> fixed = hidden;
    cull(root, region, hidden, fixed);
    if (!canvas.ready) {
        hidden.clear();
        return std::nullopt;
    }
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0);
    // Left out through the snapshot's exclude set: the tree itself is never touched for a capture.
    auto image = kiv_host::layer::Compositor::snapshot(root, canvas.scale, hidden);
    paste(canvas, *image, -int(std::lround(region.x * canvas.scale)),
          -int(std::lround(region.y * canvas.scale)), false);
    hidden.clear();
    return canvas.picture();
}

std::optional<Rect> drawn(const Layer& layer) {
    if (layer.backdrop_blur() > 0) return std::nullopt;  // a filter: its drawing cannot be bounded
    Rect d = own_bounds(layer);
    if (layer.kind() == Layer::Kind::Shape) {
        const auto& shape = static_cast<const kiv_host::layer::ShapeLayer&>(layer);
        // The compositor strokes with its default miter limit of 10.
        const double reach = shape.line_width() * 10 * 0.5;
        d = united_rect(d, grow(shape.path().bounds(), reach));
    }
    const auto& shadow = layer.shadow();
    if (shadow.opacity > 0) {
        if (!shadow.path) return std::nullopt;
        Rect s = shadow.path->bounds().offset(shadow.offset.x, shadow.offset.y);
        d = united_rect(d, grow(s, std::max(shadow.radius, 0.0) * 4 + 2));
    }
    return d;
}

std::optional<Rect> clip_rect(const Layer& layer) {
    const Rect bounds = own_bounds(layer);
    if (layer.mask()) {
        Rect m = layer.mask()->frame();
        if (layer.masks_to_bounds()) m = intersect(m, bounds);
        return m;
    }
    if (layer.masks_to_bounds()) return bounds;
    return std::nullopt;
}

Cull cull(Layer& layer, Rect rect, std::unordered_set<const Layer*>& hidden,
          const std::unordered_set<const Layer*>& fixed) {
    if (layer.hidden() || fixed.count(&layer)) return Cull::Unseen;
    auto d = drawn(layer);
    if (!d || !finite_rect(rect)) return Cull::Seen;
    const bool own = !finite_rect(*d) || overlaps(*d, rect);
    bool children_seen = true;
    if (auto c = clip_rect(layer)) {
        rect = intersect(rect, *c);
        if (rect.width <= 0 || rect.height <= 0) children_seen = false;
    }
    std::vector<const Layer*> added;
    bool child_seen = false;
    for (const auto& s : layer.sublayers()) {
        if (children_seen) {
            const Point o = offset_in_super(*s);
            switch (cull(*s, rect.offset(-o.x, -o.y), hidden, fixed)) {
            case Cull::Blank:
                if (hidden.insert(s.get()).second) added.push_back(s.get());
                break;
            case Cull::Seen: child_seen = true; break;
            case Cull::Unseen: break;
            }
        } else if (!s->hidden() && !fixed.count(s.get())) {
            if (hidden.insert(s.get()).second) added.push_back(s.get());
        }
    }
    if (own || child_seen) return Cull::Seen;
    for (const Layer* a : added) hidden.erase(a);
    return Cull::Blank;
}

uint64_t picture_hash(const Pixels& pixels) {
    // The pixels' hash seeds the hash of their sizes: two one-shot hashes, no state to allocate.
    const uint64_t of_pixels = pixels.data ? XXH64(pixels.data, pixels.length, 0) : 0;
    const uint32_t sizes[3] = {pixels.width, pixels.height, pixels.bytes_per_row};
    return XXH64(sizes, sizeof sizes, of_pixels) | 1;
}

void refresh_mask(Shaders& shaders, KivView& view, kiv_core::time::Instant now) {
    ShaderState* s = state_of(view);
    if (!s) return;
    const bool replaces = s->view.replaces_children(now);
    const bool wanted = replaces && shaders.renderer();
    if (wanted == s->replacing) return;
    s->replacing = wanted;
    auto host = containing_view(shaders, view, s->kind);
    sync_mask(shaders, *host);
}

void sync_mask(Shaders& shaders, KivView& containing) {
    bool hide = false;
    for (const auto& v : shaders.picturing) {
        ShaderState* s = state_of(*v);
        if (!s || !s->replacing) continue;
        if (containing_view(shaders, *v, s->kind).get() == &containing) {
            hide = true;
            break;
        }
    }
    decor::hide_children(containing, hide);
}

}  // namespace kiv_platform_macos::shader
