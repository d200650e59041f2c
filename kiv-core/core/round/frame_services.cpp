// Small services of the core that the commit round and command routing call at fixed points:
// follow records of views that follow another view (made on first use by the follow properties),
// the check of a desktop menu's icons against the application's media access, and canvas drawings
// as they are mounted: placeholders take the element's paint, colour, background and size, so that
// a drawing recorded once follows the element's style without being recorded again.

#include "kiv-core/core/core.h"
#include "kiv-core/core/text/mounted_drawing.h"

#include "kiv-core/canvas/drawing.h"

#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/menu.h"
#include "kiv-core/effects/effects.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core {

follow::Following* Core::following(Key key, bool create) {
    Node& n = node(key);
    if (n.extras().following) return n.extras().following.get();
    if (!create) return nullptr;
    n.extras_mut().following = std::make_unique<follow::Following>();
    followers.push_back(key);
    // The follower is placed against its target after a layout.
    if (n.created && n.layout_node) {
        layout.mark_dirty(*n.layout_node);
        layout_dirty = true;
    }
    return n.extras().following.get();
}

void Core::connect_follow_hooks() {
    PropHooks& hooks = prop_world.hooks;
    hooks.follow = [this](Key key, std::shared_ptr<const ops::FollowTarget> target) {
        follow::Following* record = following(key, target != nullptr);
        if (!record) return;
        if (record->target == target) return;
        record->target = std::move(target);
        // The follower is placed against its new target in the next round, layout or not.
        follow_due = true;
        // A follower without a target sits where layout put it.
        record->active = record->target ? 1u : 0u;
        if (!record->target) {
            record->last_target = 0;
            // Back where layout puts it.
            if (const Node& n = node(key); n.layout_node) {
                layout.mark_dirty(*n.layout_node);
                layout_dirty = true;
            }
        }
    };
    hooks.follow_transition = [this](Key key, std::optional<ops::LayoutTransition> transition) {
        follow::Following* record = following(key, transition.has_value());
        if (record) record->transition = transition;
    };
}

namespace {

// Drops the icon the media rules refuse, reporting the refusal; a granted icon stays as it is.
void check_icon(Core& core, const CapabilityRules& rules, std::optional<ops::ImageSource>& icon) {
    if (!icon) return;
    const std::string_view url(icon->uri);
    MediaVerdict verdict = rules.media_source(url);
    if (verdict.granted) return;
    core.deny(media_not_granted("the menu icon", url, verdict.advice));
    icon.reset();
}

void check_items(Core& core, const CapabilityRules& rules, std::vector<desktop::MenuItem>& items) {
    for (desktop::MenuItem& item : items) {
        if (auto* action = std::get_if<desktop::MenuAction>(&item)) {
            check_icon(core, rules, action->icon);
        } else if (auto* sub = std::get_if<desktop::Submenu>(&item)) {
            check_icon(core, rules, sub->icon);
            check_items(core, rules, sub->items);
        }
    }
}

}  // namespace

std::vector<desktop::MenuItem> Core::check_menu_icons(const std::vector<desktop::MenuItem>& menu) {
    std::vector<desktop::MenuItem> copy = menu;
    // The menu itself always goes on: only the icons it may not show are taken out.
    if (!prop_world.unrestricted()) check_items(*this, *prop_world.rules, copy);
    return copy;
}

namespace {

namespace dcv = kiv_core::canvas;

// The colour a fill or stroke value paints; the fallback stands in for an unset value.
style::Color drawing_paint_colour(const style::SvgPaint& value, const dcv::FillValue& fallback, style::Color current) {
    using Tag = style::SvgPaint::Tag;
    switch (value.tag) {
    case Tag::None: return style::Color(0);
    case Tag::CurrentColor: return current;
    case Tag::Given: return value.color;
    default: break;
    }
    switch (fallback.kind) {
    case dcv::FillValue::Kind::CurrentColor: return current;
    case dcv::FillValue::Kind::Color: return fallback.color;
    default: return style::Color(0);
    }
}

float drawing_size(float v) { return std::isnan(v) ? 0.0f : std::max(v, 0.0f); }

dcv::CanvasOp drawing_fit_transform(const dcv::view_paint::Fit& fit, float w, float h) {
    const float vw = fit.size[0], vh = fit.size[1];
    if (!(vw > 0.0f) || !(vh > 0.0f)) {
        const auto zero = dcv::Num::of(0.0f);
        return dcv::op::Transform{{zero, zero, zero, zero, zero, zero}};
    }
    float sx = w / vw, sy = h / vh;
    float ax = 0.0f, ay = 0.0f;
    if (fit.align) {
        ax = (*fit.align)[0];
        ay = (*fit.align)[1];
        // std::max and std::min give way to the other operand only when the NaN comes second.
        float s;
        if (std::isnan(sx))
            s = sy;
        else if (std::isnan(sy))
            s = sx;
        else
            s = fit.slice ? std::max(sx, sy) : std::min(sx, sy);
        sx = sy = s;
    }
    const float tx = ax * (w - vw * sx) - fit.origin[0] * sx;
    const float ty = ay * (h - vh * sy) - fit.origin[1] * sy;
    return dcv::op::Transform{{dcv::Num::of(sx), dcv::Num::of(0.0f), dcv::Num::of(0.0f), dcv::Num::of(sy), dcv::Num::of(tx),
                              dcv::Num::of(ty)}};
}

}  // namespace

style::PaintStyle resolved_paint(const Core& core, Key key) {
    style::PaintStyle paint = core.node(key).extras().paint;
    for (Key k = core.node(key).parent; k != NO_KEY; k = core.node(k).parent)
        paint = style::PaintStyle::inherit(paint, core.node(k).extras().paint);
    return paint;
}

canvas::Drawing painted_drawing(const canvas::Drawing& drawing, const style::PaintStyle& paint, style::Color color,
                                style::Color background, const std::vector<effects::Gradient>& layers, float width,
                                float height) {
    dcv::Drawing out;
    out.ops = drawing.ops;
    out.slots = drawing.slots;
    out.nodes = drawing.nodes;
    const float w = drawing_size(width), h = drawing_size(height);
    const float stroke_width = paint.stroke_width.value_or(1.0f);
    bool backgrounds = false;
    for (const auto& [index, placeholder] : drawing.paints) {
        if (index >= out.ops.size()) continue;
        dcv::CanvasOp& op = out.ops[index];
        std::visit(
            [&](const auto& p) {
                using T = std::decay_t<decltype(p)>;
                namespace vp = dcv::view_paint;
                if constexpr (std::is_same_v<T, vp::FillStyle>) {
                    op = dcv::op::FillStyle{dcv::Paint::color(drawing_paint_colour(paint.fill, p.fallback, color))};
                } else if constexpr (std::is_same_v<T, vp::StrokeStyle>) {
                    op = dcv::op::StrokeStyle{dcv::Paint::color(drawing_paint_colour(paint.stroke, p.fallback, color))};
                } else if constexpr (std::is_same_v<T, vp::LineWidth>) {
                    op = dcv::op::LineWidth{dcv::Num::of(stroke_width)};
                } else if constexpr (std::is_same_v<T, vp::LineDash>) {
                    dcv::SharedDash dash;
                    dash.values = paint.dash_array ? paint.dash_array->ptr : std::make_shared<const std::vector<float>>();
                    op = dcv::op::LineDash{dash};
                } else if constexpr (std::is_same_v<T, vp::FillCurrentColor>) {
                    op = dcv::op::FillStyle{dcv::Paint::color(color)};
                } else if constexpr (std::is_same_v<T, vp::StrokeCurrentColor>) {
                    op = dcv::op::StrokeStyle{dcv::Paint::color(color)};
                } else if constexpr (std::is_same_v<T, vp::Fit>) {
                    op = drawing_fit_transform(p, w, h);
                } else {
                    backgrounds = true;
                }
            },
            placeholder);
    }
    if (!backgrounds) return out;
    // The background fills the current path where the placeholder stood.
    std::vector<dcv::CanvasOp> ops;
    ops.reserve(out.ops.size() + 4 * drawing.paints.size());
    size_t next = 0;
    for (const auto& [index, placeholder] : drawing.paints) {
        const auto* bg = std::get_if<dcv::view_paint::Background>(&placeholder);
        if (!bg || index >= out.ops.size() || index < next) continue;
        for (; next < index; ++next) ops.push_back(out.ops[next]);
        ++next;
        ops.push_back(dcv::op::Save{});
        if ((background.value & 0xFF) != 0) {
            ops.push_back(dcv::op::FillStyle{dcv::Paint::color(background)});
            ops.push_back(dcv::op::Fill{std::nullopt, bg->rule});
        }
        // The first layer ends on top, as it does on a view.
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            std::optional<dcv::CanvasGradient> gradient = dcv::CanvasGradient::from_css(*layer, bg->box);
            if (!gradient) {
                log::warn("kiv_core::canvas", "an elliptical `radial-gradient()` fills no canvas shape");
                continue;
            }
            ops.push_back(dcv::op::FillStyle{
                dcv::Paint{dcv::Paint::Gradient{std::make_shared<const dcv::CanvasGradient>(std::move(*gradient))}}});
            ops.push_back(dcv::op::Fill{std::nullopt, bg->rule});
        }
        ops.push_back(dcv::op::Restore{});
    }
    for (; next < out.ops.size(); ++next) ops.push_back(out.ops[next]);
    out.ops = std::move(ops);
    return out;
}

std::shared_ptr<const canvas::Drawing> mounted_drawing(const Core& core, Key key,
                                                       const std::shared_ptr<const canvas::Drawing>& drawing) {
    if (!drawing || drawing->paints.empty()) return drawing;
    const Node& n = core.node(key);
    const style::Color color = n.text_style->color ? *n.text_style->color : n.current_color.value_or(style::Color::black());
    static const std::vector<effects::Gradient> NO_LAYERS;
    const std::vector<effects::Gradient>& layers =
        n.view_style->effects ? n.view_style->effects->background_images : NO_LAYERS;
    return std::make_shared<const dcv::Drawing>(painted_drawing(*drawing, resolved_paint(core, key), color,
                                                               n.view_style->background_color, layers,
                                                               n.last_frame[2], n.last_frame[3]));
}

}  // namespace kiv_core::core
