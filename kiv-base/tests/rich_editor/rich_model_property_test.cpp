// Properties of the document model over random documents: JSON round trips, sizes and positions,
// and slice/replace round trips.

#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

namespace rich_model_test {

namespace {

std::vector<Mark> rich_prop_marks() {
    const Schema& s = rich_schema();
    std::vector<Mark> out;
    int pick = *rc::gen::inRange(0, 8);
    if (pick & 1) out = s.mark("em", std::nullopt).value().add_to_set(out);
    if (pick & 2) out = s.mark("strong", std::nullopt).value().add_to_set(out);
    if (pick == 4) {
        Attrs href;
        href.set("href", Json(*rc::gen::element<std::string>("a", "b")));
        out = s.mark("link", href).value().add_to_set(out);
    }
    return out;
}

Node rich_prop_inline() {
    const Schema& s = rich_schema();
    int kind = *rc::gen::inRange(0, 10);
    if (kind == 0) return s.node("hard_break", std::nullopt, Fragment(), {}).value();
    static const char* const texts[] = {"a", "bc", "d\xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9", "xyz"};
    return s.text(texts[*rc::gen::inRange(0, 5)], rich_prop_marks());
}

Node rich_prop_block(int depth) {
    const Schema& s = rich_schema();
    int kind = *rc::gen::inRange(0, depth > 2 ? 2 : 5);
    if (kind <= 1) {
        std::vector<Node> inl;
        int n = *rc::gen::inRange(0, 4);
        for (int i = 0; i < n; ++i) inl.push_back(rich_prop_inline());
        return s.node(kind == 0 ? "paragraph" : "heading", std::nullopt, Fragment::from(inl), {}).value();
    }
    if (kind == 2) {
        std::vector<Node> kids;
        int n = *rc::gen::inRange(1, 3);
        for (int i = 0; i < n; ++i) kids.push_back(rich_prop_block(depth + 1));
        return s.node("blockquote", std::nullopt, Fragment::from(kids), {}).value();
    }
    if (kind == 3) {
        std::vector<Node> items;
        int n = *rc::gen::inRange(1, 3);
        for (int i = 0; i < n; ++i) {
            std::vector<Node> kids{
                s.node("paragraph", std::nullopt, Fragment::from(rich_prop_inline()), {}).value()};
            items.push_back(s.node("list_item", std::nullopt, Fragment::from(kids), {}).value());
        }
        return s.node("bullet_list", std::nullopt, Fragment::from(items), {}).value();
    }
    return s.node("horizontal_rule", std::nullopt, Fragment(), {}).value();
}

Node rich_prop_doc() {
    std::vector<Node> blocks;
    int n = *rc::gen::inRange(1, 6);
    for (int i = 0; i < n; ++i) blocks.push_back(rich_prop_block(0));
    return rich_schema().node("doc", std::nullopt, Fragment::from(blocks), {}).value();
}

}  // namespace

RC_GTEST_PROP(RichModelProps, JsonWritesReadsWritesTheSame, ()) {
    Node d = rich_prop_doc();
    RC_ASSERT(d.check().ok());
    Json written = d.to_json();
    auto read = Node::from_json(rich_schema(), written);
    RC_ASSERT(read.ok());
    RC_ASSERT(read.value().eq(d));
    RC_ASSERT(kiv_core::element::json_text(read.value().to_json()) == kiv_core::element::json_text(written));
}

RC_GTEST_PROP(RichModelProps, SizesAndPositionsAgree, ()) {
    Node d = rich_prop_doc();
    size_t sum = 0;
    d.content().for_each([&](const Node& c, size_t offset, size_t index) {
        RC_ASSERT(offset == sum);
        RC_ASSERT(d.content().offset_of(index) == offset);
        sum += c.node_size();
    });
    RC_ASSERT(sum == d.content_size());
    for (size_t pos = 0; pos <= d.content_size(); ++pos) {
        auto r = ResolvedPos::resolve(d, pos);
        RC_ASSERT(r.ok());
        RC_ASSERT(r.value().pos() == pos);
        RC_ASSERT(r.value().start(r.value().depth()) + r.value().parent_offset() == pos);
    }
    RC_ASSERT(!ResolvedPos::resolve(d, d.content_size() + 1).ok());
    std::string text = d.text_content();
    RC_ASSERT(text.size() <= d.content_size() * 4);
}

RC_GTEST_PROP(RichModelProps, ReplacingARangeWithItsSliceRestores, ()) {
    Node d = rich_prop_doc();
    size_t size = d.content_size();
    size_t from = *rc::gen::inRange<size_t>(0, size + 1);
    size_t to = *rc::gen::inRange<size_t>(from, size + 1);
    Slice s = d.slice(from, to).value();
    // The slice takes as many positions as the range, but an end that splits a surrogate pair moves
    // back to the start of its character.
    const bool from_splits = ResolvedPos::resolve(d, from).value().inside_surrogate_pair();
    const bool to_splits = ResolvedPos::resolve(d, to).value().inside_surrogate_pair();
    RC_ASSERT(s.size() + (to_splits ? 1 : 0) == to - from + (from_splits ? 1 : 0));
    // Replacing there would break the character and is refused; anywhere else the slice restores.
    bool splits = from_splits || to_splits;
    RC_CLASSIFY(splits, "an end inside a surrogate pair");
    auto back = d.replace(from, to, s);
    RC_ASSERT(back.ok() != splits);
    if (back.ok()) {
        RC_ASSERT(back.value().eq(d));
    }
    // Deleting the range either fails cleanly or gives a valid document of the right size.
    auto deleted = d.replace(from, to, Slice());
    if (deleted.ok()) {
        RC_ASSERT(deleted.value().check().ok());
    }
    // A slice JSON round trip keeps the slice.
    auto json = s.to_json();
    if (json) {
        RC_ASSERT(Slice::from_json(rich_schema(), *json).value() == s);
    }
}

}  // namespace rich_model_test
