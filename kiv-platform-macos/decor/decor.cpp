#include "kiv-platform-macos/decor/decor.h"

#include "kiv-core/ops/image_source.h"
#include "kiv-platform-macos/decor/outline.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::decor {

namespace canvas = kiv_host::canvas;
namespace layer = kiv_host::layer;
using kiv_core::style::Color;
using kiv_core::style::CornerRadii;
using kiv_host::geometry::Rect;

namespace {

canvas::Color host_color(Color c) { return canvas::Color::rgba(c.value); }
// Layer colour properties take no colour for a transparent one.
std::optional<canvas::Color> optional_color(Color c) {
    if (c.a() == 0) return std::nullopt;
    return host_color(c);
}

bool visible_outline(const kiv_core::style::ViewStyle& s) { return s.outline_width > 0 && s.outline_color.a() != 0; }

bool visible_outer_shadow(const kiv_core::style::ViewStyle& s) {
    if (!s.effects) return false;
    return std::any_of(s.effects->box_shadows.begin(), s.effects->box_shadows.end(),
                       [](const kiv_core::effects::BoxShadow& b) { return !b.inset && b.color.a() != 0; });
}

bool listy(const view::KivView& v) {
    return v.state().tag == kiv_core::ops::Tag::List || v.state().tag == kiv_core::ops::Tag::Cell;
}

bool style_clips(const view::KivView& v) { return v.state().style->overflow != 0 || listy(v); }

std::shared_ptr<layer::ShapeLayer> mask_path(canvas::Path path, Rect bounds) {
    auto mask = layer::ShapeLayer::create();
    mask->set_frame(bounds);
    mask->set_path(std::move(path));
    return mask;
}

// The largest drop-shadow filter (later entries win ties).
const kiv_core::effects::Filter* drop_shadow(const kiv_core::style::ViewStyle& s) {
    if (!s.effects) return nullptr;
    const kiv_core::effects::Filter* best = nullptr;
    for (const auto& f : s.effects->filters)
        if (f.kind == kiv_core::effects::FilterKind::DropShadow && (!best || f.blur >= best->blur)) best = &f;
    return best;
}

void remove(std::shared_ptr<layer::ShapeLayer>& l) {
    if (!l) return;
    l->remove_from_superlayer();
    l.reset();
}

}  // namespace

bool Shape::operator==(const Shape& o) const {
    const bool same_effects = effects == o.effects || (effects && o.effects && *effects == *o.effects);
    return tint == o.tint && glass_tint == o.glass_tint && outline == o.outline && width == o.width &&
           height == o.height && border_widths == o.border_widths && same_effects && radii == o.radii &&
           clips == o.clips && uniform_colors == o.uniform_colors && borders_visible == o.borders_visible &&
           shader_in_place == o.shader_in_place && border_style == o.border_style && glass == o.glass &&
           backdrop == o.backdrop && mode == o.mode;
}

ContentMode content_mode(const view::KivView& v) {
    using view::ViewKind;
    switch (v.kind()) {
    case ViewKind::Text:
    case ViewKind::HeaderItem: return ContentMode::Drawn;
    case ViewKind::Image: return ContentMode::Image;
    case ViewKind::Scroll: return ContentMode::Scroll;
    default: break;
    }
    if (v.state().text || (v.state().has_parts() && v.state().parts().drawing)) return ContentMode::Drawn;
    return ContentMode::Plain;
}

void set_dashes(layer::ShapeLayer& l, uint8_t style, float width) {
    switch (style) {
    case 1:
        l.set_dash({3.0 * width, 3.0 * width});
        l.set_line_cap(canvas::LineCap::Butt);
        break;
    case 2:
        l.set_dash({0.001 * width, 2.0 * width});
        l.set_line_cap(canvas::LineCap::Round);
        break;
    default:
        l.set_dash({});
        l.set_line_cap(canvas::LineCap::Butt);
        break;
    }
}

namespace {

// A snapshot that shows nothing of its own. `shows_nothing` below tells the same from a style before
// any snapshot is made: a field that decorates here must stop it there too.
bool undecorated(const Shape& s, const Colors& colors, kiv_core::effects::BlendMode blend) {
    const bool square = std::all_of(s.radii.radii.begin(), s.radii.radii.end(), [](float r) { return r == 0; });
    return s.mode == ContentMode::Plain && !s.clips && !s.tint && !s.glass_tint && !(s.outline.width > 0) &&
           !s.effects && square && !s.borders_visible && s.border_style == 0 && s.glass == 0 && !s.backdrop &&
           !s.shader_in_place && colors.background.a() == 0 && blend == kiv_core::effects::BlendMode::Normal;
}

// Whether the style gives a view without clipping nothing to show of its own: no background,
// border, corners, outline, tint, glass, backdrop, effect or blend, as `undecorated` sees them at any
// size (corners of no radius stay square however the box fits them).
bool shows_nothing(const kiv_core::style::ViewStyle& style, const view::ViewState& state) {
    if (style.tint_color || style.glass_tint_color || style.outline_width > 0 || style.effects ||
        style.borders.style != 0 || uint8_t(style.glass_effect) != 0 || style.backdrop ||
        style.mix_blend_mode != kiv_core::effects::BlendMode::Normal || style.borders.is_visible())
        return false;
    const auto radii = style.radii().radii;
    if (!std::all_of(radii.begin(), radii.end(), [](float r) { return r == 0; })) return false;
    // Running animations paint the background in place of the style's colour.
    const auto background = state.has_extras() ? state.extras().animated->background : std::nullopt;
    return background.value_or(style.background_color).a() == 0;
}

}  // namespace

Decor& decor_of(view::KivView& v) {
    auto& slot = v.state().extras_mut().decor;
    if (!slot) slot = std::make_shared<Decor>();
    return *slot;
}

bool casts_shadow(const kiv_core::style::ViewStyle& style) {
    if (visible_outer_shadow(style)) return true;
    if (!style.effects) return false;
    return std::any_of(style.effects->filters.begin(), style.effects->filters.end(), [](const auto& f) {
        return f.kind == kiv_core::effects::FilterKind::DropShadow && f.blur > 0 && f.color.a() != 0;
    });
}

void Decor::shape_layers(const view::ViewState& state, view::KivView& v, layer::Layer& node,
                         layer::Layer* container, const Shape& snap) {
    const auto& style = *state.style;
    const Rect bounds{0, 0, snap.width, snap.height};
    const CornerRadii& radii = snap.radii;
    const CornerRadii style_radii = style.radii();
    const bool curve = radii.curve != 0;
    const auto& borders = style.borders;

    // 1. Borders.
    auto uniform = borders.uniform();
    const bool uniform_visible = uniform && borders.is_visible();
    const float uniform_width = uniform_visible ? uniform->first : 0.0f;
    const bool per_side = !uniform_visible && borders.is_visible();

    // 2. Corners.
    const auto& r = style_radii.radii;
    bool equal = r[0] == r[1] && r[1] == r[2] && r[2] == r[3];
    float corner = 0;
    if (equal) {
        corner = r[0];
    } else if (snap.mode == ContentMode::Scroll) {
        corner = std::max({r[0], r[1], r[2], r[3], 0.0f});
        equal = true;
    }
    // 3.–6.
    const bool plain_open = snap.mode == ContentMode::Plain && !snap.clips;
    const bool border_needed = uniform_visible && (borders.style != 0 || !equal || plain_open);
    const bool opaque_backed = visible_outer_shadow(style) && style.background_color.a() == 255;
    bool backdrop_blur = false;
    if (style.effects)
        for (const auto& f : style.effects->backdrop_filters)
            if (f.kind == kiv_core::effects::FilterKind::Blur && f.amount > 0) backdrop_blur = true;
    // No glass class exists here, so a glass effect never asks for a fill of its own.
    const bool fill_needed = snap.mode != ContentMode::Drawn &&
                             (!equal || (border_needed && curve) || snap.backdrop || backdrop_blur || opaque_backed);

    // 7. The node layer's own corners.
    const double half = std::max(std::min(double(snap.width), double(snap.height)), 0.0) / 2;
    const double radius = equal ? std::min(double(corner), half) : 0.0;
    const bool continuous = curve && radius * 1.528 <= half;
    node.set_corner_radius(radius);
    node.set_continuous_corners(continuous);

    // 8. Fill.
    if (fill_needed) {
        if (!fill) {
            fill = layer::ShapeLayer::create();
            fill->set_z_position(Z_FILL);
            node.insert_sublayer(fill, 0);
            node.set_background_color({0, 0, 0, 0});
        }
        fill->set_frame(bounds);
        fill->set_path(rounded(bounds, radii));
    } else {
        remove(fill);
    }

    // 9. Uniform stroked border.
    const double z_border = plain_open ? Z_BORDER_BEHIND : Z_BORDER_OVER;
    if (border_needed) {
        if (!border) {
            border = layer::ShapeLayer::create();
            border->set_fill_color(std::nullopt);
            node.add_sublayer(border);
        }
        const double w = uniform_width;
        border->set_z_position(z_border);
        border->set_frame(bounds);
        CornerRadii inset = radii;
        for (float& k : inset.radii) k = std::max(float(k - w / 2), 0.0f);
        border->set_path(rounded({w / 2, w / 2, std::max(snap.width - w, 0.0), std::max(snap.height - w, 0.0)}, inset));
        border->set_line_width(w);
        set_dashes(*border, borders.style, float(w));
    } else {
        remove(border);
    }

    // 10. Borders of their own per side.
    if (!per_side) {
        for (auto& s : sides) s->remove_from_superlayer();
        sides.clear();
    } else {
        const auto& bw = borders.widths;  // top, right, bottom, left
        const float t = bw[0], rgt = bw[1], b = bw[2], l = bw[3];
        canvas::Path ring = rounded(bounds, radii);
        const double iw = snap.width - l - rgt, ih = snap.height - t - b;
        if (iw > 0 && ih > 0) {
            const auto& k = radii.radii;
            kiv_core::shape::EllipticRadii inner = {{{std::max(k[0] - l, 0.0f), std::max(k[0] - t, 0.0f)},
                                                     {std::max(k[1] - rgt, 0.0f), std::max(k[1] - t, 0.0f)},
                                                     {std::max(k[2] - rgt, 0.0f), std::max(k[2] - b, 0.0f)},
                                                     {std::max(k[3] - l, 0.0f), std::max(k[3] - b, 0.0f)}}};
            add_outline(ring, {l, t, iw, ih}, inner, curve, false);
        }
        const bool same_colors = borders.colors[0] == borders.colors[1] && borders.colors[1] == borders.colors[2] &&
                                 borders.colors[2] == borders.colors[3];
        const size_t count = same_colors && borders.style == 0 ? 1 : 4;
        while (sides.size() > count) {
            sides.back()->remove_from_superlayer();
            sides.pop_back();
        }
        while (sides.size() < count) {
            auto s = layer::ShapeLayer::create();
            s->set_fill_rule(canvas::FillRule::EvenOdd);
            node.add_sublayer(s);
            sides.push_back(std::move(s));
        }
        const bool any_radius = std::any_of(radii.radii.begin(), radii.radii.end(), [](float k) { return k > 0; });
        const double W = snap.width, H = snap.height;
        for (size_t i = 0; i < count; ++i) {
            auto& s = *sides[i];
            s.set_z_position(z_border);
            s.set_frame(bounds);
            if (borders.style == 0) {
                s.set_path(ring);
                s.set_hidden(false);
                s.set_dash({});
            } else {
                const double w = bw[i];
                s.set_hidden(w <= 0);
                if (w > 0) {
                    canvas::Path path;
                    if (any_radius) {
                        CornerRadii inset = radii;
                        for (float& k : inset.radii) k = std::max(float(k - w / 2), 0.0f);
                        path = rounded({w / 2, w / 2, std::max(W - w, 0.0), std::max(H - w, 0.0)}, inset);
                    } else {
                        const double h2 = w / 2;
                        const std::pair<kiv_host::geometry::Point, kiv_host::geometry::Point> lines[4] = {
                            {{0, h2}, {W, h2}}, {{W - h2, 0}, {W - h2, H}}, {{W, H - h2}, {0, H - h2}}, {{h2, H}, {h2, 0}}};
                        path.move_to(lines[i].first);
                        path.line_to(lines[i].second);
                    }
                    s.set_path(std::move(path));
                    s.set_line_width(w);
                    set_dashes(s, borders.style, float(w));
                }
            }
            // Each of four layers shows only its side: the trapezoid between the outer and inner box.
            if (count == 4) {
                canvas::Path trapezoid;
                const kiv_host::geometry::Point corners[4][4] = {
                    {{0, 0}, {W, 0}, {W - rgt, t}, {l, t}},
                    {{W, 0}, {W, H}, {W - rgt, H - b}, {W - rgt, t}},
                    {{W, H}, {0, H}, {l, H - b}, {W - rgt, H - b}},
                    {{0, H}, {0, 0}, {l, t}, {l, H - b}}};
                trapezoid.move_to(corners[i][0]);
                for (int k = 1; k < 4; ++k) trapezoid.line_to(corners[i][k]);
                trapezoid.close();
                s.set_mask(mask_path(std::move(trapezoid), bounds));
            } else {
                s.set_mask(nullptr);
            }
        }
    }

    // 11. The native border.
    const double native_width = uniform_visible && !border ? double(uniform_width) : 0.0;
    if (container) {
        node.set_border_width(0);
        container->set_border_width(native_width);
        container->set_corner_radius(radius);
        container->set_continuous_corners(continuous);
        node.set_masks_to_bounds(false);
        node.set_mask(nullptr);
    } else {
        node.set_border_width(native_width);
    }

    // 12. Clipping.
    const bool is_image = v.kind() == view::ViewKind::Image;
    if (is_image) node.set_masks_to_bounds(false);
    layer::Layer* target = is_image ? nullptr : container ? container : &node;
    const auto* shadow_filter = drop_shadow(style);
    if (target) {
        const bool clip_mask = !equal && (snap.clips || snap.mode == ContentMode::Drawn);
        bool masks = snap.clips && equal;
        if (snap.mode == ContentMode::Drawn && !visible_outline(style) && !visible_outer_shadow(style))
            masks = (snap.clips && equal) || (!container && !shadow_filter);
        target->set_masks_to_bounds(masks);
        const bool keep_mask = target == container && children_hidden;
        if (clip_mask) {
            if (!clip) clip = layer::ShapeLayer::create();
            clip->set_frame(bounds);
            clip->set_path(rounded(bounds, radii));
            if (!keep_mask) target->set_mask(clip);
        } else {
            clip.reset();
            if (!keep_mask) target->set_mask(nullptr);
        }
    }

    // 13. Image tint.
    if (contents) {
        const bool wants_tint = is_image && style.tint_color;
        if (!tint && wants_tint) {
            tint = layer::Layer::create();
            tint->set_background_color(host_color(*style.tint_color));
            auto mask = layer::Layer::create();
            mask->set_contents_gravity(layer::Gravity::Resize);
            tint->set_mask(mask);
            contents->add_sublayer(tint);
            contents->remove_animation("frames");
            tint_color = *style.tint_color;
            show_contents();
        } else if (tint && !wants_tint) {
            tint->remove_from_superlayer();
            tint.reset();
            show_contents();
        } else if (tint && tint_color != *style.tint_color) {
            tint->set_background_color(host_color(*style.tint_color));
            tint_color = *style.tint_color;
        }
    }

    // 14. Image container.
    if (image) {
        image->set_frame(bounds);
        image->set_corner_radius(radius);
        image->set_continuous_corners(continuous);
        image->set_mask(equal ? nullptr : mask_path(rounded(bounds, radii), bounds));
        if (!image->superlayer()) {
            image->set_z_position(Z_IMAGE);
            node.add_sublayer(image);
        }
        fit_contents();
    }

    // 16. Drop-shadow filter: the shadow follows the layer's content.
    layer::ShadowStyle shadow;
    if (shadow_filter) {
        const Color c = shadow_filter->color;
        shadow.color = {c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, 1};
        shadow.opacity = c.a() / 255.0;
        shadow.offset = {shadow_filter->x, shadow_filter->y};
        shadow.radius = shadow_filter->blur / 2;
    } else {
        shadow.opacity = 0;
    }
    shadow.path.reset();
    node.set_shadow(shadow);

    // 17. The effects the layers above do not draw.
    const bool opaque = opaque_backed && !state.extras().animated->background;
    if (visual) {
        visual->apply(node, style, bounds, radii, snap.mode == ContentMode::Drawn, opaque);
    } else {
        visual::Visual fresh;
        fresh.apply(node, style, bounds, radii, snap.mode == ContentMode::Drawn, opaque);
        if (!fresh.empty()) visual = std::make_unique<visual::Visual>(std::move(fresh));
    }
}

void Decor::set_background(layer::Layer& node, Color color) {
    if (fill)
        fill->set_fill_color(optional_color(color));
    else
        node.set_background_color(host_color(color));
}

void Decor::set_border_colors(layer::Layer& node, layer::Layer* container, const kiv_core::style::Borders& borders) {
    if (border) border->set_stroke_color(optional_color(borders.colors[0]));
    for (size_t i = 0; i < sides.size(); ++i) {
        const Color c = sides.size() == 1 ? borders.colors[0] : borders.colors[i];
        if (borders.style == 0) {
            sides[i]->set_fill_color(optional_color(c));
            sides[i]->set_stroke_color(std::nullopt);
        } else {
            sides[i]->set_stroke_color(optional_color(c));
            sides[i]->set_fill_color(std::nullopt);
        }
    }
    layer::Layer& target = container ? *container : node;
    if (target.border_width() > 0) target.set_border_color(host_color(borders.colors[0]));
}

layer::Layer& Decor::image_layer() {
    if (!image) {
        image = layer::Layer::create();
        image->set_masks_to_bounds(true);
        contents = layer::Layer::create();
        contents->set_contents_gravity(layer::Gravity::Resize);
        image->add_sublayer(contents);
        // The next application shapes the new container.
        shape.reset();
    }
    return *image;
}

void Decor::fit_contents() {
    if (!image || !contents) return;
    const auto box = image->size();
    const float nw = picture ? picture_width : 0, nh = picture ? picture_height : 0;
    auto fitted = kiv_core::ops::fit(kiv_core::ops::ResizeMode(resize), position, nw, nh, float(box.width),
                                     float(box.height));
    const double x = fitted.origin.x.value, y = fitted.origin.y.value;
    const double w = fitted.size.width.value, h = fitted.size.height.value;
    contents->set_frame({x, y, w, h});
    if (tint) {
        tint->set_frame({0, 0, w, h});
        if (tint->mask()) tint->mask()->set_frame({0, 0, w, h});
    }
}

void Decor::show_contents() {
    if (!contents) return;
    layer::Layer* target = contents.get();
    if (tint) {
        contents->set_contents(nullptr);
        target = tint->mask().get();
    }
    if (target) target->set_contents(picture ? picture->first() : nullptr);
}

void Decor::show_frame(size_t index) {
    if (!contents || !picture || index >= picture->frame_count()) return;
    layer::Layer* target = tint ? tint->mask().get() : contents.get();
    if (target) target->set_contents((*picture->frames)[index]);
}

void Decor::set_image(std::optional<std::pair<image::Picture, std::pair<float, float>>> next, double fade, double now) {
    if (next) {
        picture = std::move(next->first);
        picture_width = next->second.first;
        picture_height = next->second.second;
    } else {
        picture.reset();
        picture_width = picture_height = 0;
    }
    image_layer();
    contents->remove_animation("frames");
    if (fade > 0) contents->add_fade(now, fade);
    show_contents();
    fit_contents();
    // The host compositor has no keyframes of contents images: the image view steps an animated
    // picture's frames on the surface's frames (`show_frame`).
}

void apply(view::KivView& v) {
    const auto& node_layer = v.layer();
    if (!node_layer) return;
    auto& state = v.state();
    const auto& style = *state.style;
    const ContentMode mode = content_mode(v);
    const bool clips = style_clips(v) || v.kind() == view::ViewKind::Image || v.kind() == view::ViewKind::Scroll;
    // The usual case, told from the style alone (a batch that moves ten thousand tabs asks for each):
    // a view with no decoration yet, no container and nothing of its own to show stays undecorated,
    // whatever its size. It is what the snapshot below would find, without making one.
    if (!clips && (mode == ContentMode::Plain || mode == ContentMode::Drawn) && !v.container() &&
        !state.extras().decor && shows_nothing(style, state)) {
        if (mode == ContentMode::Drawn) node_layer->set_masks_to_bounds(true);
        return;
    }
    // A clipping view with an outline or outer shadow clips its children in a container, so that its
    // own layer may draw outside.
    if (mode == ContentMode::Plain && style_clips(v) && (visible_outline(style) || visible_outer_shadow(style)))
        v.ensure_container();
    layer::Layer* container = v.container() ? v.container()->layer().get() : nullptr;

    const auto f = v.frame();
    Shape snap;
    snap.tint = style.tint_color;
    snap.glass_tint = style.glass_tint_color;
    snap.outline = {style.outline_width, style.outline_color, style.outline_offset, style.outline_style};
    snap.width = float(f.width);
    snap.height = float(f.height);
    snap.border_widths = style.borders.widths;
    snap.effects = style.effects;
    snap.radii = style.radii().fit(snap.width, snap.height);
    snap.clips = clips;
    const auto& bc = style.borders.colors;
    snap.uniform_colors = bc[0] == bc[1] && bc[1] == bc[2] && bc[2] == bc[3];
    snap.borders_visible = style.borders.is_visible();
    snap.border_style = style.borders.style;
    snap.glass = uint8_t(style.glass_effect);
    snap.backdrop = style.backdrop;
    snap.mode = mode;
    // Running animations paint the background and the borders in place of the style's colours.
    auto painted = style.borders;
    const view::AnimatedOverrides& animated = *state.extras().animated;
    if (animated.border) painted.colors.fill(*animated.border);
    const Colors colors{painted.colors, animated.background.value_or(style.background_color)};
    const auto blend = style.mix_blend_mode;

    // A plain box that shows nothing of its own (no background, border, corners, clipping or effect)
    // leaves its layer as it was made: it gets no decoration until it shows something.
    if (!state.extras().decor && undecorated(snap, colors, blend) && !container) return;
    // A view that draws only its content (a plain text) needs no more than its layer clipped to its
    // bounds, as the shaping below would leave it: no decoration is made until it shows something.
    if (!state.extras().decor && !container && snap.mode == ContentMode::Drawn) {
        Shape plain = snap;
        plain.mode = ContentMode::Plain;
        if (undecorated(plain, colors, blend)) {
            node_layer->set_masks_to_bounds(true);
            return;
        }
    }

    Decor& d = decor_of(v);
    const bool changed = !d.shape || !(*d.shape == snap);
    if (!changed && d.colors == colors && d.blend == blend) return;
    if (changed) {
        // Shaping reads the rest of the view's state; the decoration stays put in its own allocation.
        auto keep = state.extras().decor;
        keep->shape_layers(state, v, *node_layer, container, snap);
    }
    d.set_background(*node_layer, colors.background);
    d.set_border_colors(*node_layer, container, painted);
    if (d.blend != blend) visual::set_blend(*node_layer, blend);
    d.shape = std::make_unique<Shape>(std::move(snap));
    d.colors = colors;
    d.blend = blend;
}

void hide_children(view::KivView& v, bool hide) {
    Decor& d = decor_of(v);
    if (hide == d.children_hidden) return;
    if (hide) {
        d.children_hidden = true;
        auto& container = v.ensure_container();
        container.layer()->set_mask(layer::Layer::create());
        return;
    }
    d.children_hidden = false;
    d.shape.reset();
    apply(v);
}

}  // namespace kiv_platform_macos::decor
