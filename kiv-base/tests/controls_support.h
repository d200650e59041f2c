#pragma once
// What the control tests share: script values made from JSON for the props specs' decoders, style
// records from their script form, the names of a spec's rows, and an event's script data as JSON.

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::testing {

struct ScriptValues {
    kiv_core::element::JsonHost host;
    kiv_core::element::JsIn in(const char* json) {
        return kiv_core::element::JsIn{host, host.value(kiv_core::element::Json::parse(json))};
    }
    kiv_core::element::JsIn undefined() { return kiv_core::element::JsIn{host, host.undefined()}; }

    // The row's decoder applied to the value: the decoded native value, or the decoder's message.
    template <class T>
    std::optional<T> decoded(const kiv_core::element::component::PropSpec& row, const char* json) {
        auto value = row.decode(in(json));
        if (!value) return std::nullopt;
        return std::move(*value).template take<T>();
    }
    std::string refusal(const kiv_core::element::component::PropSpec& row, const char* json) {
        auto value = row.decode(in(json));
        return value ? std::string("(decoded)") : value.error().message();
    }
    // The event's script data as JSON text; "undefined" for none.
    std::string data(const kiv_core::element::builder::AnyEvent& event) {
        auto made = event.data_js(host);
        if (!made) return "error: " + made.error();
        if (host.kind(made->raw()) == kiv_core::element::js::JsKind::Undefined) return "undefined";
        auto json = host.to_json(made->raw());
        return json ? json->dump() : "error: " + json.error();
    }
};

// A style record from its script form (JSON); a test failure and the empty style when it is none.
inline kiv_core::element::builder::Style style_of(const char* json) {
    ScriptValues js;
    auto style = kiv_core::element::builder::style_from_js(js.in(json));
    EXPECT_TRUE(style) << json;
    return style ? *style : kiv_core::element::builder::Style();
}

inline std::vector<std::string> row_names(const std::vector<kiv_core::element::component::PropSpec>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

// The row of the prop `name`; a test failure and an empty row when there is none.
inline const kiv_core::element::component::PropSpec& prop_row(
    const std::vector<kiv_core::element::component::PropSpec>& rows, std::string_view name) {
    for (const auto& r : rows)
        if (r.name == name) return r;
    static const kiv_core::element::component::PropSpec none;
    ADD_FAILURE() << "no row " << name;
    return none;
}

inline std::vector<std::string> event_names(
    const std::vector<kiv_core::element::component::EventSpec>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

}  // namespace kiv_base::testing
