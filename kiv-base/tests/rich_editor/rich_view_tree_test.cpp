// The block rows of a rich-text view: kinds (text, atom, container, table cells, node views), keys
// kept through edits by node identity and then by index and type, keys never handed out twice, and
// the rows of parents that left dropped.

#include "kiv-base/rich_editor/view/tree.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rich_model_test {

namespace {

namespace rvt = kiv_base::rich_editor::view::tree;
namespace rvs = kiv_base::rich_editor::view::session;

std::optional<uint64_t> rich_view_tree_find(const std::vector<std::pair<uint64_t, uint64_t>>& rows, uint64_t key) {
    for (const auto& [k, pos] : rows)
        if (k == key) return pos;
    return std::nullopt;
}

// "key@pos parent kind" for each row under a parent, with its children indented below it.
std::string rich_view_tree_listing(const rvt::Tree& tree, const rvt::RowSync& sync, uint64_t parent = 0,
                                   int depth = 0) {
    std::string out;
    for (const rvt::BlockItem& row : tree.children(parent)) {
        auto text = rich_view_tree_find(sync.text_rows, row.key);
        std::string kind = text                                     ? "text@" + std::to_string(*text)
                           : rich_view_tree_find(sync.atom_rows, row.key) ? "atom"
                                                                          : "container";
        out += std::string(size_t(depth) * 2, ' ') + row.node.type().name() + " " + std::to_string(row.key) + "@" +
               std::to_string(row.pos) + " " + kind +
               ((row.parent & rvt::kViewContentBit) ? " view-content" : "") + "\n";
        if (sync.containers.count(row.key)) out += rich_view_tree_listing(tree, sync, row.key, depth + 1);
    }
    return out;
}

TEST(RichViewTree, KindsOfRows) {
    rvt::Tree tree;
    const RichDoc d = doc({p({"ab"}), hr(), blockquote({p({"c"}), ul({li({p({"d"})})})}), p({img("x.png")})});
    rvt::RowSync sync = rvt::sync_rows(tree, rvs::NodeViews::make(), d.node);
    EXPECT_EQ(rich_view_tree_listing(tree, sync),
              "paragraph 1@0 text@1\n"
              "horizontal_rule 2@4 atom\n"
              "blockquote 3@5 container\n"
              "  paragraph 4@6 text@7\n"
              "  bullet_list 5@9 container\n"
              "    list_item 6@10 container\n"
              "      paragraph 7@11 text@12\n"
              "paragraph 8@17 text@18\n");
    EXPECT_EQ(rich_view_tree_find(sync.atom_rows, 2), 4u);
    EXPECT_EQ(tree.last_key, 8u);
}

TEST(RichViewTree, KeysFollowNodesThenIndexAndType) {
    struct Row {
        const char* name;
        RichDoc before;
        RichDoc after;
        std::string rows;
    };
    const RichDoc base = doc({p({"one"})});
    std::vector<Row> rows = {
        {"typing keeps the key", base, doc({p({"onex"})}), "paragraph 1@0 text@1\n"},
        // The new first paragraph takes key 1 by index and type; the old node, although the same,
        // finds its row taken and gets a new key.
        {"a paragraph inserted before", base, doc({p({"new"}), p({"one"})}),
         "paragraph 1@0 text@1\nparagraph 2@5 text@6\n"},
        {"another type at the same index", base, doc({h(1, {"one"})}), "heading 2@0 text@1\n"},
    };
    for (Row& row : rows) {
        rvt::Tree tree;
        rvt::sync_rows(tree, rvs::NodeViews::make(), row.before.node);
        rvt::RowSync sync = rvt::sync_rows(tree, rvs::NodeViews::make(), row.after.node);
        EXPECT_EQ(rich_view_tree_listing(tree, sync), row.rows) << row.name;
    }
}

TEST(RichViewTree, SameNodesKeepTheirRowsWhenMoved) {
    const RichDoc d = doc({p({"a"}), p({"b"}), p({"c"})});
    rvt::Tree tree;
    rvt::sync_rows(tree, rvs::NodeViews::make(), d.node);
    // The same shared paragraphs in another order, and the first dropped: each keeps its key.
    const Fragment& content = d.node.content();
    Node moved = d.node.copy(Fragment::from(std::vector<Node>{content.child(2), content.child(1)}));
    rvt::RowSync sync = rvt::sync_rows(tree, rvs::NodeViews::make(), moved);
    EXPECT_EQ(rich_view_tree_listing(tree, sync), "paragraph 3@0 text@1\nparagraph 2@3 text@4\n");
    // One node shared by several blocks: each previous row is reused once, in order (a heading
    // first: of another type, it takes no row by index).
    Node twice = d.node.copy(Fragment::from(std::vector<Node>{content.child(0), content.child(0), content.child(0)}));
    rvt::Tree shared_tree;
    rvt::sync_rows(shared_tree, rvs::NodeViews::make(), twice);
    Node heading = doc({h(1, {"b"})}).node.child(0);
    Node thrice = d.node.copy(Fragment::from(std::vector<Node>{heading, content.child(0), content.child(0)}));
    sync = rvt::sync_rows(shared_tree, rvs::NodeViews::make(), thrice);
    EXPECT_EQ(rich_view_tree_listing(shared_tree, sync), "heading 4@0 text@1\nparagraph 1@3 text@4\nparagraph 2@6 text@7\n");
}

// An edit in the first block moves every later one: containers whose nodes stayed the very same
// move with their rows (again at a second edit), which come out as a fresh walk of the new
// document gives them.
TEST(RichViewTree, UnchangedContainersMoveWithAnEdit) {
    const RichDoc d = doc({p({"ab"}), blockquote({p({"c"}), ul({li({p({"d"})}), li({p({"e"})})})}), hr(), ul({li({p({"f"})})}), p({"g"})});
    const Fragment& content = d.node.content();
    const auto with_first = [&](const Node& first) {
        std::vector<Node> kids{first};
        for (size_t i = 1; i < content.child_count(); ++i) kids.push_back(content.child(i));
        return d.node.copy(Fragment::from(kids));
    };
    const struct {
        const char* name;
        const char* first;
        const char* then;
    } edits[] = {
        {"two characters more, then one less", "abxy", "abx"},
        {"one character less, then back", "a", "ab"},
        {"the same length, then much longer", "zz", "a much longer first paragraph"},
    };
    for (const auto& e : edits) {
        rvt::Tree tree;
        rvt::sync_rows(tree, rvs::NodeViews::make(), d.node);
        for (const char* text : {e.first, e.then}) {
            const Node after = with_first(doc({p({text})}).node.child(0));
            rvt::RowSync sync = rvt::sync_rows(tree, rvs::NodeViews::make(), after);
            rvt::Tree fresh;
            rvt::RowSync fresh_sync = rvt::sync_rows(fresh, rvs::NodeViews::make(), after);
            EXPECT_EQ(rich_view_tree_listing(tree, sync), rich_view_tree_listing(fresh, fresh_sync)) << e.name << ": " << text;
            EXPECT_EQ(sync.containers, fresh_sync.containers) << e.name << ": " << text;
        }
    }
}

// An edit in a middle block: the very nodes after it keep their rows, moved, the container with
// its own rows; where a middle block shares its node with one after it, or blocks were inserted,
// the rows go by node and then by index and type as everywhere.
TEST(RichViewTree, BlocksAfterAnEditKeepTheirRows) {
    const RichDoc d = doc({p({"a"}), p({"b"}), blockquote({p({"c"})}), p({"d"})});
    const Fragment& content = d.node.content();
    const Node a = content.child(0), b = content.child(1), quote = content.child(2), last = content.child(3);
    const Node typed = doc({p({"bx"})}).node.child(0), fresh = doc({p({"n"})}).node.child(0);
    const Node typed_first = doc({p({"ax"})}).node.child(0), typed_last = doc({p({"dx"})}).node.child(0);
    const Node rule = doc({hr()}).node.child(0), typed_quote = doc({blockquote({p({"cx"})})}).node.child(0);
    const struct {
        const char* name;
        std::vector<Node> blocks;
        std::string rows;
    } edits[] = {
        {"a character typed", {a, typed, quote, last},
         "paragraph 1@0 text@1\nparagraph 2@3 text@4\nblockquote 3@7 container\n  paragraph 4@8 text@9\n"
         "paragraph 5@12 text@13\n"},
        {"the middle block removed", {a, quote, last},
         "paragraph 1@0 text@1\nblockquote 3@3 container\n  paragraph 4@4 text@5\nparagraph 5@8 text@9\n"},
        {"a block inserted", {a, b, fresh, quote, last},
         "paragraph 1@0 text@1\nparagraph 2@3 text@4\nparagraph 6@6 text@7\nblockquote 3@9 container\n"
         "  paragraph 4@10 text@11\nparagraph 5@14 text@15\n"},
        // The last paragraph's node stands in the middle too: it takes its own row there, and the
        // last block, finding that row taken and the one at its index too, a new key.
        {"the middle block the last one's node", {a, last, quote, last},
         "paragraph 1@0 text@1\nparagraph 5@3 text@4\nblockquote 3@6 container\n  paragraph 4@7 text@8\n"
         "paragraph 6@11 text@12\n"},
        {"the first and the last block typed", {typed_first, b, quote, typed_last},
         "paragraph 1@0 text@1\nparagraph 2@4 text@5\nblockquote 3@7 container\n  paragraph 4@8 text@9\n"
         "paragraph 5@12 text@13\n"},
        {"a paragraph turned into a rule", {a, rule, quote, last},
         "paragraph 1@0 text@1\nhorizontal_rule 6@3 atom\nblockquote 3@4 container\n  paragraph 4@5 text@6\n"
         "paragraph 5@9 text@10\n"},
        {"a character typed inside a container", {a, b, typed_quote, last},
         "paragraph 1@0 text@1\nparagraph 2@3 text@4\nblockquote 3@6 container\n  paragraph 4@7 text@8\n"
         "paragraph 5@12 text@13\n"},
    };
    for (const auto& e : edits) {
        rvt::Tree tree;
        rvt::sync_rows(tree, rvs::NodeViews::make(), d.node);
        const Node after = d.node.copy(Fragment::from(e.blocks));
        rvt::RowSync sync = rvt::sync_rows(tree, rvs::NodeViews::make(), after);
        EXPECT_EQ(rich_view_tree_listing(tree, sync), e.rows) << e.name;
        // What the geometry is told agrees with a walk from scratch but for the keys.
        rvt::Tree scratch;
        rvt::RowSync scratch_sync = rvt::sync_rows(scratch, rvs::NodeViews::make(), after);
        ASSERT_EQ(sync.text_rows.size(), scratch_sync.text_rows.size()) << e.name;
        for (size_t i = 0; i < sync.text_rows.size(); ++i)
            EXPECT_EQ(sync.text_rows[i].second, scratch_sync.text_rows[i].second) << e.name << " " << i;
        EXPECT_EQ(sync.containers.size(), scratch_sync.containers.size()) << e.name;
    }
}

// The keys the rows of the document's blocks take by the rule itself: each block, in order, takes
// the first free previous row of the very same node; then each block without one, in order, the
// previous row at its index when no block took it and of its type, else a new key.
std::vector<uint64_t> rich_view_tree_rule_keys(const std::vector<rvt::BlockItem>& previous, const Fragment& content,
                                              uint64_t last_key) {
    std::vector<bool> taken(previous.size(), false);
    std::vector<std::optional<size_t>> own(content.child_count());
    for (size_t k = 0; k < content.child_count(); ++k)
        for (size_t j = 0; j < previous.size() && !own[k]; ++j)
            if (!taken[j] && previous[j].node.same(content.child(k))) {
                own[k] = j;
                taken[j] = true;
            }
    std::vector<uint64_t> keys;
    for (size_t k = 0; k < content.child_count(); ++k) {
        std::optional<size_t> reuse = own[k];
        if (!reuse && k < previous.size() && !taken[k] && previous[k].node.type() == content.child(k).type()) {
            reuse = k;
            taken[k] = true;
        }
        keys.push_back(reuse ? previous[*reuse].key : ++last_key);
    }
    return keys;
}

// Blocks inserted, split, joined, replaced and removed anywhere in a document of runs of one type
// and of mixed types: the rows kept after the change take the keys the rule gives, where an
// inserted block would take the row of a later block of its type as much as where it would not.
TEST(RichViewTree, InsertedAndRemovedBlocksTakeTheKeysOfTheRule) {
    const RichDoc d = doc({p({"a"}), p({"b"}), p({"c"}), hr(), blockquote({p({"q"})}), p({"d"}), hr(), hr(),
                           blockquote({p({"r"})}), p({"e"}), p({"f"})});
    const Fragment& content = d.node.content();
    std::vector<Node> base;
    for (size_t i = 0; i < content.child_count(); ++i) base.push_back(content.child(i));
    const Node fresh_p = doc({p({"n"})}).node.child(0), other_p = doc({p({"m"})}).node.child(0);
    const Node fresh_hr = doc({hr()}).node.child(0), fresh_quote = doc({blockquote({p({"s"})})}).node.child(0);
    const struct {
        const char* name;
        std::function<void(std::vector<Node>&, size_t)> edit;
    } edits[] = {
        {"a paragraph inserted", [&](std::vector<Node>& b, size_t i) { b.insert(b.begin() + ptrdiff_t(i), fresh_p); }},
        {"a rule inserted", [&](std::vector<Node>& b, size_t i) { b.insert(b.begin() + ptrdiff_t(i), fresh_hr); }},
        {"a quote inserted", [&](std::vector<Node>& b, size_t i) { b.insert(b.begin() + ptrdiff_t(i), fresh_quote); }},
        {"a block split in two", [&](std::vector<Node>& b, size_t i) {
             if (i == b.size()) return;
             b[i] = fresh_p;
             b.insert(b.begin() + ptrdiff_t(i) + 1, other_p);
         }},
        {"a block removed", [&](std::vector<Node>& b, size_t i) {
             if (i < b.size()) b.erase(b.begin() + ptrdiff_t(i));
         }},
        {"a block joined into the one before", [&](std::vector<Node>& b, size_t i) {
             if (i == 0 || i == b.size()) return;
             b[i - 1] = fresh_p;
             b.erase(b.begin() + ptrdiff_t(i));
         }},
        {"a block replaced", [&](std::vector<Node>& b, size_t i) {
             if (i < b.size()) b[i] = fresh_p;
         }},
        {"two blocks inserted apart", [&](std::vector<Node>& b, size_t i) {
             b.insert(b.begin() + ptrdiff_t(i), fresh_p);
             b.insert(b.begin() + ptrdiff_t(std::min(i + 3, b.size())), fresh_hr);
         }},
        {"a block moved to the start", [&](std::vector<Node>& b, size_t i) {
             if (i < b.size()) std::rotate(b.begin(), b.begin() + ptrdiff_t(i), b.begin() + ptrdiff_t(i) + 1);
         }},
        {"a block moved below the next", [&](std::vector<Node>& b, size_t i) {
             if (i + 1 < b.size()) std::swap(b[i], b[i + 1]);
         }},
        {"a block split and the next typed into", [&](std::vector<Node>& b, size_t i) {
             if (i + 1 >= b.size()) return;
             b[i] = fresh_p;
             b[i + 1] = other_p;
             b.insert(b.begin() + ptrdiff_t(i) + 1, fresh_p);
         }},
    };
    for (const auto& e : edits) {
        for (size_t at = 0; at <= base.size(); ++at) {
            rvt::Tree tree;
            rvt::sync_rows(tree, rvs::NodeViews::make(), d.node);
            const std::vector<rvt::BlockItem> previous = tree.children(0);
            const uint64_t last_key = tree.last_key;
            std::vector<Node> blocks = base;
            e.edit(blocks, at);
            const Node after = d.node.copy(Fragment::from(blocks));
            rvt::RowSync sync = rvt::sync_rows(tree, rvs::NodeViews::make(), after);
            std::vector<uint64_t> keys;
            for (const rvt::BlockItem& row : tree.children(0)) keys.push_back(row.key);
            EXPECT_EQ(keys, rich_view_tree_rule_keys(previous, after.content(), last_key)) << e.name << " at " << at;
            // Each block that stayed (every block here is a node of its own) keeps its key; no row
            // anywhere holds a key another holds.
            for (const rvt::BlockItem& row : tree.children(0))
                for (const rvt::BlockItem& was : previous)
                    if (was.node.same(row.node)) {
                        EXPECT_EQ(row.key, was.key) << e.name << " at " << at;
                    }
            std::set<uint64_t> held;
            size_t rows_held = 0;
            for (const auto& [parent, list] : tree.rows)
                for (const rvt::BlockItem& row : list) {
                    held.insert(row.key);
                    ++rows_held;
                }
            EXPECT_EQ(held.size(), rows_held) << e.name << " at " << at;
            // Apart from the keys, what the rows say is what a walk from scratch says.
            rvt::Tree scratch;
            rvt::RowSync scratch_sync = rvt::sync_rows(scratch, rvs::NodeViews::make(), after);
            ASSERT_EQ(sync.text_rows.size(), scratch_sync.text_rows.size()) << e.name << " at " << at;
            for (size_t i = 0; i < sync.text_rows.size(); ++i)
                EXPECT_EQ(sync.text_rows[i].second, scratch_sync.text_rows[i].second) << e.name << " at " << at;
            EXPECT_EQ(sync.atom_rows.size(), scratch_sync.atom_rows.size()) << e.name << " at " << at;
            EXPECT_EQ(sync.containers.size(), scratch_sync.containers.size()) << e.name << " at " << at;
        }
    }
}

// Blocks inserted, split, joined, repeated and removed anywhere in a long document whose new
// content shares the old one's chunks, as an edit's does, and the edit taken back: the rows, their
// keys and places, and all the geometry is told, are those of a walk that matches the rows by their
// nodes alone, not knowing the document they were made from.
TEST(RichViewTree, EditsOfALongDocumentGiveTheRowsOfAWalkByNodes) {
    std::vector<Node> base;
    for (size_t i = 0; base.size() < 90; ++i) {
        const std::string t = "t" + std::to_string(i);
        const char* own = t.c_str();
        for (const Node& n :
             doc({p({own}), hr(), blockquote({p({own}), p({"r"})}), ul({li({p({own})}), li({p({"m"})})}), h(1, {own}), p({"b"})})
                 .node.content()
                 .nodes())
            base.push_back(n);
    }
    const Node start = doc({p({"x"})}).node.copy(Fragment::from(base));
    const Fragment& content = start.content();
    const size_t n = content.child_count();
    const Node fresh_p = doc({p({"n"})}).node.child(0), other_p = doc({p({"o"})}).node.child(0);
    const Node fresh_hr = doc({hr()}).node.child(0), fresh_quote = doc({blockquote({p({"s"})})}).node.child(0);
    const auto spliced = [&](size_t from, size_t to, std::vector<Node> nodes) {
        Fragment out = content.cut_by_index(0, from);
        if (!nodes.empty()) out = out.append(Fragment::from(std::move(nodes)));
        return out.append(content.cut_by_index(to, n));
    };
    const struct {
        const char* name;
        std::function<std::optional<Fragment>(size_t)> edit;
    } edits[] = {
        {"a paragraph inserted", [&](size_t i) { return spliced(i, i, {fresh_p}); }},
        {"a rule inserted", [&](size_t i) { return spliced(i, i, {fresh_hr}); }},
        {"a quote inserted", [&](size_t i) { return spliced(i, i, {fresh_quote}); }},
        {"a block split in two",
         [&](size_t i) -> std::optional<Fragment> { return i < n ? std::optional(spliced(i, i + 1, {fresh_p, other_p})) : std::nullopt; }},
        {"a block removed", [&](size_t i) -> std::optional<Fragment> { return i < n ? std::optional(spliced(i, i + 1, {})) : std::nullopt; }},
        {"a block joined into the one before",
         [&](size_t i) -> std::optional<Fragment> { return i > 0 && i < n ? std::optional(spliced(i - 1, i + 1, {fresh_p})) : std::nullopt; }},
        {"a block repeated after itself",
         [&](size_t i) -> std::optional<Fragment> { return i < n ? std::optional(spliced(i + 1, i + 1, {content.child(i)})) : std::nullopt; }},
        {"a block moved to the start",
         [&](size_t i) -> std::optional<Fragment> {
             if (i == 0 || i >= n) return std::nullopt;
             return Fragment::from(content.child(i)).append(content.cut_by_index(0, i)).append(content.cut_by_index(i + 1, n));
         }},
    };
    const auto expect_same = [](rvt::Tree& known, rvt::RowSync& a, rvt::Tree& walked, rvt::RowSync& b, const std::string& at) {
        EXPECT_EQ(rich_view_tree_listing(known, a), rich_view_tree_listing(walked, b)) << at;
        EXPECT_EQ(a.text_rows, b.text_rows) << at;
        EXPECT_EQ(a.atom_rows, b.atom_rows) << at;
        EXPECT_TRUE(a.containers == b.containers) << at;
        EXPECT_EQ(a.tables.size(), b.tables.size()) << at;
        EXPECT_EQ(a.text_rows_in_place, b.text_rows_in_place) << at;
        EXPECT_EQ(a.kinds_kept, b.kinds_kept) << at;
        std::sort(a.left.begin(), a.left.end());
        std::sort(b.left.begin(), b.left.end());
        EXPECT_EQ(a.left, b.left) << at;
        EXPECT_EQ(known.last_key, walked.last_key) << at;
    };
    for (const auto& e : edits) {
        for (size_t i = 0; i <= n; ++i) {
            const std::optional<Fragment> edited = e.edit(i);
            if (!edited) continue;
            const std::string at = std::string(e.name) + " at " + std::to_string(i);
            rvt::Tree known, walked;
            rvt::sync_rows(known, rvs::NodeViews::make(), start);
            rvt::sync_rows(walked, rvs::NodeViews::make(), start);
            for (const Node& next : {start.copy(*edited), start}) {
                rvt::RowSync a = rvt::sync_rows(known, rvs::NodeViews::make(), next);
                walked.doc = Node();
                rvt::RowSync b = rvt::sync_rows(walked, rvs::NodeViews::make(), next);
                expect_same(known, a, walked, b, at);
            }
        }
    }
}

TEST(RichViewTree, RowsOfRemovedContainersGoAndKeysAreNeverReused) {
    rvt::Tree tree;
    rvt::sync_rows(tree, rvs::NodeViews::make(), doc({blockquote({p({"a"})}), p({"b"})}).node);
    EXPECT_EQ(tree.rows.size(), 2u);  // the document and the quote
    rvt::RowSync sync = rvt::sync_rows(tree, rvs::NodeViews::make(), doc({p({"b"})}).node);
    EXPECT_EQ(tree.rows.size(), 1u);
    // The paragraph took the quote's index but not its type: a new key after the three used.
    EXPECT_EQ(rich_view_tree_listing(tree, sync), "paragraph 4@0 text@1\n");
}

// Every row key the tree holds, at any depth.
std::set<uint64_t> rich_view_tree_keys(const rvt::Tree& tree, uint64_t parent = 0) {
    std::set<uint64_t> out;
    for (const rvt::BlockItem& row : tree.children(parent)) {
        out.insert(row.key);
        for (uint64_t key : rich_view_tree_keys(tree, row.key)) out.insert(key);
    }
    return out;
}

// A rebuild names the rows that left: exactly the keys the tree held before and holds no more,
// those under a container that went among them, whether the edit is a keystroke's run of a few
// blocks in a long document or a rebuild of the whole list.
TEST(RichViewTree, TheRowsThatLeftAreNamed) {
    struct Case {
        const char* name;
        RichDoc before;
        RichDoc after;
    };
    const Case cases[] = {
        {"typing", doc({p({"ab"}), p({"c"})}), doc({p({"abx"}), p({"c"})})},
        {"a block of another type in place of one", doc({p({"a"}), p({"b"})}), doc({h(1, {"a"}), p({"b"})})},
        {"two paragraphs joined", doc({p({"a"}), p({"b"}), p({"c"})}), doc({p({"ab"}), p({"c"})})},
        {"a quote with a list removed", doc({p({"a"}), blockquote({p({"b"}), ul({li({p({"c"})}), li({p({"d"})})})}), p({"e"})}),
         doc({p({"a"}), p({"e"})})},
        {"a list item replaced by a quote", doc({ul({li({p({"a"})}), li({p({"b"})})}), p({"c"})}),
         doc({ul({li({p({"a"})}), li({blockquote({p({"b"})})})}), p({"c"})})},
        {"everything replaced", doc({blockquote({p({"a"})}), ul({li({p({"b"})})})}), doc({h(2, {"x"})})},
    };
    for (const Case& c : cases) {
        rvt::Tree tree;
        rvt::sync_rows(tree, rvs::NodeViews::make(), c.before.node);
        const std::set<uint64_t> before = rich_view_tree_keys(tree);
        rvt::RowSync sync = rvt::sync_rows(tree, rvs::NodeViews::make(), c.after.node);
        const std::set<uint64_t> after = rich_view_tree_keys(tree);
        std::set<uint64_t> gone;
        for (uint64_t key : before)
            if (!after.count(key)) gone.insert(key);
        EXPECT_EQ(std::set<uint64_t>(sync.left.begin(), sync.left.end()), gone) << c.name;
        EXPECT_EQ(sync.left.size(), gone.size()) << c.name << ": each named once";
    }
}

// A schema with a table whose rows hold cells.
const Schema& rich_view_tree_table_schema() {
    static const Schema schema = [] {
        SchemaSpec spec = rich_test_spec();
        auto add = [&](std::string name, std::string content, std::optional<std::string> group, const char* role) {
            NodeSpec s;
            s.content = std::move(content);
            s.group = std::move(group);
            s.extra["tableRole"] = Json(role);
            spec.nodes.emplace_back(std::move(name), std::move(s));
        };
        add("table", "table_row+", "block", "table");
        add("table_row", "table_cell+", std::nullopt, "row");
        add("table_cell", "paragraph+", std::nullopt, "cell");
        return Schema::create(std::move(spec)).value();
    }();
    return schema;
}

TEST(RichViewTree, TableCellsAreRowsOfTheTable) {
    const Schema& s = rich_view_tree_table_schema();
    auto node = [&](const char* type, std::vector<Node> children) {
        return s.node(type, std::nullopt, Fragment::from(std::move(children)), {}).value();
    };
    auto cell = [&](const char* text) { return node("table_cell", {node("paragraph", {s.text(text, {})})}); };
    Node table = node("table", {node("table_row", {cell("a"), cell("b")}), node("table_row", {cell("c"), cell("d")})});
    Node d = node("doc", {table});
    rvt::Tree tree;
    rvt::RowSync sync = rvt::sync_rows(tree, rvs::NodeViews::make(), d);
    // Cells start one after their row; each cell's paragraph is a row under the cell.
    EXPECT_EQ(rich_view_tree_listing(tree, sync),
              "table 1@0 container\n"
              "  table_cell 2@2 container\n    paragraph 3@3 text@4\n"
              "  table_cell 4@7 container\n    paragraph 5@8 text@9\n"
              "  table_cell 6@14 container\n    paragraph 7@15 text@16\n"
              "  table_cell 8@19 container\n    paragraph 9@20 text@21\n");
}

struct RichViewTreeNodeView final : rvs::NodeView {
    bool content;
    explicit RichViewTreeNodeView(bool content) : content(content) {}
    bool has_content(const Node&) const override { return content; }
};

TEST(RichViewTree, NodeViewsDecideWhetherContentIsRendered) {
    rvs::NodeViews views = rvs::NodeViews::make();
    views.insert("blockquote", std::make_shared<RichViewTreeNodeView>(true));
    views.insert("bullet_list", std::make_shared<RichViewTreeNodeView>(false));
    rvt::Tree tree;
    rvt::RowSync sync = rvt::sync_rows(tree, views, doc({blockquote({p({"a"})}), ul({li({p({"b"})})})}).node);
    EXPECT_EQ(rich_view_tree_listing(tree, sync),
              "blockquote 1@0 container\n"
              "  paragraph 2@1 text@2 view-content\n"
              "bullet_list 3@5 atom\n");
}

}  // namespace

}  // namespace rich_model_test
