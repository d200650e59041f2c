// Input rules and suggestion triggers on seed states, typed from anywhere: the starter editor's
// plugins (its typography and kit rules, history, key maps, links), the Markdown shortcuts and two
// suggestions (a mention after "@", a tag after "#" that allows spaces) take the typed text one
// character at a time, and a few bytes press keys instead (Enter, Backspace, Escape, the arrows).
// Every transaction a plugin hands on applies, every document checks, and every suggestion state
// writes its JSON.
// Input: the first byte chooses the seed document, the second the cursor position in it; the rest
// (malformed UTF-8 made valid) is typed, with the bytes 0x01 to 0x05 pressing those keys.
#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/extensions/suggestion.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-core/text/unicode.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kiv_base::rich_editor;
namespace rsg = kiv_base::rich_editor::extensions::suggestion;

// Seed documents of the starter schema: plain text, an empty paragraph, a heading, code, a list
// item and a quote, each followed by a paragraph.
constexpr std::array<const char*, 6> kRulesFuzzDocs = {
    R"j({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"say \"hi\" -- to @jo #tag"}]}]})j",
    R"j({"type":"doc","content":[{"type":"paragraph"}]})j",
    R"j({"type":"doc","content":[{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"Title"}]},{"type":"paragraph"}]})j",
    R"j({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":"a -- b"}]},{"type":"paragraph"}]})j",
    R"j({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"item"}]}]}]},{"type":"paragraph"}]})j",
    R"j({"type":"doc","content":[{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"quoted (c)"}]}]},{"type":"paragraph"}]})j",
};

constexpr std::array<const char*, 5> kRulesFuzzKeys = {"Enter", "Backspace", "Escape", "ArrowDown", "ArrowUp"};

state::Plugins rules_fuzz_plugins(const model::Schema& schema) {
    state::Plugins plugins = extensions::starter::plugins(schema);
    for (auto& plugin : extensions::markdown::markdown()) plugins.push_back(std::move(plugin));
    plugins.push_back(rsg::suggestion(rsg::SuggestionOptions::from_json(model::Json::object())));
    plugins.push_back(rsg::suggestion(rsg::SuggestionOptions::from_json(
        model::Json::parse(R"({"key":"tag","char":"#","allowSpaces":true,"captureKeys":["Enter","ArrowDown"]})"))));
    return plugins;
}

// Applies what the plugins handed on; false when a transaction does not apply.
bool rules_fuzz_apply(state::EditorState& s, std::vector<state::Transaction>& handed) {
    for (state::Transaction& tr : handed) {
        auto applied = s.apply(std::move(tr));
        if (!applied) return false;
        if (!applied.value().doc().check()) std::abort();
        s = applied.value();
    }
    handed.clear();
    return true;
}

void rules_fuzz_check_json(const state::EditorState& s) {
    for (const char* key : {"suggestion", "tag"}) {
        const auto value = rsg::suggestion_state(s, key);
        if (!value) std::abort();
        if (!value->to_json().is_object()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const model::Schema& schema = extensions::starter::schema();
    static const state::Plugins plugins = rules_fuzz_plugins(schema);
    auto doc = model::Node::from_json(schema, model::Json::parse(kRulesFuzzDocs[data[0] % kRulesFuzzDocs.size()]));
    if (!doc) std::abort();
    const size_t at = data[1] % (doc.value().content_size() + 1);
    state::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
    config.plugins(plugins);
    config.selection(state::Selection::near(model::ResolvedPos::resolve(doc.value(), at).value()));
    auto created = state::EditorState::create(config);
    if (!created) std::abort();
    state::EditorState s = created.value();

    const std::string text =
        kiv_core::text::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
    std::vector<state::Transaction> handed;
    const state::DispatchFn take = [&](state::Transaction tr) { handed.push_back(std::move(tr)); };
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 1 && byte <= kRulesFuzzKeys.size()) {
            ++i;
            const state::KeyEvent event{kRulesFuzzKeys[byte - 1], false, false, false, false, false};
            for (const auto& plugin : s.plugins()) {
                if (plugin->handle_key_down(s, event, &take)) break;
            }
        } else {
            const size_t n = kiv_core::text::utf8_length_at(text, i);
            const std::string ch = text.substr(i, n);
            i += n;
            bool taken = false;
            for (const auto& plugin : s.plugins()) {
                if (plugin->handle_text_input(s, s.selection().from(), s.selection().to(), ch, &take)) {
                    taken = true;
                    break;
                }
            }
            if (!taken) {
                state::Transaction tr = s.tr();
                tr.insert_text(ch);
                handed.push_back(std::move(tr));
            }
        }
        if (!rules_fuzz_apply(s, handed)) std::abort();
        rules_fuzz_check_json(s);
    }
    return 0;
}
