#include "kiv-base/kit/link_hint/link_hint.h"

#include "kiv-base/theme/theme.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/open_url/open_url.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <string>

namespace kiv_base::link_hint {

namespace {

namespace builder = kiv_core::element::builder;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

// The two parts of the shortened address, both empty when there is nothing to show.
kiv_core::open_url::Hint address(const TextGetter& target) {
    const auto text = target();
    if (!text) return {};
    return kiv_core::open_url::hint_url(text->view(), ADDRESS_BUDGET).value_or(kiv_core::open_url::Hint{});
}

bool blank(const std::optional<SharedString>& text) {
    if (!text) return true;
    const std::string_view v = text->view();
    return std::all_of(v.begin(), v.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// One line of the address: one line, left to right, in the muted colour.
builder::Text address_part(std::function<SharedString()> content) {
    builder::Text text(std::move(content));
    StyleRefinement& r = text.node().style;
    setters::number(r, StyleKey::NumberOfLines, 1);
    setters::keyword(r, StyleKey::WritingDirection, "ltr");
    return std::move(text)
        .app_class(SharedString("text-xs"))
        .text_color([] { return theme::current()->muted_foreground; });
}

}  // namespace

builder::ElNode link_hint(TextGetter target, TextGetter title, bool far) {
    using kiv_core::element::host::Overlay;

    builder::Text title_line([title] {
        auto t = title();
        return blank(t) ? SharedString() : *t;
    });
    {
        StyleRefinement& r = title_line.node().style;
        setters::length(r, StyleKey::MaxWidth, kiv_core::geometry::Length(kiv_core::geometry::Points(480)));
        setters::number(r, StyleKey::NumberOfLines, 1);
        setters::keyword(r, StyleKey::TextOverflow, "ellipsis");
    }
    auto title_shown = std::move(title_line)
                           .app_class(SharedString("text-xs"))
                           .font_weight(600)
                           .text_color([] { return theme::current()->popover_foreground; })
                           .style_when([title] { return blank(title()); },
                                       [](StyleRefinement& r) { setters::keyword(r, StyleKey::Display, "none"); });

    auto origin = address_part([target] { return SharedString(address(target).head); });
    setters::number(origin.node().style, StyleKey::FlexShrink, 0);
    auto rest = address_part([target] { return SharedString(address(target).tail); });
    {
        StyleRefinement& r = rest.node().style;
        setters::number(r, StyleKey::FlexShrink, 1);
        setters::length(r, StyleKey::MinWidth, kiv_core::geometry::Length(kiv_core::geometry::Points(0)));
        setters::keyword(r, StyleKey::TextOverflow, "ellipsis-middle");
    }
    builder::View line = builder::View().flex_row();
    setters::keyword(line.node().style, StyleKey::Direction, "ltr");
    auto address_line = std::move(line).child(std::move(origin)).child(std::move(rest));

    auto bubble = builder::View()
                      .px(8)
                      .py(6)
                      .gap(4)
                      .bg([] { return theme::current()->popover; })
                      .border(kiv_core::geometry::Points(1))
                      .border_color([] { return theme::current()->border; })
                      .rounded([] {
                          return kiv_core::geometry::Length(
                              kiv_core::geometry::Points(std::max(theme::current()->radius - 2.0f, 0.0f)));
                      })
                      .app_class(SharedString("shadow-md"))
                      .child(std::move(title_shown))
                      .child(std::move(address_line));

    // Closed while there is no target or its address is blank; else the engine opens it on rest.
    auto open = [target]() -> std::optional<bool> {
        const auto text = target();
        if (!text || !kiv_core::open_url::hint_url(text->view(), ADDRESS_BUDGET)) return false;
        return std::nullopt;
    };
    return Overlay()
        .hint(kiv_core::time::Duration::from_millis(500))
        .hint_open(std::move(open))
        .placement(kiv_core::ops::Placement::Bottom)
        .offset(far ? 20.0f : 4.0f)
        .margin(4.0f)
        .pointer_events(kiv_core::props::PointerEvents::None)
        .child(std::move(bubble))
        .into_element();
}

}  // namespace kiv_base::link_hint
