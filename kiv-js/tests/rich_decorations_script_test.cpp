// A script's decoration list decoded from live engine values through the engine's own value host,
// as a session's `setDecorations` reads it: records whose attribute objects read alike share one
// reading of them, and a reading is never handed to a record whose object a getter the decoding
// ran has since changed.

#include "kiv-base/rich_editor/js/decorations.h"
#include "kiv-js/tests/classes_vm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kiv_base::rich_editor::js::RichDecoration;
using kiv_core::element::JsIn;
using kiv_core::element::value::JsValue;

struct ScriptDecorations {
    std::vector<RichDecoration> records;
    std::string failure;
};

ScriptDecorations script_decorations(kiv_js::testing::ClassesVm& vm, std::string_view source) {
    kiv_js::classes::CallHost host(vm.ctx);
    auto decoded = JsValue<std::vector<RichDecoration>>::from_js(JsIn{host, vm.raw(source)});
    if (!decoded) return {{}, decoded.error().message()};
    return {std::move(*decoded), {}};
}

std::string record_attrs_text(const RichDecoration& record) {
    return record.attrs ? record.attrs->dump() : "none";
}

TEST(RichDecorationsScript, AlikeAttributeObjectsShareOneReading) {
    kiv_js::testing::ClassesVm vm;
    const ScriptDecorations list = script_decorations(vm, R"js([
      { from: 1, kind: "inline", attrs: { class: "hl", n: 1 } },
      { from: 2, kind: "inline", attrs: { class: "hl", n: 1 } },
      { from: 3, kind: "node", attrs: { class: "hl", n: 1 }, spec: { k: 1 } },
      { from: 4, kind: "inline", attrs: { class: "hl", n: 1.5 } },
      { from: 5, kind: "inline", attrs: { n: 1.5, class: "hl" } },
      { from: 6, kind: "inline", attrs: { n: 1.5, class: "hl" } },
    ])js");
    ASSERT_EQ(list.failure, "");
    ASSERT_EQ(list.records.size(), 6u);
    const auto& r = list.records;
    EXPECT_EQ(record_attrs_text(r[0]), R"({"class":"hl","n":1})");
    // One reading for the run of alike objects, whatever else the records hold.
    EXPECT_EQ(r[0].attrs.get(), r[1].attrs.get());
    EXPECT_EQ(r[1].attrs.get(), r[2].attrs.get());
    // Another value, or the same values under keys in another order, is read again.
    EXPECT_NE(r[2].attrs.get(), r[3].attrs.get());
    EXPECT_EQ(record_attrs_text(r[3]), R"({"class":"hl","n":1.5})");
    EXPECT_NE(r[3].attrs.get(), r[4].attrs.get());
    EXPECT_EQ(r[4].attrs.get(), r[5].attrs.get());
}

TEST(RichDecorationsScript, AReadingIsNotSharedWithAnObjectChangedSinceItWasRead) {
    kiv_js::testing::ClassesVm vm;
    const ScriptDecorations list = script_decorations(vm, R"js((() => {
      const a = { class: "x" };
      const b = { class: "p" };
      const c = { class: "m" };
      const late = { from: 6, kind: "inline" };
      Object.defineProperty(late, "attrs", { get() { c.class = "n"; return c; }, enumerable: true });
      const list = [
        // A getter inside the spec, decoded after the attributes, changes them in place.
        { from: 1, kind: "inline", attrs: a, spec: { get s() { a.class = "y"; return 1; } } },
        { from: 2, kind: "inline", attrs: a },
        // A getter of a record read field by field changes the object the last one read.
        { from: 3, kind: "inline", attrs: b },
        { from: 4, get kind() { b.class = "q"; return "inline"; } },
        { from: 5, kind: "inline", attrs: b },
        { from: 5, kind: "inline", attrs: c },
        late,
      ];
      // An element that is a getter changes the object the record before it read.
      const d = { class: "s" };
      list.push({ from: 7, kind: "inline", attrs: d });
      Object.defineProperty(list, list.length, { get() { d.class = "t"; return { from: 8, kind: "inline", attrs: d }; } });
      return list;
    })())js");
    ASSERT_EQ(list.failure, "");
    ASSERT_EQ(list.records.size(), 9u);
    const auto& r = list.records;
    EXPECT_EQ(record_attrs_text(r[0]), R"({"class":"x"})");
    EXPECT_EQ(record_attrs_text(r[1]), R"({"class":"y"})");
    EXPECT_EQ(record_attrs_text(r[2]), R"({"class":"p"})");
    EXPECT_EQ(record_attrs_text(r[3]), "none");
    EXPECT_EQ(record_attrs_text(r[4]), R"({"class":"q"})");
    EXPECT_EQ(record_attrs_text(r[5]), R"({"class":"m"})");
    EXPECT_EQ(record_attrs_text(r[6]), R"({"class":"n"})");
    EXPECT_EQ(record_attrs_text(r[7]), R"({"class":"s"})");
    EXPECT_EQ(record_attrs_text(r[8]), R"({"class":"t"})");
    // What is drawn follows the readings.
    const auto drawn = kiv_base::rich_editor::js::drawn_decorations(r);
    ASSERT_EQ(drawn.size(), 9u);
    EXPECT_EQ(drawn[0].attrs().to_json().dump(), R"({"class":"x"})");
    EXPECT_EQ(drawn[1].attrs().to_json().dump(), R"({"class":"y"})");
    EXPECT_EQ(drawn[4].attrs().to_json().dump(), R"({"class":"q"})");
    EXPECT_EQ(drawn[6].attrs().to_json().dump(), R"({"class":"n"})");
    EXPECT_EQ(drawn[8].attrs().to_json().dump(), R"({"class":"t"})");
}

}  // namespace
