#include "kiv-base/link/link.h"

#include "kiv-base/kit/link_hint/link_hint.h"
#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/open_url/open_url.h"
#include "kiv-core/style/keys.h"

#include <memory>
#include <string>

namespace kiv_base::link {

namespace {

using kiv_core::element::component::EventSpec;
using kiv_core::ops::AccessibilityRole;
using Text = std::optional<SharedString>;

void emit_link(uint32_t emitter, LinkEvent::Kind kind, SharedString href = {}) {
    kiv_core::element::reactive::emit(emitter, std::make_unique<LinkEvent>(kind, std::move(href)));
}

}  // namespace

KIV_PROPS_DEFINE(LinkProps, KIV_LINK_PROPS)

KIV_EVENTS_DEFINE(LinkEvent, KIV_LINK_EVENTS)

ElNode Link::view(Props& props, uint32_t emitter) {
    using kiv_core::element::builder::View;
    namespace ambient = kiv_core::element::ambient;
    // Inside a bar the link is a plain member of its ring, disabled with the bar too.
    auto [root, disabled] = roving::bar_item(View(), std::nullopt, props.disabled);
    const auto href = props.href;
    const auto open_with = props.open_with;
    const auto current = props.current;
    // The target while the link takes presses.
    auto target = [href, disabled] { return disabled.get() ? Text() : href.get(); };

    auto link = std::move(root)
                    .disabled(disabled)
                    .style_when([disabled] { return !disabled.get(); },
                                [](kiv_core::element::style::StyleRefinement& r) {
                                    kiv_core::element::style::setters::keyword(r, kiv_core::style::StyleKey::Cursor,
                                                                               "pointer");
                                })
                    .role(AccessibilityRole::Link)
                    .optional_label(props.accessibility_label)
                    .accessibility_state([current] {
                        kiv_core::ops::AccessibilityState state;
                        if (current.get()) state.current = uint8_t(1);  // page
                        return state;
                    })
                    .hit_slop(props.hit_slop)
                    .link_href(target)
                    .on_press([href, open_with, emitter] {
                        if (const Text at = href.get_untracked()) {
                            emit_link(emitter, LinkEvent::Kind::Open, *at);
                            // The engine checks again and asks the application's rights; the
                            // outcome is not awaited.
                            if (open_with.get_untracked() == LinkOpenWith::System &&
                                kiv_core::open_url::check_url(at->view()))
                                (void)ambient::open_url(std::string(at->view()));
                        }
                        emit_link(emitter, LinkEvent::Kind::Press);
                    });
    // Character cells have no room for a hint.
    if (ambient::idiom() != kiv_core::platform::Idiom::Terminal) {
        const auto title = props.title;
        link.node().children.push_back(link_hint::link_hint(target, [title] { return title.get(); }));
    }
    return std::move(link).child(props.children);
}

}  // namespace kiv_base::link

namespace kiv_core::element::value {

Decoded<kiv_base::link::LinkOpenWith> JsValue<kiv_base::link::LinkOpenWith>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "system") return kiv_base::link::LinkOpenWith::System;
        if (*s == "app") return kiv_base::link::LinkOpenWith::App;
    }
    return tl::make_unexpected(v.expected(R"(one of "system" | "app")"));
}

}  // namespace kiv_core::element::value
