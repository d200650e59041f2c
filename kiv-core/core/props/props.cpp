// Setting one property on a node: lookup, the properties served before screening, the capability
// screening of sources, the properties routed to other services, and then the family that owns the
// property. A property sent to a node that lacks its family's record is dropped silently.

#include "kiv-core/core/props/props_dispatch.h"
#include "kiv-core/core/scroll/viewports.h"

#include "kiv-core/log/log.h"
#include "kiv-core/ops/payload.h"

#include <fmt/format.h>

namespace kiv_core::core {

namespace {

namespace p = ops::prop;
namespace np = ops::native_prop;

bool is_shader_prop(const ops::Prop& prop) {
    return prop.get_if<p::Source>() || prop.get_if<p::Program>() || prop.get_if<p::Uniforms>() ||
           prop.get_if<p::Paused>() || prop.get_if<p::Progress>() || prop.get_if<p::MaxSampleOffset>() ||
           prop.get_if<p::TransitionKey>() || prop.get_if<p::Duration>() || prop.get_if<p::Fallback>();
}

}  // namespace

std::string media_not_granted(std::string_view subject, std::string_view url, std::string_view advice) {
    return fmt::format("{} {} is not granted: {}", subject, url, advice);
}

std::string not_granted(std::string_view subject, std::string_view url, std::string_view capability) {
    return fmt::format("{} {} is not granted: add its host to capabilities.{} in kiv.json", subject, url,
                       capability);
}

ApplyResult Core::set_prop(uint32_t id, const ops::Prop& prop) {
    auto found = key(id);
    if (!found) return tl::unexpected(found.error());
    Key k = *found;

    if (PropDispatch::early(*this, k, prop)) return {};

    std::optional<ops::Prop> emptied = PropDispatch::screen(*this, k, prop);
    const ops::Prop& value = emptied ? *emptied : prop;

    if (is_shader_prop(value)) {
        if (!node(k).extras().shader) {
            log::warn("js", "shader props are a `<Shader>`'s; node {} is not one", id);
            return {};
        }
        PropDispatch::shader(*this, k, value);
        return {};
    }

    // Routed to the services that own them.
    if (auto* nav = value.get_if<p::TransitionShader>()) {
        if (prop_world.hooks.set_nav_shader) prop_world.hooks.set_nav_shader(k, nav->value);
        return {};
    }
    if (auto* screen = value.get_if<p::Screen>()) {
        if (auto* bar = screen->value.get_if<ops::screen_prop::StatusBar>()) {
            if (prop_world.hooks.set_status_bar) prop_world.hooks.set_status_bar(k, bar->value);
            return {};
        }
    }
    if (auto* viewport = value.get_if<p::Viewport>()) {
        viewport::set_list_viewport(*this, k, viewport->value == ops::ListViewport::Parent);
        return {};
    }

    if (PropDispatch::parent_viewport(*this, k, value)) return {};

    PropDispatch::native_components(*this, k, value) || PropDispatch::web_and_video(*this, k, value) ||
        PropDispatch::scroll_and_list(*this, k, value) || PropDispatch::input(*this, k, value) ||
        PropDispatch::view_props(*this, k, value) || PropDispatch::roots(*this, k, value) ||
        PropDispatch::classes_and_root(*this, k, value) || PropDispatch::image_and_surface(*this, k, value);
    return {};
}

bool PropDispatch::early(Core& core, Key key, const ops::Prop& prop) {
    PropHooks& hooks = core.prop_world.hooks;
    if (auto* hosted = prop.get_if<p::HostedProp>()) {
        if (hooks.set_hosted_prop) hooks.set_hosted_prop(key, hosted->value);
        return true;
    }
    if (auto* follow = prop.get_if<p::Follow>()) {
        if (hooks.follow) hooks.follow(key, follow->value);
        return true;
    }
    if (auto* transition = prop.get_if<p::FollowTransition>()) {
        if (hooks.follow_transition) hooks.follow_transition(key, transition->value);
        return true;
    }
    // A view that a component places its slots or renders into passes its children through.
    auto hold_layout = [&] { core.lay_out_through(key); };
    if (auto* slot = prop.get_if<p::ComponentSlot>()) {
        if (hooks.set_component_slot) hooks.set_component_slot(key, slot->value);
        hold_layout();
        return true;
    }
    if (auto* render = prop.get_if<p::ComponentRender>()) {
        if (hooks.set_component_render) hooks.set_component_render(key, render->value);
        hold_layout();
        return true;
    }
    if (auto* component = prop.get_if<p::Component>()) {
        if (core.node(key).kind != NodeKind::View) return false;
        if (hooks.host_component) hooks.host_component(key, component->value);
        return true;
    }
    return false;
}

void PropDispatch::refuse(Core& core, Key key, std::string message) {
    ops::PayloadFields fields;
    fields.push_back({"message", ops::PayloadValue::text(message)});
    fields.push_back({"code", ops::PayloadValue::text("ERR_ACCESS_DENIED")});
    core.events.push_back(JsEvent{core.node(key).id, ops::EventKind::Error, std::move(fields)});
    core.deny(std::move(message));
}

std::optional<ops::Prop> PropDispatch::screen(Core& core, Key key, const ops::Prop& prop) {
    if (core.prop_world.unrestricted()) return std::nullopt;
    const CapabilityRules& rules = *core.prop_world.rules;
    const Node& n = core.node(key);

    // The source passes the media rules, or the refusal is reported and the caller goes on with none.
    auto media_refused = [&](std::string_view subject, std::string_view url) {
        MediaVerdict verdict = rules.media_source(url);
        if (verdict.granted) return false;
        refuse(core, key, media_not_granted(subject, url, verdict.advice));
        return true;
    };

    if (n.image()) {
        if (auto* src = prop.get_if<p::Src>(); src && src->value) {
            if (media_refused("the image", std::string_view(src->value->uri))) return ops::Prop(p::Src{});
            return std::nullopt;
        }
        if (auto* image = prop.get_if<p::Image>()) {
            auto* placeholder = image->value.get_if<ops::image_prop::Placeholder>();
            if (placeholder && placeholder->value &&
                media_refused("the placeholder", std::string_view(placeholder->value->uri)))
                return ops::Prop(p::Image{ops::ImageProp(ops::image_prop::Placeholder{})});
            return std::nullopt;
        }
    }

    auto* native = prop.get_if<p::Native>();
    if (!native || !n.native()) return std::nullopt;
    const ops::NativeProp& setting = native->value;
    auto emptied = [](ops::NativeProp value) { return ops::Prop(p::Native{std::move(value)}); };

    if (n.native()->video) {
        if (auto* src = setting.get_if<np::Src>(); src && src->value) {
            if (media_refused("the video", std::string_view(*src->value))) return emptied(np::Src{});
        } else if (auto* page = setting.get_if<np::Page>(); page && page->value.kind == 1) {
            if (media_refused("the video", std::string_view(page->value.first))) return emptied(np::Page{});
        }
        return std::nullopt;
    }

    auto page_refused = [&](std::string_view subject, std::string_view url) {
        if (rules.allows_webview(url)) return false;
        refuse(core, key, not_granted(subject, url, "webview.hosts"));
        return true;
    };
    auto html_refused = [&] {
        if (rules.allows_webviews()) return false;
        refuse(core, key, "web views are not granted: add `webview` to capabilities in kiv.json");
        return true;
    };
    if (auto* src = setting.get_if<np::Src>(); src && src->value) {
        if (page_refused("the web page", std::string_view(*src->value))) return emptied(np::Src{});
    } else if (auto* html = setting.get_if<np::Html>(); html && html->value && !html->value->empty()) {
        if (html_refused()) return emptied(np::Html{});
    } else if (auto* base = setting.get_if<np::BaseUrl>(); base && base->value) {
        if (rules.allows_webviews() && page_refused("the base URL", std::string_view(*base->value)))
            return emptied(np::BaseUrl{});
    } else if (auto* page = setting.get_if<np::Page>()) {
        const ops::PageValue& source = page->value;
        if (source.kind == 1 && page_refused("the web page", std::string_view(source.first)))
            return emptied(np::Page{});
        if (source.kind == 2) {
            if (html_refused()) return emptied(np::Page{});
            if (source.second && page_refused("the base URL", std::string_view(*source.second))) {
                ops::PageValue without_base = source;
                without_base.second.reset();
                return emptied(np::Page{std::move(without_base)});
            }
        }
    }
    return std::nullopt;
}

bool PropDispatch::parent_viewport(Core& core, Key key, const ops::Prop& prop) {
    Node& n = core.node(key);
    if (!n.is_list_in_parent_viewport()) return false;
    uint16_t groups = 0;
    if (auto* bar = prop.get_if<p::Scrollbar>()) {
        if (bar->value.kind != ops::ScrollbarSetting::Kind::Default) groups = ListState::IGNORED_SCROLLBAR;
    } else if (auto* refreshing = prop.get_if<p::Refreshing>()) {
        if (refreshing->value) groups = ListState::IGNORED_REFRESH;
    } else if (auto* pull = prop.get_if<p::PullValue>()) {
        if (pull->value) groups = ListState::IGNORED_REFRESH;
    } else if (auto* scroll_value = prop.get_if<p::ScrollValue>()) {
        if (scroll_value->value) groups = ListState::IGNORED_SCROLL_VALUE;
    } else if (auto* dismiss = prop.get_if<p::KeyboardDismissMode>()) {
        if (dismiss->value != ops::KeyboardDismissMode::None) groups = ListState::IGNORED_SCROLLING;
    } else if (auto* setting = prop.get_if<p::Scroll>()) {
        if (auto* indicator = setting->value.get_if<ops::scroll_prop::RefreshIndicator>()) {
            if (indicator->value && *indicator->value > 0) groups = ListState::IGNORED_REFRESH;
        } else {
            groups = ListState::IGNORED_SCROLLING;
        }
    } else if (auto* native = prop.get_if<p::Native>()) {
        auto* scrollable = native->value.get_if<np::Scrollable>();
        if (!scrollable) return false;
        if (!scrollable->value) groups = ListState::IGNORED_SCROLLING;
    } else {
        return false;
    }
    n.list()->ignored |= groups;
    warn_ignored(core, key, groups);
    return true;
}

void PropDispatch::warn_ignored(Core& core, Key key, uint16_t groups) {
    Node& n = core.node(key);
    if (!n.list()) return;
    n.list()->ignored |= groups;
    viewport::warn_ignored(core, key);
}

void PropDispatch::set_disabled(Core& core, Key key, bool disabled) {
    Node& n = core.node(key);
    if (n.disabled() == disabled) return;
    n.states = disabled ? (n.states | 0x8) : (n.states & ~0x8);
    // The disabled flag travels with the view props; the press events are left out while disabled.
    uint32_t bits = dirty::VIEW_PROPS;
    if (disabling_changes(n.listeners) || n.extras().watchers) bits |= dirty::LISTENERS;
    core.mark(key, bits);
    // Class rules read the states the class machinery keeps: it sets the bit there and restyles.
    core.set_disabled(key, disabled);
}

void PropDispatch::measure_input(Core& core, Key key) {
    if (core.prop_world.hooks.measure_input) {
        core.prop_world.hooks.measure_input(key);
        return;
    }
    Node& n = core.node(key);
    if (!n.layout_node) return;
    core.layout.mark_dirty(*n.layout_node);
    core.layout_dirty = true;
}

}  // namespace kiv_core::core
