#include <gtest/gtest.h>
#include "kiv-grammar/grammar.h"
TEST(GrammarSmoke, Runs) {
    const auto* js = kiv_grammar::GrammarSet::builtin().find("js");
    ASSERT_TRUE(js);
    auto state = kiv_grammar::State::start(*js);
    std::vector<kiv_grammar::ScopeOp> ops;
    kiv_grammar::parse_line(state, "const x = 1; // hi\n", ops);
    for (auto& op : ops) printf("%u %s %s\n", op.offset, op.kind == kiv_grammar::ScopeOp::Kind::Push ? "+" : "-", std::string(op.scope.name()).c_str());
}
