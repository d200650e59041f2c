// The mark commands with attributes as tables of state before, command, state after, the marks of
// every text written out with their attributes, and the stored marks.

#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"
#include "kiv-core/element/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rch = kiv_base::rich_editor::commands::chainable;

Attrs mattrs_attrs(const char* json) { return object_attrs(Json::parse(json)); }
MarkType mattrs_type(const char* name) { return *rich_schema().mark_type(name); }

std::string mattrs_of(const std::vector<Mark>& marks) {
    std::string out;
    for (const Mark& m : marks) {
        if (!out.empty()) out += ",";
        out += m.type().name();
        if (!m.attrs().empty()) out += kiv_core::element::json_text(m.attrs().to_json());
    }
    return out;
}

// Every text with its marks: "ab[link{"href":"u"}] c".
std::string mattrs_form(const Node& doc) {
    std::string out;
    doc.nodes_between(0, doc.content_size(), [&](const Node& node, size_t, const Node*, size_t) {
        if (node.is_text()) {
            if (!out.empty()) out += " ";
            out += node.text();
            if (!node.marks().empty()) out += "[" + mattrs_of(node.marks()) + "]";
        }
        return true;
    });
    return out;
}

rcs::EditorState mattrs_stored(const rcs::EditorState& state, std::vector<Mark> marks) {
    rcs::Transaction tr = state.tr();
    tr.set_stored_marks(std::move(marks));
    return state.apply(std::move(tr)).value();
}

struct MarksCommandCase {
    const char* what;
    rcs::EditorState before;
    rc::CommandFn command;
    bool applies;
    const char* marks;      // the texts and their marks after
    const char* stored;     // the stored marks after, "-" when not looked at
    const char* selection;  // the selection after
};

void run_mattrs_table(const std::vector<MarksCommandCase>& cases) {
    for (const MarksCommandCase& c : cases) {
        const RcOutcome out = rc_run(c.command, c.before);
        EXPECT_EQ(out.dry, c.applies) << c.what << ": dry run";
        EXPECT_EQ(out.real, c.applies) << c.what;
        EXPECT_EQ(out.handed, c.applies ? 1u : 0u) << c.what;
        if (!c.applies || !out.after) continue;
        EXPECT_FALSE(out.scroll) << c.what;
        EXPECT_EQ(mattrs_form(out.after->doc()), c.marks) << c.what;
        const auto& stored = out.after->stored_marks();
        if (std::string(c.stored) != "-") {
            EXPECT_EQ(stored ? mattrs_of(*stored) : std::string("-"), c.stored) << c.what;
        }
        EXPECT_EQ(out.selection, c.selection) << c.what;
    }
}

TEST(RichCommandMarkAttrs, SetMark) {
    const MarkType link_type = mattrs_type("link"), strong_type = mattrs_type("strong");
    const rc::CommandFn link_n = rch::set_mark(link_type, mattrs_attrs(R"({"href":"n"})"));
    const rc::CommandFn bold = rch::set_mark(strong_type, {});
    run_mattrs_table({
        {"a new target over two links and the plain space between",
         rc_state(doc({p({"<a>", a("u", {"ab"}), " ", a("v", {"cd"}), "<b>"})})), link_n, true,
         R"(ab cd[link{"href":"n"}])", "-", "1-6"},
        {"at a cursor in a link the stored link keeps the link's attributes under the given ones",
         rc_state(doc({p({a("u", {"a<a>b"})})})), rch::set_mark(link_type, {}), true, R"(ab[link{"href":"u"}])",
         "-", "2"},
        {"at a cursor in a link with a new target", rc_state(doc({p({a("u", {"a<a>b"})})})), link_n, true,
         R"(ab[link{"href":"u"}])", R"(link{"href":"n"})", "2"},
        {"a code block allows no bold", rc_state(doc({pre({"a<a>b"})})), bold, false, "", "", ""},
        {"stored marks excluding bold", mattrs_stored(rc_state(doc({p({"a<a>b"})})), {rich_schema().mark("code", {}).value()}),
         bold, false, "", "", ""},
        {"stored bold already", mattrs_stored(rc_state(doc({p({"a<a>b"})})), {rich_schema().mark("strong", {}).value()}),
         bold, true, "ab", "strong", "2"},
        {"a range only inside a code block", rc_state(doc({pre({"<a>ab<b>"})})), bold, false, "", "", ""},
        {"a range from a code block into a paragraph", rc_state(doc({pre({"<a>ab"}), p({"cd<b>"})})), bold, true,
         "ab cd[strong]", "-", "1-7"},
        {"a link without its required target cannot be stored", rc_state(doc({p({"a<a>b"})})), rch::set_mark(link_type, {}),
         false, "", "", ""},
    });
}

TEST(RichCommandMarkAttrs, UnsetToggleExtendAndUnsetAll) {
    const MarkType link_type = mattrs_type("link"), strong_type = mattrs_type("strong");
    const rcs::EditorState in_link = rc_state(doc({p({"x", a("u", {"a<a>b"}), "y"})}));
    run_mattrs_table({
        {"at a cursor without extending, only the stored link goes",
         mattrs_stored(in_link, {rich_schema().mark("link", mattrs_attrs(R"({"href":"u"})")).value()}),
         rch::unset_mark(link_type), true, R"(x ab[link{"href":"u"}] y)", "-", "3"},
        {"extending inside a link removes it over its whole extent", in_link, rch::unset_mark(link_type, true), true,
         "xaby", "-", "3"},
        {"over a range", rc_state(doc({p({strong({"a<a>bc<b>d"})})})), rch::unset_mark(strong_type), true,
         "a[strong] bc d[strong]", "-", "2-4"},
        {"toggle on a fully bold selection removes bold", rc_state(doc({p({strong({"<a>ab<b>"})})})),
         rch::toggle_mark(strong_type, {}), true, "ab", "-", "1-3"},
        {"toggle on a half-bold selection bolds all of it", rc_state(doc({p({"<a>", strong({"a"}), "b<b>"})})),
         rch::toggle_mark(strong_type, {}), true, "ab[strong]", "-", "1-3"},
        {"extend in a link selects the link", in_link, rch::extend_mark_range(link_type), true, R"(x ab[link{"href":"u"}] y)",
         "-", "2-4"},
        {"extend beyond the link changes nothing", rc_state(doc({p({"<a>x", a("u", {"ab"}), "y<b>"})})),
         rch::extend_mark_range(link_type), true, R"(x ab[link{"href":"u"}] y)", "-", "1-5"},
        {"unset all over a range", rc_state(doc({p({"<a>", strong({em({"a"})}), a("u", {"b"}), "<b>c"})})),
         rch::unset_all_marks(), true, "abc", "-", "1-3"},
    });
}

TEST(RichCommandMarkAttrs, UnsetAllMarksAtACursorHandsNothingOn) {
    const rcs::EditorState state = rc_state(doc({p({strong({"a<a>b"})})}));
    size_t handed = 0;
    const auto take = [&](rcs::Transaction) { ++handed; };
    EXPECT_TRUE(rch::unset_all_marks()(state, rc::DispatchFn(take)));
    EXPECT_EQ(handed, 0u);
}

TEST(RichCommandMarkAttrs, CanSetMark) {
    const MarkType strong_type = mattrs_type("strong");
    EXPECT_FALSE(rch::can_set_mark(rc_state(doc({pre({"<a>ab<b>"})})), strong_type));
    EXPECT_TRUE(rch::can_set_mark(rc_state(doc({pre({"<a>ab"}), p({"c<b>d"})})), strong_type));
    EXPECT_FALSE(rch::can_set_mark(rc_state(doc({p({"<a>", code({"ab"}), "<b>"})})), strong_type)) << "code excludes bold";
    EXPECT_TRUE(rch::can_set_mark(rc_state(doc({p({"<a>", code({"ab"}), "c<b>"})})), strong_type));
}

}  // namespace
}  // namespace rich_command_test
