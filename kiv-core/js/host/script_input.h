#pragma once
// A script value as the decoders read it: a `HostInput` over a value of a script host. The value a
// decoding starts from is borrowed from the caller; the values read from it (fields, items, entries)
// are owned, and released with the last input that shares them.

#include "kiv-core/element/js.h"
#include "kiv-core/js/host/input.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::js::host {

class ScriptInput {
public:
    explicit ScriptInput(element::js::JsIn in);

    // None when the value is no object, the property is missing or undefined, or reading it fails.
    std::optional<ScriptInput> field(std::string_view name) const;
    // The elements of an array in order, leaving out those whose read fails.
    std::vector<ScriptInput> items() const;
    // An object's own entries in property order, leaving out those whose read fails.
    std::vector<std::pair<std::string, ScriptInput>> entries() const;
    std::optional<std::string_view> as_string() const;
    std::optional<double> as_number() const;
    std::optional<bool> as_bool() const;
    // The node id of an animated value: an object with a numeric "__av" (whole, clamped to 32 bits).
    std::optional<uint32_t> animated_node() const;
    bool is_list() const;
    bool is_object() const;

    size_t size() const;
    std::optional<ScriptInput> item(size_t i) const;

private:
    explicit ScriptInput(element::js::JsOwned owned);
    element::js::JsIn in() const { return element::js::JsIn{*m_host, m_raw}; }

    const element::js::JsHost* m_host;
    element::js::JsRaw m_raw;
    // Held while any copy of this input lives: the value read from its parent.
    std::shared_ptr<const element::js::JsOwned> m_owned;
    // The text of a string value, read once.
    std::shared_ptr<const std::string> m_text;
};

static_assert(HostInput<ScriptInput>);
static_assert(HostList<ScriptInput, ScriptInput>);

}  // namespace kiv_core::js::host
