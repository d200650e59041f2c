// The bridge's own JSON on the JSON host: content values (strings kept as text, objects and arrays
// as JSON, other kinds refused, nesting past the model's reach marked instead of followed),
// attribute objects in byte order, rectangles with their exact widening and non-finite numbers
// as null, documents written in the four formats, and decoration records with their messages.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/js/decorations.h"
#include "kiv-base/rich_editor/js/json.h"
#include "kiv-base/rich_editor/js/schema.h"
#include "kiv-base/rich_editor/js/transactions.h"
#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace js = kiv_base::rich_editor::js;
using kiv_core::element::Json;
using kiv_core::element::JsonHost;
using kiv_core::element::json_host::from_json;

Json parsed(std::string_view text) { return Json::parse(text); }

TEST(RichJsJson, ContentTakesStringsObjectsAndArraysAndRefusesTheRest) {
    struct Case {
        const char* json;
        const char* error;  // empty: decodes
        bool text;
    };
    const Case cases[] = {
        {R"("plain")", "", true},
        {R"([{"type":"paragraph"}])", "", false},
        {R"({"type":"doc"})", "", false},
        {R"(5)", "expected a string or a document's JSON, got 5", false},
        {R"(true)", "expected a string or a document's JSON, got true", false},
        {R"(null)", "expected a string or a document's JSON, got null", false},
    };
    for (const Case& c : cases) {
        auto decoded = from_json<js::json::Content>(parsed(c.json));
        if (*c.error) {
            ASSERT_FALSE(decoded) << c.json;
            EXPECT_EQ(decoded.error().message(), c.error) << c.json;
        } else {
            ASSERT_TRUE(decoded) << c.json << ": " << decoded.error().message();
            EXPECT_EQ(decoded->is_text(), c.text) << c.json;
            EXPECT_EQ(decoded->value, parsed(c.json)) << c.json;
            EXPECT_FALSE(decoded->too_deep);
        }
    }
}

// Nested lists as deep as the model reads come across whole; ten thousand levels are marked as too
// deep without the walk following them, and the call taking them refuses with a RangeError.
TEST(RichJsJson, ContentNestingIsBoundedByTheModelNotByTheValueBridge) {
    auto nested = [](size_t levels) {
        Json value = Json::object({{"type", "paragraph"}});
        for (size_t i = 0; i < levels; ++i)
            value = Json::object({{"type", "bulletList"}, {"content", Json::array({Json::object({{"type", "listItem"}, {"content", Json::array({value})}})})}});
        return value;
    };
    auto sixteen = from_json<js::json::Content>(nested(16));
    ASSERT_TRUE(sixteen);
    EXPECT_FALSE(sixteen->too_deep);
    EXPECT_EQ(sixteen->value, nested(16));

    Json deep = Json::array();
    for (size_t i = 0; i < 10000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    auto refused = from_json<js::json::Content>(deep);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->too_deep);
    auto checked = refused->checked();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().form(), kiv_core::element::system::JsError::Form::RangeError);
    EXPECT_EQ(checked.error().message(), "the content nests deeper than 1026 levels");
}

TEST(RichJsJson, AttributesComeInByteOrderAndRectanglesWidenExactly) {
    kiv_base::rich_editor::model::Attrs attrs;
    attrs.set("level", 2);
    attrs.set("id", "x");
    attrs.set("align", "left");
    EXPECT_EQ(kiv_core::element::json_text(js::json::attrs_json(attrs)), R"({"align":"left","id":"x","level":2})");
    EXPECT_EQ(kiv_core::element::json_text(js::json::attrs_json({})), "{}");

    const Json rect = js::json::rect_json(0.1f, 2.f, std::numeric_limits<float>::infinity(), std::nanf(""));
    EXPECT_EQ(kiv_core::element::json_text(rect), R"({"x":0.10000000149011612,"y":2.0,"width":null,"height":null})");
}

TEST(RichJsJson, DocumentsAreWrittenInEachFormat) {
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    auto doc = js::commands::doc_of(schema, Json("# T\n\nOne *two*\n\n- a\n- b"), js::json::RichFormat::Markdown);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(js::json::serialize(doc.value(), js::json::RichFormat::Markdown), "# T\n\nOne *two*\n\n- a\n- b\n");
    EXPECT_EQ(js::json::serialize(doc.value(), js::json::RichFormat::Text), "T\nOne two\na\nb");
    EXPECT_EQ(js::json::serialize(doc.value(), js::json::RichFormat::Html),
              "<h1>T</h1><p>One <em>two</em></p><ul><li><p>a</p></li><li><p>b</p></li></ul>");
    const std::string text = js::json::serialize(doc.value(), js::json::RichFormat::Json);
    EXPECT_EQ(Json::parse(text), doc.value().to_json());
    EXPECT_EQ(text.find(' '), text.find("One ") + 3) << "no blank between tokens";

    auto empty = kiv_base::rich_editor::model::Node::from_json(schema, parsed(R"({"type":"doc","content":[{"type":"paragraph"}]})"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(js::json::serialize(empty.value(), js::json::RichFormat::Markdown), "");
}

// Documents and transactions are handed to scripts written part by part from their trees: the parts
// make exactly their JSON, key for key and number for number (integers stay integers).
TEST(RichJsJson, NodesAndTransactionsWrittenPartByPartAreTheirJson) {
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    const char* docs[] = {
        R"({"type":"doc","content":[{"type":"paragraph"}]})",
        R"({"type":"doc","content":[{"type":"heading","attrs":{"level":3},"content":[{"type":"text","text":"Ti\"t\u0001le \ud83d\ude00"}]},)"
        R"({"type":"paragraph","content":[{"type":"text","marks":[{"type":"link","attrs":{"href":"https://x.y/?a=1"}},{"type":"bold"}],"text":"linked"},)"
        R"({"type":"hardBreak"},{"type":"text","marks":[{"type":"italic"}],"text":"x"}]},)"
        R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},)"
        R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph"}]}]}]}]},)"
        R"({"type":"taskList","content":[{"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph","content":[{"type":"text","text":"t"}]}]}]},)"
        R"({"type":"table","content":[{"type":"tableRow","content":[{"type":"tableHeader","attrs":{"colspan":2},"content":[{"type":"paragraph"}]}]}]},)"
        R"({"type":"codeBlock","attrs":{"language":"js"},"content":[{"type":"text","text":"let a = 1;\n"}]},{"type":"horizontalRule"}]})",
    };
    for (const char* text : docs) {
        auto doc = kiv_base::rich_editor::model::Node::from_json(schema, parsed(text));
        ASSERT_TRUE(doc) << text << ": " << doc.error().text();
        const Json written = kiv_core::element::js::written_json([&](auto& out) { js::json::write_node(out, doc.value()); });
        EXPECT_EQ(kiv_core::element::json_text(written), doc.value().to_json_text()) << text;
    }

    // A long document, so that a table of children several chunks deep is written in order.
    Json many = Json::array();
    for (int i = 0; i < 3000; ++i)
        many.push_back(Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", std::to_string(i)}}})}});
    auto long_doc = kiv_base::rich_editor::model::Node::from_json(schema, Json{{"type", "doc"}, {"content", many}});
    ASSERT_TRUE(long_doc);
    EXPECT_EQ(kiv_core::element::json_text(kiv_core::element::js::written_json([&](auto& out) { js::json::write_node(out, long_doc.value()); })),
              long_doc.value().to_json_text());

    auto doc = kiv_base::rich_editor::model::Node::from_json(schema, parsed(
        R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"abcd"}]},{"type":"paragraph","content":[{"type":"text","text":"ef"}]}]})"));
    ASSERT_TRUE(doc);
    kiv_base::rich_editor::state::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
    auto state = kiv_base::rich_editor::state::EditorState::create(config);
    ASSERT_TRUE(state);
    const char* transactions[] = {
        R"({"steps":[]})",
        R"({"steps":[{"stepType":"replace","from":2,"to":3,"slice":{"content":[{"type":"text","text":"Z"}]}}],"origin":"input"})",
        R"({"steps":[{"stepType":"replace","from":3,"to":7,"slice":{"content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]},)"
        R"({"type":"paragraph","content":[{"type":"text","text":"y"}]}],"openStart":1,"openEnd":1}}]})",
        R"({"steps":[{"stepType":"replace","from":5,"to":7,"structure":true}]})",
        R"({"steps":[{"stepType":"replaceAround","from":0,"to":6,"gapFrom":0,"gapTo":6,"insert":1,"structure":true,)"
        R"("slice":{"content":[{"type":"blockquote"}]}}],"selection":{"type":"text","anchor":3,"head":4}})",
        R"({"steps":[{"stepType":"addMark","from":1,"to":3,"mark":{"type":"link","attrs":{"href":"h"}}}],"storedMarks":[{"type":"bold"}]})",
        R"({"steps":[],"storedMarks":null,"meta":{"b":[1,2.5,{"c":null}],"a":"x","addToHistory":false},"origin":"plugin:marks"})",
    };
    for (const char* text : transactions) {
        auto tr = js::transaction_from_json(state.value(), parsed(text));
        ASSERT_TRUE(tr) << text << ": " << tr.error();
        for (const std::optional<uint64_t> number : {std::optional<uint64_t>(), std::optional<uint64_t>(9007199254740993ull)}) {
            const Json written = kiv_core::element::js::written_json([&](auto& out) { js::write_transaction(out, tr.value(), number); });
            EXPECT_EQ(kiv_core::element::json_text(written), kiv_core::element::json_text(js::transaction_json(tr.value(), number))) << text;
        }
    }
}

// A large document: its tree is walked on a thread of its own while the writer makes the parts,
// handed over on a tape of a few blocks that the write goes round many times. The parts are still
// exactly the document's JSON, a slice of it as a transaction's too, and a writer that fails part
// way through ends the write (the walk let go, not left waiting for room on the tape).
TEST(RichJsJson, LargeDocumentsWrittenWhileTheirTreeIsWalkedApartAreTheirJson) {
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    Json blocks = Json::array();
    for (int i = 0; i < 12000; ++i) {
        const std::string n = std::to_string(i);
        // Texts of every length around the one from which they are handed over by place.
        const std::string prose(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
        blocks.push_back(Json{{"type", "heading"}, {"attrs", {{"level", 1 + i % 6}}}, {"content", Json::array({Json{{"type", "text"}, {"text", "H" + n}}})}});
        blocks.push_back(Json{{"type", "paragraph"},
                              {"content", Json::array({Json{{"type", "text"}, {"text", prose + n + " \u00e9\"q"}},
                                                       Json{{"type", "text"},
                                                            {"marks", Json::array({Json{{"type", "link"}, {"attrs", {{"href", "https://x.y/" + n}}}}, Json{{"type", "bold"}}})},
                                                            {"text", "linked " + n}}})}});
        if (i % 50 == 0) blocks.push_back(Json{{"type", "paragraph"}});
    }
    auto doc = kiv_base::rich_editor::model::Node::from_json(schema, Json{{"type", "doc"}, {"content", blocks}});
    ASSERT_TRUE(doc) << doc.error().text();
    ASSERT_GT(doc.value().content_size(), size_t(500'000));
    const Json written = kiv_core::element::js::written_json([&](auto& out) { js::json::write_node(out, doc.value()); });
    EXPECT_TRUE(kiv_core::element::json_text(written) == doc.value().to_json_text()) << "the written document differs from its JSON";

    kiv_base::rich_editor::state::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
    auto state = kiv_base::rich_editor::state::EditorState::create(config);
    ASSERT_TRUE(state);
    auto tr = state.value().tr();
    ASSERT_TRUE(tr.replace(0, doc.value().content_size(), kiv_base::rich_editor::model::Slice(doc.value().content(), 0, 0)));
    const Json written_tr = kiv_core::element::js::written_json([&](auto& out) { js::write_transaction(out, tr, 7); });
    EXPECT_TRUE(kiv_core::element::json_text(written_tr) == kiv_core::element::json_text(js::transaction_json(tr, 7)))
        << "the written transaction differs from its JSON";

    // A writer that gives up after some parts, well before the tape's blocks have gone round once.
    struct FailingWriter final : kiv_core::element::js::ValueWriter {
        int parts = 0;
        void part() {
            if (++parts == 5000) throw std::runtime_error("out of room");
        }
        void begin_object() override { part(); }
        void key(std::string_view) override { part(); }
        void begin_array() override { part(); }
        void end() override { part(); }
        void string(std::string_view) override { part(); }
        void integer(int64_t) override { part(); }
        void unsigned_integer(uint64_t) override { part(); }
        void number(double) override { part(); }
        void boolean(bool) override { part(); }
        void null() override { part(); }
        void json(const Json&) override { part(); }
    };
    for (int round = 0; round < 3; ++round) {
        FailingWriter failing;
        EXPECT_THROW(js::json::write_node(failing, doc.value()), std::runtime_error);
        EXPECT_EQ(failing.parts, 5000);
    }
}

TEST(RichJsJson, DecorationRecordsDecodeWithTheirMessages) {
    struct Case {
        const char* json;
        const char* result;  // the decorations' JSON, or the message
    };
    const Case cases[] = {
        {R"([{"from":1,"kind":"inline"}])", R"({"decorations":[{"from":1,"to":1,"kind":"inline"}]})"},
        {R"([{"from":1,"to":3,"kind":"widget","widget":"w","side":-1,"spec":{"a":1},"attrs":{"class":"c"},"inclusiveEnd":true,"inclusiveStart":false}])",
         R"({"decorations":[{"from":1,"to":3,"kind":"widget","attrs":{"class":"c"},"spec":{"a":1},"widget":"w","side":-1,"inclusiveStart":false,"inclusiveEnd":true}]})"},
        {R"([{"kind":"inline"}])", "[0]: `from` is missing"},
        {R"([{"from":1}])", "[0]: `kind` is missing"},
        {R"([{"from":1,"kind":"box"}])", R"([0]: `kind`: expected one of "inline" | "widget" | "node", got "box")"},
        {R"([{"from":1,"kind":"node"},{"from":-1,"kind":"node"}])", "[1]: `from`: expected an integer that fits usize, got -1"},
        {R"([5])", "[0]: expected an object, got 5"},
        {R"({"from":1})", R"(expected an array, got {"from":1})"},
        {R"([{"from":1,"kind":"inline","attrs":[1]}])", "attributes are an object, got [1]"},
    };
    for (const Case& c : cases) {
        auto decoded = from_json<std::vector<js::RichDecoration>>(parsed(c.json));
        std::string result;
        if (!decoded) {
            result = decoded.error().message();
        } else {
            auto meta = js::decorations_json(*decoded);
            result = meta ? kiv_core::element::json_text(*meta) : meta.error().message();
        }
        EXPECT_EQ(result, c.result) << c.json;
    }
}

}  // namespace

namespace {

// The decorations a script plugin draws from records set by `setDecorations` are made straight
// from the records; a transaction that came back as JSON has them read from its meta instead. Both
// give the same decorations, in order, for every kind and for what each kind leaves out.
TEST(RichJsJson, DecorationsDrawnFromRecordsAreThoseReadBackFromTheirMeta) {
    const char* lists[] = {
        R"([{"from":1,"kind":"inline"}])",
        R"([{"from":2,"to":5,"kind":"inline","attrs":{"class":"hl","b":2},"inclusiveStart":true,"inclusiveEnd":false,"spec":{"k":"v"}}])",
        R"([{"from":3,"to":1,"kind":"inline","spec":7,"widget":"ignored","side":4}])",
        R"([{"from":1,"to":3,"kind":"widget","widget":"w","side":-1,"spec":{"a":1},"attrs":{"class":"c"},"inclusiveEnd":true}])",
        R"([{"from":4,"kind":"widget"},{"from":0,"kind":"widget","side":2147483647,"spec":[1]}])",
        R"([{"from":0,"to":6,"kind":"node","attrs":{"z":null,"a":[1,{"x":1}]},"widget":"w","inclusiveStart":true}])",
        R"([{"from":9007199254740991,"kind":"node"},{"from":5,"to":2,"kind":"inline","attrs":null,"spec":null}])",
        R"([{"from":1,"to":2,"kind":"inline","attrs":{"class":"hl"}},{"from":3,"to":4,"kind":"inline","attrs":{"class":"hl"}},{"from":2,"kind":"inline","attrs":{"class":"hl"}}])",
        R"([{"from":1,"to":2,"kind":"inline","attrs":{"n":1}},{"from":1,"to":2,"kind":"inline","attrs":{"n":1.0}},{"from":1,"to":2,"kind":"inline","attrs":{"n":1.5}},{"from":1,"to":2,"kind":"inline","attrs":{"n":1.5},"inclusiveEnd":true}])",
        R"([{"from":1,"kind":"widget","widget":"w","side":1},{"from":5,"to":9,"kind":"widget","widget":"w","side":1},{"from":6,"kind":"widget","widget":"v","side":1},{"from":6,"to":8,"kind":"node","spec":{"a":[1,2]}},{"from":7,"to":9,"kind":"node","spec":{"a":[1,2]}},{"from":7,"to":9,"kind":"node","spec":{"a":[2,1]}}])",
        R"([{"from":1,"kind":"inline","attrs":{"a":1,"b":2}},{"from":2,"kind":"inline","attrs":{"b":2,"a":1}},{"from":3,"kind":"node","attrs":{"b":2,"a":1}}])",
        R"([])",
    };
    for (const char* list : lists) {
        auto decoded = from_json<std::vector<js::RichDecoration>>(parsed(list));
        ASSERT_TRUE(decoded) << list;
        const std::vector<kiv_base::rich_editor::state::Decoration> drawn = js::drawn_decorations(*decoded);
        auto meta = js::decorations_json(*decoded);
        ASSERT_TRUE(meta) << list;
        std::vector<kiv_base::rich_editor::state::Decoration> read;
        for (const Json& record : meta->at("decorations")) {
            auto one = js::decoration_from_json(record);
            ASSERT_TRUE(one) << list;
            read.push_back(std::move(*one));
        }
        EXPECT_EQ(drawn.size(), decoded->size()) << list;
        EXPECT_TRUE(drawn == read) << list;
        // The meta kept as its records writes, and is written into values as, that same JSON.
        const js::DecorationMeta kept(*decoded);
        const Json written = kiv_core::element::js::written_json([&](kiv_core::element::js::ValueWriter& out) { kept.write(out); });
        EXPECT_EQ(kiv_core::element::json_text(written), kiv_core::element::json_text(*meta)) << list;
        EXPECT_EQ(kiv_core::element::json_text(kept.json()), kiv_core::element::json_text(*meta)) << list;
    }
}

}  // namespace
