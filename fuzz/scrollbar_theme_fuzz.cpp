// Scrollbar themes and scrollbar props from JSON values, as scripts and scroll views give them: the
// theme decoder, the built-in bar hook over a scroll view's own object, and every prop of the
// scrollbar and of the built-in bar's wrapper set by name through its row's decoder.
#include "kiv-base/scrollbar/props.h"
#include "kiv-base/scrollbar/theme.h"
#include "kiv-base/scrollbar/view_scrollbar.h"
#include "kiv-core/element/component/built_in_scrollbar.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

using kiv_base::scrollbar::ScrollbarProps;
using kiv_base::scrollbar::ScrollbarTheme;
using kiv_base::scrollbar::ViewScrollbarProps;
using kiv_core::element::Json;

// Sets every prop of `props` by name from `json`, through the prop's own decoder.
template <class Props>
void set_each(Props& props, const Json& json) {
    kiv_core::element::component::TsTypes types;
    for (const auto& row : Props::spec(types)) {
        kiv_core::element::JsonHost host;
        auto decoded = row.decode(kiv_core::element::JsIn{host, host.value(json)});
        if (!decoded) {
            if (decoded.error().message().empty()) std::abort();
            continue;
        }
        // A decoded value is always of the prop's own type.
        if (!props.set(row.name, std::move(*decoded))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;

    auto theme = kiv_core::element::json_host::from_json<ScrollbarTheme>(json);
    if (!theme && theme.error().message().empty()) std::abort();

    kiv_core::element::component::BuiltInScrollbar bar;
    bar.json = std::make_shared<const Json>(json);
    bar.node = 7;
    for (const bool horizontal : {false, true}) {
        bar.horizontal = horizontal;
        const auto element = kiv_base::scrollbar::built_in(bar);
        // A bar comes exactly from a theme with a look for its axis.
        const bool looks = theme && (horizontal ? theme->horizontal : theme->vertical).has_value();
        if (element.has_value() != (json.is_object() && looks)) std::abort();
    }

    ViewScrollbarProps plain = ViewScrollbarProps::initial();
    set_each(plain, json);

    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto [root, done] = kiv_core::element::reactive::create_root([&] {
        ScrollbarProps props = ScrollbarProps::initial();
        set_each(props, json);
        // Left out, every prop takes its default back.
        for (const auto name : {"scroll", "axis", "mode", "motion", "minThumbLength", "thumbClass", "thumbStyle",
                                "accessibilityLabel"})
            if (!props.set(name, std::nullopt)) std::abort();
        if (!(props.motion.get_untracked() == kiv_base::scrollbar::ScrollbarMotion{})) std::abort();
        return true;
    });
    (void)done;
    root.dispose();
    return 0;
}
