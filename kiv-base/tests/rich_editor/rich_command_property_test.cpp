// Properties of the commands as a state machine over random documents and selections: named
// commands made through the registry run in random sequences. A dry-run false never hands on; a
// real run hands on at most one transaction, only where the dry run said true; what it hands on
// applies and checks, and its steps inverted in reverse restore the document; a "chain" of the one
// command hands on the same document and selection.

#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <string>
#include <vector>

namespace rich_command_props {
namespace {

using namespace rich_model_test;
namespace rcs = kiv_base::rich_editor::state;
namespace rcm = kiv_base::rich_editor::commands;

Node cprop_paragraph(const char* type = "paragraph") {
    const Schema& s = rich_schema();
    static const char* const texts[] = {"a", "bc", "d e", " xy "};
    std::vector<Node> inl;
    const int n = *::rc::gen::inRange(0, 3);
    for (int i = 0; i < n; ++i) {
        std::vector<Mark> marks;
        const int pick = *::rc::gen::inRange(0, 4);
        if (pick == 1) marks.push_back(s.mark("strong", std::nullopt).value());
        if (pick == 2) marks.push_back(s.mark("em", std::nullopt).value());
        inl.push_back(s.text(texts[*::rc::gen::inRange(0, 4)], marks));
    }
    return s.node(type, std::nullopt, Fragment::from(inl), {}).value();
}

Node cprop_block(int depth) {
    const Schema& s = rich_schema();
    const int kind = *::rc::gen::inRange(0, depth > 1 ? 2 : 6);
    if (kind == 5) {
        const char* code = *::rc::gen::element("", "x", "a\nb");
        return s.node("code_block", std::nullopt, *code ? Fragment::from(s.text(code, {})) : Fragment(), {}).value();
    }
    if (kind == 0) return cprop_paragraph();
    if (kind == 1) return cprop_paragraph("heading");
    if (kind == 2) return s.node("blockquote", std::nullopt, Fragment::from(cprop_block(depth + 1)), {}).value();
    if (kind == 3) return s.node("horizontal_rule", std::nullopt, Fragment(), {}).value();
    std::vector<Node> items;
    const int n = *::rc::gen::inRange(1, 4);
    for (int i = 0; i < n; ++i) {
        std::vector<Node> kids{cprop_paragraph()};
        if (*::rc::gen::inRange(0, 3) == 0) kids.push_back(cprop_block(depth + 1));
        items.push_back(s.node("list_item", std::nullopt, Fragment::from(kids), {}).value());
    }
    return s.node("bullet_list", std::nullopt, Fragment::from(items), {}).value();
}

rcs::Selection cprop_selection(const Node& d) {
    const size_t size = d.content_size();
    const size_t anchor = *::rc::gen::inRange<size_t>(0, size + 1);
    const size_t head = *::rc::gen::inRange<size_t>(0, size + 1);
    return rcs::TextSelection::between(rcs::Selection::resolve(d, anchor), rcs::Selection::resolve(d, head));
}

struct CpropModel {
    rcs::EditorState state;
};

// The named commands with arguments the sequences pick from.
std::pair<std::string, Json> cprop_named(const rcs::EditorState& state) {
    const size_t size = state.doc().content_size();
    const auto pos = [&] { return Json(*::rc::gen::inRange<size_t>(0, size + 2)); };
    const int pick = *::rc::gen::inRange(0, 50);
    static const char* const plain[] = {
        "selectAll", "deleteSelection", "splitBlock", "splitBlockKeepMarks", "joinBackward", "joinForward",
        "joinTextblockBackward", "joinTextblockForward", "joinUp", "joinDown", "createParagraphNear",
        "liftEmptyBlock", "selectParentNode", "selectNodeBackward", "selectNodeForward", "selectTextblockStart",
        "selectTextblockEnd", "joinItemBackward", "joinItemForward", "clearNodes", "unsetAllMarks",
        "deleteCurrentNode", "lift"};
    if (pick < 23) return {plain[pick], Json()};
    switch (pick) {
        case 23: return {"toggleMark", Json::parse(R"({"name":"strong"})")};
        case 24: return {"setMark", Json::parse(R"({"name":"em"})")};
        case 25: return {"setBlockType", Json::parse(R"({"name":"heading","attrs":{"level":2}})")};
        case 26: return {"wrapIn", Json::parse(R"({"name":"blockquote"})")};
        case 27: return {"wrapInList", Json::parse(R"({"name":"bullet_list"})")};
        case 28: return {"sinkListItem", Json::parse(R"({"name":"list_item"})")};
        case 29: return {"liftListItem", Json::parse(R"({"name":"list_item"})")};
        case 30: return {"splitListItem", Json::parse(R"({"name":"list_item"})")};
        case 31: return {"toggleList", Json::parse(R"({"listName":"bullet_list","itemName":"list_item"})")};
        case 32: return {"setNode", Json::parse(R"({"name":"paragraph"})")};
        case 33: {
            Json args = Json::object();
            args["position"] = pos();
            args["content"] = *::rc::gen::element<std::string>("x", "y\nz", "");
            return {"insertContentAt", args};
        }
        case 34: {
            Json args = Json::object();
            args["from"] = pos();
            args["to"] = pos();
            return {"deleteRange", args};
        }
        case 36: return {"newlineInCode", Json()};
        case 37: return {"exitCode", Json()};
        case 38: return {"toggleWrap", Json::parse(R"({"name":"blockquote"})")};
        case 39: return {"toggleNode", Json::parse(R"({"name":"heading","toggleName":"paragraph","attrs":{"level":3}})")};
        case 40: return {"updateAttributes", Json::parse(R"({"name":"heading","attrs":{"level":4}})")};
        case 41: return {"resetAttributes", Json::parse(R"({"attrs":"level","name":"heading"})")};
        case 42: return {"unsetMark", Json::parse(R"({"name":"strong","extendEmptyMarkRange":true})")};
        case 43: return {"extendMarkRange", Json::parse(R"({"name":"em"})")};
        case 44: return {"deleteNode", Json::parse(R"({"name":"blockquote"})")};
        case 45: return {"setMeta", Json::parse(R"({"key":"k","value":[1]})")};
        case 46: {
            Json args = Json::object();
            args["position"] = pos();
            return {"setNodeSelection", args};
        }
        case 47: {
            Json args = Json::object();
            args["range"] = Json::object();
            args["range"]["from"] = pos();
            args["range"]["to"] = pos();
            args["targetPos"] = pos();
            return {"cut", args};
        }
        case 48: {
            Json args = Json::object();
            args["position"] = *::rc::gen::element<std::string>("start", "end", "all");
            return {"focus", args};
        }
        default: {
            Json args = Json::object();
            args["position"] = Json::object();
            args["position"]["from"] = pos();
            args["position"]["to"] = pos();
            return {"setTextSelection", args};
        }
    }
}

struct CpropRun : ::rc::state::Command<CpropModel, CpropModel> {
    std::string name;
    Json args;
    explicit CpropRun(const CpropModel& model) { std::tie(name, args) = cprop_named(model.state); }

    // Runs the command on the state, checking every property, and answers the state after.
    static rcs::EditorState step(const rcs::EditorState& state, const std::string& name, const Json& args) {
        const auto registry = rcm::registry::CommandRegistry::builtin();
        auto made = registry->make(name, args, rich_schema());
        RC_ASSERT(bool(made));
        const rcm::CommandFn command = made.value();
        const bool dry = command(state);
        size_t handed = 0;
        std::optional<rcs::Transaction> kept;
        const auto take = [&](rcs::Transaction tr) {
            ++handed;
            kept.emplace(std::move(tr));
        };
        const bool real = command(state, rcm::DispatchFn(take));
        RC_ASSERT(handed <= 1u);
        if (!dry) RC_ASSERT(handed == 0u);
        if (handed) RC_ASSERT(real);
        if (!kept) return state;
        const rcs::Transaction& tr = *kept;
        Node back = tr.doc();
        for (size_t i = tr.steps().size(); i-- > 0;) {
            auto undone = tr.steps()[i]->invert(tr.docs()[i])->apply(back);
            RC_ASSERT(bool(undone));
            back = undone.value();
        }
        RC_ASSERT(back.eq(state.doc()));
        // The chain of this one command hands on what it does.
        Json chained = Json::object();
        chained["commands"] = Json::array();
        chained["commands"].push_back(Json{{"name", name}, {"args", args}});
        auto chain = registry->make("chain", chained, rich_schema());
        RC_ASSERT(bool(chain));
        std::optional<rcs::Transaction> from_chain;
        const auto take_chain = [&](rcs::Transaction t) { from_chain.emplace(std::move(t)); };
        RC_ASSERT(chain.value()(state, rcm::DispatchFn(take_chain)));
        RC_ASSERT(bool(from_chain));
        RC_ASSERT(from_chain->doc().eq(tr.doc()));
        RC_ASSERT(from_chain->scroll_into_view() == tr.scroll_into_view());
        for (const auto& [key, value] : tr.meta_entries()) {
            const auto carried = from_chain->get_meta(key);
            RC_ASSERT(carried && *carried == value);
        }
        auto applied = state.apply(std::move(*kept));
        RC_ASSERT(bool(applied));
        RC_ASSERT(bool(applied.value().doc().check()));
        auto chain_applied = state.apply(std::move(*from_chain));
        RC_ASSERT(bool(chain_applied));
        RC_ASSERT(chain_applied.value().selection().eq(applied.value().selection()));
        const auto& marks = applied.value().stored_marks();
        const auto& chain_marks = chain_applied.value().stored_marks();
        RC_ASSERT(marks.has_value() == chain_marks.has_value());
        if (marks) RC_ASSERT(Mark::same_set(*marks, *chain_marks));
        return applied.value();
    }

    void apply(CpropModel& model) const override { model.state = step(model.state, name, args); }
    void run(const CpropModel&, CpropModel& sut) const override { sut.state = step(sut.state, name, args); }
    void show(std::ostream& os) const override { os << name << " " << args.dump(); }
};

struct CpropSelect : ::rc::state::Command<CpropModel, CpropModel> {
    size_t anchor = 0, head = 0;
    explicit CpropSelect(const CpropModel& model) {
        const size_t size = model.state.doc().content_size();
        anchor = *::rc::gen::inRange<size_t>(0, size + 1);
        head = *::rc::gen::inRange<size_t>(0, size + 1);
    }
    static rcs::EditorState select(const rcs::EditorState& state, size_t anchor, size_t head) {
        rcs::Transaction tr = state.tr();
        const Node& d = state.doc();
        tr.set_selection(rcs::TextSelection::between(rcs::Selection::resolve(d, anchor), rcs::Selection::resolve(d, head)));
        return state.apply(std::move(tr)).value();
    }
    void apply(CpropModel& model) const override { model.state = select(model.state, anchor, head); }
    void run(const CpropModel&, CpropModel& sut) const override { sut.state = select(sut.state, anchor, head); }
    void show(std::ostream& os) const override { os << "select " << anchor << " " << head; }
};

RC_GTEST_PROP(RichCommandProps, NamedCommandSequences, ()) {
    std::vector<Node> blocks;
    const int n = *::rc::gen::inRange(1, 5);
    for (int i = 0; i < n; ++i) blocks.push_back(cprop_block(0));
    const Node d = rich_schema().node("doc", std::nullopt, Fragment::from(blocks), {}).value();
    rcs::EditorStateConfig config{rich_schema(), d, std::nullopt, std::nullopt, {}};
    config.selection(cprop_selection(d));
    const CpropModel initial{rcs::EditorState::create(config).value()};
    CpropModel sut = initial;
    ::rc::state::check(initial, sut, ::rc::state::gen::execOneOfWithArgs<CpropRun, CpropRun, CpropRun, CpropSelect>());
}

}  // namespace
}  // namespace rich_command_props
