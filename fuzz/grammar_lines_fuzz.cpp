// The grammar engine over hostile text: the first line names a grammar (an extension or a name; an
// unknown one picks a grammar by its bytes), the rest is parsed line by line. Every line must end
// within the bounds whatever the grammar does, its scope changes must stay within the line and
// balance against the scope stack, and resuming from a copied state must parse as going on does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kiv-grammar/grammar.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kiv_grammar;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto head_end = text.find('\n');
    const auto head = text.substr(0, head_end == std::string_view::npos ? text.size() : head_end);
    text.remove_prefix(head_end == std::string_view::npos ? text.size() : head_end + 1);

    const auto& set = GrammarSet::builtin();
    const Grammar* grammar = set.find(head);
    if (!grammar) {
        size_t pick = 0;
        for (char c : head) pick = pick * 31 + static_cast<unsigned char>(c);
        grammar = set.grammars()[pick % set.grammars().size()].get();
    }

    auto state = State::start(*grammar);
    std::vector<ScopeOp> ops;
    size_t line_index = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        const State before = state;
        ops.clear();
        parse_line(state, line, ops);

        size_t depth = before.scopes().size();
        uint32_t last = 0;
        for (const auto& op : ops) {
            require(op.offset >= last && op.offset <= line.size());
            last = op.offset;
            if (op.kind == ScopeOp::Kind::Push) {
                ++depth;
            } else {
                require(depth > 0);
                --depth;
            }
        }
        require(depth == state.scopes().size());
        require(state.depth() >= 1 && state.depth() <= MAX_DEPTH);
        require(state.scopes().front().name() == grammar->scope_name());

        // Every few lines, parse the line again from a copy of the state before it.
        if (line_index++ % 4 == 0) {
            State again = before;
            std::vector<ScopeOp> again_ops;
            parse_line(again, line, again_ops);
            require(again == state && again_ops == ops);
        }
    }
    return 0;
}
