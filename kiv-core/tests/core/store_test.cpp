#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/tests/fatal_message.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kiv_core {
namespace kt = kiv_core::testing;
using core::ApplyError;
using core::NodeKind;
using ops::Tag;

namespace {

struct Store : ::testing::Test {
    kt::CoreHarness h;
};

TEST_F(Store, ANewCoreHoldsOnlyTheCreatedRoot) {
    EXPECT_EQ(h.core.node_count(), 1u);
    ASSERT_EQ(h.core.key(1).value(), 0u);
    const core::Node& root = h.core.node(0);
    EXPECT_EQ(root.id, 1u);
    EXPECT_EQ(root.kind, NodeKind::View);
    EXPECT_TRUE(root.created);
    EXPECT_EQ(root.parent, core::NO_KEY);
}

TEST_F(Store, AnUnknownIdIsAnError) { EXPECT_EQ(h.core.key(7).error(), ApplyError::unknown_node(7)); }

TEST_F(Store, FollowingAVacantKeyIsFatal) {
    EXPECT_EQ(kt::fatal_message([&] { h.core.node(5); }), "invalid key");
}

TEST_F(Store, ADuplicateIdLeavesTheStoreUnchanged) {
    h.create(2);
    EXPECT_EQ(h.apply(ops::op::Create{2, Tag::Image}).error(), ApplyError::duplicate_node(2));
    EXPECT_EQ(h.apply(ops::op::CreateText{2, "x"}).error(), ApplyError::duplicate_node(2));
    EXPECT_EQ(h.core.node_count(), 2u);
    EXPECT_EQ(h.node(2).kind, NodeKind::View);
}

TEST_F(Store, TheNodeLimitStopsCreation) {
    h.core.node_limit = 100;
    for (uint32_t id = 2; id <= 100; ++id) h.create(id);
    EXPECT_EQ(h.apply(ops::op::Create{101, Tag::View}).error(), ApplyError::too_many_nodes(100));
    EXPECT_EQ(h.core.node_count(), 100u);
}

TEST_F(Store, IdsPassTheLimitOnlyByThePagesAlreadyHeld) {
    h.core.node_limit = 100;
    // One page is held (the root's); ids up to the limit plus one page are accepted.
    EXPECT_EQ(h.apply(ops::op::Create{1125, Tag::View}).error(), ApplyError::id_out_of_range(1125));
    EXPECT_TRUE(h.apply(ops::op::Create{1124, Tag::View}));
}

TEST_F(Store, ErrorsPrintTheirDebugForm) {
    EXPECT_EQ(ApplyError::unknown_node(7).debug(), "UnknownNode(7)");
    EXPECT_EQ(ApplyError::too_many_nodes(100).debug(), "TooManyNodes(100)");
    EXPECT_EQ(fmt::format("{}", ApplyError::id_out_of_range(9)), "IdOutOfRange(9)");
}

TEST_F(Store, TheLastReleasedKeyIsReusedFirst) {
    h.create(2);
    h.create(3);
    h.create(4);
    core::Key k2 = h.key(2), k3 = h.key(3);
    h.must(ops::op::Release{2});
    h.must(ops::op::Release{3});
    h.create(5);
    h.create(6);
    EXPECT_EQ(h.key(5), k3);
    EXPECT_EQ(h.key(6), k2);
}

// Slots freed and refilled in mixed orders: each refill takes the most recently freed key still
// free, and every node left in place keeps its key and its fields.
TEST(NodeStoreSlots, FreedSlotsAreRefilledLastFreedFirstWithoutDisturbingLiveNodes) {
    core::NodeStore store;
    auto put = [&](uint32_t id) {
        return store.put(std::make_unique<core::Node>(id, NodeKind::View, Tag::View));
    };
    for (uint32_t id = 0; id < 8; ++id) EXPECT_EQ(put(100 + id), id);
    // Frees, then refills that expect a key (or a new one at the end), interleaved.
    struct Step {
        std::vector<core::Key> freed;
        std::vector<core::Key> refilled;
    };
    const std::vector<Step> steps = {
        {{3, 0, 6}, {6}},    {{7}, {7, 0}},           {{1, 2}, {2, 1, 3, 8, 9}},
        {{9, 5, 4, 8}, {8}}, {{0}, {0, 4, 5, 9, 10}},
    };
    std::map<core::Key, uint32_t> live;
    for (core::Key k = 0; k < 8; ++k) live[k] = 100 + k;
    uint32_t next_id = 200;
    for (const Step& step : steps) {
        for (core::Key k : step.freed) {
            store.free_slot(k);
            live.erase(k);
            EXPECT_FALSE(store.contains(k));
            EXPECT_EQ(store.find(k), nullptr);
        }
        for (core::Key expected : step.refilled) {
            EXPECT_EQ(put(next_id), expected);
            live[expected] = next_id++;
        }
        ASSERT_EQ(store.count(), live.size());
        for (core::Key k = 0; k < store.end(); ++k) {
            auto it = live.find(k);
            if (it == live.end()) {
                EXPECT_FALSE(store.contains(k)) << k;
                continue;
            }
            ASSERT_TRUE(store.contains(k)) << k;
            EXPECT_EQ(store.node(k).id, it->second) << k;
        }
    }
    EXPECT_EQ(store.end(), 11u);
    // A free slot, or one past the end, cannot be freed again.
    store.free_slot(3);
    EXPECT_EQ(kt::fatal_message([&] { store.free_slot(3); }), "invalid key");
    EXPECT_EQ(kt::fatal_message([&] { store.free_slot(11); }), "invalid key");
    EXPECT_EQ(put(300), 3u);
}

TEST_F(Store, MarkingTwiceQueuesOnceWithBothBits) {
    h.create(2);
    h.core.marked.clear();
    core::Key k = h.key(2);
    h.node(2).queued = false;
    h.core.mark(k, core::dirty::VIEW_STYLE);
    h.core.mark(k, core::dirty::LISTENERS);
    EXPECT_EQ(h.core.marked, std::vector<core::Key>{k});
    EXPECT_EQ(h.node(2).dirty & 0x3u, 0x3u);
}

TEST_F(Store, MarkingAHeldBackNodesStyleAsksForCullingAgain) {
    h.create(2);
    h.node(2).held_back = true;
    h.core.mark(h.key(2), core::dirty::LISTENERS);
    EXPECT_FALSE(h.core.recull);
    h.core.mark(h.key(2), core::dirty::CONTENT);
    EXPECT_TRUE(h.core.recull);
}

TEST_F(Store, DenialsAreLoggedOnceAndKeptUpTo256) {
    log::Capture capture;
    h.core.deny("the image x is not granted");
    h.core.deny("the image x is not granted");
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"the image x is not granted"});
    for (int i = 1; i < 256; ++i) h.core.deny("denial " + std::to_string(i));
    EXPECT_EQ(h.core.denials.size(), 256u);
    capture.clear();
    h.core.deny("one too many");
    EXPECT_EQ(h.core.denials.size(), 256u);
    EXPECT_TRUE(capture.messages("js").empty());
}

struct KindCase {
    Tag tag;
    NodeKind kind;
    uint8_t view_class;
};

TEST(NodeKinds, TagsMakeTheirKindsAndViewClasses) {
    const KindCase cases[] = {
        {Tag::View, NodeKind::View, 0},
        {Tag::Text, NodeKind::Text, 1},
        {Tag::Image, NodeKind::Image, 2},
        {Tag::Scroll, NodeKind::Scroll, 3},
        {Tag::List, NodeKind::List, 3},
        {Tag::Cell, NodeKind::Cell, 0},
        {Tag::Input, NodeKind::Input, 4},
        {Tag::Stack, NodeKind::Stack, 5},
        {Tag::Screen, NodeKind::Screen, 6},
        {Tag::Modal, NodeKind::Modal, 7},
        {Tag::HeaderItem, NodeKind::HeaderItem, 8},
        {Tag::InputAccessory, NodeKind::InputAccessory, 9},
        {Tag::Canvas, NodeKind::Canvas, 10},
        {Tag::WebView, NodeKind::WebView, 11},
        {Tag::Video, NodeKind::Video, 13},
        {Tag::Native, NodeKind::Native, 12},
        {Tag::Overlay, NodeKind::Overlay, 0},
        {Tag::Shader, NodeKind::Shader, 0},
        {Tag::ScreenTransition, NodeKind::Shader, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::kind_of(c.tag), c.kind) << ops::debug_name(c.tag);
        EXPECT_EQ(core::view_class(c.kind), c.view_class) << ops::debug_name(c.tag);
    }
    EXPECT_EQ(core::view_class(NodeKind::RawText), 0);
}

TEST_F(Store, NodesGetTheStateRecordsOfTheirKind) {
    // The records each kind is made with: image, scroll, list, input, root, native, component.
    struct Case {
        Tag tag;
        std::array<bool, 7> records;
    };
    const Case cases[] = {
        {Tag::View, {}},
        {Tag::Text, {}},
        {Tag::Image, {true, false, false, false, false, false, false}},
        {Tag::Scroll, {false, true, false, false, false, false, false}},
        {Tag::List, {false, true, true, false, false, false, false}},
        {Tag::Input, {false, false, false, true, false, false, false}},
        {Tag::Screen, {false, false, false, false, true, false, false}},
        {Tag::Overlay, {false, false, false, false, true, false, false}},
        {Tag::WebView, {false, false, false, false, false, true, false}},
        {Tag::Video, {false, false, false, false, false, true, false}},
        {Tag::Native, {false, false, false, false, false, false, true}},
        {Tag::ShaderTransition, {}},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        h.create(id, c.tag);
        const core::Node& n = h.node(id++);
        const std::array<bool, 7> has{n.image() != nullptr,      n.scroll() != nullptr, n.list() != nullptr,
                                      n.input() != nullptr,      n.root_state() != nullptr,
                                      n.native() != nullptr,     n.component() != nullptr};
        EXPECT_EQ(has, c.records) << static_cast<int>(c.tag);
    }
    h.create_text(id, "raw");
    const core::Node& raw = h.node(id);
    EXPECT_FALSE(raw.image() || raw.scroll() || raw.list() || raw.input() || raw.root_state() ||
                 raw.native() || raw.component());

    EXPECT_EQ(h.node(7).input()->font_size, 14.0f);
    EXPECT_EQ(h.node(7).input()->font_weight, 400.0f);
    ASSERT_TRUE(h.node(9).root_state()->overlay);
    EXPECT_EQ(h.node(9).root_state()->overlay->placement, 1);
    EXPECT_FALSE(h.node(10).native()->video);
    EXPECT_TRUE(h.node(11).native()->video);
    ASSERT_TRUE(h.node(13).extras().shader);
    EXPECT_EQ(h.node(13).extras().shader->sub_kind, 2);
}

TEST_F(Store, ARootRecordComesAndGoesOnAnyNode) {
    h.create(2, Tag::View);
    h.create(3, Tag::Scroll);
    core::Node& view = h.node(2);
    view.make_root_state().top_inset = 5.0f;
    EXPECT_EQ(view.root_state()->top_inset, 5.0f);
    // A fresh record replaces the one there was.
    EXPECT_EQ(view.make_root_state().top_inset, 0.0f);
    view.drop_root_state();
    EXPECT_EQ(view.root_state(), nullptr);
    // The other records of the node stay.
    core::Node& scroll = h.node(3);
    scroll.make_root_state();
    scroll.drop_root_state();
    EXPECT_EQ(scroll.root_state(), nullptr);
    EXPECT_NE(scroll.scroll(), nullptr);
}

TEST_F(Store, ARawTextKeepsTheTextItWasGiven) {
    const element::SharedString title("A title long enough to live outside any small-string room");
    ASSERT_TRUE(h.apply(ops::op::CreateText{2, title}));
    EXPECT_EQ(h.node(2).text.data(), title.data());
    const element::SharedString changed("Another title, as long, that the node must keep as it is given");
    ASSERT_TRUE(h.apply(ops::op::SetText{2, changed}));
    EXPECT_EQ(h.node(2).text.data(), changed.data());
    EXPECT_EQ(h.node(2).text.view(), changed.view());
}

// The text a text block collected from its children, as its leaf holds it.
std::string collected_text(kt::CoreHarness& h, uint32_t id) {
    const auto& leaf = std::get<core::TextContext>(*h.core.layout.context(*h.node(id).layout_node));
    return std::string(leaf.text->text);
}

// A raw text node inside a text block lives in its compact form through commits, reads in full on
// demand with every field it had, and takes its compact form again at the end of the next commit;
// the text block shows its text throughout, edits included.
TEST_F(Store, ARawTextInATextBlockStaysCompactAndReadsInFullOnDemand) {
    h.create(2, Tag::Text);
    h.create_text(3, "Hello ");
    h.create_text(4, "world");
    h.insert(1, 2);
    h.insert(2, 3);
    h.insert(2, 4);
    h.commit();
    const core::NodeStore& store = h.core.node_store();
    const core::Key text = h.key(2), first = h.key(3), second = h.key(4);
    ASSERT_NE(store.compact(first), nullptr);
    ASSERT_NE(store.compact(second), nullptr);
    EXPECT_EQ(store.kind(first), NodeKind::RawText);
    EXPECT_EQ(store.compact(first)->parent, text);
    EXPECT_EQ(store.compact(first)->text.view(), "Hello ");
    EXPECT_EQ(collected_text(h, 2), "Hello world");

    // Read in full, the node has what it had.
    const core::Node& full = h.core.node(second);
    EXPECT_EQ(store.compact(second), nullptr);
    EXPECT_EQ(full.kind, NodeKind::RawText);
    EXPECT_EQ(full.id, 4u);
    EXPECT_EQ(full.parent, text);
    EXPECT_TRUE(full.in_text_block);
    EXPECT_EQ(full.text.view(), "world");
    EXPECT_EQ(h.node(2).children, (std::vector<core::Key>{first, second}));

    // An edit of either form shows, and the commit leaves both compact.
    ASSERT_TRUE(h.apply(ops::op::SetText{3, element::SharedString("Goodbye ")}));
    ASSERT_TRUE(h.apply(ops::op::SetText{4, element::SharedString("moon")}));
    h.commit();
    EXPECT_EQ(collected_text(h, 2), "Goodbye moon");
    ASSERT_NE(store.compact(first), nullptr);
    ASSERT_NE(store.compact(second), nullptr);
    EXPECT_EQ(store.compact(second)->text.view(), "moon");

    // Released, the compact node frees its slot like any other.
    const size_t count = h.core.node_count();
    ASSERT_TRUE(h.apply(ops::op::Release{4}));
    EXPECT_FALSE(h.core.contains(second));
    EXPECT_EQ(h.core.node_count(), count - 1);
    h.commit();
    EXPECT_EQ(collected_text(h, 2), "Goodbye ");
}

// A compact raw text goes on its release without being made full first, and leaves the store, its
// text block and the next commit as the release of its full form leaves them: texts under a text
// block (first, middle, last, all of them, twice in one batch) and under a view, whose release takes
// the full path.
TEST_F(Store, ACompactRawTextReleasedLeavesWhatItsFullFormsReleaseLeaves) {
    struct Case {
        const char* what;
        Tag parent;
        std::vector<uint32_t> released;
    };
    const std::vector<Case> cases = {
        {"the first", Tag::Text, {3}},
        {"the middle one", Tag::Text, {4}},
        {"the last", Tag::Text, {5}},
        {"all, last first", Tag::Text, {5, 4, 3}},
        {"all, then the text block", Tag::Text, {3, 4, 5, 2}},
        {"the text block, then its texts", Tag::Text, {2, 3, 4, 5}},
        {"under a view", Tag::View, {4}},
    };
    struct Seen {
        std::string commit, after;
        std::vector<core::Key> children;
        size_t count = 0;
        core::Key reused = core::NO_KEY;
    };
    auto run = [](const Case& c, bool full_first) {
        kt::CoreHarness h;
        h.create(2, c.parent);
        h.create_text(3, "one ");
        h.create_text(4, "two ");
        h.create_text(5, "three");
        h.insert(1, 2);
        for (uint32_t id : {3u, 4u, 5u}) h.insert(2, id);
        h.commit();
        Seen seen;
        for (uint32_t id : c.released) {
            const core::Key key = h.key(id);
            if (c.parent == Tag::Text && id != 2 && h.core.key(2)) {
                EXPECT_NE(h.core.node_store().compact(key), nullptr) << id;
            }
            if (full_first) (void)h.core.node(key);
            h.must(ops::op::Release{id});
            EXPECT_FALSE(h.core.key(id).has_value()) << id;
        }
        seen.count = h.core.node_count();
        if (h.core.key(2)) seen.children.assign(h.node(2).children.begin(), h.node(2).children.end());
        seen.commit = h.commit();
        // The last key freed serves the next node.
        h.create_text(9, "new");
        seen.reused = h.key(9);
        if (h.core.key(2)) h.insert(2, 9);
        seen.after = h.commit();
        return seen;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen compact = run(c, false), full = run(c, true);
        EXPECT_EQ(compact.commit, full.commit);
        EXPECT_EQ(compact.after, full.after);
        EXPECT_EQ(compact.children, full.children);
        EXPECT_EQ(compact.count, full.count);
        EXPECT_EQ(compact.reused, full.reused);
    }
}

// A raw text node given anything its compact form does not hold stays a full node, with it.
TEST_F(Store, ARawTextHoldingMoreThanItsTextStaysFull) {
    struct Case {
        const char* what;
        void (*give)(core::Node&);
        bool (*holds)(const core::Node&);
    };
    const std::vector<Case> cases = {
        {"a z-index", [](core::Node& n) { n.z_index = 3; },
         [](const core::Node& n) { return n.z_index == 3; }},
        {"dirty bits", [](core::Node& n) { n.dirty = core::dirty::TEXT; },
         [](const core::Node& n) { return n.dirty == core::dirty::TEXT; }},
        {"a last frame",
         [](core::Node& n) {
             n.last_frame = {1, 2, 3, 4};
         },
         [](const core::Node& n) { return n.last_frame[2] == 3.0f; }},
        {"a child", [](core::Node& n) { n.children.push_back(0); },
         [](const core::Node& n) { return n.children.size() == 1; }},
        {"extras", [](core::Node& n) { n.extras_mut().elevation = 2.0f; },
         [](const core::Node& n) { return n.extras().elevation == 2.0f; }},
        {"a class colour", [](core::Node& n) { n.cls.set_resolved_color(style::Color::black()); },
         [](const core::Node& n) { return n.cls.resolved_color() == style::Color::black(); }},
    };
    h.create(2, Tag::Text);
    h.insert(1, 2);
    uint32_t id = 10;
    for (const Case& c : cases) {
        h.create_text(id, "text");
        h.insert(2, id);
        const core::Key key = h.key(id);
        ASSERT_NE(h.core.node_store().compact(key), nullptr) << c.what;
        c.give(h.core.node(key));
        h.core.node_store().narrow_widened();
        EXPECT_EQ(h.core.node_store().compact(key), nullptr) << c.what;
        EXPECT_TRUE(c.holds(h.core.node(key))) << c.what;
        EXPECT_EQ(h.core.node(key).text.view(), "text") << c.what;
        ++id;
    }
}

// The queue's live entries: a released text's entry is struck out where it stood.
std::vector<core::Key> queued_texts(const kt::CoreHarness& h) {
    std::vector<core::Key> live;
    for (core::Key k : h.core.text_queue)
        if (k != core::NO_KEY) live.push_back(k);
    return live;
}

// Texts waiting in the text queue and released in the same batch leave it (a compact raw text among
// the released), and new texts that take their keys before the commit are sent like any other.
TEST_F(Store, ReleasedTextsLeaveTheTextQueueAndTheirKeysServeNewTexts) {
    for (uint32_t id = 10; id < 16; ++id) {
        h.view(id, 1, 100, 20, Tag::Text);
        h.create_text(id + 10, "old " + std::to_string(id));
        h.insert(id, id + 10);
    }
    h.commit();
    // Every text queued, then three of them and one raw text released at once.
    for (uint32_t id = 10; id < 16; ++id) h.prop(id, ops::prop::MinimumFontScale{0.5f});
    ASSERT_EQ(h.core.text_queue.size(), 6u);
    const core::Key raw = h.key(21);
    ASSERT_NE(h.core.node_store().compact(raw), nullptr);
    for (uint32_t id : {11u, 13u, 15u, 21u}) h.must(ops::op::Release{id});
    for (uint32_t id : {11u, 13u, 15u, 21u}) EXPECT_FALSE(h.core.key(id).has_value()) << id;
    EXPECT_EQ(queued_texts(h), (std::vector<core::Key>{h.key(10), h.key(12), h.key(14)}));
    // New texts take the freed keys, the last freed first.
    h.view(30, 1, 100, 20, Tag::Text);
    h.create_text(31, "new");
    h.insert(30, 31);
    EXPECT_EQ(h.key(30), raw);
    // The texts left in the queue are unchanged, so only the new one is sent.
    EXPECT_EQ(h.commit({"Text"}), "Text #30 \"new\" at 0,0 100x20\n");
    EXPECT_TRUE(h.core.text_queue.empty());
    // Taking the queue forgets every place in it: the texts queue afresh, in the new order.
    for (uint32_t id : {30u, 14u, 10u, 12u}) h.prop(id, ops::prop::MinimumFontScale{0.25f});
    EXPECT_EQ(queued_texts(h), (std::vector<core::Key>{h.key(30), h.key(14), h.key(10), h.key(12)}));
}

// A batch that changes many labels in one order, then releases some of them (and may make new labels
// on their keys), sends exactly the live labels, each once, in the order they were first queued.
TEST_F(Store, ManyQueuedTextsReleasedInOneBatchLeaveTheLiveOnesInQueueOrder) {
    constexpr uint32_t N = 300;
    // Label i is the text view 1000 + 2i holding the raw text 1001 + 2i.
    auto label = [](uint32_t i) { return 1000 + 2 * i; };
    struct Case {
        const char* what;
        bool (*released)(uint32_t i);
        uint32_t made;  // new labels made after the releases, on the freed keys
    };
    const std::vector<Case> cases = {
        {"none released", [](uint32_t) { return false; }, 0},
        {"every third released", [](uint32_t i) { return i % 3 == 0; }, 0},
        {"the first and the last queued released", [](uint32_t i) { return i == 0 || i == 7 * (N - 1) % N; },
         0},
        {"all released", [](uint32_t) { return true; }, 0},
        {"half released and new labels on their keys", [](uint32_t i) { return i % 2 == 1; }, 40},
    };
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < N; ++i) {
            h.view(label(i), 1, 100, 20, Tag::Text);
            h.create_text(label(i) + 1, "old");
            h.insert(label(i), label(i) + 1);
        }
        h.commit();
        // Every label changed, in an order unlike their ids (7 is prime to N), queued as it goes.
        std::vector<uint32_t> order;
        for (uint32_t k = 0; k < N; ++k) order.push_back(7 * k % N);
        for (uint32_t i : order) {
            h.prop(label(i), ops::prop::MinimumFontScale{0.5f});
            h.must(ops::op::SetText{label(i) + 1, "new " + std::to_string(i)});
        }
        std::vector<uint32_t> live;
        for (uint32_t i : order) {
            if (!c.released(i)) {
                live.push_back(label(i));
                continue;
            }
            // The raw text goes first, so that a new label's view takes the key its view had.
            h.must(ops::op::Release{label(i) + 1});
            h.must(ops::op::Release{label(i)});
        }
        std::vector<std::string> expected;
        for (uint32_t id : live)
            expected.push_back("#" + std::to_string(id) + " \"new " + std::to_string((id - 1000) / 2) + "\"");
        for (uint32_t m = 0; m < c.made; ++m) {
            const uint32_t id = 5000 + 2 * m;
            h.view(id, 1, 100, 20, Tag::Text);
            h.create_text(id + 1, "made " + std::to_string(m));
            h.insert(id, id + 1);
            expected.push_back("#" + std::to_string(id) + " \"made " + std::to_string(m) + "\"");
        }
        // What the queue's reader sent: the id and text of every text item, in order.
        std::vector<std::string> sent;
        const std::string out = h.commit({"Text"});
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at);
            const std::size_t from = line.find('#');
            const std::size_t to = line.find(" at ");
            sent.push_back(line.substr(from, to - from));
            at = end + 1;
        }
        EXPECT_EQ(sent, expected) << c.what;
        EXPECT_TRUE(h.core.text_queue.empty()) << c.what;
        // The labels left go before the next case.
        for (uint32_t id : live) {
            h.must(ops::op::Release{id});
            h.must(ops::op::Release{id + 1});
        }
        for (uint32_t m = 0; m < c.made; ++m) {
            h.must(ops::op::Release{5000 + 2 * m});
            h.must(ops::op::Release{5001 + 2 * m});
        }
        h.commit();
        EXPECT_EQ(h.core.node_count(), 1u) << c.what;
    }
}

TEST(FrameParamsSlot, ReadsLikeAnOptional) {
    core::OptionalFrameParams params;
    EXPECT_FALSE(params);
    params = core::FrameParams{-3.5f, 2.0f, 2.0f, 0.5f};
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(params->x, -3.5f);
    EXPECT_EQ(params->scale_y, 0.5f);
    params.reset();
    EXPECT_FALSE(params.has_value());
    params = core::FrameParams{};
    EXPECT_TRUE(params);
    EXPECT_EQ((*params).x, 0.0f);
}

}  // namespace

}  // namespace kiv_core
