// Slices, node replacement and resolved positions.

#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

std::string rich_replace_result(const RichDoc& d, const Slice& slice) {
    auto out = d.node.replace(d.tag("a"), d.tag("b"), slice);
    return out ? out.value().text_form() : out.error().text();
}

Slice rich_slice_of(const RichDoc& d) { return d.node.slice(d.tag("a"), d.tag("b")).value(); }

}  // namespace

TEST(RichModelSlice, SlicingTable) {
    RichDoc d = doc({p({"a<a>b"}), p({"c<b>d"})});
    Slice s = rich_slice_of(d);
    EXPECT_EQ(s.content().text(), "<paragraph(\"b\"), paragraph(\"c\")>");
    EXPECT_EQ(s.open_start(), 1u);
    EXPECT_EQ(s.open_end(), 1u);
    EXPECT_EQ(s.size(), 4u);
    Slice whole = d.node.slice(d.tag("a"), d.tag("b"), true).value();
    EXPECT_EQ(whole.open_start(), 1u);
    RichDoc deep = doc({blockquote({p({"a<a>b"})}), p({"c<b>"})});
    Slice parents = deep.node.slice(deep.tag("a"), deep.tag("b"), true).value();
    EXPECT_EQ(parents.open_start(), 2u);
    EXPECT_EQ(parents.open_end(), 1u);
    EXPECT_TRUE(d.node.slice(99, 99).value() == Slice::empty());
    EXPECT_EQ(d.node.slice(0, 99).error().text(), "OutOfRange { pos: 99, size: 8 }");
    EXPECT_EQ(Slice(Fragment(), 3, 3).size(), 0u);
}

TEST(RichModelSlice, ReplaceTable) {
    struct RichReplaceCase {
        const char* what;
        RichDoc doc;
        Slice slice;
        std::string result;
    };
    RichDoc source = doc({p({"x<a>yz"}), p({"u<b>v"})});
    RichDoc text_src = doc({p({"<a>QQ<b>"})});
    std::vector<RichReplaceCase> cases = {
        {"join two paragraphs", doc({p({"a<a>b"}), p({"c<b>d"})}), Slice(), "doc(paragraph(\"ad\"))"},
        {"cannot join", doc({blockquote({p({"a<a>b"})}), ul({li({"<b>", p({"cd"})})})}), Slice(),
         "Cannot join bullet_list onto blockquote"},
        {"ends at other depths", doc({p({"a<a>b"}), ul({li({p({"c<b>d"})})})}), Slice(), "Inconsistent open depths"},
        {"text joins at both seams", doc({p({"ab<a><b>cd"})}), rich_slice_of(text_src), "doc(paragraph(\"abQQcd\"))"},
        {"open slice across blocks", doc({p({"a<a>b"}), p({"c<b>d"})}), rich_slice_of(source),
         "doc(paragraph(\"ayz\"), paragraph(\"ud\"))"},
        {"too deep", doc({p({"a<a><b>b"})}), Slice(Fragment::from(p({"x"}).nodes), 2, 0),
         "Inserted content deeper than insertion position"},
        {"inconsistent", doc({p({"a<a><b>b"})}), Slice(Fragment::from(p({"x"}).nodes), 1, 0),
         "Inconsistent open depths"},
        {"paragraph in paragraph", doc({p({"a<a><b>b"})}), Slice(Fragment::from(p({"x"}).nodes), 0, 0),
         "Invalid content for node paragraph: <\"a\", paragraph(\"x\"), \"b\">"},
        {"slice open deeper than its content", doc({p({"a<a><b>b"})}), Slice(Fragment::from(rich_schema().text("x", {})), 1, 1),
         "Slice is open deeper than its content"},
        {"replace paragraph by heading", doc({"<a>", p({"a"}), "<b>"}), Slice(Fragment::from(h(1, {"h"}).nodes), 0, 0),
         "doc(heading(\"h\"))"},
    };
    for (auto& c : cases) EXPECT_EQ(rich_replace_result(c.doc, c.slice), c.result) << c.what;
    RichDoc d = doc({p({"a<a>b"})});
    EXPECT_EQ(d.node.replace(0, 50, Slice()).error().text(), "Position 50 out of range (0..=4)");
}

TEST(RichModelSlice, ReplaceSharesUntouchedNodes) {
    RichDoc d = doc({p({"one"}), p({"t<a>wo"}), p({"three"})});
    Node out = d.node.replace(d.tag("a"), d.tag("a"), rich_slice_of(doc({p({"<a>X<b>"})}))).value();
    EXPECT_EQ(out.text_form(), "doc(paragraph(\"one\"), paragraph(\"tXwo\"), paragraph(\"three\"))");
    EXPECT_TRUE(out.child(0).same(d.node.child(0)));
    EXPECT_TRUE(out.child(2).same(d.node.child(2)));
}

TEST(RichModelSlice, InsertIntoAndRemoveRange) {
    RichDoc d = doc({p({"ab"}), p({"cd"})});
    Fragment content = d.node.content();
    EXPECT_EQ(remove_range(content, 1, 6).error(), "Removing non-flat range");
    EXPECT_EQ(remove_range(content, 1, 2).value().text(), "<paragraph(\"b\"), paragraph(\"cd\")>");
    Fragment x = Fragment::from(rich_schema().text("x", {}));
    EXPECT_EQ(insert_into(content, 2, x, nullptr)->text(), "<paragraph(\"axb\"), paragraph(\"cd\")>");
    Fragment para = Fragment::from(p({"y"}).nodes);
    EXPECT_FALSE(insert_into(content, 2, para, nullptr));
    EXPECT_EQ(insert_into(content, 4, para, nullptr)->text(), "<paragraph(\"ab\"), paragraph(\"y\"), paragraph(\"cd\")>");
}

TEST(RichModelSlice, MaxOpenAndJson) {
    const Schema& s = rich_schema();
    Fragment f = Fragment::from(blockquote({p({"a"})}).nodes);
    Slice open = Slice::max_open(f);
    EXPECT_EQ(open.open_start(), 2u);
    EXPECT_EQ(open.open_end(), 2u);
    EXPECT_FALSE(Slice().to_json());
    EXPECT_EQ(kiv_core::element::json_text(*Slice(f, 0, 0).to_json()),
              "{\"content\":[{\"type\":\"blockquote\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":"
              "\"text\",\"text\":\"a\"}]}]}]}");
    EXPECT_TRUE(Slice::from_json(s, *open.to_json()).value() == open);
    EXPECT_TRUE(Slice::from_json(s, Json("text")).value() == Slice());
    for (const char* bad : {"{\"openStart\":1.5}", "{\"openStart\":-1}", "{\"openEnd\":\"1\"}"})
        EXPECT_EQ(Slice::from_json(s, Json::parse(bad)).error().text(), "Invalid input for Slice.fromJSON") << bad;
}

TEST(RichModelResolved, PositionsTable) {
    RichDoc d = doc({p({"a<a>b", em({"c"})}), blockquote({p({"<q>x"})})});
    const Node& n = d.node;
    auto end = ResolvedPos::resolve(n, n.content_size());
    EXPECT_TRUE(end.ok());
    EXPECT_EQ(ResolvedPos::resolve(n, n.content_size() + 1).error().text(), "OutOfRange { pos: 11, size: 10 }");
    ResolvedPos in_text = ResolvedPos::resolve(n, d.tag("a")).value();
    EXPECT_EQ(in_text.depth(), 1u);
    EXPECT_EQ(in_text.parent().type().name(), "paragraph");
    EXPECT_EQ(in_text.text_offset(), 1u);
    EXPECT_EQ(in_text.node_before()->text(), "a");
    EXPECT_EQ(in_text.node_after()->text(), "b");
    EXPECT_EQ(in_text.index_after(1), 1u);
    EXPECT_EQ(in_text.before(1), 0u);
    EXPECT_EQ(in_text.after(1), 5u);
    EXPECT_EQ(in_text.text(), "paragraph_0:1");
    ResolvedPos boundary = ResolvedPos::resolve(n, 3).value();
    EXPECT_EQ(boundary.text_offset(), 0u);
    EXPECT_EQ(boundary.node_before()->text(), "ab");
    EXPECT_EQ(boundary.node_after()->text_form(), "em(\"c\")");
    EXPECT_EQ(boundary.index_after(1), 1u);
    ResolvedPos quote = ResolvedPos::resolve(n, d.tag("q")).value();
    EXPECT_EQ(quote.depth(), 2u);
    EXPECT_EQ(quote.text(), "blockquote_1/paragraph_0:0");
    EXPECT_EQ(quote.start(2), 7u);
    EXPECT_EQ(quote.shared_depth(2), 0u);
    EXPECT_THROW(quote.before(0), kiv_core::Fatal);
    EXPECT_THROW(quote.node(3), kiv_core::Fatal);
    auto range = in_text.block_range(in_text);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->depth(), 0u);
    EXPECT_EQ(range->start(), 0u);
    EXPECT_EQ(range->end(), 5u);
    EXPECT_FALSE(in_text.block_range(in_text, [](const Node&) { return false; }));
}

TEST(RichModelResolved, MarksAtPositions) {
    RichDoc d = doc({p({strong({"<s>b"}), "x"}), p({"x", a("u", {"l"}), "<after>y"}), p({a("u", {"l<in>m"})})});
    auto names = [](const std::vector<Mark>& marks) {
        std::string out;
        for (const Mark& m : marks) out += m.type().name() + " ";
        return out;
    };
    EXPECT_EQ(names(ResolvedPos::resolve(d.node, d.tag("s")).value().marks()), "strong ");
    EXPECT_EQ(names(ResolvedPos::resolve(d.node, d.tag("after")).value().marks()), "");
    EXPECT_EQ(names(ResolvedPos::resolve(d.node, d.tag("in")).value().marks()), "link ");
    ResolvedPos top = ResolvedPos::resolve(d.node, 0).value();
    EXPECT_FALSE(top.marks_across(top));
    ResolvedPos s = ResolvedPos::resolve(d.node, d.tag("s")).value();
    EXPECT_EQ(names(*s.marks_across(s)), "strong ");
}

}  // namespace rich_model_test
