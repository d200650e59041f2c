#include "kiv-host/layer/layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kiv_host::layer {

// Every view has a layer, and most draw nothing of their own: what they never set stays out of line.
static_assert(sizeof(Layer) <= 192, "a layer grew: keep what few layers set in Rare or Own");

// The dirty rectangles a layer keeps before it merges them into one.
constexpr size_t MAX_DIRTY_RECTS = 32;

namespace {
// The layers with a `ConcurrentDraw` set, on whichever threads they live.
constinit std::atomic<size_t> concurrent_layers{0};
}  // namespace

// The constructors are protected; a layer type of this file opens one to `std::make_shared`.
std::shared_ptr<Layer> Layer::create() {
    struct MadeLayer final : Layer {
        MadeLayer() : Layer(Kind::Plain) {}
    };
    return std::make_shared<MadeLayer>();
}

std::shared_ptr<ShapeLayer> ShapeLayer::create() {
    struct MadeShapeLayer final : ShapeLayer {};
    return std::make_shared<MadeShapeLayer>();
}

std::shared_ptr<GradientLayer> GradientLayer::create() {
    struct MadeGradientLayer final : GradientLayer {};
    return std::make_shared<MadeGradientLayer>();
}

Layer::~Layer() {
    if (m_own && m_own->concurrent) concurrent_layers.fetch_sub(1, std::memory_order_relaxed);
    // A tree of layers is ended in a loop, not by each layer ending its sublayers in turn: a chain
    // of views a hundred thousand deep would otherwise end in as many nested calls. A sublayer only
    // this layer holds hands its own sublayers to the loop before it goes, so each one that ends
    // here ends empty.
    std::vector<std::shared_ptr<Layer>> ending;
    take_sublayers(ending);
    while (!ending.empty()) {
        auto last = std::move(ending.back());
        ending.pop_back();
        if (last.use_count() == 1) last->take_sublayers(ending);
    }
}

void Layer::take_sublayers(std::vector<std::shared_ptr<Layer>>& into) {
    for (auto& child : m_sublayers) {
        child->m_superlayer = nullptr;
        into.push_back(std::move(child));
    }
    m_sublayers.clear();
}

void Layer::add_sublayer(std::shared_ptr<Layer> layer) {
    insert_sublayer(std::move(layer), m_sublayers.size());
}

void Layer::insert_sublayer(std::shared_ptr<Layer> layer, size_t index) {
    if (!layer || layer.get() == this) return;
    // A layer may not become its own descendant. Only a layer with sublayers, moved under a layer
    // that is not already its sublayer, can close a loop, so the walk up is skipped in the common
    // cases: a new leaf placed anywhere (a tree built top down), a layer moved among its siblings,
    // a layer placed under a parent with no superlayer of its own (a tree built bottom up).
    if (!layer->m_sublayers.empty() && layer->m_superlayer != this) {
        for (Layer* up = m_superlayer; up; up = up->m_superlayer) {
            if (up == layer.get()) return;
        }
    }
    auto keep = layer;  // removal below may drop the last other reference
    if (layer->m_superlayer) layer->remove_from_superlayer();
    index = std::min(index, m_sublayers.size());
    layer->m_superlayer = this;
    m_sublayers.insert(m_sublayers.begin() + ptrdiff_t(index), std::move(layer));
}

std::optional<size_t> Layer::sublayer_place(const Layer* sublayer) const {
    if (!sublayer || sublayer->m_superlayer != this) return std::nullopt;
    return kiv_core::core::find_near(m_sublayers, m_sublayer_hint,
                                     [sublayer](const std::shared_ptr<Layer>& l) { return l.get() == sublayer; });
}

void Layer::detach_child(Layer* child) {
    auto found = sublayer_place(child);
    if (!found) return;
    child->m_superlayer = nullptr;
    m_sublayers.erase(m_sublayers.begin() + ptrdiff_t(*found));
}

void Layer::remove_from_superlayer() {
    if (m_superlayer) m_superlayer->detach_child(this);
}

void Layer::remove_all_sublayers() {
    for (auto& child : m_sublayers) child->m_superlayer = nullptr;
    m_sublayers.clear();
}

const Layer::Rare& Layer::plain() {
    static const Rare rare;
    return rare;
}

const geometry::Transform3D& Layer::identity() {
    static const geometry::Transform3D t;
    return t;
}

Layer::Rare& Layer::rare() {
    if (!m_rare) m_rare = std::make_unique<Rare>();
    return *m_rare;
}

const Layer::Own& Layer::none() {
    static const Own own;
    return own;
}

Layer::Own& Layer::own() {
    if (!m_own) m_own = std::make_unique<Own>();
    return *m_own;
}

void Layer::set_name(std::string name) {
    if (m_own || !name.empty()) own().name = std::move(name);
}

#define KIV_SETTER(name, field, type) \
    void Layer::name(type value) {    \
        if (field == value) return;   \
        field = std::move(value);     \
        changed();                    \
    }

KIV_SETTER(set_frame, m_frame, geometry::Rect)
KIV_SETTER(set_anchor_point, m_anchor, geometry::Point)
KIV_SETTER(set_hidden, m_hidden, bool)
KIV_SETTER(set_masks_to_bounds, m_masks_to_bounds, bool)
KIV_SETTER(set_continuous_corners, m_continuous, bool)
KIV_SETTER(set_background_color, m_background, canvas::Color)
#undef KIV_SETTER

// The rarely set properties: a value equal to the current one changes nothing, as above, and a
// layer that never leaves the defaults never makes its record of them.
#define KIV_RARE_SETTER(name, getter, field, type) \
    void Layer::name(type value) {                 \
        if (getter() == value) return;             \
        rare().field = std::move(value);           \
        changed();                                 \
    }

KIV_RARE_SETTER(set_bounds_origin, bounds_origin, bounds_origin, geometry::Point)
KIV_RARE_SETTER(set_z_position, z_position, z, double)
KIV_RARE_SETTER(set_border_color, border_color, border_color, canvas::Color)
KIV_RARE_SETTER(set_blend_mode, blend_mode, blend, canvas::BlendMode)
KIV_RARE_SETTER(set_contents_gravity, contents_gravity, gravity, Gravity)
KIV_RARE_SETTER(set_transform, transform, transform, const geometry::Transform3D&)
KIV_RARE_SETTER(set_sublayer_transform, sublayer_transform, sublayer_transform, const geometry::Transform3D&)
#undef KIV_RARE_SETTER

void Layer::set_opacity(double opacity) {
    opacity = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
    if (m_opacity == opacity) return;
    m_opacity = opacity;
    changed();
}

void Layer::set_corner_radius(double radius) {
    radius = radius > 0 ? radius : 0;
    if (m_corner_radius == radius) return;
    m_corner_radius = radius;
    changed();
}

void Layer::set_border_width(double width) {
    width = width > 0 ? width : 0;
    if (border_width() == width) return;
    rare().border_width = width;
    changed();
}

namespace {

bool kiv_layer_plain_shadow(const ShadowStyle& s) {
    const ShadowStyle none;
    return !s.path && s.opacity == none.opacity && s.radius == none.radius && s.offset == none.offset &&
           s.color == none.color;
}

}  // namespace

void Layer::set_shadow(ShadowStyle shadow) {
    if (m_rare || !kiv_layer_plain_shadow(shadow)) rare().shadow = std::move(shadow);
    changed();
}

void Layer::set_backdrop_blur(double radius) {
    radius = radius > 0 ? radius : 0;
    if (backdrop_blur() == radius) return;
    rare().backdrop_blur = radius;
    changed();
}

void Layer::set_clip_path(std::optional<canvas::Path> path, canvas::FillRule rule) {
    if (m_rare || path || rule != canvas::FillRule::NonZero) {
        rare().clip_path = std::move(path);
        m_rare->clip_rule = rule;
    }
    changed();
}

void Layer::set_mask(std::shared_ptr<Layer> mask) {
    if (mask.get() == this) return;
    if (m_rare || mask) rare().mask = std::move(mask);
    changed();
}

void Layer::set_contents(canvas::ImageRef image) {
    if (contents() == image) return;
    rare().contents = std::move(image);
    changed();
}

void Layer::set_draw_delegate(DrawDelegate delegate) {
    if (m_own || delegate) own().delegate = std::move(delegate);
    set_needs_display();
}

void Layer::set_needs_display() { set_needs_display_in_rect({0, 0, m_frame.width, m_frame.height}); }

void Layer::set_needs_display_in_rect(geometry::Rect rect) {
    if (rect.empty()) return;
    auto& dirty = own().dirty;
    // A layer no composite reaches (hidden, outside the window) keeps one rectangle for many asks.
    if (dirty.size() >= MAX_DIRTY_RECTS) {
        for (const auto& r : dirty) rect = rect.united(r);
        dirty.clear();
    }
    dirty.push_back(rect);
    changed();
}

void Layer::set_drawn_area(std::optional<geometry::Rect> area) {
    if (!m_own && !area) return;
    auto& drawn = own().drawn;
    if (drawn == area) return;
    drawn = area;
    changed();
}

void Layer::set_draws_concurrently(ConcurrentDraw when) {
    if (!m_own && !when) return;
    auto& concurrent = own().concurrent;
    if (!concurrent && when) concurrent_layers.fetch_add(1, std::memory_order_relaxed);
    if (concurrent && !when) concurrent_layers.fetch_sub(1, std::memory_order_relaxed);
    concurrent = std::move(when);
}

size_t Layer::drawing_concurrently() { return concurrent_layers.load(std::memory_order_relaxed); }

std::vector<geometry::Rect> Layer::take_dirty_rects() {
    return m_own ? std::exchange(m_own->dirty, {}) : std::vector<geometry::Rect>{};
}

std::optional<geometry::Rect> Layer::take_dirty_bounds() {
    if (!m_own || m_own->dirty.empty()) return std::nullopt;
    geometry::Rect all = m_own->dirty.front();
    for (const geometry::Rect& r : m_own->dirty) all = all.united(r);
    m_own->dirty.clear();
    return all;
}

void Layer::add_animation(const std::string& key, Animation animation) {
    rare().animations.insert_or_assign(key, std::move(animation));
    changed();
}

void Layer::remove_animation(const std::string& key) {
    if (m_rare && m_rare->animations.erase(key)) changed();
}

void Layer::remove_all_animations() {
    if (!m_rare || (m_rare->animations.empty() && !m_rare->fade)) return;
    m_rare->animations.clear();
    m_rare->fade.reset();
    changed();
}

void Layer::add_fade(double begin, double duration) {
    Rare& r = rare();
    r.fade = Fade{begin, std::max(0.0, duration), r.contents, m_background};
    changed();
}

bool Layer::prune_animations(double time) {
    if (!m_rare) return false;
    auto& animations = m_rare->animations;
    auto& fade = m_rare->fade;
    bool pruned = false;
    for (auto it = animations.begin(); it != animations.end();) {
        if (!it->second.fill_forwards && it->second.end() <= time) {
            it = animations.erase(it);
            pruned = true;
        } else {
            ++it;
        }
    }
    if (fade && fade->begin + fade->duration <= time) {
        fade.reset();
        pruned = true;
    }
    if (pruned) changed();
    bool running = fade.has_value();
    for (auto& [key, a] : animations) running = running || a.end() > time;
    return running;
}

void ShapeLayer::set_path(canvas::Path path) {
    m_path = std::move(path);
    changed();
}
void ShapeLayer::set_fill_color(std::optional<canvas::Color> color) {
    m_fill = color;
    changed();
}
void ShapeLayer::set_fill_rule(canvas::FillRule rule) {
    m_rule = rule;
    changed();
}
void ShapeLayer::set_stroke_color(std::optional<canvas::Color> color) {
    m_stroke = color;
    changed();
}
void ShapeLayer::set_line_width(double width) {
    m_line_width = width > 0 ? width : 0;
    changed();
}
void ShapeLayer::set_line_cap(canvas::LineCap cap) {
    m_cap = cap;
    changed();
}
void ShapeLayer::set_line_join(canvas::LineJoin join) {
    m_join = join;
    changed();
}
void ShapeLayer::set_dash(std::vector<double> pattern, double phase) {
    m_dashes = std::move(pattern);
    m_dash_phase = phase;
    changed();
}

void GradientLayer::set_type(GradientType type) {
    m_type = type;
    changed();
}
void GradientLayer::set_colors(std::vector<canvas::Color> colors, std::vector<double> locations) {
    m_colors = std::move(colors);
    m_locations = std::move(locations);
    changed();
}
void GradientLayer::set_points(geometry::Point start, geometry::Point end) {
    m_start = start;
    m_end = end;
    changed();
}

std::vector<canvas::GradientStop> GradientLayer::stops() const {
    std::vector<canvas::GradientStop> out;
    const bool located = m_locations.size() == m_colors.size();
    for (size_t i = 0; i < m_colors.size(); ++i) {
        const double at = located                ? m_locations[i]
                          : m_colors.size() == 1 ? 0
                                                 : double(i) / double(m_colors.size() - 1);
        out.push_back({at, m_colors[i]});
    }
    return out;
}

}  // namespace kiv_host::layer
