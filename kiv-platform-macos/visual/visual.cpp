#include "kiv-platform-macos/visual/visual.h"

#include "kiv-platform-macos/decor/outline.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::visual {

namespace canvas = kiv_host::canvas;
namespace layer = kiv_host::layer;
using kiv_core::effects::BoxShadow;
using kiv_core::effects::FilterKind;
using kiv_core::style::Color;
using kiv_core::style::CornerRadii;
using kiv_host::geometry::Rect;

namespace {

constexpr double PI = 3.14159265358979323846;

// The platform's materials have no counterpart here, and no window lets the desktop behind it be read:
// glass is never offered.
constexpr bool GLASS_AVAILABLE = false;

Rect grown(const Rect& r, double by) {
    return {r.x - by, r.y - by, std::max(r.width + 2 * by, 0.0), std::max(r.height + 2 * by, 0.0)};
}

bool equal_radii(const CornerRadii& r) {
    return r.radii[0] == r.radii[1] && r.radii[1] == r.radii[2] && r.radii[2] == r.radii[3];
}

// Radii of a box grown (or shrunk) by `by`; square corners stay square.
CornerRadii shifted(const CornerRadii& radii, float by) {
    CornerRadii out = radii;
    for (float& r : out.radii) r = r > 0 ? std::max(r + by, 0.0f) : 0.0f;
    return out;
}

void remove_group(std::optional<ShadowGroup>& group) {
    if (!group) return;
    // A moved-from group holds no container.
    if (group->container) group->container->remove_from_superlayer();
    group.reset();
}

template <class L>
void remove(std::shared_ptr<L>& l) {
    if (!l) return;
    l->remove_from_superlayer();
    l.reset();
}

// Clips a layer to the rounded box: by its own corners when they are all alike, else by a mask.
void round_off(layer::Layer& l, const Rect& bounds, const CornerRadii& radii) {
    if (equal_radii(radii)) {
        l.set_corner_radius(radii.radii[0]);
        l.set_continuous_corners(radii.curve != 0);
        l.set_masks_to_bounds(true);
        l.set_mask(nullptr);
    } else {
        l.set_corner_radius(0);
        l.set_masks_to_bounds(false);
        auto m = mask_layer(l);
        m->set_frame(bounds);
        m->set_path(decor::rounded(bounds, radii));
    }
}

}  // namespace

Visual::~Visual() {
    remove_group(outer);
    remove_group(inset);
    for (auto& g : gradients)
        if (g) g->remove_from_superlayer();
    drop_backdrop();
    remove(outline);
    remove(dim);
    // The mask itself lives on the node layer, which goes with the view.
}

bool Visual::empty() const {
    return gradients.empty() && !outer && !inset && !backdrop && !outline && !dim && !mask;
}

void Visual::drop_backdrop() {
    if (!backdrop) return;
    if (backdrop->view) backdrop->view->remove_from_superlayer();
    backdrop.reset();
}

void Visual::apply(layer::Layer& node, const kiv_core::style::ViewStyle& style, const Rect& bounds,
                   const CornerRadii& radii, bool drawn, bool opaque) {
    const auto* fx = style.effects.get();
    std::vector<BoxShadow> outer_list, inset_list;
    if (fx) {
        for (const auto& s : fx->box_shadows) {
            if (s.color.a() == 0) continue;
            if (!s.inset)
                outer_list.push_back(s);
            else if (!drawn)
                inset_list.push_back(s);
        }
        // An opaque gradient hides the box's inside as well as an opaque background does.
        if (!drawn && !opaque) {
            for (const auto& g : fx->background_images) {
                if (std::all_of(g.stops.begin(), g.stops.end(), [](const auto& s) { return s.color.a() == 255; })) {
                    opaque = true;
                    break;
                }
            }
        }
    }
    apply_outer(node, outer_list, bounds, radii, opaque);
    apply_inset(node, style, inset_list, bounds, radii);
    apply_gradients(node, style, bounds, radii, drawn);
    apply_outline(node, style, bounds, radii);
    apply_dim(node, style, bounds, radii);
    apply_backdrop(node, style, bounds, radii);
    apply_mask(node, style, bounds);
}

void Visual::apply_outer(layer::Layer& node, const std::vector<BoxShadow>& shadows, const Rect& bounds,
                         const CornerRadii& radii, bool opaque) {
    if (shadows.empty()) {
        remove_group(outer);
        return;
    }
    if (!outer) {
        outer.emplace();
        outer->container = layer::Layer::create();
        outer->container->set_z_position(Z_OUTER_SHADOWS);
        node.add_sublayer(outer->container);
    }
    auto& container = *outer->container;
    double margin = 0;
    for (const auto& s : shadows)
        margin = std::max(margin, double(std::max(std::abs(s.x), std::abs(s.y)) + std::abs(s.spread) + 2 * s.blur + 4));
    container.set_frame(bounds);
    if (!opaque) {
        // Only the ring around the box shows, so that a see-through box does not show the shadow under it.
        auto ring = mask_layer(container);
        // The mask's frame is the box so that its path is in the container's coordinates; the path
        // reaches as far as any shadow can.
        ring->set_frame(bounds);
        canvas::Path path = canvas::Path::rect(grown(bounds, margin));
        decor::add_rounded(path, bounds, radii, false);
        ring->set_path(std::move(path));
    } else {
        container.set_mask(nullptr);
    }
    resize(outer->layers, shadows.size(), container);
    const auto box = decor::rounded(bounds, radii);
    const size_t count = shadows.size();
    for (size_t i = 0; i < count; ++i) {
        // The last shadow goes to the bottom, so that the first one of the list is drawn on top.
        const BoxShadow& s = shadows[count - 1 - i];
        auto& l = *outer->layers[i];
        l.set_frame(bounds);
        cast(l, decor::rounded(grown(bounds, s.spread), shifted(radii, s.spread)), box, s.color, s.blur, s.x, s.y);
        if (opaque) l.set_fill_color(std::nullopt);
    }
}

void Visual::apply_inset(layer::Layer& node, const kiv_core::style::ViewStyle& style,
                         const std::vector<BoxShadow>& shadows, const Rect& bounds, const CornerRadii& radii) {
    if (shadows.empty()) {
        remove_group(inset);
        return;
    }
    const auto uniform = style.borders.uniform();
    const double bw = uniform ? uniform->first : 0.0;
    if (!inset) {
        inset.emplace();
        inset->container = layer::Layer::create();
        inset->container->set_z_position(Z_INSET_SHADOWS);
        node.add_sublayer(inset->container);
    }
    auto& container = *inset->container;
    const Rect inner{bounds.x + bw, bounds.y + bw, std::max(bounds.width - 2 * bw, 0.0),
                     std::max(bounds.height - 2 * bw, 0.0)};
    CornerRadii inner_radii = radii;
    for (float& r : inner_radii.radii) r = std::max(float(r - bw), 0.0f);
    if (equal_radii(inner_radii)) {
        container.set_mask(nullptr);
        // Frame and bounds origin alike keep the container's coordinates those of the node layer.
        container.set_frame(inner);
        container.set_bounds_origin({inner.x, inner.y});
        container.set_corner_radius(inner_radii.radii[0]);
        container.set_continuous_corners(inner_radii.curve != 0);
        container.set_masks_to_bounds(true);
    } else {
        container.set_corner_radius(0);
        container.set_masks_to_bounds(false);
        container.set_frame(bounds);
        container.set_bounds_origin({bounds.x, bounds.y});
        auto m = mask_layer(container);
        m->set_frame(bounds);
        m->set_path(decor::rounded(inner, inner_radii));
    }
    resize(inset->layers, shadows.size(), container);
    canvas::Path band = canvas::Path::rect(grown(bounds, 8));
    band.add_rect(bounds);
    const size_t count = shadows.size();
    for (size_t i = 0; i < count; ++i) {
        const BoxShadow& s = shadows[count - 1 - i];
        const double m = std::max(std::abs(s.x), std::abs(s.y)) + std::abs(s.spread) + 2 * s.blur + 4;
        const double sp = s.spread;
        const Rect hole{inner.x + sp + s.x, inner.y + sp + s.y, std::max(inner.width - 2 * sp, 0.0),
                        std::max(inner.height - 2 * sp, 0.0)};
        CornerRadii hole_radii = inner_radii;
        for (float& r : hole_radii.radii) r = r > 0 ? std::max(float(r - sp), 0.0f) : 0.0f;
        // Under the non-zero rule the frame around the hole casts the shadow into the box.
        canvas::Path shadow = canvas::Path::rect(grown(bounds, m));
        decor::add_rounded(shadow, hole, hole_radii, true);
        auto& l = *inset->layers[i];
        l.set_frame(bounds);
        cast(l, std::move(shadow), band, s.color, s.blur, 0, 0);
    }
}

void Visual::apply_gradients(layer::Layer& node, const kiv_core::style::ViewStyle& style, const Rect& bounds,
                             const CornerRadii& radii, bool drawn) {
    const auto* fx = style.effects.get();
    const size_t count = drawn || !fx ? 0 : fx->background_images.size();
    while (gradients.size() > count) {
        gradients.back()->remove_from_superlayer();
        gradients.pop_back();
    }
    while (gradients.size() < count) {
        auto g = layer::GradientLayer::create();
        g->set_z_position(Z_GRADIENTS);
        node.add_sublayer(g);
        gradients.push_back(std::move(g));
    }
    for (size_t i = 0; i < count; ++i) {
        auto& g = *gradients[i];
        g.set_frame(bounds);
        round_off(g, bounds, radii);
        shape_gradient(g, fx->background_images[count - 1 - i], float(bounds.width), float(bounds.height));
    }
}

void Visual::apply_outline(layer::Layer& node, const kiv_core::style::ViewStyle& style, const Rect& bounds,
                           const CornerRadii& radii) {
    const float w = style.outline_width;
    if (!(w > 0) || style.outline_color.a() == 0) {
        remove(outline);
        return;
    }
    if (!outline) {
        outline = layer::ShapeLayer::create();
        outline->set_z_position(Z_OUTLINE);
        outline->set_fill_color(std::nullopt);
        node.add_sublayer(outline);
    }
    const float d = w / 2 + style.outline_offset;
    outline->set_frame(bounds);
    outline->set_path(decor::rounded(grown(bounds, d), shifted(radii, d)));
    outline->set_line_width(w);
    outline->set_stroke_color(canvas::Color::rgba(style.outline_color.value));
    switch (style.outline_style) {
    case 0: outline->set_dash({}); break;
    case 1: outline->set_dash({3.0 * w, 3.0 * w}); break;
    default: outline->set_dash({0, 2.0 * w}); break;
    }
    outline->set_line_cap(style.outline_style == 2 ? canvas::LineCap::Round : canvas::LineCap::Butt);
}

void Visual::apply_dim(layer::Layer& node, const kiv_core::style::ViewStyle& style, const Rect& bounds,
                       const CornerRadii& radii) {
    double b = 1;
    if (style.effects)
        for (const auto& f : style.effects->filters)
            if (f.kind == FilterKind::Brightness) b *= f.amount;
    if (!(b < 1)) {
        remove(dim);
        return;
    }
    if (!dim) {
        dim = layer::Layer::create();
        dim->set_z_position(Z_DIM);
        dim->set_background_color({0, 0, 0, 1});
        node.add_sublayer(dim);
    }
    dim->set_frame(bounds);
    dim->set_opacity(std::min(1 - std::max(b, 0.0), 1.0));
    auto m = mask_layer(*dim);
    m->set_frame(bounds);
    m->set_path(decor::rounded(bounds, radii));
}

void Visual::apply_backdrop(layer::Layer& node, const kiv_core::style::ViewStyle& style, const Rect& bounds,
                            const CornerRadii& radii) {
    const auto* fx = style.effects.get();
    const float blur = fx ? std::max(kiv_core::effects::blur_radius(fx->backdrop_filters), 0.0f) : 0.0f;
    std::optional<BackdropKind> wanted;
    if (style.backdrop)
        wanted = BackdropKind::Material;
    else if (style.glass_effect != kiv_core::effects::GlassEffect::None && GLASS_AVAILABLE)
        wanted = BackdropKind::Glass;
    else if (blur > 0)
        wanted = fx && !fx->mask_images.empty() ? BackdropKind::PlainBlur : BackdropKind::Material;
    if (backdrop && (!wanted || backdrop->kind != *wanted)) drop_backdrop();
    if (!wanted) return;

    // The settings a material asks for: the style's, else within the window, active, popover.
    uint8_t blending = 1, state = 1, material = material_value(kiv_core::effects::MacOsBackdropMaterial::Popover);
    if (*wanted == BackdropKind::Material && style.backdrop) {
        blending = style.backdrop->blending == kiv_core::effects::MacOsBackdropBlending::WithinWindow ? 1 : 0;
        state = uint8_t(style.backdrop->state);
        material = material_value(style.backdrop->material);
    }
    if (!backdrop) {
        backdrop.emplace();
        backdrop->kind = *wanted;
        backdrop->view = layer::Layer::create();
        backdrop->view->set_name(BACKDROP_NAME);
        backdrop->view->set_z_position(Z_BACKDROP);
        backdrop->blending = blending;
        backdrop->state = state;
        backdrop->material = material;
        node.insert_sublayer(backdrop->view, 0);
    }
    auto& view = *backdrop->view;
    view.set_frame(bounds);
    backdrop->blending = blending;
    backdrop->state = state;
    backdrop->material = material;
    if (backdrop->kind == BackdropKind::Material) {
        // Behind-window blending would read the desktop, which no window here can: the tint alone shows.
        backdrop->radius = blending == 1 ? (blur > 0 ? blur : MATERIAL_BLUR) : 0;
        view.set_background_color(material_tint(material));
    } else {
        backdrop->radius = blur;
        view.set_background_color({0, 0, 0, 0});
    }
    view.set_backdrop_blur(backdrop->radius);
    round_off(view, bounds, radii);
}

void Visual::apply_mask(layer::Layer& node, const kiv_core::style::ViewStyle& style, const Rect& bounds) {
    const auto* fx = style.effects.get();
    if (fx && !fx->mask_images.empty()) {
        if (!mask) mask = layer::GradientLayer::create();
        mask->set_frame(bounds);
        shape_gradient(*mask, fx->mask_images.front(), float(bounds.width), float(bounds.height));
        // A clip mask the decoration set moments ago moves into the clip path: both shape the view.
        auto current = node.mask();
        if (current && current != mask && current->kind() == layer::Layer::Kind::Shape) {
            auto& clip = static_cast<layer::ShapeLayer&>(*current);
            node.set_clip_path(clip.path(), clip.fill_rule());
            clip_carried = true;
        } else if (!current && clip_carried) {
            node.set_clip_path(std::nullopt);
            clip_carried = false;
        }
        node.set_mask(mask);
        return;
    }
    if (!mask) return;
    if (node.mask() == mask) node.set_mask(nullptr);
    mask.reset();
    if (clip_carried) {
        node.set_clip_path(std::nullopt);
        clip_carried = false;
    }
}

void set_blend(layer::Layer& l, kiv_core::effects::BlendMode mode) {
    l.set_blend_mode(canvas::BlendMode(uint8_t(mode)));
}

bool is_backdrop(const layer::Layer& l) { return l.name() == BACKDROP_NAME; }

std::shared_ptr<layer::ShapeLayer> mask_layer(layer::Layer& l) {
    auto current = l.mask();
    if (current && current->kind() == layer::Layer::Kind::Shape)
        return std::static_pointer_cast<layer::ShapeLayer>(current);
    auto m = layer::ShapeLayer::create();
    m->set_fill_rule(canvas::FillRule::EvenOdd);
    l.set_mask(m);
    return m;
}

void resize(ShapeLayers& list, size_t count, layer::Layer& parent) {
    while (list.size() > count) {
        list.back()->remove_from_superlayer();
        list.pop_back();
    }
    while (list.size() < count) {
        auto s = layer::ShapeLayer::create();
        parent.add_sublayer(s);
        list.push_back(std::move(s));
    }
}

void cast(layer::ShapeLayer& l, canvas::Path shadow_path, canvas::Path path, Color color, float blur, float dx,
          float dy) {
    const canvas::Color solid{color.r() / 255.0, color.g() / 255.0, color.b() / 255.0, 1};
    l.set_path(std::move(path));
    l.set_fill_rule(canvas::FillRule::EvenOdd);
    l.set_fill_color(solid);
    layer::ShadowStyle shadow;
    shadow.path = std::move(shadow_path);
    shadow.color = solid;
    shadow.opacity = color.a() / 255.0;
    shadow.offset = {dx, dy};
    shadow.radius = blur / 2;
    l.set_shadow(std::move(shadow));
}

void shape_gradient(layer::GradientLayer& l, const kiv_core::effects::Gradient& g, float width, float height) {
    using kiv_core::effects::GradientKindTag;
    using kiv_core::effects::RadialSize;
    const double W = std::max(width, 1.0f), H = std::max(height, 1.0f);
    double extent = 1;
    const auto& k = g.kind;
    if (k.tag == GradientKindTag::Radial) {
        const double cx = k.cx * W, cy = k.cy * H;
        const double nx = std::min(cx, W - cx), ny = std::min(cy, H - cy);
        const double fx = std::max(cx, W - cx), fy = std::max(cy, H - cy);
        double rx = 0, ry = 0;
        switch (k.size) {
        case RadialSize::ClosestSide:
            rx = nx, ry = ny;
            if (k.circle) rx = ry = std::min(nx, ny);
            break;
        case RadialSize::ClosestCorner:
            rx = nx * std::sqrt(2.0), ry = ny * std::sqrt(2.0);
            if (k.circle) rx = ry = std::hypot(nx, ny);
            break;
        case RadialSize::FarthestSide:
            rx = fx, ry = fy;
            if (k.circle) rx = ry = std::max(fx, fy);
            break;
        case RadialSize::FarthestCorner:
            rx = fx * std::sqrt(2.0), ry = fy * std::sqrt(2.0);
            if (k.circle) rx = ry = std::hypot(fx, fy);
            break;
        }
        if (!k.circle && (rx <= 0 || ry <= 0) && (rx > 0 || ry > 0)) {
            // A flat ellipse spreads along its long axis as a thin band: a sliver across the flat
            // side, a very long reach along the other.
            constexpr double SLIVER = 1e-2, REACH = 1e4;
            if (rx <= 0)
                rx = SLIVER, ry = REACH;
            else
                rx = REACH, ry = SLIVER;
        }
        if (g.repeating && rx > 0 && ry > 0) extent = std::max(std::hypot(fx / rx, fy / ry), 1.0);
        l.set_type(layer::GradientType::Radial);
        l.set_points({cx / W, cy / H}, {(cx + extent * rx) / W, (cy + extent * ry) / H});
    } else if (k.tag == GradientKindTag::Conic) {
        l.set_type(layer::GradientType::Conic);
        l.set_points({k.cx, k.cy}, {k.cx + 0.5 * std::cos(k.angle - PI / 2), k.cy + 0.5 * std::sin(k.angle - PI / 2)});
    } else {
        const double a = k.linear_angle(float(W), float(H)).value_or(float(PI));
        const double L = std::abs(W * std::sin(a)) + std::abs(H * std::cos(a));
        const double dx = std::sin(a) * L / 2, dy = -std::cos(a) * L / 2;
        l.set_type(layer::GradientType::Axial);
        l.set_points({(W / 2 - dx) / W, (H / 2 - dy) / H}, {(W / 2 + dx) / W, (H / 2 + dy) / H});
    }
    const auto stops = g.unrolled_stops(float(W), float(H), float(extent));
    std::vector<canvas::Color> colors;
    std::vector<double> locations;
    colors.reserve(stops.size());
    locations.reserve(stops.size());
    for (size_t i = 0; i < stops.size(); ++i) {
        Color c = stops[i].first;
        if (c.a() == 0) {
            // A transparent stop takes its neighbour's hue, so that a fade to transparent keeps the colour.
            std::optional<Color> hue;
            for (size_t j = i + 1; j < stops.size() && !hue; ++j)
                if (stops[j].first.a() != 0) hue = stops[j].first;
            for (size_t j = i; j-- > 0 && !hue;)
                if (stops[j].first.a() != 0) hue = stops[j].first;
            if (hue) c = Color::rgba(hue->r(), hue->g(), hue->b(), 0);
        }
        colors.push_back(canvas::Color::rgba(c.value));
        locations.push_back(stops[i].second.value);
    }
    l.set_colors(std::move(colors), std::move(locations));
}

uint8_t material_value(kiv_core::effects::MacOsBackdropMaterial material) {
    static constexpr uint8_t VALUES[] = {3, 4, 5, 6, 7, 10, 11, 12, 13, 15, 17, 18, 21, 22};
    const auto i = size_t(material);
    return i < std::size(VALUES) ? VALUES[i] : 6;
}

canvas::Color material_tint(uint8_t material) {
    switch (material) {
    case 13:  // the heads-up window's dark glass
    case 15:  // full-screen interface
        return {0.12, 0.12, 0.12, 0.72};
    case 4:  // selection
        return {0.04, 0.42, 0.96, 0.72};
    default: return {0.96, 0.96, 0.96, 0.72};
    }
}

}  // namespace kiv_platform_macos::visual
