// Properties of the transforms over random documents and random operations: results pass `check`,
// inverses restore, a step's map and its inverse's as a mirror pair bring every position back,
// merged steps equal the pair, failed operations leave the transform as it was, and step JSON
// writes, reads and writes the same; mark steps give the document their definition gives, the
// walk that can stop sees what `nodes_between` sees, and markup changed in one pass is what one
// change at a time makes.

#include "kiv-base/rich_editor/model/children.h"
#include "kiv-base/tests/rich_editor/rich_transform_support.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>

namespace rich_transform_test {

namespace {

std::vector<Mark> tprop_marks() {
    std::vector<Mark> out;
    int pick = *rc::gen::inRange(0, 8);
    if (pick & 1) out = rt_mark("em").add_to_set(out);
    if (pick & 2) out = rt_mark("strong").add_to_set(out);
    if (pick == 4) out = rt_link(*rc::gen::element<std::string>("a", "b")).add_to_set(out);
    return out;
}

Node tprop_inline() {
    const Schema& s = rich_schema();
    int kind = *rc::gen::inRange(0, 10);
    if (kind == 0) return s.node("hard_break", std::nullopt, Fragment(), {}).value();
    if (kind == 1) return img("i").nodes[0];
    // Characters above U+FFFF too: a random position can fall between the two units of one.
    static const char* const texts[] = {"a", "bc", "d\xC3\xA9", "x\ny", "xyz", "\xF0\x9F\x98\x80", ("e\xF0\x9F\x98\x81" "f")};
    return s.text(texts[*rc::gen::inRange(0, 7)], tprop_marks());
}

Node tprop_block(int depth) {
    const Schema& s = rich_schema();
    int kind = *rc::gen::inRange(0, depth > 2 ? 3 : 7);
    if (kind <= 1) {
        std::vector<Node> inl;
        int n = *rc::gen::inRange(0, 4);
        for (int i = 0; i < n; ++i) inl.push_back(tprop_inline());
        return s.node(kind == 0 ? "paragraph" : "heading", std::nullopt, Fragment::from(inl), {}).value();
    }
    if (kind == 2) {
        std::vector<Node> texts;
        if (*rc::gen::inRange(0, 2)) texts.push_back(s.text("co\nde", {}));
        return s.node("code_block", std::nullopt, Fragment::from(texts), {}).value();
    }
    if (kind == 3) {
        std::vector<Node> kids;
        int n = *rc::gen::inRange(1, 3);
        for (int i = 0; i < n; ++i) kids.push_back(tprop_block(depth + 1));
        return s.node("blockquote", std::nullopt, Fragment::from(kids), {}).value();
    }
    if (kind == 4) {
        std::vector<Node> items;
        int n = *rc::gen::inRange(1, 3);
        for (int i = 0; i < n; ++i) {
            std::vector<Node> kids{s.node("paragraph", std::nullopt, Fragment::from(tprop_inline()), {}).value()};
            if (*rc::gen::inRange(0, 3) == 0) kids.push_back(tprop_block(depth + 1));
            items.push_back(s.node("list_item", std::nullopt, Fragment::from(kids), {}).value());
        }
        return s.node("bullet_list", std::nullopt, Fragment::from(items), {}).value();
    }
    if (kind == 5) return s.node("horizontal_rule", std::nullopt, Fragment(), {}).value();
    return tprop_block(depth + 1);
}

Node tprop_doc() {
    std::vector<Node> blocks;
    int n = *rc::gen::inRange(1, 5);
    for (int i = 0; i < n; ++i) blocks.push_back(tprop_block(0));
    return rich_schema().node("doc", std::nullopt, Fragment::from(blocks), {}).value();
}

size_t tprop_pos(const Node& d) { return *rc::gen::inRange<size_t>(0, d.content_size() + 1); }

std::pair<size_t, size_t> tprop_range(const Node& d) {
    size_t a = tprop_pos(d), b = tprop_pos(d);
    return {std::min(a, b), std::max(a, b)};
}

Slice tprop_slice() {
    Node source = tprop_doc();
    auto [a, b] = tprop_range(source);
    return source.slice(a, b).value();
}

std::string tprop_state(const Transform& tr) {
    std::string out = tr.doc().text_form() + "|" + std::to_string(tr.docs().size()) + "|" +
                      std::to_string(tr.mapping().maps().size());
    for (const StepBox& s : tr.steps()) out += "|" + s->fmt();
    return out;
}

// One random editing operation on the transform.
StepOutcome tprop_operation(Transform& tr) {
    const Node d = tr.doc();
    auto [from, to] = tprop_range(d);
    static const char* const blocks[] = {"paragraph", "heading", "code_block"};
    switch (*rc::gen::inRange(0, 14)) {
    case 0: return tr.replace(from, to, tprop_slice());
    case 1: return tr.replace_range(from, to, tprop_slice());
    case 2: return tr.delete_range(from, to);
    case 3: return tr.add_mark(from, to, *rc::gen::element(rt_mark("em"), rt_mark("code"), rt_link("a")));
    case 4: return tr.remove_mark(from, to, *rc::gen::element(MarkMatch::any(), MarkMatch::mark(rt_mark("em")),
                                                               MarkMatch::type(rt_link("a").type())));
    case 5: return tr.split(from, *rc::gen::inRange<size_t>(0, 3));
    case 6: return tr.join(from, *rc::gen::inRange<size_t>(1, 3));
    case 7:
    case 8: {
        auto f = ResolvedPos::resolve(d, from).value();
        auto t = ResolvedPos::resolve(d, to).value();
        auto range = f.block_range(t);
        if (!range) return Unit{};
        if (*rc::gen::inRange(0, 2)) {
            auto target = lift_target(*range);
            return target ? tr.lift(*range, *target) : StepOutcome(Unit{});
        }
        auto wrappers = find_wrapping(*range, rt_type(*rc::gen::element<std::string>("blockquote", "bullet_list")));
        return wrappers ? tr.wrap(*range, *wrappers) : StepOutcome(Unit{});
    }
    case 9: return tr.set_block_type(from, to, rt_type(blocks[*rc::gen::inRange(0, 3)]), std::nullopt);
    case 10: return tr.set_node_markup(from, std::nullopt, std::nullopt, std::vector<Mark>{rt_mark("em")});
    case 11: return tr.replace_range_with(from, from, *rc::gen::element(hr().nodes[0], img("j").nodes[0]));
    case 12: return tr.step(std::make_unique<AddNodeMarkStep>(from, rt_mark("strong")));
    default: return tr.step(std::make_unique<AttrStep>(from, "level", Json(3)));
    }
}

void tprop_check_steps(const Transform& tr) {
    for (size_t i = 0; i < tr.steps().size(); ++i) {
        const Step& step = *tr.steps()[i];
        const Node& before = tr.docs()[i];
        const Node& after = i + 1 < tr.docs().size() ? tr.docs()[i + 1] : tr.doc();
        RC_LOG() << step.fmt() << " on " << before.text_form() << "\n";
        RC_ASSERT(after.check().ok());
        // Every text keeps the length its text counts.
        after.nodes_between(0, after.content_size(), [](const Node& n, size_t, const Node*, size_t) {
            if (n.is_text()) {
                RC_ASSERT(n.text_len() == kiv_core::text::utf16_length(n.text()));
            }
            return true;
        });
        // Re-applying gives the recorded result.
        RC_ASSERT(step.apply(before).value().eq(after));
        // The inverse restores.
        StepBox inverse = step.invert(before);
        auto restored = inverse->apply(after);
        RC_ASSERT(restored.ok());
        RC_ASSERT(restored.value().eq(before));
        // The step's map with its inverse's as a mirror pair brings every position back; unpaired,
        // every position outside the changed ranges.
        StepMap map = step.get_map();
        Mapping paired({map, inverse->get_map()}, {{1, 0}}, 0, 2);
        Mapping unpaired({map, inverse->get_map()}, {}, 0, 2);
        std::vector<std::pair<size_t, size_t>> changed;
        map.for_each([&](size_t a, size_t b, size_t, size_t) { changed.emplace_back(a, b); });
        for (size_t pos = 0; pos <= before.content_size(); ++pos) {
            for (int8_t side : {int8_t(-1), int8_t(1)}) {
                RC_ASSERT(paired.map(pos, side) == pos);
                bool outside = std::all_of(changed.begin(), changed.end(),
                                           [&](const auto& r) { return pos < r.first || pos > r.second; });
                if (outside) RC_ASSERT(unpaired.map(pos, side) == pos);
            }
        }
        // JSON writes, reads and writes the same.
        Json written = step.to_json();
        auto read = step_from_json(rich_schema(), written);
        RC_ASSERT(read.ok());
        RC_ASSERT(kiv_core::element::json_text(read.value()->to_json()) == kiv_core::element::json_text(written));
        RC_ASSERT(read.value()->apply(before).value().eq(after));
        // A merge with the next step does the work of both.
        if (i + 1 < tr.steps().size()) {
            if (StepBox merged = step.merge(*tr.steps()[i + 1])) {
                const Node& after_next = i + 2 < tr.docs().size() ? tr.docs()[i + 2] : tr.doc();
                auto applied = merged->apply(before);
                RC_ASSERT(applied.ok());
                RC_ASSERT(applied.value().eq(after_next));
            }
        }
    }
}


// A document that may hold what a document read from code can: paragraphs whose texts sit side by
// side with equal markup or are empty, and mark sets out of order. Checked (so its records
// remember passing) or not.
Node tprop_loose_doc() {
    const Schema& s = rich_schema();
    std::vector<Node> blocks;
    int n = *rc::gen::inRange(1, 5);
    for (int i = 0; i < n; ++i) {
        if (*rc::gen::inRange(0, 3) != 0) {
            blocks.push_back(tprop_block(0));
            continue;
        }
        std::vector<Node> inl;
        int k = *rc::gen::inRange(1, 5);
        for (int j = 0; j < k; ++j) {
            switch (*rc::gen::inRange(0, 5)) {
            case 0: inl.push_back(Node::new_text(s.text_node_type(), "", tprop_marks())); break;
            case 1: inl.push_back(Node::new_text(s.text_node_type(), "ba", {rt_mark("strong"), rt_mark("em")})); break;
            default: inl.push_back(s.text(*rc::gen::element<std::string>("ab", "c", "a long text of a few words"), tprop_marks()));
            }
        }
        blocks.push_back(Node::make(*s.node_type("paragraph"), {}, Fragment::from_joined(inl), {}));
    }
    Node d = s.node("doc", std::nullopt, Fragment::from(blocks), {}).value();
    if (*rc::gen::inRange(0, 2)) (void)d.check();
    return d;
}

// A copy of a document made anew, remembering no check.
Node tprop_fresh(const Node& n) {
    if (n.is_text()) return Node::new_text(n.type(), n.text(), n.marks());
    std::vector<Node> kids;
    n.content().for_each([&](const Node& child, size_t, size_t) { kids.push_back(tprop_fresh(child)); });
    return Node::make(n.type(), n.attrs(), Fragment::from_joined(std::move(kids)), n.marks());
}

// A mark step's result as its definition reads: the range's slice with every inline node restyled
// (an addition only on leaves whose parent allows the mark), put back in place.
StepResult<Node> tprop_mark_reference(const Node& d, size_t from, size_t to, const Mark& mark, bool add) {
    auto slice = d.slice(from, to);
    if (!slice) return StepError::failed("slice");
    auto rfrom = ResolvedPos::resolve(d, from).value();
    const Node parent = add ? rfrom.node(rfrom.shared_depth(to)) : d;
    Fragment content = map_fragment(slice.value().content(), parent, [&](const Node& node, const Node& above) {
        if (!add) return node.mark(mark.remove_from_set(node.marks()));
        if (!node.is_atom() || !above.type().allows_mark_type(mark.type())) return node;
        return node.mark(mark.add_to_set(node.marks()));
    });
    return from_replace(d, from, to, Slice(content, slice.value().open_start(), slice.value().open_end()));
}
}  // namespace

RC_GTEST_PROP(RichTransformProps, RandomOperationsKeepDocumentsValidAndInvertible, ()) {
    Transform tr(tprop_doc());
    int count = *rc::gen::inRange(1, 6);
    for (int i = 0; i < count; ++i) {
        std::string before = tprop_state(tr);
        auto result = tprop_operation(tr);
        if (!result) RC_ASSERT(tprop_state(tr) == before);
        RC_ASSERT(tr.doc().check().ok());
    }
    RC_CLASSIFY(tr.steps().size() >= 2, "two or more steps");
    RC_CLASSIFY(tr.steps().empty(), "no step");
    tprop_check_steps(tr);
    // Every position of the start maps into the result.
    for (size_t pos = 0; pos <= tr.before().content_size(); ++pos)
        RC_ASSERT(tr.mapping().map(pos, 1) <= tr.doc().content_size());
    if (auto range = tr.changed_range()) RC_ASSERT(range->first <= range->second);
}

RC_GTEST_PROP(RichTransformProps, FittedReplacementsAreValid, ()) {
    Node d = tprop_doc();
    auto [from, to] = tprop_range(d);
    Slice slice = tprop_slice();
    StepBox step = replace_step(d, from, to, slice);
    if (step) {
        auto applied = step->apply(d);
        RC_ASSERT(applied.ok());
        RC_ASSERT(applied.value().check().ok());
    }
    if (auto point = drop_point(d, from, slice)) RC_ASSERT(*point <= d.content_size());
}

RC_GTEST_PROP(RichTransformProps, TypingAndDeletingMergeIntoOneStep, ()) {
    // Characters typed forwards, or deleted backwards, at a moving cursor merge into one step.
    Node d = doc({p({"abcdefgh"})}).node;
    Transform tr(d);
    bool typing = *rc::gen::inRange(0, 2) == 0;
    size_t cursor = *rc::gen::inRange<size_t>(typing ? 1 : 4, 10);
    int count = *rc::gen::inRange(1, typing ? 8 : 3);
    for (int i = 0; i < count; ++i) {
        if (typing) {
            RC_ASSERT(tr.step(std::make_unique<ReplaceStep>(cursor, cursor, rt_slice({"x"}, 0, 0))).ok());
            ++cursor;
        } else {
            RC_ASSERT(tr.step(std::make_unique<ReplaceStep>(cursor - 1, cursor, Slice::empty())).ok());
            --cursor;
        }
    }
    StepBox merged = tr.steps()[0]->boxed_clone();
    for (size_t i = 1; i < tr.steps().size(); ++i) {
        merged = merged->merge(*tr.steps()[i]);
        RC_ASSERT(merged != nullptr);
    }
    RC_ASSERT(merged->apply(d).value().eq(tr.doc()));
}

// Mark steps rebuild only the nodes their range touches; the result is the definition's node for
// node (or its failure, with its message), and the checks the result remembers answer as a fresh
// copy's check does.
RC_GTEST_PROP(RichTransformProps, MarkStepsGiveTheirDefinitionsDocument, ()) {
    const Node d = *rc::gen::inRange(0, 2) ? tprop_loose_doc() : tprop_doc();
    if (*rc::gen::inRange(0, 2)) (void)d.check();
    auto [from, to] = tprop_range(d);
    const bool add = *rc::gen::inRange(0, 2) == 0;
    const Mark mark = *rc::gen::element(rt_mark("em"), rt_mark("strong"), rt_mark("code"), rt_link("a"), rt_link("b"));
    RC_LOG() << (add ? "add " : "remove ") << mark.type().name() << " " << from << ".." << to << " on "
             << d.text_form() << "\n";
    StepBox step = add ? StepBox(std::make_unique<AddMarkStep>(from, to, mark))
                       : StepBox(std::make_unique<RemoveMarkStep>(from, to, mark));
    auto got = step->apply(d);
    auto want = tprop_mark_reference(d, from, to, mark, add);
    RC_ASSERT(got.ok() == want.ok());
    if (!got.ok()) {
        RC_ASSERT(got.error().text() == want.error().text());
        return;
    }
    RC_ASSERT(got.value().text_form() == want.value().text_form());
    RC_ASSERT(got.value().eq(want.value()));
    RC_ASSERT(kiv_core::element::json_text(got.value().to_json()) == kiv_core::element::json_text(want.value().to_json()));
    auto remembered = got.value().check();
    auto fresh = tprop_fresh(got.value()).check();
    RC_ASSERT(remembered.ok() == fresh.ok());
    if (!fresh.ok()) RC_ASSERT(remembered.error().text() == fresh.error().text());
}

// A run of mark steps over one document: the restyled nodes share their mark sets and read the
// texts of the nodes they were restyled from, and the result reads as a copy made of plain
// records (each holding its own text and its own mark list) does, node for node; the documents
// the run went through still read as their own copies do.
RC_GTEST_PROP(RichTransformProps, SharedMarkSetsAndTextsReadAsPlainRecords, ()) {
    Node d = tprop_doc();
    std::vector<std::pair<Node, std::string>> seen;
    const int steps = *rc::gen::inRange(1, 6);
    for (int i = 0; i < steps; ++i) {
        seen.emplace_back(d, tprop_fresh(d).to_json_text());
        auto [from, to] = tprop_range(d);
        const bool add = *rc::gen::inRange(0, 3) != 0;
        const Mark mark = *rc::gen::element(rt_mark("em"), rt_mark("strong"), rt_link("a"));
        StepBox step = add ? StepBox(std::make_unique<AddMarkStep>(from, to, mark))
                           : StepBox(std::make_unique<RemoveMarkStep>(from, to, mark));
        auto next = step->apply(d);
        if (next.ok()) d = next.value();
    }
    const Node plain = tprop_fresh(d);
    RC_ASSERT(d.eq(plain));
    RC_ASSERT(d.text_form() == plain.text_form());
    RC_ASSERT(d.to_json_text() == plain.to_json_text());
    RC_ASSERT(d.text_content() == plain.text_content());
    // Node for node: the same text, length and marks.
    std::vector<Node> a, b;
    d.nodes_between(0, d.content_size(), [&](const Node& n, size_t, const Node*, size_t) {
        a.push_back(n);
        return true;
    });
    plain.nodes_between(0, plain.content_size(), [&](const Node& n, size_t, const Node*, size_t) {
        b.push_back(n);
        return true;
    });
    RC_ASSERT(a.size() == b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        RC_ASSERT(a[i].text() == b[i].text());
        RC_ASSERT(a[i].text_len() == b[i].text_len());
        RC_ASSERT(a[i].marks() == b[i].marks());
        // An empty set is held as none.
        const bool none_or_some = !a[i].mark_set() || !a[i].mark_set()->empty();
        RC_ASSERT(none_or_some);
    }
    for (const auto& [old, json] : seen) RC_ASSERT(old.to_json_text() == json);
}

// The walk that can end early visits what `nodes_between` visits, in order, up to its stop, and
// skips the content of the nodes it says to skip.
RC_GTEST_PROP(RichTransformProps, StoppableWalksVisitWhatNodesBetweenVisits, ()) {
    const Node d = tprop_doc();
    auto [from, to] = tprop_range(d);
    const size_t skip_every = *rc::gen::inRange<size_t>(2, 5);
    const size_t stop_at = *rc::gen::inRange<size_t>(0, 40);
    const auto visit_key = [](const Node& n, size_t pos, const Node* parent, size_t index) {
        return n.text_form() + "@" + std::to_string(pos) + "/" + std::to_string(index) + (parent ? parent->type().name() : "");
    };
    std::vector<std::string> all;
    d.nodes_between(from, to, [&](const Node& n, size_t pos, const Node* parent, size_t index) {
        all.push_back(visit_key(n, pos, parent, index));
        return all.size() % skip_every != 0;
    });
    std::vector<std::string> seen;
    const bool finished = kiv_base::rich_editor::model::nodes_between_until(
        d, from, to, [&](const Node& n, size_t pos, const Node* parent, size_t index) {
            seen.push_back(visit_key(n, pos, parent, index));
            if (seen.size() == stop_at) return kiv_base::rich_editor::model::NodeVisit::Stop;
            return seen.size() % skip_every != 0 ? kiv_base::rich_editor::model::NodeVisit::Descend
                                                 : kiv_base::rich_editor::model::NodeVisit::Skip;
        });
    RC_ASSERT(finished == (stop_at == 0 || stop_at > all.size()));
    RC_ASSERT(seen.size() == (finished ? all.size() : stop_at));
    RC_ASSERT(std::equal(seen.begin(), seen.end(), all.begin()));
}

// Markup changed in one pass over random documents (of valid content or not) and random changes:
// where the pass takes them, the steps, documents and maps are those of the changes made one at a
// time; where it declines, the transform is as it was.
RC_GTEST_PROP(RichTransformProps, MarkupInOnePassIsOneChangeAtATime, ()) {
    const Node d = *rc::gen::inRange(0, 3) == 0 ? tprop_loose_doc() : tprop_doc();
    static const char* const types[] = {"paragraph", "heading", "code_block", "blockquote", "bullet_list", "list_item"};
    std::vector<NodeMarkup> changes;
    d.nodes_between(0, d.content_size(), [&](const Node& n, size_t pos, const Node*, size_t) {
        if (n.is_text() || n.is_leaf() || *rc::gen::inRange(0, 3) == 0) return true;
        NodeMarkup change;
        change.pos = pos;
        const int pick = *rc::gen::inRange(0, 8);
        if (pick < 6) change.type = *rich_schema().node_type(types[pick]);
        if (*rc::gen::inRange(0, 2)) {
            Attrs level;
            level.set("level", Json(*rc::gen::inRange(1, 4)));
            change.attrs = level;
        }
        changes.push_back(std::move(change));
        return true;
    });
    RC_LOG() << changes.size() << " changes on " << d.text_form() << "\n";
    Transform one_by_one(d);
    for (const NodeMarkup& change : changes)
        (void)one_by_one.set_node_markup(change.pos, change.type, change.attrs, change.marks);
    Transform at_once(d);
    const bool taken = set_nodes_markup(at_once, changes);
    RC_CLASSIFY(taken, "made in one pass");
    if (!taken) {
        RC_ASSERT(at_once.steps().empty());
        RC_ASSERT(at_once.doc().same(d));
        return;
    }
    RC_ASSERT(at_once.steps().size() == one_by_one.steps().size());
    for (size_t i = 0; i < at_once.steps().size(); ++i) {
        RC_ASSERT(kiv_core::element::json_text(at_once.steps()[i]->to_json()) ==
                  kiv_core::element::json_text(one_by_one.steps()[i]->to_json()));
        RC_ASSERT(at_once.docs()[i].eq(one_by_one.docs()[i]));
    }
    RC_ASSERT(at_once.doc().eq(one_by_one.doc()));
    RC_ASSERT(at_once.doc().check().ok() == one_by_one.doc().check().ok());
}

}  // namespace rich_transform_test
