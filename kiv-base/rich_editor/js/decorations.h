#pragma once
// Decorations as scripts describe them: records with "from", "to", "kind" ("inline", "widget" or
// "node"), "attrs", "widget", "side", "inclusiveStart", "inclusiveEnd" and "spec", and their JSON
// form, the metadata a script-defined plugin reads to replace its decoration set.

#include "kiv-base/rich_editor/state/decoration.h"
#include "kiv-base/rich_editor/state/transaction.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/value.h"
#include "kiv-core/element/value_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::rich_editor::js {

using kiv_core::element::Json;

struct RichDecoration {
    enum class Kind : uint8_t { Inline, Widget, Node };
    size_t from = 0;
    std::optional<size_t> to;
    Kind kind = Kind::Inline;
    // Shared by the records of a list whose attributes read alike.
    std::shared_ptr<const Json> attrs;
    std::optional<std::string> widget;
    std::optional<int32_t> side;
    std::optional<bool> inclusive_start;
    std::optional<bool> inclusive_end;
    std::optional<Json> spec;
};

std::string_view decoration_kind_name(RichDecoration::Kind kind);

// The decorations as JSON, in order: {"from", "to" ("from" when absent), "kind", then "attrs",
// "spec", "widget", "side", "inclusiveStart", "inclusiveEnd" when present}; the first record
// whose "attrs" is not an object gives "attributes are an object, got {}".
kiv_core::element::value::Decoded<Json> decorations_json(const std::vector<RichDecoration>& decorations);
// Writes that meta, for records `decorations_failure` finds nothing wrong with.
void write_decorations(kiv_core::element::js::ValueWriter& out, const std::vector<RichDecoration>& decorations);

// The failure `decorations_json` gives for the records, found without writing them; none when
// every record writes.
std::optional<kiv_core::element::PropError> decorations_failure(const std::vector<RichDecoration>& decorations);

// A call's decoration meta kept as its records, which `decorations_failure` found to write: the
// JSON `decorations_json` gives is made only when the meta is read as JSON, and the script value
// of that JSON is written straight from the records.
class DecorationMeta final : public state::DeferredMeta {
public:
    explicit DecorationMeta(std::vector<RichDecoration> records) : m_records(std::move(records)) {}
    Json json() const override;
    void write(kiv_core::element::js::ValueWriter& out) const;

private:
    std::vector<RichDecoration> m_records;
};

// One decoration record of the meta as a script plugin reads it back: none for one that does not
// read ("from" not a whole number of at least 0, "kind" not one of the three names).
std::optional<state::Decoration> decoration_from_json(const Json& json);

// The decorations a script plugin draws from the meta above, made straight from the records: what
// reading the meta's JSON back gives (attributes and spec only when objects, a widget's name and
// side only for a widget), in order. Records whose "attrs" is not an object are the meta's failure
// and are not checked here.
std::vector<state::Decoration> drawn_decorations(const std::vector<RichDecoration>& decorations);

// The decoration set a script decoration meta stands for, made once by the call that wrote the
// meta and carried beside it in the transaction (as a shared value under the plugin's key): the
// plugin takes it as it is when the transaction is applied over the document it was made for, and
// reads the meta's JSON only for a transaction that came back as JSON.
struct DrawnDecorations {
    model::Node doc;
    std::shared_ptr<const state::DecorationSet> set;
};

}  // namespace kiv_base::rich_editor::js

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::RichDecoration> {
    static Decoded<kiv_base::rich_editor::js::RichDecoration> from_js(JsIn v);
};

// A list of records as any list decodes ("[{}]: {}" before a record's error), its host asked once
// whether it reads a record's fields together; then a record whose "attrs" reads as the record's
// before it did shares that record's.
template <>
struct JsValue<std::vector<kiv_base::rich_editor::js::RichDecoration>> {
    static Decoded<std::vector<kiv_base::rich_editor::js::RichDecoration>> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
