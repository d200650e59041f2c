#include "kiv-grammar/tests/listing.h"

namespace kiv_grammar::testing {

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        const auto stop = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(at, stop - at));
        at = stop;
    }
    return lines;
}

Parsed parse_lines(State state, const std::vector<std::string>& lines) {
    Parsed parsed;
    for (const auto& line : lines) {
        std::vector<Scope> stack(state.scopes().begin(), state.scopes().end());
        std::vector<ScopeOp> ops;
        parse_line(state, line, ops);
        size_t at = 0;
        auto run_to = [&](size_t end) {
            if (end <= at) return;
            Run run{line.substr(at, end - at), {}};
            for (Scope scope : stack) run.scopes.emplace_back(scope.name());
            parsed.runs.push_back(std::move(run));
            at = end;
        };
        for (const auto& op : ops) {
            run_to(op.offset);
            if (op.kind == ScopeOp::Kind::Push) {
                stack.push_back(op.scope);
            } else {
                stack.pop_back();
            }
        }
        run_to(line.size());
        parsed.ops.push_back(std::move(ops));
        parsed.states.push_back(state);
    }
    return parsed;
}

std::string listing(const std::vector<Run>& runs) {
    std::string out;
    for (const auto& run : runs) {
        out += "`" + run.text + "` " + (run.scopes.empty() ? std::string() : run.scopes.back()) + "\n";
    }
    return out;
}

}  // namespace kiv_grammar::testing
