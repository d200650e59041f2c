#pragma once
// The palette's commands as its owner gives them (`CommandItem`, decoded from script and JSON values
// with the library's nested error texts), and the two values the palette hands custom renderers:
// the entry of an item row, with the display label of its shortcut, and the group of a header row.

#include "kiv-core/element/js.h"
#include "kiv-core/element/prop_error.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <tl/expected.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::command {

using kiv_core::element::SharedString;

// One command: what the owner names it, what the row shows and the query searches, where it is
// listed, its shortcut text, and whether it is disabled or checked.
struct CommandItem {
    SharedString id;
    SharedString label;
    std::vector<SharedString> keywords;
    std::optional<SharedString> group;
    std::optional<SharedString> shortcut;
    bool disabled = false;
    bool checked = false;

    // An object with the fields "id" and "label" (both required) and the optional ones; the first
    // field that does not decode gives the error.
    static tl::expected<CommandItem, kiv_core::element::PropError> from_js(kiv_core::element::JsIn value);
    bool operator==(const CommandItem&) const = default;
};

// The shortcuts that did not parse and were logged, by item id and shortcut text: a palette warns
// once for each, however often its rows are built again.
class ShortcutWarnings {
public:
    // Whether this pair is new (and now remembered).
    bool first_time(std::string_view id, std::string_view shortcut);

private:
    std::set<std::pair<std::string, std::string>, std::less<>> m_seen;
};

// What a custom item renderer receives for one item row.
struct CommandEntry final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    SharedString id;
    SharedString label;
    std::vector<SharedString> keywords;
    std::optional<SharedString> group;
    std::optional<SharedString> shortcut;
    // The shortcut's display label in the platform's style; none without a shortcut or when it does
    // not parse.
    std::optional<SharedString> shortcut_label;
    bool disabled = false;
    bool checked = false;

    // The item's entry. A shortcut that does not parse costs only its label; the warning about it
    // goes to the log the first time `warnings` sees that id with that text.
    static CommandEntry of(const CommandItem& item, ShortcutWarnings& warnings);

    bool operator==(const CommandEntry& o) const;
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    // { id, label, keywords, group?, shortcut?, shortcutLabel?, disabled, checked }; an absent
    // optional field is left out.
    tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const kiv_core::element::js::JsHost& host) const;
    tl::expected<kiv_core::element::js::JsOwned, std::string> render_js(
        const kiv_core::element::js::JsHost& host) const override {
        return to_js(host);
    }
};

// What a custom group renderer receives for one header row.
struct CommandGroup final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    SharedString heading;

    CommandGroup() = default;
    explicit CommandGroup(SharedString h) : heading(std::move(h)) {}
    bool operator==(const CommandGroup& o) const { return heading == o.heading; }
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    // { heading }.
    tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const kiv_core::element::js::JsHost& host) const;
    tl::expected<kiv_core::element::js::JsOwned, std::string> render_js(
        const kiv_core::element::js::JsHost& host) const override {
        return to_js(host);
    }
};

}  // namespace kiv_base::command

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::command::CommandItem> {
    static Decoded<kiv_base::command::CommandItem> from_js(JsIn v) { return kiv_base::command::CommandItem::from_js(v); }
};
}  // namespace kiv_core::element::value
