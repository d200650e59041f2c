// The second-launch record and its hand-over message: what a message must hold to be a launch, the
// 1 MiB bound, nesting refused as it is read, and the record's form as a platform event's payload.

#include "kiv-core/element/json.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/single_instance/second_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::single_instance {
namespace {

struct MessageCase {
    std::string label;
    std::string bytes;
    // The launch read, or the error when `args` is empty and `error` is set.
    std::vector<std::string> args;
    std::string cwd;
    std::string error;
};

std::string padded_to(std::string message, size_t size) {
    // JSON allows white space after the value: the message grows without changing what it says.
    message.append(size - message.size(), ' ');
    return message;
}

TEST(SecondInstanceMessage, ReadsTheLaunchOrSaysWhyNot) {
    const std::vector<MessageCase> cases = {
        {"whole", R"({"args":["/usr/bin/feeds","--new","a b"],"cwd":"/home/u"})", {"/usr/bin/feeds", "--new", "a b"},
         "/home/u", ""},
        {"no cwd", R"({"args":[]})", {}, "", ""},
        {"cwd not a string", R"({"args":["x"],"cwd":7})", {"x"}, "", ""},
        {"cwd null", R"({"cwd":null,"args":["x"]})", {"x"}, "", ""},
        {"number among args", R"({"args":["x",1],"cwd":"/"})", {}, "", "the message has no \"args\" list of strings"},
        {"args not a list", R"({"args":"x","cwd":"/"})", {}, "", "the message has no \"args\" list of strings"},
        {"no args", R"({"cwd":"/"})", {}, "", "the message has no \"args\" list of strings"},
        {"a list, not an object", R"(["x"])", {}, "", "the message has no \"args\" list of strings"},
        {"not JSON", "args=x", {}, "", "the message is not JSON"},
        {"cut short", R"({"args":["x")", {}, "", "the message is not JSON"},
        {"empty", "", {}, "", "the message is not JSON"},
        {"nested list", R"({"args":[["x"]],"cwd":"/"})", {}, "", "the message nests deeper than {\"args\": [...]}"},
        {"deep nesting", std::string(MAX_MESSAGE_BYTES / 2, '['), {}, "", "the message is not JSON"},
        {"exactly 1 MiB", padded_to(R"({"args":["big"],"cwd":"/"})", MAX_MESSAGE_BYTES), {"big"}, "/", ""},
        {"1 MiB and a byte", padded_to(R"({"args":["big"],"cwd":"/"})", MAX_MESSAGE_BYTES + 1), {}, "",
         "the message is over 1 MiB (1048577 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto read = read_message(c.bytes);
        if (!c.error.empty()) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.error);
        } else {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->args, c.args);
            EXPECT_EQ(read->cwd, c.cwd);
        }
    }
}

TEST(SecondInstanceMessage, NestingWithinTheBoundIsRefusedAsItIsRead) {
    // A megabyte of opened lists inside "args" builds nothing before it is refused.
    std::string deep = R"({"args":)" + std::string(MAX_MESSAGE_BYTES - 16, '[');
    auto read = read_message(deep);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "the message is not JSON");
    std::string closed = R"({"args":[)" + std::string(1000, '[') + std::string(1001, ']') + "}";
    read = read_message(closed);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "the message nests deeper than {\"args\": [...]}");
}

TEST(SecondInstanceMessage, AManyArgumentLaunchWithinTheBoundIsReadWhole) {
    SecondInstance launch;
    launch.args.assign(250'000, "a");
    launch.cwd = "/tmp";
    const std::string message = launch.message();
    ASSERT_LE(message.size(), MAX_MESSAGE_BYTES);
    auto read = read_message(message);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, launch);
}

TEST(SecondInstanceMessage, ArgumentsThatAreNotUtf8TravelWithReplacementCharacters) {
    SecondInstance launch{{"feeds", std::string("caf\xe9", 4)}, "/home/\xff"};
    auto read = read_message(launch.message());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->args, (std::vector<std::string>{"feeds", "caf\xef\xbf\xbd"}));
    EXPECT_EQ(read->cwd, "/home/\xef\xbf\xbd");
}

TEST(SecondInstancePayload, OnlyAJsonPayloadCarriesALaunch) {
    SecondInstance launch{{"feeds", "--new"}, "/srv"};
    EXPECT_EQ(SecondInstance::from_payload(ops::EventPayload::json(launch.to_json())), launch);
    EXPECT_EQ(SecondInstance::from_payload(ops::EventPayload::json(element::Json::parse(R"({"args":[]})"))),
              (SecondInstance{{}, ""}));
    EXPECT_EQ(SecondInstance::from_payload(ops::EventPayload::fields(
                  {{element::SharedString::from_static("args"), ops::PayloadValue::text("feeds")}})),
              std::nullopt);
    EXPECT_EQ(SecondInstance::from_payload(ops::EventPayload::json(element::Json::parse(R"({"args":[1]})"))),
              std::nullopt);
}

}  // namespace
}  // namespace kiv_core::single_instance
