// Extension kit options from any JSON: configuring the starter and table kits either builds a
// schema or fails with a message; a built schema's plugins take typing on its default document and
// every result checks; the table commands made from the same JSON either name what is wrong or run
// on a small table, their transactions applying.
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/extensions/kit/extension.h"
#include "kiv-base/rich_editor/extensions/kit/members.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/tables/commands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace kiv_base::rich_editor;
namespace kit = kiv_base::rich_editor::extensions::kit;

void kit_fuzz_apply(const state::EditorState& s, const commands::CommandFn& command) {
    (void)command(s);
    std::optional<state::Transaction> handed;
    const auto take = [&](state::Transaction tr) { handed.emplace(std::move(tr)); };
    const commands::DispatchFn hand_on(take);
    (void)command(s, &hand_on);
    if (!handed) return;
    auto applied = s.apply(std::move(*handed));
    if (!applied || !applied.value().doc().check()) std::abort();
}

// Whether the arguments ask for a table too big to insert in a fuzzing run.
bool kit_fuzz_big_table(const model::Json& args) {
    if (!args.is_object()) return false;
    double cells = 1;
    for (const char* key : {"rows", "cols"}) {
        auto found = args.find(key);
        if (found != args.end() && found->is_number()) cells *= found->get<double>();
    }
    return cells > 4096;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const model::Json options = model::Json::parse(input, nullptr, false);
    if (options.is_discarded()) return 0;

    (void)kit::typography_options(options);
    (void)kit::link_options(options);
    auto manager = kit::ExtensionManager::with_core({kit::starter_kit().configure(options),
                                                     kit::table_kit().configure(options)});
    if (!manager) {
        if (manager.error().text().empty()) std::abort();
    } else {
        const model::Schema& schema = manager.value().schema();
        auto doc = schema.top_node_type().create_and_fill(std::nullopt, model::Fragment(), {});
        if (doc) {
            state::EditorStateConfig config{schema, *doc, std::nullopt, std::nullopt, {}};
            config.plugins(manager.value().plugins());
            auto created = state::EditorState::create(config);
            if (created) {
                state::EditorState s = created.value();
                for (std::string_view typed : {"# ", "**a** ", "- ", "-- ", "`c` "}) {
                    for (char c : typed) {
                        bool taken = false;
                        std::optional<state::Transaction> handed;
                        const state::DispatchFn take = [&](state::Transaction tr) { handed.emplace(std::move(tr)); };
                        for (const auto& plugin : s.plugins()) {
                            if (plugin->handle_text_input(s, s.selection().from(), s.selection().to(),
                                                          std::string(1, c), &take)) {
                                taken = true;
                                break;
                            }
                        }
                        if (!taken) {
                            state::Transaction tr = s.tr();
                            tr.insert_text(std::string(1, c));
                            handed.emplace(std::move(tr));
                        }
                        if (!handed) continue;
                        auto applied = s.apply(std::move(*handed));
                        if (!applied) continue;
                        if (!applied.value().doc().check()) std::abort();
                        s = applied.value();
                    }
                }
            }
        }
    }

    // The table commands with the same JSON as arguments, on a table of the starter schema.
    const model::Schema& schema = extensions::starter::schema();
    auto doc = model::Node::from_json(schema, model::Json::parse(R"({"type":"doc","content":[{"type":"table","content":[
        {"type":"tableRow","content":[{"type":"tableHeader","attrs":{"colspan":2},"content":[{"type":"paragraph"}]}]},
        {"type":"tableRow","content":[{"type":"tableCell","content":[{"type":"paragraph"}]},
                                      {"type":"tableCell","content":[{"type":"paragraph"}]}]}]},
        {"type":"paragraph"}]})"));
    if (!doc) std::abort();
    commands::registry::CommandRegistry registry;
    tables::commands::register_commands(registry);
    for (size_t at : {size_t(4), size_t(12), size_t(1)}) {
        state::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
        config.plugins({tables::table_editing()});
        config.selection(state::TextSelection::create(doc.value(), at));
        auto created = state::EditorState::create(config);
        if (!created) std::abort();
        for (const auto& [name, factory] : registry.entries()) {
            if (name == "insertTable" && kit_fuzz_big_table(options)) continue;
            auto made = (*factory)(options, schema);
            if (!made) {
                if (made.error().empty()) std::abort();
                continue;
            }
            kit_fuzz_apply(created.value(), made.value());
        }
    }
    return 0;
}
