#include "kiv-base/plot/marks/label.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <cmath>

namespace kiv_base::plot::label {

namespace {

namespace flow = kiv_core::element::flow;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

const char* label_justify(PlotTextAlign align) {
    switch (align) {
    case PlotTextAlign::Center: return "center";
    case PlotTextAlign::Right: return "flex-end";
    case PlotTextAlign::Left: break;
    }
    return "flex-start";
}

}  // namespace

KIV_PROPS_DEFINE(PlotLabelProps, KIV_PLOT_LABEL_PROPS)

bool PlotText::operator==(const PlotText& o) const {
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return text == o.text && same(x, o.x) && same(y, o.y) && align == o.align && class_ == o.class_ &&
           style == o.style;
}

ElNode PlotLabel::view(Props& props, uint32_t) {
    const auto context = plot_context();
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "PlotLabel");
        return layer(View().into_element());
    }
    const PlotContext ctx = *context;
    const auto texts = props.texts;
    const auto scale = props.scale;
    const auto rows = [texts, scale] {
        const size_t n = reactive::Node(texts.handle()).with<PlotTexts>("a prop", [](const PlotTexts& list) {
            return list.size();
        });
        const size_t s = scale.get() == ValueScale::Y2 ? 1 : 0;
        std::vector<size_t> keys(n);
        for (size_t i = 0; i < n; ++i) keys[i] = i * 2 + s;
        return keys;
    };
    // One entry, read in place: every label reads only its own, so that many labels cost each a
    // constant, not a copy of the whole list.
    const auto entry = [texts](size_t i) -> std::optional<PlotText> {
        return reactive::Node(texts.handle()).with<PlotTexts>("a prop", [i](const PlotTexts& list) {
            return i < list.size() ? std::optional<PlotText>(list[i]) : std::nullopt;
        });
    };
    auto labels = flow::when(
        [laid_out = ctx.laid_out] { return laid_out.get(); },
        [ctx, rows, entry, scale] {
            return flow::each(
                rows, [](const size_t& k) { return k; },
                [ctx, entry, scale](reactive::ReadSignal<size_t> k, reactive::ReadSignal<size_t>) {
                    const size_t i = k.get_untracked() / 2;
                    auto place = [ctx, entry, scale, i](StyleRefinement& r) {
                        setters::keyword(r, StyleKey::Position, "absolute");
                        setters::lengths(r, {StyleKey::Width, StyleKey::Height},
                                         kiv_core::geometry::Points(0));
                        setters::keyword(r, StyleKey::FlexDirection, "row");
                        setters::keyword(r, StyleKey::AlignItems, "flex-start");
                        const auto e = entry(i);
                        std::optional<float> px, py;
                        if (e) {
                            px = ctx.x_map.get().tick(e->x);
                            py = ctx.map_of(axis_of(scale.get())).get().tick(e->y);
                        }
                        if (!px || !py || !std::isfinite(*px) || !std::isfinite(*py)) {
                            setters::keyword(r, StyleKey::Display, "none");
                            return;
                        }
                        setters::length(r, StyleKey::Left, Length(kiv_core::geometry::Points(*px)));
                        setters::length(r, StyleKey::Top, Length(kiv_core::geometry::Points(*py)));
                        setters::keyword(r, StyleKey::JustifyContent, label_justify(e->align));
                    };
                    auto text = Text([entry, i] {
                                    const auto e = entry(i);
                                    return e ? e->text : SharedString();
                                })
                                    .style_with([](StyleRefinement& r) {
                                        setters::number(r, StyleKey::FlexGrow, 0.0f);
                                        setters::number(r, StyleKey::FlexShrink, 0.0f);
                                    })
                                    .app_class([entry, i]() -> std::optional<SharedString> {
                                        const auto e = entry(i);
                                        return e ? e->class_ : std::nullopt;
                                    })
                                    .inline_style([entry, i] {
                                        const auto e = entry(i);
                                        return e ? e->style.style : kiv_core::element::builder::Style{};
                                    });
                    return View()
                        .style_with(place)
                        .pointer_events(PointerEvents::None)
                        .child(std::move(text))
                        .into_element();
                });
        });
    return layer(std::move(labels).into_element());
}

}  // namespace kiv_base::plot::label

namespace kiv_core::element::value {

using kiv_base::plot::label::PlotText;
using kiv_base::plot::label::PlotTextAlign;

Decoded<PlotText> JsValue<PlotText>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    PlotText out;
    auto text = object_field<SharedString>(v, "text", false);
    if (!text) return tl::make_unexpected(std::move(text.error()));
    if (!*text) return tl::make_unexpected(missing_field("text"));
    out.text = std::move(**text);
    for (auto [name, slot] : {std::pair{"x", &out.x}, {"y", &out.y}}) {
        auto number = object_field<double>(v, name, false);
        if (!number) return tl::make_unexpected(std::move(number.error()));
        if (!*number) return tl::make_unexpected(missing_field(name));
        *slot = **number;
    }
    auto align = v.field("align");
    if (!align) return tl::make_unexpected(PropError(std::move(align.error())));
    if (!align->in().is_nullish()) {
        const auto word = align->in().as_string();
        if (word == "left")
            out.align = PlotTextAlign::Left;
        else if (word == "center")
            out.align = PlotTextAlign::Center;
        else if (word == "right")
            out.align = PlotTextAlign::Right;
        else
            return tl::make_unexpected(
                align->in().expected(R"(one of "left" | "center" | "right")").at_field("align"));
    }
    auto cls = object_field<SharedString>(v, "class", false);
    if (!cls) return tl::make_unexpected(std::move(cls.error()));
    out.class_ = std::move(*cls);
    auto style = object_field<builder::TextPartStyle>(v, "style", false);
    if (!style) return tl::make_unexpected(std::move(style.error()));
    if (*style) out.style = std::move(**style);
    return out;
}

}  // namespace kiv_core::element::value
