// Setting one property on a node: lookup, the properties served before any kind check, shader and
// root-only properties, and the families the node's own records take.

#include "kiv-core/core/core.h"

#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"

namespace kiv_core::core {

namespace {

bool is_shader_prop(const ops::Prop& prop) {
    namespace p = ops::prop;
    return prop.get_if<p::Source>() || prop.get_if<p::Program>() || prop.get_if<p::Uniforms>() ||
           prop.get_if<p::Paused>() || prop.get_if<p::Progress>() || prop.get_if<p::MaxSampleOffset>() ||
           prop.get_if<p::TransitionKey>() || prop.get_if<p::Duration>() || prop.get_if<p::Fallback>();
}

}  // namespace

ApplyResult Core::set_prop(uint32_t id, const ops::Prop& prop) {
    namespace p = ops::prop;
    auto found = key(id);
    if (!found) return tl::unexpected(found.error());
    Key k = *found;
    Node& n = node(k);

    if (is_shader_prop(prop)) {
        if (!n.shader) {
            log::warn("js", "shader props are a `<Shader>`'s; node {} is not one", id);
            return {};
        }
        // The shader family keeps its settings on the node's shader record.
        return {};
    }

    if (auto handled = set_class_prop(k, prop)) return *handled;

    // Properties of the whole application, which only the root takes.
    if (auto* rtl = prop.get_if<p::LayoutDirectionRtl>()) {
        if (k != root || n.rtl == rtl->value) return {};
        n.rtl = rtl->value;
        n.direction = rtl->value;
        mount.push_back(mount::item::RootDirection{rtl->value});
        layout.set_style(*n.layout_node, [&] {
            kiv_layout::Style style = layout.style(*n.layout_node);
            style.direction = rtl->value ? kiv_layout::Direction::Rtl : kiv_layout::Direction::Ltr;
            return style;
        }());
        layout_dirty = true;
        return {};
    }
    if (auto* keymap = prop.get_if<p::Keymap>()) {
        if (k != root) return {};
        mount.push_back(mount::item::Keymap{std::make_shared<const ops::KeyBindingList>(keymap->value)});
        return {};
    }
    if (prop.get_if<p::Appearance>()) return {};

    // Scroll views and lists.
    if (auto* horizontal = prop.get_if<p::Horizontal>()) {
        if (!n.scroll || n.scroll->horizontal == horizontal->value) return {};
        n.scroll->horizontal = horizontal->value;
        mark(k, dirty::SCROLL);
        sync_layout_style(k);
        return {};
    }
    if (auto* scrollbar = prop.get_if<p::Scrollbar>()) {
        if (!n.scroll) return {};
        if (n.is_list_in_parent_viewport()) return {};
        bool indicator = scrollbar->value.kind != ops::ScrollbarSetting::Kind::Hidden;
        if (n.scroll->indicator == indicator) return {};
        n.scroll->indicator = indicator;
        mark(k, dirty::SCROLL);
        return {};
    }
    if (auto* refreshing = prop.get_if<p::Refreshing>()) {
        if (!n.scroll || n.is_list_in_parent_viewport() || n.scroll->refreshing == refreshing->value)
            return {};
        n.scroll->refreshing = refreshing->value;
        mark(k, dirty::REFRESHING);
        return {};
    }

    // Images.
    if (auto* src = prop.get_if<p::Src>()) {
        if (!n.image || n.image->source == src->value) return {};
        n.image->source = src->value;
        mark(k, dirty::IMAGE);
        return {};
    }
    if (auto* image = prop.get_if<p::Image>()) {
        if (!n.image) return {};
        ImageState& state = *n.image;
        const ops::ImageProp& setting = image->value;
        bool changed = false;
        if (auto* placeholder = setting.get_if<ops::image_prop::Placeholder>()) {
            changed = state.placeholder != placeholder->value;
            state.placeholder = placeholder->value;
        } else if (auto* blur = setting.get_if<ops::image_prop::BlurRadius>()) {
            changed = state.blur_radius != blur->value;
            state.blur_radius = blur->value;
        } else if (auto* fade = setting.get_if<ops::image_prop::FadeDuration>()) {
            changed = state.fade_duration != fade->value;
            state.fade_duration = fade->value;
        } else if (auto* tint = setting.get_if<ops::image_prop::SvgCurrentColor>()) {
            changed = state.svg_current_color != tint->value;
            state.svg_current_color = tint->value;
        }
        if (changed) mark(k, dirty::IMAGE);
        return {};
    }
    // Every other family belongs to the node records that later parts of the engine add; until then
    // the property is dropped, as it is on a node of the wrong kind.
    return {};
}

}  // namespace kiv_core::core
