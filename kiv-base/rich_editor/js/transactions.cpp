#include "kiv-base/rich_editor/js/transactions.h"

#include "kiv-base/rich_editor/js/decorations.h"
#include "kiv-base/rich_editor/js/json.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/step.h"
#include "kiv-core/element/json.h"

#include <fmt/core.h>

#include <variant>

namespace kiv_base::rich_editor::js {

namespace {

std::string transaction_json_text(const Json& value) { return kiv_core::element::json_text(value); }

using kiv_core::element::js::ValueWriter;

// "slice" of a replace step, left out when the slice is empty.
void write_step_slice(ValueWriter& out, const model::Slice& slice) {
    if (slice.size() == 0 || slice.content().size() == 0) return;
    out.key("slice");
    out.begin_object();
    out.key("content");
    json::write_fragment(out, slice.content());
    if (slice.open_start()) {
        out.key("openStart");
        out.unsigned_integer(slice.open_start());
    }
    if (slice.open_end()) {
        out.key("openEnd");
        out.unsigned_integer(slice.open_end());
    }
    out.end();
}

// A step's JSON (`Step::to_json`): the two replace steps, whose slices may hold a whole document,
// from their fields; the others, all small, through their JSON.
void write_step(ValueWriter& out, const transform::Step& step) {
    const auto field = [&](std::string_view name, size_t value) {
        out.key(name);
        out.unsigned_integer(value);
    };
    if (const auto* replace = dynamic_cast<const transform::ReplaceStep*>(&step)) {
        out.begin_object();
        out.key("stepType");
        out.string("replace");
        field("from", replace->from());
        field("to", replace->to());
        write_step_slice(out, replace->slice());
        if (replace->structure()) {
            out.key("structure");
            out.boolean(true);
        }
        out.end();
        return;
    }
    if (const auto* around = dynamic_cast<const transform::ReplaceAroundStep*>(&step)) {
        out.begin_object();
        out.key("stepType");
        out.string("replaceAround");
        field("from", around->from());
        field("to", around->to());
        field("gapFrom", around->gap_from());
        field("gapTo", around->gap_to());
        field("insert", around->insert());
        write_step_slice(out, around->slice());
        if (around->structure()) {
            out.key("structure");
            out.boolean(true);
        }
        out.end();
        return;
    }
    out.json(step.to_json());
}

}  // namespace


Json transaction_json(const state::Transaction& tr, std::optional<uint64_t> number) {
    Json out = tr.to_json();
    if (number) out["id"] = *number;
    return out;
}

void write_transaction(ValueWriter& out, const state::Transaction& tr, std::optional<uint64_t> number) {
    out.begin_object();
    out.key("steps");
    out.begin_array();
    for (const auto& step : tr.steps()) write_step(out, *step);
    out.end();
    if (tr.selection_set()) {
        out.key("selection");
        out.json(tr.selection().to_json());
    }
    if (tr.stored_marks_set() && tr.stored_marks_set_at() == tr.steps().size()) {
        out.key("storedMarks");
        if (!tr.stored_marks()) {
            out.null();
        } else {
            out.begin_array();
            for (const model::Mark& mark : *tr.stored_marks()) out.json(mark.to_json());
            out.end();
        }
    }
    bool any_meta = false;
    tr.visit_meta([&](const std::string& name, const Json* made, const state::DeferredMeta* deferred) {
        if (!any_meta) {
            out.key("meta");
            out.begin_object();
            any_meta = true;
        }
        out.key(name);
        // A script plugin's decorations go straight from their records into script values.
        if (made)
            out.json(*made);
        else if (const auto* decorations = dynamic_cast<const DecorationMeta*>(deferred))
            decorations->write(out);
        else
            out.json(deferred->json());
    });
    if (any_meta) out.end();
    if (tr.origin()) {
        out.key("origin");
        out.string(tr.origin()->text());
    }
    out.key("docChanged");
    out.boolean(tr.doc_changed());
    out.key("time");
    out.unsigned_integer(tr.time());
    if (number) {
        out.key("id");
        out.unsigned_integer(*number);
    }
    out.end();
}

model::Result<state::Transaction, std::string> transaction_from_json(const state::EditorState& state, const Json& value) {
    if (!value.is_object()) return fmt::format("a transaction is an object, got {}", transaction_json_text(value));
    state::Transaction tr = state.tr();
    const model::Schema& schema = tr.schema();
    if (auto found = value.find("steps"); found != value.end() && !found->is_null()) {
        if (!found->is_array()) return fmt::format("`steps`: expected an array, got {}", transaction_json_text(*found));
        size_t index = 0;
        for (const Json& step_json : *found) {
            auto step = transform::step_from_json(schema, step_json);
            if (!step) return fmt::format("`steps`: [{}]: {}", index, step.error().text());
            auto applied = tr.step(std::move(step.value()));
            if (!applied) return fmt::format("`steps`: [{}]: {}", index, applied.error().text());
            ++index;
        }
    }
    if (auto found = value.find("selection"); found != value.end() && !found->is_null()) {
        auto selection = state::Selection::from_json(tr.doc(), *found);
        if (auto* failed = std::get_if<state::StateError>(&selection))
            return fmt::format("`selection`: {}", failed->text());
        tr.set_selection(std::get<state::Selection>(std::move(selection)));
    }
    if (auto found = value.find("storedMarks"); found != value.end()) {
        if (found->is_null()) {
            tr.set_stored_marks(std::nullopt);
        } else if (found->is_array()) {
            state::Transaction::Marks marks;
            size_t index = 0;
            for (const Json& mark_json : *found) {
                auto mark = model::Mark::from_json(schema, mark_json);
                if (!mark) return fmt::format("`storedMarks`: [{}]: {}", index, mark.error().text());
                marks.push_back(std::move(mark.value()));
                ++index;
            }
            tr.set_stored_marks(std::move(marks));
        } else {
            return fmt::format("`storedMarks`: expected an array or null, got {}", transaction_json_text(*found));
        }
    }
    if (auto found = value.find("meta"); found != value.end() && !found->is_null()) {
        if (!found->is_object()) return fmt::format("`meta`: expected an object, got {}", transaction_json_text(*found));
        for (auto it = found->begin(); it != found->end(); ++it) tr.set_meta(it.key(), it.value());
    }
    if (auto found = value.find("origin"); found != value.end() && found->is_string())
        tr.set_origin(state::TransactionOrigin::from_json(&*found));
    return tr;
}

}  // namespace kiv_base::rich_editor::js

kiv_core::element::value::Result<kiv_core::element::JsOwned>
kiv_core::element::value::JsValue<kiv_base::rich_editor::js::TransactionValue>::to_js(
    const kiv_base::rich_editor::js::TransactionValue& v, const JsHost& host) {
    const auto* tr = v.tr;
    const auto number = v.number;
    return kiv_core::element::js::write_value(host, [tr, number](kiv_core::element::js::ValueWriter& out) {
               kiv_base::rich_editor::js::write_transaction(out, *tr, number);
           })
        .map([&](JsRaw r) { return host.own(r); });
}
