// Commands made by name from arbitrary JSON arguments through the built-in registry ("chain"
// descriptions nested at will), each made command run dry and for real on seed states: the first
// line of the input is the name, the rest the arguments. No failure escapes, a command hands on at
// most one transaction and only where its dry run said it applies, and what it hands on applies and
// checks.
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-core/fatal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace rich_model_test;
namespace rc = kiv_base::rich_editor::commands;
namespace rcs = kiv_base::rich_editor::state;

std::vector<rcs::EditorState> command_fuzz_states() {
    std::vector<rcs::EditorState> states;
    const auto add = [&](const RichDoc& d, bool all = false) {
        rcs::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
        if (all) {
            config.selection(rcs::Selection::all(d.node));
        } else if (d.tags.count("n")) {
            config.selection(rcs::NodeSelection::create(d.node, d.tag("n")));
        } else if (d.tags.count("a")) {
            config.selection(
                rcs::TextSelection::create(d.node, d.tag("a"), d.tags.count("b") ? d.tag("b") : d.tag("a")));
        }
        states.push_back(rcs::EditorState::create(config).value());
    };
    add(doc({p({"a<a>b"}), p({"cd"})}));
    add(doc({h(2, {"ti<a>tle"}), p({strong({"bo<b>ld"}), " text"})}));
    add(doc({ul({li({p({"one"})}), li({p({"t<a>wo"}), ul({li({p({"<b>"})})})})}), p({"after"})}));
    add(doc({blockquote({p({"<a>"})}), pre({"co<b>de"}), hr()}));
    add(doc({p({"x"}), "<n>", hr(), p({a("u", {"link"})})}));
    add(doc({ul({li({p({"a"})}), li({p({"b"})})}), ul({li({p({"c"})})})}), true);
    return states;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line = input.find('\n');
    const std::string name(input.substr(0, line));
    const std::string_view args_text = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
    try {
        static const std::vector<rcs::EditorState> states = command_fuzz_states();
        const rc::Json args = args_text.empty() ? rc::Json() : rc::Json::parse(args_text, nullptr, false);
        if (args.is_discarded()) return 0;
        auto made = rc::registry::CommandRegistry::builtin()->make(name, args, rich_schema());
        if (!made) {
            if (made.error().empty()) std::abort();
            return 0;
        }
        for (const rcs::EditorState& state : states) {
            const bool dry = made.value()(state);
            size_t handed = 0;
            std::optional<rcs::Transaction> kept;
            const auto take = [&](rcs::Transaction tr) {
                ++handed;
                kept.emplace(std::move(tr));
            };
            const bool real = made.value()(state, rc::DispatchFn(take));
            if (handed > 1 || (handed && !real)) std::abort();
            if (!kept) continue;
            if (!dry) std::abort();
            auto applied = state.apply(std::move(*kept));
            if (!applied || !applied.value().doc().check()) std::abort();
        }
    } catch (const kiv_core::Fatal&) {
        std::abort();
    }
    return 0;
}
