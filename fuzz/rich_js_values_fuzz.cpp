// The rich editor's script values from JSON: command values, plugin specs, rule descriptions, key
// bindings, option records, extension definitions and table options each decode or say why, a
// decoded value's script form decodes again to the same form, decoded commands resolve against the
// starter schema or say why, content becomes a document in every format or says why, and a
// transaction's JSON taken back against a small state applies to a sound document or says why, and
// decoration records drawn straight from their values are those their meta's JSON reads back as.
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/js/decorations.h"
#include "kiv-base/rich_editor/js/extension_api.h"
#include "kiv-base/rich_editor/js/options.h"
#include "kiv-base/rich_editor/js/plugins.h"
#include "kiv-base/rich_editor/js/tables.h"
#include "kiv-base/rich_editor/js/transactions.h"
#include "kiv-base/rich_editor/state/decoration.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace rjs = kiv_base::rich_editor::js;
using kiv_core::element::Json;
using kiv_core::element::json_host::from_json;

namespace {

template <class T>
void decodes_or_says_why(const Json& doc) {
    auto decoded = from_json<T>(doc);
    if (!decoded && decoded.error().message().empty()) std::abort();
}

template <class T>
void round_trips(const Json& doc) {
    auto decoded = from_json<T>(doc);
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return;
    }
    const Json written = decoded->to_json();
    auto again = from_json<T>(written);
    if (!again || !kiv_core::element::json_equal(again->to_json(), written)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();

    round_trips<rjs::commands::RichCommand>(doc);
    round_trips<rjs::plugins::RichPluginSpec>(doc);
    round_trips<rjs::plugins::RichInputRule>(doc);
    round_trips<rjs::plugins::KeyBindings>(doc);
    round_trips<rjs::options::RichLinkOptions>(doc);
    round_trips<rjs::options::RichCharacterCountOptions>(doc);
    round_trips<rjs::options::RichSuggestionOptions>(doc);
    round_trips<rjs::options::RichRange>(doc);
    decodes_or_says_why<rjs::options::RichHistoryOptions>(doc);
    decodes_or_says_why<rjs::options::RichMarkdownOptions>(doc);
    decodes_or_says_why<rjs::options::RichMentionOptions>(doc);
    decodes_or_says_why<rjs::extension_api::RichExtensionConfig>(doc);
    decodes_or_says_why<rjs::tables::RichInsertTableOptions>(doc);
    decodes_or_says_why<rjs::tables::RichMoveTableOptions>(doc);
    decodes_or_says_why<rjs::tables::RichColumnWidthOptions>(doc);

    if (auto command = rjs::commands::from_json(doc)) {
        auto resolved = rjs::commands::resolve(*command, schema);
        if (!resolved.ok() && resolved.error().empty()) std::abort();
    }
    if (auto spec = rjs::plugins::spec_from_json(doc)) {
        auto made = rjs::plugins::plugins_of(*spec, schema, *rjs::commands::CommandRegistry::builtin());
        if (!made.ok() && made.error().empty()) std::abort();
    }
    if (auto rules = rjs::plugins::rules_from_json(doc)) {
        auto made = rjs::plugins::input_rules_of(*rules, schema);
        if (!made.ok() && made.error().empty()) std::abort();
    }
    // A paragraph of text, a list and a table, with the starter's plugins, made once.
    static const std::optional<kiv_base::rich_editor::state::EditorState> small = [&] {
        auto doc = rjs::commands::doc_of(
            schema, Json::parse(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello"}]},)"
                                R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]},)"
                                R"({"type":"table","content":[{"type":"tableRow","content":[{"type":"tableCell","content":[{"type":"paragraph"}]}]}]}]})"),
            std::nullopt);
        if (!doc.ok()) std::abort();
        kiv_base::rich_editor::state::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
        config.plugins(kiv_base::rich_editor::extensions::starter::plugins(schema));
        auto state = kiv_base::rich_editor::state::EditorState::create(config);
        if (!state.ok()) std::abort();
        return std::optional<kiv_base::rich_editor::state::EditorState>(state.value());
    }();
    if (auto tr = rjs::transaction_from_json(*small, doc); tr.ok()) {
        auto applied = small->apply(std::move(tr.value()));
        if (applied.ok() && !applied.value().doc().check().ok()) std::abort();
    } else if (tr.error().empty()) {
        std::abort();
    }
    if (auto records = from_json<std::vector<rjs::RichDecoration>>(doc)) {
        namespace rst = kiv_base::rich_editor::state;
        const std::vector<rst::Decoration> drawn = rjs::drawn_decorations(*records);
        if (drawn.size() != records->size()) std::abort();
        if (auto meta = rjs::decorations_json(*records)) {
            std::vector<rst::Decoration> read;
            for (const Json& record : meta->at("decorations")) {
                auto one = rjs::decoration_from_json(record);
                if (!one) std::abort();
                read.push_back(std::move(*one));
            }
            if (!(drawn == read)) std::abort();
            (void)rst::DecorationSet::create(small->doc(), std::move(read));
        } else if (meta.error().message().empty()) {
            std::abort();
        }
    } else if (records.error().message().empty()) {
        std::abort();
    }
    using Format = rjs::commands::RichFormat;
    for (std::optional<Format> format : {std::optional<Format>(), std::optional<Format>(Format::Json),
                                         std::optional<Format>(Format::Markdown), std::optional<Format>(Format::Text),
                                         std::optional<Format>(Format::Html)}) {
        auto made = rjs::commands::doc_of(schema, doc, format);
        if (made.ok()) {
            if (!made.value().check().ok()) std::abort();
        } else if (made.error().empty()) {
            std::abort();
        }
        if (doc.is_string()) continue;
        break;  // formats read strings only
    }
    return 0;
}
