// Link and suggestion options and command arguments from any JSON: reading options never fails, a
// factory either makes a command or names what is wrong, and every made command answers a dry run
// and a real one on a small state, its transaction applying.
#include "kiv-base/rich_editor/extensions/link.h"
#include "kiv-base/rich_editor/extensions/link_plugins.h"
#include "kiv-base/rich_editor/extensions/suggestion.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace kiv_base::rich_editor;
namespace rl = kiv_base::rich_editor::extensions::link;
namespace rsg = kiv_base::rich_editor::extensions::suggestion;

const model::Schema& link_factories_schema() {
    static const model::Schema schema = [] {
        model::SchemaSpec spec;
        model::NodeSpec d;
        d.content = "block+";
        spec.nodes.emplace_back("doc", d);
        model::NodeSpec p;
        p.content = "inline*";
        p.group = "block";
        spec.nodes.emplace_back("paragraph", p);
        model::NodeSpec t;
        t.group = "inline";
        spec.nodes.emplace_back("text", t);
        spec.nodes.push_back(rsg::mention_node("mention", "@"));
        model::MarkSpec link;
        model::AttrSpec href;
        link.attrs.emplace_back("href", href);
        spec.marks.emplace_back("link", link);
        return model::Schema::create(std::move(spec)).value();
    }();
    return schema;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const model::Json args = model::Json::parse(input, nullptr, false);
    if (args.is_discarded()) return 0;
    const rl::LinkOptions link_options = rl::LinkOptions::from_json(args);
    const rsg::SuggestionOptions suggestion_options = rsg::SuggestionOptions::from_json(args);

    const model::Schema& schema = link_factories_schema();
    const model::Node text = schema.text("see @jo https://a.io now", {});
    const model::Node para = schema.node("paragraph", std::nullopt, model::Fragment::from(text), {}).value();
    const model::Node doc = schema.node("doc", std::nullopt, model::Fragment::from(para), {}).value();
    state::Plugins plugins = rl::link(link_options);
    plugins.push_back(rsg::suggestion(suggestion_options));
    for (const std::pair<size_t, size_t>& range : {std::pair<size_t, size_t>{8, 8}, {5, 8}, {1, 25}}) {
        state::EditorStateConfig config{schema, doc, std::nullopt, std::nullopt, {}};
        config.plugins(plugins);
        config.selection(state::TextSelection::create(doc, range.first, range.second));
        auto created = state::EditorState::create(config);
        if (!created) continue;
        const state::EditorState& s = created.value();
        commands::registry::CommandRegistry registry;
        rl::register_commands(registry);
        rsg::register_commands(registry);
        for (const auto& [name, factory] : registry.entries()) {
            auto made = (*factory)(args, schema);
            if (!made) {
                if (made.error().empty()) std::abort();
                continue;
            }
            (void)made.value()(s);
            std::optional<state::Transaction> handed;
            const auto take = [&](state::Transaction tr) { handed.emplace(std::move(tr)); };
            const commands::DispatchFn hand_on(take);
            (void)made.value()(s, &hand_on);
            if (handed && !s.apply(std::move(*handed))) std::abort();
        }
    }
    return 0;
}
