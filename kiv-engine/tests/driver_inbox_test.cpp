#include "kiv-engine/driver/control.h"
#include "kiv-engine/driver/inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace kiv_engine::driver {
namespace {

using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadField;
using kiv_core::ops::PayloadValue;

EventPayload x_payload(double x) {
    return EventPayload::fields({PayloadField{"x", PayloadValue::number(x)}});
}

// One queued message as a short line: "MouseMove 4 x=3", "Press 4", "Scroll 2 5,6 #9", "Resize".
std::string line_of(const Message& message) {
    if (auto* event = std::get_if<message::DispatchEvent>(&message)) {
        std::string line =
            std::string(kiv_core::ops::debug_name(event->kind)) + " " + std::to_string(event->node);
        if (auto* x = event->payload.field("x"))
            line += " x=" + std::to_string(int(x->as_number().value_or(-1)));
        return line;
    }
    if (auto* scroll = std::get_if<message::Scroll>(&message))
        return "Scroll " + std::to_string(scroll->node) + " " + std::to_string(int(scroll->x)) + "," +
               std::to_string(int(scroll->y)) + " #" + std::to_string(scroll->sequence);
    return std::string(message_name(message));
}

// Messages move only, so a list of them is built one by one.
template <typename... M>
std::vector<Message> messages(M&&... m) {
    std::vector<Message> out;
    (out.emplace_back(std::forward<M>(m)), ...);
    return out;
}

std::vector<std::string> drain(InboxReceiver& receiver) {
    std::vector<std::string> out;
    while (auto got = receiver.try_receive()) out.push_back(line_of(*got.message));
    return out;
}

struct ControlHarness {
    Inbox inbox = Inbox::make();
    EngineControl control{inbox.sender, std::make_shared<std::atomic<uint8_t>>(0)};
};

TEST(DriverInboxTest, MessagesKeepTheirDeclaredNumbers) {
    struct Row {
        Message message;
        size_t number;
        std::string_view name;
    };
    std::vector<Row> rows;
    rows.push_back({message::DispatchEvent{}, 0, "DispatchEvent"});
    rows.push_back({message::Scroll{}, 1, "Scroll"});
    rows.push_back({message::LazyRows{}, 3, "LazyRows"});
    rows.push_back({message::Resize{}, 8, "Resize"});
    rows.push_back({message::Wake{}, 9, "Wake"});
    rows.push_back({message::Frame{}, 15, "Frame"});
    rows.push_back({message::Fetch{}, 20, "Fetch"});
    rows.push_back({message::Chunk{}, 23, "Chunk"});
    rows.push_back({message::HostEvent{}, 27, "HostEvent"});
    rows.push_back({message::Advance{}, 30, "Advance"});
    rows.push_back({message::Settle{}, 31, "Settle"});
    rows.push_back({message::Stop{}, 32, "Stop"});
    for (const auto& row : rows) {
        EXPECT_EQ(row.message.index(), row.number) << row.name;
        EXPECT_EQ(message_name(row.message), row.name);
    }
}

TEST(DriverInboxTest, PointerTrafficIsMergedWhereItIsPosted) {
    struct Row {
        std::string name;
        std::vector<Message> (*posts)();
        std::vector<std::string> queued;
    };
    auto move = [](uint32_t node, double x) -> Message {
        return message::DispatchEvent{node, EventKind::MouseMove, x_payload(x)};
    };
    static auto move_fn = move;
    const std::vector<Row> rows = {
        {"moves over one node keep the newest position",
         [] { return messages(move_fn(4, 1), move_fn(4, 2), move_fn(4, 3)); },
         {"MouseMove 4 x=3"}},
        {"moves over two nodes keep one each, in first-arrival order",
         [] { return messages(move_fn(4, 1), move_fn(7, 1), move_fn(4, 2), move_fn(7, 5)); },
         {"MouseMove 4 x=2", "MouseMove 7 x=5"}},
        {"a press keeps the moves before and after it apart",
         [] {
             return messages(move_fn(4, 1), message::DispatchEvent{4, EventKind::Press, {}}, move_fn(4, 2));
         },
         {"MouseMove 4 x=1", "Press 4", "MouseMove 4 x=2"}},
        {"messages that are not input do not separate moves",
         [] {
             return messages(move_fn(4, 1), message::Resize{10, 10}, move_fn(4, 2));
         },
         {"MouseMove 4 x=2", "Resize"}},
        {"scroll reports of one node keep the newest offset and sequence",
         [] {
             return messages(message::Scroll{1, 2, 5, 1}, message::Scroll{3, 4, 5, 2},
                             message::Scroll{9, 9, 6, 7});
         },
         {"Scroll 5 3,4 #2", "Scroll 6 9,9 #7"}},
        {"an input event keeps scroll reports before and after it apart",
         [] {
             return messages(message::Scroll{1, 2, 5, 1}, message::DispatchEvent{5, EventKind::Press, {}},
                             message::Scroll{3, 4, 5, 2});
         },
         {"Scroll 5 1,2 #1", "Press 5", "Scroll 5 3,4 #2"}},
    };
    for (const auto& row : rows) {
        Inbox inbox = Inbox::make();
        for (auto& message : row.posts()) EXPECT_TRUE(inbox.sender.send(std::move(message)));
        EXPECT_EQ(drain(inbox.receiver), row.queued) << row.name;
    }
}

TEST(DriverInboxTest, AStalledEnginesInboxStaysBoundedUnderPointerTraffic) {
    Inbox inbox = Inbox::make();
    for (int i = 0; i < 10'000; ++i) {
        inbox.sender.send(message::DispatchEvent{uint32_t(3 + i % 5), EventKind::MouseMove, x_payload(i)});
        inbox.sender.send(message::Scroll{float(i), 0, 20, uint32_t(i)});
    }
    EXPECT_EQ(inbox.receiver.queued(), 6u);
}

TEST(DriverInboxTest, ReceiveReportsTimeoutAndDisconnection) {
    auto clock = kiv_core::time::Clock::manual();
    Inbox inbox = Inbox::make(clock);
    const auto start = clock.now();
    // Nothing queued: the wait on the manual clock runs to its deadline.
    Received timed_out =
        inbox.receiver.receive_until(start.saturating_add(kiv_core::time::Duration::from_millis(30)));
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error, ReceiveError::Timeout);
    EXPECT_EQ(clock.now(), start.saturating_add(kiv_core::time::Duration::from_millis(30)));

    inbox.sender.send(message::Wake{});
    {
        InboxSender copy = inbox.sender;
        EXPECT_EQ(inbox.sender.sender_count(), 2u);
    }
    EXPECT_EQ(inbox.sender.sender_count(), 1u);
    // A queued message is still received after the last sender went; then the inbox is disconnected.
    { InboxSender last = std::move(inbox.sender); }
    EXPECT_TRUE(inbox.receiver.receive());
    Received none = inbox.receiver.receive();
    EXPECT_EQ(none.error, ReceiveError::Disconnected);
}

TEST(DriverInboxTest, PostingAfterTheEngineEndedDoesNothing) {
    ControlHarness h;
    { InboxReceiver gone = std::move(h.inbox.receiver); }
    EXPECT_FALSE(h.inbox.sender.receiver_alive());
    EXPECT_FALSE(h.inbox.sender.send(message::Wake{}));
    // Every control operation is quiet about it.
    h.control.resize(10, 20);
    h.control.frame();
    h.control.set_input_modality(true);
    h.control.chunk_failed("a", "no");
    h.control.set_displays({});
    SUCCEED();
}

TEST(DriverInboxTest, InputModalityIsPostedOnlyWhenItChanges) {
    struct Row {
        std::vector<bool> reports;  // true: keyboard
        std::vector<bool> posted;
    };
    const std::vector<Row> rows = {
        {{true, true}, {true}},
        {{false, false, false}, {false}},
        {{true, false, true, false}, {true, false, true, false}},
        {{false, true, true, false, false}, {false, true, false}},
    };
    for (const auto& row : rows) {
        ControlHarness h;
        for (bool keyboard : row.reports) h.control.set_input_modality(keyboard);
        std::vector<bool> posted;
        while (auto got = h.inbox.receiver.try_receive())
            posted.push_back(std::get<message::SetInputModality>(*got.message).keyboard);
        EXPECT_EQ(posted, row.posted);
        EXPECT_EQ(h.control.modality()->load(), row.reports.back() ? 2 : 1);
    }
}

TEST(DriverInboxTest, ControlOperationsPostTheirMessages) {
    ControlHarness h;
    h.control.set_displays({});
    h.control.chunk_failed("part-2", "gone");
    h.control.chunk_loaded(LoadedChunk{"part-3", "code", std::nullopt});
    h.control.set_tokens(std::nullopt);

    auto displays = h.inbox.receiver.try_receive();
    ASSERT_TRUE(displays);
    const auto& shared = std::get<message::SetDisplays>(*displays.message).displays;
    ASSERT_NE(shared, nullptr);  // an empty list still arrives as a shared list
    EXPECT_TRUE(shared->empty());

    auto failed = h.inbox.receiver.try_receive();
    const auto& failure = std::get<ChunkFailure>(std::get<message::Chunk>(*failed.message).chunk);
    EXPECT_EQ(failure.id, "part-2");
    EXPECT_EQ(failure.error, "gone");
    auto loaded = h.inbox.receiver.try_receive();
    EXPECT_EQ(std::get<LoadedChunk>(std::get<message::Chunk>(*loaded.message).chunk).id, "part-3");
    auto tokens = h.inbox.receiver.try_receive();
    EXPECT_EQ(std::get<message::SetTokens>(*tokens.message).tokens, nullptr);
}

}  // namespace
}  // namespace kiv_engine::driver
