// Script style values become the same style patches the core builds from the equivalent values,
// with each complaint a warning and only broken reads failing the decode.
#include "kiv-core/style/keys.h"
#include "kiv-core/style/value.h"
#include "kiv-core/transform/transform.h"
#include "kiv-js/protocol/style.h"
#include "kiv-js/tests/js_vm.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv_js::protocol_style_test {
namespace {

namespace style = kiv_core::style;
using kiv_core::transform::TransformKind;
using kiv_js::testing::JsVm;
using kiv_js::web::js::V;
using style::StylePatch;
using style::StyleValue;

// Builds the patch a test expects with the core's own calls.
struct Expected {
    style::Style scratch{};
    StylePatch patch;

    Expected& set(std::string_view key, StyleValue value) {
        EXPECT_TRUE(patch.set(scratch, key, value).has_value()) << key;
        return *this;
    }
    Expected& transform(uint8_t segment, std::vector<style::TransformEntry> entries) {
        EXPECT_TRUE(patch.push(scratch, style::StyleDecl::transform(segment, std::move(entries))).has_value());
        return *this;
    }
    Expected& bind(std::string_view key, uint32_t id) {
        EXPECT_TRUE(patch.push(scratch, style::StyleDecl::bind(id, style::live_slot(*style::parse_style_key(key)))).has_value());
        return *this;
    }
};

struct Decoded {
    StylePatch patch;
    std::vector<std::string> warnings;
};

Decoded decode(JsVm& vm, const std::string& source) {
    V value = vm.eval("(" + source + ")");
    EXPECT_FALSE(value.is_exception()) << source;
    protocol::Warnings warnings;
    auto patch = protocol::style_declarations(vm.ctx, value.get(), warnings);
    EXPECT_TRUE(patch.has_value()) << source << ": " << vm.exception();
    return {patch ? std::move(*patch) : StylePatch{}, warnings.texts()};
}

style::TransformEntry entry(TransformKind kind, float amount, std::optional<uint32_t> live = std::nullopt) {
    return {kind, amount, live};
}

TEST(ProtocolStyle, ScriptFormsDecodeToTheCoresPatches) {
    JsVm vm;
    struct Row {
        const char* source;
        std::function<void(Expected&)> expected;
        std::vector<std::string> warnings;
    };
    const std::vector<Row> rows = {
        // A later key replaces the value and keeps the first position; falsy entries add nothing.
        {"[{ width: 10, opacity: 0.5 }, null, false, [{ width: 20 }], undefined]",
         [](Expected& e) { e.set("width", StyleValue::num(20)).set("opacity", StyleValue::num(0.5f)); }, {}},
        {"{ width: undefined, height: null, color: 'red' }",
         [](Expected& e) { e.set("height", StyleValue::null()).set("color", StyleValue::str("red")); }, {}},
        {"{ boxShadow: [{ x: 2, y: 4, blur: 6, color: 'rgba(0,0,0,0.5)' }] }",
         [](Expected& e) { e.set("boxShadow", StyleValue::str("2px 4px 6px 0px rgba(0,0,0,0.5)")); }, {}},
        {"{ textShadow: [{ x: 2, y: 4, blur: 6, color: 'red' }] }",
         [](Expected& e) { e.set("textShadow", StyleValue::str("2px 4px 6px red")); }, {}},
        {"{ boxShadow: [{ x: 1.5, y: 0, blur: -3, spread: 2, inset: true }, { x: 0, y: 1 }] }",
         [](Expected& e) { e.set("boxShadow", StyleValue::str("inset 1.5px 0px 0px 2px, 0px 1px 0px 0px")); }, {}},
        {"{ boxShadow: [] }", [](Expected& e) { e.set("boxShadow", StyleValue::str("none")); }, {}},
        {"{ boxShadow: [{ x: 2 }], width: 3 }", [](Expected& e) { e.set("width", StyleValue::num(3)); },
         {"style `boxShadow`: a layer needs `x` and `y`"}},
        {"{ textShadow: [{ x: 1, y: 1, spread: 2 }] }", [](Expected&) {},
         {"style `textShadow`: unsupported field `spread`"}},
        {"{ boxShadow: [{ x: { __av: 4 }, y: 1 }] }", [](Expected&) {},
         {"style `boxShadow`: `x` cannot be animated natively"}},
        {"{ boxShadow: [{ x: '1', y: 1 }] }", [](Expected&) {}, {"style `boxShadow`: `x` is a number"}},
        {"{ boxShadow: [3] }", [](Expected&) {}, {"style `boxShadow`: a layer is an object"}},
        {"{ boxShadow: [{ x: 1, y: 1, get color() { throw new Error('no colour'); } }] }", [](Expected&) {},
         {"style `boxShadow`: no colour"}},
        {"{ boxShadow: [{ get x() { throw new Error('first'); }, get y() { throw new Error('second'); } }] }",
         [](Expected&) {}, {"style `boxShadow`: first"}},
        {"{ transform: [{ rotate: '1.5708rad' }, { translateX: 5, scale: { __av: 8 } }, { rotateZ: ' 45deg ' }] }",
         [](Expected& e) {
             e.transform(3, {entry(TransformKind::Rotate, 1.5708f * 57.29578f), entry(TransformKind::TranslateX, 5),
                             entry(TransformKind::Scale, 1, 8), entry(TransformKind::Rotate, 45)});
         },
         {}},
        {"{ transform: [{ rotate: '90DEG', translateY: 3 }, { wobble: 1 }, { skewX: true }] }",
         [](Expected& e) { e.transform(3, {entry(TransformKind::TranslateY, 3)}); },
         {"invalid transform `rotate`", "unsupported transform `wobble`", "invalid transform `skewX`"}},
        {"{ transform: Array.from({ length: 17 }, () => ({ translateX: 1 })) }", [](Expected&) {},
         {"too many transforms (at most 16)"}},
        {"{ translate: [10, '50%'] }",
         [](Expected& e) {
             e.transform(0, {entry(TransformKind::TranslateX, 10), entry(TransformKind::TranslateYFraction, 0.5f)});
         },
         {}},
        {"{ scale: ['50%'], rotate: { __av: 6 } }",
         [](Expected& e) {
             e.transform(2, {entry(TransformKind::Scale, 0.5f)}).transform(1, {entry(TransformKind::Rotate, 0, 6)});
         },
         {}},
        {"{ scale: [2, { __av: 10 }] }",
         [](Expected& e) { e.transform(2, {entry(TransformKind::ScaleX, 2), entry(TransformKind::ScaleY, 1, 10)}); }, {}},
        {"{ rotate: [1], translate: [1, 2, 3], scale: [true] }", [](Expected&) {},
         {"style `rotate` takes one value, or `[x, y]`", "style `translate` takes one value, or `[x, y]`",
          "invalid value in style `scale`"}},
        {"{ transformOrigin: [10, 'top', null] }",
         [](Expected& e) { e.set("transformOrigin", StyleValue::str("10px top")); }, {}},
        {"{ opacity: { __av: 4 }, top: { __av: 6 }, width: { __av: 8 } }",
         [](Expected& e) { e.bind("opacity", 4).bind("top", 6); }, {"style `width` cannot be animated natively"}},
        {"{ color: true, colr: 'red', width: 'wide' }", [](Expected&) {},
         {"style `color`: unsupported value type", "unsupported style property `colr`",
          "invalid value for style `width`: Str(\"wide\")"}},
    };
    for (const Row& row : rows) {
        Expected expected;
        row.expected(expected);
        const Decoded got = decode(vm, row.source);
        EXPECT_EQ(got.patch, expected.patch) << row.source;
        EXPECT_EQ(got.warnings, row.warnings) << row.source;
    }
}

TEST(ProtocolStyle, BrokenReadsAndLimitsFailTheDecode) {
    JsVm vm;
    struct Row {
        std::string source;
        std::string error;
    };
    auto nested = [](int depth) {
        std::string s = "{ width: 1 }";
        for (int i = 0; i < depth; ++i) s = "[" + s + "]";
        return s;
    };
    const std::vector<Row> rows = {
        {nested(66), "TypeError: kiv: styles nested too deeply"},
        {"{ get width() { throw new RangeError('getter'); } }", "RangeError: getter"},
        {"{ transform: [{ translateX: 1 }, 5] }", "TypeError: kiv: each item of a transform list is an object"},
        {"[new Array(600000).fill(null), { boxShadow: new Array(600000).fill(0) }]",
         "RangeError: kiv: arrays of more than 1048576 items in all cannot be read (one says it has 600000)"},
    };
    for (const Row& row : rows) {
        V value = vm.eval("(" + row.source + ")");
        protocol::Warnings warnings;
        EXPECT_FALSE(protocol::style_declarations(vm.ctx, value.get(), warnings).has_value()) << row.source;
        EXPECT_EQ(vm.exception(), row.error) << row.source;
    }
    V deep_ok = vm.eval("(" + nested(65) + ")");
    protocol::Warnings warnings;
    EXPECT_TRUE(protocol::style_declarations(vm.ctx, deep_ok.get(), warnings).has_value());
}

TEST(ProtocolStyle, ManyRepeatedKeysMergeThroughTheIndex) {
    JsVm vm;
    // 40 distinct keys (past the point where lookups switch to the index), then all of them again.
    V value = vm.eval(
        "(() => { const keys = ['width','height','top','left','right','bottom','margin','padding','gap','rowGap',"
        "'columnGap','marginTop','marginLeft','marginRight','marginBottom','paddingTop','paddingLeft','paddingRight',"
        "'paddingBottom','minWidth','minHeight','maxWidth','maxHeight','borderWidth','borderTopWidth',"
        "'borderLeftWidth','borderRightWidth','borderBottomWidth','flexGrow','flexShrink','zIndex','opacity',"
        "'outlineWidth','outlineOffset','fontSize','letterSpacing','lineHeight','borderRadius','marginStart','marginEnd'];"
        "const a = {}, b = {}; keys.forEach((k, i) => { a[k] = i; b[k] = i + 100; }); return [a, b]; })()");
    protocol::StyleEntries entries;
    uint32_t budget = protocol::item_budget;
    ASSERT_TRUE(protocol::style_entries(vm.ctx, value.get(), entries, 0, budget).has_value());
    ASSERT_EQ(entries.entries.size(), 40u);
    EXPECT_TRUE(entries.index.has_value());
    EXPECT_EQ(entries.entries.front().first, "width");
    EXPECT_EQ(JS_VALUE_GET_INT(entries.entries.front().second.get()), 100);
    EXPECT_EQ(entries.entries.back().first, "marginEnd");
    EXPECT_EQ(JS_VALUE_GET_INT(entries.entries.back().second.get()), 139);
}

}  // namespace
}  // namespace kiv_js::protocol_style_test
