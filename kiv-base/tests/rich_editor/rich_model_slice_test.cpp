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

namespace {

// Every text node below a node holds the length its text counts.
void rich_expect_text_lengths(const Node& node, const std::string& what) {
    node.nodes_between(0, node.content_size(), [&](const Node& n, size_t, const Node*, size_t) {
        if (n.is_text()) {
            EXPECT_EQ(n.text_len(), kiv_core::text::utf16_length(n.text())) << what;
        }
        return true;
    });
}

}  // namespace

TEST(RichModelSlice, TextSplicesTable) {
    // Typing, deleting and replacing inside texts: each result as the cut-and-join rules give it, with
    // lengths that agree with the texts.
    struct RichSpliceCase {
        const char* what;
        RichDoc doc;
        Slice slice;
        std::string result;
    };
    const std::string smile = "\xF0\x9F\x98\x80", grin = "\xF0\x9F\x98\x81";
    std::string long_text(150, 'a'), tail(150, 'b');
    Slice x = rich_slice_of(doc({p({"<a>x<b>"})}));
    Slice em_x = rich_slice_of(doc({p({em({"<a>x<b>"})})}));
    Slice e_acute = rich_slice_of(doc({p({"<a>\xC3\xA9<b>"})}));
    std::vector<RichSpliceCase> cases = {
        {"typing in the middle", doc({p({"ab<a><b>cd"})}), x, "doc(paragraph(\"abxcd\"))"},
        {"typing at the start", doc({p({"<a><b>ab"})}), x, "doc(paragraph(\"xab\"))"},
        {"typing joins the marked text after a seam", doc({p({"ab<a><b>", em({"cd"})})}), em_x,
         "doc(paragraph(\"ab\", em(\"xcd\")))"},
        {"typing joins the plain text before a seam", doc({p({"ab<a><b>", em({"cd"})})}), x,
         "doc(paragraph(\"abx\", em(\"cd\")))"},
        {"marked typing in a plain text", doc({p({"a<a><b>b"})}), em_x, "doc(paragraph(\"a\", em(\"x\"), \"b\"))"},
        {"deleting inside a text", doc({p({"a<a>bc<b>d"})}), Slice(), "doc(paragraph(\"ad\"))"},
        {"deleting a whole marked text joins its neighbours", doc({p({"ab<a>", em({"cd"}), "<b>ef"})}), Slice(),
         "doc(paragraph(\"abef\"))"},
        {"deleting a whole paragraph's text", doc({p({"<a>ab<b>"})}), Slice(), "doc(paragraph)"},
        {"replacing across texts", doc({p({"a<a>b", em({"c<b>d"})})}), x, "doc(paragraph(\"ax\", em(\"d\")))"},
        {"replacing a character above U+FFFF", doc({p({rich_text(smile + "<a>" + grin + "<b>z")})}), e_acute,
         "doc(paragraph(\"" + smile + "\xC3\xA9z\"))"},
        {"typing far into a long text", doc({p({rich_text(long_text + "\xC3\xA9<a><b>" + tail)})}), x,
         "doc(paragraph(\"" + long_text + "\xC3\xA9x" + tail + "\"))"},
    };
    for (auto& c : cases) {
        auto out = c.doc.node.replace(c.doc.tag("a"), c.doc.tag("b"), c.slice);
        ASSERT_TRUE(out.ok()) << c.what << ": " << out.error().text();
        EXPECT_EQ(out.value().text_form(), c.result) << c.what;
        EXPECT_EQ(out.value().content_size() + c.doc.tag("b") - c.doc.tag("a"), c.doc.node.content_size() + c.slice.size())
            << c.what;
        rich_expect_text_lengths(out.value(), c.what);
    }
}

TEST(RichModelSlice, ReplaceRefusesPositionsInsideSurrogatePairs) {
    // p("a😀z"): the paragraph's content starts at 1, the pair takes 2..4, so 3 lies inside it.
    Node d = doc({p({"a\xF0\x9F\x98\x80z"})}).node;
    Slice x = rich_slice_of(doc({p({"<a>x<b>"})}));
    struct RichPairCase {
        size_t from, to;
        Slice slice;
        std::string result;
    };
    const RichPairCase cases[] = {
        {3, 3, x, "Position 3 lies inside a surrogate pair"},
        {1, 3, Slice(), "Position 3 lies inside a surrogate pair"},
        {3, 5, x, "Position 3 lies inside a surrogate pair"},
        {2, 4, Slice(), "doc(paragraph(\"az\"))"},
        {4, 4, x, "doc(paragraph(\"a\xF0\x9F\x98\x80xz\"))"},
    };
    for (const auto& c : cases) {
        auto out = d.replace(c.from, c.to, c.slice);
        EXPECT_EQ(out ? out.value().text_form() : out.error().text(), c.result) << c.from << "," << c.to;
    }
    // A slice from inside the pair starts at the character; the document is untouched.
    Slice half = d.slice(3, 5).value();
    EXPECT_EQ(half.content().text(), "<\"\xF0\x9F\x98\x80z\">");
    EXPECT_EQ(half.size(), 3u);
    // A slice ending inside a pair that starts a text keeps nothing of that text, not an empty one:
    // within one text, and past a block boundary (p("ab") takes 0..4, the pair 5..7).
    EXPECT_EQ(d.slice(2, 3).value().content().child_count(), 0u);
    Node two = doc({p({"ab"}), p({"\xF0\x9F\x98\x80z"})}).node;
    Slice cut_short = two.slice(2, 6).value();
    EXPECT_EQ(cut_short.content().text(), "<paragraph(\"b\"), paragraph>");
    EXPECT_EQ(cut_short.content().child(1).child_count(), 0u);
    auto pasted = two.replace(2, 2, cut_short);
    ASSERT_TRUE(pasted.ok()) << pasted.error().text();
    EXPECT_EQ(pasted.value().text_form(), "doc(paragraph(\"ab\"), paragraph(\"b\"), paragraph(\"\xF0\x9F\x98\x80z\"))");
    EXPECT_TRUE(pasted.value().check().ok());
    EXPECT_TRUE(ResolvedPos::resolve(d, 3).value().inside_surrogate_pair());
    EXPECT_FALSE(ResolvedPos::resolve(d, 2).value().inside_surrogate_pair());
    EXPECT_FALSE(ResolvedPos::resolve(d, 0).value().inside_surrogate_pair());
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
    // Open depths are numbers of 0 or more, and no deeper than the nodes at the content's edges.
    for (const char* bad : {"{\"openStart\":1.5}", "{\"openStart\":-1}", "{\"openEnd\":\"1\"}", "{\"openEnd\":1}",
                            "{\"content\":[{\"type\":\"paragraph\"}],\"openStart\":2}",
                            "{\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"a\"}]}],"
                            "\"openEnd\":2}"})
        EXPECT_EQ(Slice::from_json(s, Json::parse(bad)).error().text(), "Invalid input for Slice.fromJSON") << bad;
    const auto shallow = Slice::from_json(s, Json::parse("{\"content\":[{\"type\":\"paragraph\"}],\"openStart\":1,\"openEnd\":1}"));
    ASSERT_TRUE(shallow.ok());
    EXPECT_EQ(shallow.value().open_start(), 1u);
    EXPECT_EQ(shallow.value().open_end(), 1u);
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
