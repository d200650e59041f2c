// Node records: restyled texts read the text of the record they came from, texts typed onto at
// their end share one growing text, mark sets are shared, and the pool of record blocks hands out distinct blocks, takes back what any thread frees and
// serves it again instead of growing.

#include "kiv-base/rich_editor/model/record_pool.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace rich_model_test {

TEST(RichModelRecords, RestyledTextsReadTheFirstRecordsText) {
    const Schema& s = rich_schema();
    const std::string long_text(300, 'q');
    Node first = s.text(long_text + "\xF0\x9F\x98\x80", {});
    const MarkSet strong = share_marks({s.mark("strong", std::nullopt).value()});
    Node bold = first.with_marks(strong);
    Node both = bold.mark(s.mark("em", std::nullopt).value().add_to_set(bold.marks()));
    // One hop back to the record that holds the text, however often the node is restyled.
    EXPECT_EQ(bold.inner().text.source.get(), &first.inner());
    EXPECT_EQ(both.inner().text.source.get(), &first.inner());
    EXPECT_EQ(bold.mark_set(), strong);
    first = Node();
    bold = Node();
    EXPECT_EQ(both.text(), long_text + "\xF0\x9F\x98\x80");
    EXPECT_EQ(both.text_len(), 302u);
    EXPECT_EQ(both.node_size(), 302u);
    ASSERT_EQ(both.marks().size(), 2u);
    // Cutting, joining and splicing a restyled text make records of their own text.
    Node cut = both.cut(1, 4);
    EXPECT_EQ(cut.text(), "qqq");
    EXPECT_EQ(cut.inner().text.source, nullptr);
    EXPECT_EQ(cut.mark_set(), both.mark_set());
    EXPECT_EQ(both.join_text(cut).text(), long_text + "\xF0\x9F\x98\x80" + "qqq");
    EXPECT_EQ(both.splice_text(0, 300, "ab", 2).text(), "ab\xF0\x9F\x98\x80");
    // The same marks again: the node itself; no marks: the empty set.
    EXPECT_TRUE(both.with_marks(both.mark_set()).same(both));
    Node none = both.with_marks(MarkSet());
    EXPECT_TRUE(none.marks().empty());
    EXPECT_EQ(none.mark_set(), nullptr);
    EXPECT_EQ(share_marks({}), nullptr);
}

TEST(RichModelRecords, PoolBlocksAreDistinctAlignedAndReused) {
    if (!kRecordPoolEnabled) GTEST_SKIP() << "records come from the general allocator in this build";
    // A size class the model's own records do not use, so the counts are this test's alone.
    constexpr size_t size = kRecordPoolLargest - 8;
    std::vector<void*> taken;
    for (size_t i = 0; i < 3000; ++i) taken.push_back(record_pool_take(size));
    std::set<void*> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), taken.size());
    for (void* p : taken) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kRecordPoolGrain, 0u);
    // Blocks do not overlap.
    std::vector<uintptr_t> sorted;
    for (void* p : taken) sorted.push_back(reinterpret_cast<uintptr_t>(p));
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(sorted[i] - sorted[i - 1], kRecordPoolLargest);
    const size_t held = record_pool_thread_free(size) + record_pool_shared_free(size);
    for (void* p : taken) record_pool_give(p, size);
    EXPECT_EQ(record_pool_thread_free(size) + record_pool_shared_free(size), held + taken.size());
    // The thread keeps a bounded list; the rest went to the shared store.
    EXPECT_LE(record_pool_thread_free(size), 2 * 256u);
    // Taking as many again reuses them: nothing new is carved.
    std::vector<void*> again;
    for (size_t i = 0; i < taken.size(); ++i) again.push_back(record_pool_take(size));
    EXPECT_EQ(record_pool_thread_free(size) + record_pool_shared_free(size), held);
    // Apart from blocks the thread held before, they are the ones just freed.
    size_t reused = 0;
    for (void* p : again) reused += distinct.count(p);
    EXPECT_GE(reused, taken.size() - std::min(taken.size(), held));
    for (void* p : again) record_pool_give(p, size);
}

TEST(RichModelRecords, BlocksFreedOnAnotherThreadServeThisOne) {
    if (!kRecordPoolEnabled) GTEST_SKIP() << "records come from the general allocator in this build";
    constexpr size_t size = kRecordPoolLargest - 8;
    std::vector<void*> taken;
    for (size_t i = 0; i < 5000; ++i) taken.push_back(record_pool_take(size));
    const size_t before = record_pool_shared_free(size);
    // Another thread frees them all and ends: its list goes to the shared store with the rest.
    std::thread([&] {
        for (void* p : taken) record_pool_give(p, size);
        EXPECT_LE(record_pool_thread_free(size), 2 * 256u);
    }).join();
    EXPECT_EQ(record_pool_shared_free(size), before + taken.size());
    const std::set<void*> freed(taken.begin(), taken.end());
    const size_t local = record_pool_thread_free(size);
    std::vector<void*> again;
    // Past this thread's own list, every block comes from those the other thread freed.
    for (size_t i = 0; i < local + taken.size(); ++i) again.push_back(record_pool_take(size));
    size_t reused = 0;
    for (void* p : again) reused += freed.count(p);
    EXPECT_GE(reused, taken.size() - std::min(taken.size(), before));
    for (void* p : again) record_pool_give(p, size);
}

TEST(RichModelRecords, RecordsMadeAndDroppedOnManyThreadsStayConsistent) {
    // Documents built on several threads and dropped on others read as they were made.
    const Schema& s = rich_schema();
    std::vector<Node> docs(4);
    std::vector<std::thread> makers;
    for (size_t t = 0; t < docs.size(); ++t) {
        makers.emplace_back([&, t] {
            std::vector<Node> paragraphs;
            for (size_t i = 0; i < 2000; ++i)
                paragraphs.push_back(
                    s.node("paragraph", std::nullopt, Fragment::from(s.text(std::to_string(t * 10000 + i), {})), {})
                        .value());
            docs[t] = s.node("doc", std::nullopt, Fragment::from(std::move(paragraphs)), {}).value();
        });
    }
    for (std::thread& t : makers) t.join();
    for (size_t t = 0; t < docs.size(); ++t) {
        ASSERT_EQ(docs[t].child_count(), 2000u);
        EXPECT_EQ(docs[t].child(1999).text_content(), std::to_string(t * 10000 + 1999));
        EXPECT_TRUE(docs[t].check().ok());
    }
    std::vector<std::thread> droppers;
    for (size_t t = 0; t < docs.size(); ++t) droppers.emplace_back([&, t] { docs[t] = Node(); });
    for (std::thread& t : droppers) t.join();
    // Made again here, from what those threads freed.
    Node again = s.node("paragraph", std::nullopt, Fragment::from(s.text("again", {})), {}).value();
    EXPECT_EQ(again.text_content(), "again");
}

TEST(RichModelRecords, TextsTypedOntoAtTheEndShareOneGrowingText) {
    const Schema& s = rich_schema();
    const std::string base(300, 'a');
    const Node first = s.text(base, {});
    // Each keystroke at the end reads the same holder as the text before it, which keeps its own.
    const Node b = first.splice_text(300, 300, "b", 1);
    const Node bc = b.splice_text(301, 301, "c", 1);
    ASSERT_NE(b.inner().text.source, nullptr);
    EXPECT_EQ(bc.inner().text.source, b.inner().text.source);
    EXPECT_EQ(b.text(), base + "b");
    EXPECT_EQ(bc.text(), base + "bc");
    EXPECT_EQ(bc.text_len(), 302u);
    // A second branch from the same text cannot take the room the first one used: it copies, and
    // neither changes the other.
    const Node bz = b.splice_text(301, 301, "z", 1);
    EXPECT_NE(bz.inner().text.source, b.inner().text.source);
    EXPECT_EQ(bz.text(), base + "bz");
    EXPECT_EQ(bc.text(), base + "bc");
    EXPECT_EQ(b.text(), base + "b");
    // Joining a text at the end grows it too; characters outside the basic plane count two units.
    const Node joined = bc.join_text(s.text("\xF0\x9F\x98\x80" "d", {}));
    EXPECT_EQ(joined.inner().text.source, b.inner().text.source);
    EXPECT_EQ(joined.text_view(), base + "bc\xF0\x9F\x98\x80" "d");
    EXPECT_EQ(joined.text_len(), 305u);
    // Restyled, cut back at the end and typed onto again, a grown text reads as it should.
    const MarkSet strong = share_marks({s.mark("strong", std::nullopt).value()});
    const Node bold = joined.with_marks(strong);
    EXPECT_EQ(bold.inner().text.source, joined.inner().text.source);
    EXPECT_EQ(bold.text(), joined.text());
    const Node back = joined.cut(0, 301);
    EXPECT_EQ(back.text(), base + "b");
    EXPECT_EQ(back.splice_text(301, 301, "q", 1).text(), base + "bq");
    EXPECT_EQ(joined.text_view(), base + "bc\xF0\x9F\x98\x80" "d");
    // A short text is copied as before.
    EXPECT_EQ(s.text("ab", {}).splice_text(2, 2, "c", 1).inner().text.source, nullptr);
}

TEST(RichModelRecords, TextsGrownFromOneRecordOnManyThreadsKeepTheirOwnCharacters) {
    // Threads type onto the same text at once: one of them takes the room at a time, the others
    // copy, and every thread's text is the start followed by its own characters.
    const Schema& s = rich_schema();
    const Node start = s.text(std::string(399, 's'), {}).splice_text(399, 399, "s", 1);
    ASSERT_NE(start.inner().text.source, nullptr);
    std::vector<Node> made(6);
    std::vector<std::thread> typists;
    for (size_t t = 0; t < made.size(); ++t) {
        typists.emplace_back([&, t] {
            Node text = start;
            const std::string key(1, char('a' + t));
            for (size_t i = 0; i < 3000; ++i) text = text.splice_text(text.text_len(), text.text_len(), key, 1);
            made[t] = text;
        });
    }
    for (std::thread& t : typists) t.join();
    for (size_t t = 0; t < made.size(); ++t) {
        EXPECT_EQ(made[t].text(), std::string(400, 's') + std::string(3000, char('a' + t))) << t;
        EXPECT_EQ(made[t].text_len(), 3400u);
    }
    EXPECT_EQ(start.text(), std::string(400, 's'));
}

}  // namespace rich_model_test
