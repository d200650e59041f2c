// The script canvas: what each call records, the defaults a context reads back, gradients and
// paths, the record limit and the argument array budget, the draw of a node (decoding, retained
// values, the queued drawing) and the hit tests a context answers on its own.
#include "kiv-js/canvas/canvas.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/state/state.h"
#include "kiv-js/tests/module_vm.h"

#include "kiv-core/canvas/svg_path.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace kiv_js::canvas_test {
namespace {

namespace cv = kiv_core::canvas;
using kiv_js::canvas::Rec;
using kiv_js::canvas::RecList;
using kiv_js::testing::ModuleVm;
using kiv_js::web::js::V;

std::string dump(const Rec& rec);

// The same object.
bool same(JSValueConst a, JSValueConst b) {
    return JS_IsObject(a) && JS_IsObject(b) && JS_VALUE_GET_PTR(a) == JS_VALUE_GET_PTR(b);
}

std::string dump_items(const std::vector<Rec>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + dump(items[i]);
    return out;
}

// Records as text: numbers as they print, texts quoted, lists in brackets, animated values as av<id>.
std::string dump(const Rec& rec) {
    switch (rec.kind()) {
    case Rec::Kind::Undefined: return "undefined";
    case Rec::Kind::Boolean: return *rec.as_bool() ? "true" : "false";
    case Rec::Kind::Number: return fmt::format("{}", *rec.as_number());
    case Rec::Kind::String: return fmt::format("\"{}\"", *rec.as_string());
    case Rec::Kind::List: return "[" + dump_items(rec.items()) + "]";
    case Rec::Kind::Animated: return fmt::format("av{}", *rec.animated_node());
    }
    return "?";
}

// A VM as the host builds it: the host state (with its record limit, stop reason, text measurer and
// operation queue) and the module table, whose "kiv/canvas" record makes the class values.
struct CanvasVm : ModuleVm {
    std::shared_ptr<host::Shared> shared = std::make_shared<host::Shared>();
    // What the node store was asked to keep, by node.
    std::map<uint32_t, V> retained;
    bool refuse_push = false;

    CanvasVm() {
        shared->limits.canvas_limit = 1'000'000;
        state::install(ctx, shared, {}, nullptr);
        const modules::Record* record = modules::record_of("kiv/canvas");
        for (const auto& e : record->exports) {
            if (e.entry.kind != modules::Export::Kind::Value) continue;
            set_global(std::string(e.name).c_str(), V::take(ctx, modules::make_own(ctx, e.name, e.entry)));
        }
    }
    ~CanvasVm() {
        retained.clear();
        state::uninstall(ctx);
    }

    canvas::NodeStore store() {
        return canvas::NodeStore{
            [this](JSContext*, uint32_t node, std::string_view name, V values) {
                EXPECT_EQ(name, "draw");
                retained[node] = std::move(values);
                return true;
            },
            [this](JSContext* c, kiv_core::ops::Op op) {
                if (refuse_push) {
                    web::js::range_error(c, "too many changes");
                    return false;
                }
                return canvas::push_to_host(c, std::move(op));
            }};
    }

    // Runs `body` as the draw callback of node 7 at 100 × 50 (the context is `ctx`, kept as
    // `globalThis.last`); the exception text, or empty.
    std::string draw(std::string_view body, uint32_t node = 7) {
        V fn = eval(fmt::format("(ctx, size) => {{ globalThis.last = ctx; {} }}", body));
        if (fn.is_exception()) return "compile: " + exception();
        V size = eval("({ width: 100, height: 50 })");
        V out = V::take(ctx, canvas::draw_frame(ctx, store(), node, fn.get(), size.get()));
        if (out.is_exception()) return exception();
        return {};
    }
    // The records of the last draw's context.
    std::string records() {
        V last = eval("globalThis.last");
        canvas::Recording* r = canvas::recording_of(ctx, last.get());
        if (!r || !r->finished_list) return "no recording";
        return dump_items(*r->finished_list->items);
    }
    // The records of the context after a draw of `body`; a failure's text instead.
    std::string recorded(std::string_view body) {
        std::string failed = draw(body);
        if (!failed.empty()) return "throws: " + failed;
        return records();
    }
    // The drawings queued so far.
    std::vector<kiv_core::ops::op::Draw> drawn() {
        std::vector<kiv_core::ops::op::Draw> out;
        for (const auto& op : shared->ops)
            if (const auto* d = std::get_if<kiv_core::ops::op::Draw>(&op)) out.push_back(*d);
        return out;
    }
};

TEST(CanvasRecording, CallsRecordTheirOpAndEveryParameter) {
    struct Case {
        const char* calls;
        const char* records;
    };
    const Case cases[] = {
        {"ctx.moveTo(1, 2)", "8,1,2"},
        {"ctx.lineTo(1)", "9,1,undefined"},
        {"ctx.quadraticCurveTo(1, 2, 3, 4)", "10,1,2,3,4"},
        {"ctx.bezierCurveTo(1, 2, 3, 4, 5, 6)", "11,1,2,3,4,5,6"},
        {"ctx.arc(0, 0, 10, 0, 1)", "12,0,0,10,0,1,false"},
        {"ctx.arc(0, 0, 10, 0, 1, undefined)", "12,0,0,10,0,1,false"},
        {"ctx.arc(0, 0, 10, 0, 1, true)", "12,0,0,10,0,1,true"},
        {"ctx.arcTo(1, 2, 3, 4, 5)", "13,1,2,3,4,5"},
        {"ctx.ellipse(1, 2, 3, 4, 5, 6, 7)", "14,1,2,3,4,5,6,7,false"},
        {"ctx.rect(1, 2, 3, 4, 99)", "15,1,2,3,4"},
        {"ctx.closePath()", "17"},
        {"ctx.translate(1, 2); ctx.scale(3, 4); ctx.rotate(5)", "2,1,2,3,3,4,4,5"},
        {"ctx.transform(1, 2, 3, 4, 5, 6)", "5,1,2,3,4,5,6"},
        {"ctx.setTransform(1, 2, 3, 4, 5, 6)", "6,1,2,3,4,5,6"},
        {"ctx.resetTransform()", "6,1,0,0,1,0,0"},
        {"ctx.beginPath(); ctx.fillRect(1, 2, 3, 4)", "7,21,1,2,3,4"},
        {"ctx.strokeRect(1, 2, 3, 4); ctx.clearRect(5, 6, 7, 8)", "22,1,2,3,4,23,5,6,7,8"},
        {"ctx.save(); ctx.restore(); ctx.restore()", "0,1"},
        {"ctx.fill()", "18,undefined,\"nonzero\""},
        {"ctx.fill('evenodd')", "18,undefined,\"evenodd\""},
        {"ctx.fill(undefined)", "18,undefined,\"nonzero\""},
        {"const p = new Path2D(); p.rect(0, 0, 1, 1); ctx.fill(p, 'evenodd')", "18,[15,0,0,1,1],\"evenodd\""},
        {"const p = new Path2D(); p.moveTo(1, 2); ctx.fill(p)", "18,[8,1,2],\"nonzero\""},
        {"ctx.clip()", "20,undefined,\"nonzero\""},
        {"ctx.stroke()", "19,undefined"},
        {"ctx.stroke({})", "19,undefined"},
        {"const p = new Path2D('M0 0 H5'); ctx.stroke(p)", "19,[50,\"M0 0 H5\"]"},
        {"ctx.roundRect(0, 0, 10, 10)", "16,0,0,10,10,0,0,0,0"},
        {"ctx.roundRect(0, 0, 10, 10, 3)", "16,0,0,10,10,3,3,3,3"},
        {"ctx.roundRect(0, 0, 10, 10, [])", "16,0,0,10,10,0,0,0,0"},
        {"ctx.roundRect(0, 0, 10, 10, [1])", "16,0,0,10,10,1,1,1,1"},
        {"ctx.roundRect(0, 0, 10, 10, [1, 2])", "16,0,0,10,10,1,2,1,2"},
        {"ctx.roundRect(0, 0, 10, 10, [1, 2, 3])", "16,0,0,10,10,1,2,3,2"},
        {"ctx.roundRect(0, 0, 10, 10, [1, 2, 3, 4, 5])", "16,0,0,10,10,1,2,3,4"},
        {"ctx.roundRect(0, 0, 10, 10, [1, undefined])", "16,0,0,10,10,1,0,1,0"},
        {"ctx.fillText('hi', 1, 2)", "40,\"hi\",1,2,undefined"},
        {"ctx.strokeText(42, 1, 2, 30)", "41,\"42\",1,2,30"},
        {"ctx.fillText()", "40,\"undefined\",undefined,undefined,undefined"},
        {"ctx.drawImage('a.png', 5, 6)", "42,\"a.png\",undefined,5,6,nan,nan"},
        {"ctx.drawImage('a.png')", "42,\"a.png\",undefined,0,0,nan,nan"},
        {"ctx.drawImage({ url: 'u', size: { width: 3, height: 4 } }, 5, 6)", "42,\"u\",undefined,5,6,3,4"},
        {"ctx.drawImage({ url: 'u' }, 1, 2, 3, 4)", "42,\"u\",undefined,1,2,3,4"},
        {"ctx.drawImage('u', 1, 2, 3, 4, 5, 6, 7, 8)", "42,\"u\",[1,2,3,4],5,6,7,8"},
        {"ctx.drawImage(5, 1, 2)", "42,undefined,undefined,1,2,nan,nan"},
        {"ctx.lineTo({ __av: 7 }, true)", "9,av7,true"},
        {"ctx.lineTo(null, () => 1)", "9,undefined,undefined"},
        {"ctx.lineTo('\\ud800x', Symbol('s'))", "9,\"\xEF\xBF\xBDx\",undefined"},
        {"ctx.lineTo([1, [2, 'a']], 0)", "9,[1,[2,\"a\"]],0"},
        {"ctx.lineTo([[[[[[[[[[1]]]]]]]]]], 0)", "9,[[[[[[[[[undefined]]]]]]]]],0"},
        {"ctx.setLineDash([1, 2, 3])", "30,[1,2,3]"},
        {"ctx.setLineDash([1, 'x', -1, Infinity])", "30,[1,nan,-1,inf]"},
        {"ctx.setLineDash(5)", "30,[]"},
        {"ctx.lineWidth = -1; ctx.lineCap = 'round'", "26,-1,27,\"round\""},
        {"ctx.fillStyle = 'red'; ctx.strokeStyle = 'blue'", "24,\"red\",25,\"blue\""},
        {"ctx.shadowOffsetX = 3; ctx.shadowOffsetY = 4", "36,3,0,36,3,4"},
        {"ctx.font = 'bold 12px serif'; ctx.fontVariantNumeric = 'tabular-nums'",
         "37,\"bold 12px serif\",43,\"tabular-nums\""},
    };
    for (const Case& c : cases) {
        CanvasVm vm;
        EXPECT_EQ(vm.recorded(c.calls), c.records) << c.calls;
    }
}

TEST(CanvasRecording, PropertiesReadTheirDefaultsUntilSetAndFollowSaveAndRestore) {
    CanvasVm vm;
    ASSERT_EQ(vm.draw("globalThis.seen = ["
                      "ctx.lineWidth, ctx.lineCap, ctx.lineJoin, ctx.miterLimit, ctx.lineDashOffset, ctx.globalAlpha,"
                      "ctx.globalCompositeOperation, ctx.shadowColor, ctx.shadowBlur, ctx.font, ctx.fontVariantNumeric,"
                      "ctx.textAlign, ctx.textBaseline, ctx.fillStyle, ctx.strokeStyle, ctx.shadowOffsetX,"
                      "ctx.shadowOffsetY, ctx.canvas.width, JSON.stringify(ctx.getLineDash())].join('|');"
                      "ctx.lineWidth = -1; ctx.save(); ctx.lineWidth = 'wide'; globalThis.inner = ctx.lineWidth;"
                      "ctx.restore(); globalThis.outer = ctx.lineWidth;"
                      "ctx.setLineDash([1, 2, 3]); globalThis.dash = JSON.stringify(ctx.getLineDash());"),
              "");
    EXPECT_EQ(vm.text("seen"), "1|butt|miter|10|0|1|source-over|rgba(0,0,0,0)|0|10px sans-serif|normal|start|"
                               "alphabetic|#000|#000|0|0|100|[]");
    EXPECT_EQ(vm.text("inner"), "wide");
    EXPECT_EQ(vm.text("outer"), "-1");
    EXPECT_EQ(vm.text("dash"), "[1,2,3,1,2,3]");
    EXPECT_EQ(vm.records(), "26,-1,0,26,\"wide\",1,30,[1,2,3]");
}

TEST(CanvasRecording, TheClassesHaveTheirShapeAndOnlyRecordingsRecord) {
    CanvasVm vm;
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"Path2D.length", "1"},
        {"Path2D.prototype.constructor === Path2D", "true"},
        {"CanvasRenderingContext2D.prototype.constructor === CanvasRenderingContext2D", "true"},
        {"CanvasGradient.prototype.addColorStop.length", "2"},
        {"new Path2D() instanceof Path2D", "true"},
        {"[...['arc', 'roundRect', 'drawImage', 'isPointInPath', 'isPointInStroke', 'fill', 'stroke', "
         "'createRadialGradient', 'setTransform', 'closePath']].map(n => CanvasRenderingContext2D.prototype[n].length).join()",
         "6,5,9,4,3,2,1,6,6,0"},
        {"(() => { const d = Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'lineWidth');"
         " return [d.enumerable, d.configurable, d.get.length, d.set.length].join(); })()",
         "false,true,0,1"},
        {"Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'canvas').set", "undefined"},
        {"typeof Path2D.prototype.fill", "undefined"},
        {"typeof Path2D.prototype.addPath + typeof Path2D.prototype.roundRect", "functionfunction"},
        {"new CanvasRenderingContext2D()", "throws: TypeError: Illegal constructor"},
        {"CanvasGradient()", "throws: TypeError: Illegal constructor"},
        {"Path2D()", "throws: TypeError: must be called with new"},
        {"CanvasRenderingContext2D.prototype.moveTo.call({}, 1, 2)", "throws: TypeError: not a canvas context or path"},
        {"CanvasRenderingContext2D.prototype.save.call(1)", "throws: TypeError: not a canvas context or path"},
        {"CanvasRenderingContext2D.prototype.fill.call({})", "throws: TypeError: not a canvas context or path"},
        {"CanvasRenderingContext2D.prototype.isPointInPath.call({}, 1, 1)",
         "throws: TypeError: not a canvas context or path"},
        {"Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'lineWidth').set.call({}, 1)",
         "throws: TypeError: not a canvas context or path"},
        {"Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'lineWidth').get.call({})", "1"},
        {"CanvasRenderingContext2D.prototype.restore.call({})", "undefined"},
        {"CanvasRenderingContext2D.prototype.getLineDash.call({}).length", "0"},
        {"CanvasRenderingContext2D.prototype.createLinearGradient(0, 0, 1, 1) instanceof CanvasGradient", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(vm.text(c.expression), c.expected) << c.expression;
}

TEST(CanvasRecording, TheModuleRecordMakesEveryValueItNames) {
    const modules::Record* record = modules::record_of("kiv/canvas");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->exports.size(), 4u);
    EXPECT_EQ(record->exports[0].name, "Canvas");
    EXPECT_EQ(record->exports[0].entry.arity, 1u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(record->exports[i].entry.built()) << record->exports[i].name;
    // "kiv" carries them: its exports fold the canvas record's, made by the same makers.
    modules::ModuleTable table({}, {});
    auto kiv = table.exports("kiv");
    ASSERT_TRUE(kiv.has_value());
    size_t folded = 0;
    for (const auto& [name, made] : *kiv)
        if (const auto* f = std::get_if<modules::Folded>(&made); f && f->specifier == "kiv/canvas") {
            ++folded;
            EXPECT_TRUE(f->entry.built()) << name;
        }
    EXPECT_EQ(folded, 4u);
    // The same constructor each time within one VM.
    CanvasVm vm;
    V again = V::take(vm.ctx, modules::make_own(vm.ctx, "Path2D", record->exports[1].entry));
    V global = vm.eval("Path2D");
    EXPECT_TRUE(same(again.get(), global.get()));
}

TEST(CanvasRecording, AGradientKeepsTheStopsItWasRecordedWith) {
    CanvasVm vm;
    EXPECT_EQ(vm.recorded("const g = ctx.createLinearGradient(0, 0, 100); g.addColorStop(0, 'red');"
                          "ctx.fillStyle = g; g.addColorStop('1', { toString() { return 'blue'; } });"
                          "ctx.strokeStyle = g;"
                          "const r = ctx.createRadialGradient(1, 2, 3, 4, 5, 6); r.addColorStop(2, 'lime'); ctx.fillStyle = r;"
                          "const c = ctx.createConicGradient(1, 2, 3); ctx.fillStyle = c;"
                          "CanvasGradient.prototype.addColorStop.call({}, 0, 'red');"),
              "24,[0,0,0,100,nan,[0,\"red\"]],25,[0,0,0,100,nan,[0,\"red\",1,\"blue\"]],"
              "24,[1,1,2,3,4,5,6,[2,\"lime\"]],24,[2,1,2,3,[]]");
    // Gradients record nothing on the context that made them.
    EXPECT_EQ(vm.recorded("ctx.createLinearGradient(0, 0, 1, 1)"), "");
}

TEST(CanvasRecording, PathsCopyWhatTheyAreGivenAndKeepTheirValuesAlive) {
    CanvasVm vm;
    EXPECT_EQ(vm.recorded("const a = new Path2D(); a.moveTo({ __av: 3 }, 1);"
                          "const b = new Path2D(a); b.lineTo(2, 2); a.closePath();"
                          "const c = new Path2D(); c.addPath(b, 'ignored'); c.addPath({});"
                          "ctx.fill(c); ctx.stroke(a);"),
              "18,[8,av3,1,9,2,2],\"nonzero\",19,[8,av3,1,17]");
    ASSERT_EQ(vm.drawn().size(), 1u);
    // The animated value object reached through both paths stays alive on the node.
    ASSERT_TRUE(vm.retained.count(7));
    JS_RunGC(vm.rt);
    V kept = V::dup(vm.ctx, vm.retained[7].get());
    vm.set_global("kept", std::move(kept));
    EXPECT_EQ(vm.text("kept.length + ':' + kept[0].__av"), "2:3");
}

TEST(CanvasRecording, AFinishedContextRecordsNothingButKeepsItsState) {
    CanvasVm vm;
    ASSERT_EQ(vm.draw("ctx.moveTo(1, 2)"), "");
    EXPECT_EQ(vm.text("last.lineTo(3, 4); last.lineWidth = 5; last.save(); last.lineWidth = 6; last.restore();"
                      "last.fill(); last.lineWidth"),
              "5");
    EXPECT_EQ(vm.records(), "8,1,2");
    EXPECT_EQ(vm.text("last.canvas.height"), "50");
}

TEST(CanvasRecording, ADrawIsDecodedAndQueuedForItsNode) {
    namespace o = cv::op;
    namespace p = cv::path;
    CanvasVm vm;
    ASSERT_EQ(vm.draw("ctx.beginPath(); ctx.rect(0, 0, size.width, size.height); ctx.lineWidth = 2;"
                      "ctx.fillStyle = 'red'; ctx.fill('evenodd'); ctx.lineTo({ __av: 9 }, 1);",
                      12),
              "");
    auto drawn = vm.drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].node, 12u);
    const auto n = [](float v) { return cv::Num::of(v); };
    const std::vector<cv::CanvasOp> expected = {
        o::BeginPath{},
        o::Path{p::Rect{n(0), n(0), n(100), n(50)}},
        o::LineWidth{n(2)},
        o::FillStyle{cv::Paint::color(kiv_core::style::Color(0xFF0000FF))},
        o::Fill{std::nullopt, cv::FillRule::EvenOdd},
        o::Path{p::LineTo{cv::Num::slot(0), n(1)}},
    };
    EXPECT_EQ(drawn[0].drawing->ops, expected);
    EXPECT_EQ(drawn[0].drawing->slots, (std::vector<uint32_t>{9}));
}

TEST(CanvasRecording, PathTextEndsAtAnArcWhoseValuesAreNotFinite) {
    namespace o = cv::op;
    namespace p = cv::path;
    const auto n = [](float v) { return cv::Num::of(v); };
    struct Row {
        const char* text;
        std::vector<cv::PathOp> ops;
    };
    // A radius past a float's range, and a current point that overflowed before the arc: the path
    // keeps what came before and stops there; the drawing itself still decodes and draws.
    const Row rows[] = {
        {"M0 0 L1 1 a8e80 1 0 006 0 L5 5", {p::MoveTo{n(0), n(0)}, p::LineTo{n(1), n(1)}}},
        {"M3e38 0 h3e38 A1 1 0 0 1 6 0 L1 1", {p::MoveTo{n(3e38f), n(0)}, p::LineTo{n(INFINITY), n(0)}}},
        {"a8e80 1 0 006 0", {}},
    };
    for (const Row& row : rows) {
        CanvasVm vm;
        ASSERT_EQ(vm.draw(fmt::format("ctx.fill(new Path2D('{}')); ctx.fillRect(0, 0, 1, 1)", row.text)), "")
            << row.text;
        const auto drawn = vm.drawn();
        ASSERT_EQ(drawn.size(), 1u) << row.text;
        const auto& ops = drawn[0].drawing->ops;
        ASSERT_EQ(ops.size(), 2u) << row.text;
        const auto* fill = std::get_if<o::Fill>(&ops[0]);
        ASSERT_TRUE(fill && fill->path) << row.text;
        EXPECT_EQ(*fill->path->ops, row.ops) << row.text;
        EXPECT_TRUE(std::holds_alternative<o::FillRect>(ops[1])) << row.text;
    }
}

TEST(CanvasRecording, ADrawingThatDoesNotDecodeKeepsThePreviousOne) {
    CanvasVm vm;
    ASSERT_EQ(vm.draw("ctx.lineTo({ __av: 1 }, 0)"), "");
    ASSERT_TRUE(vm.retained.count(7));
    V before = vm.retained[7].copy();
    // A gradient's records added to a path make a path list the decoder refuses.
    EXPECT_EQ(vm.draw("const p = new Path2D(); p.addPath(ctx.createLinearGradient(0, 0, 1, 1)); p.lineTo({ __av: 2 }, 0);"
                      "ctx.fill(p)"),
              "TypeError: kiv canvas: operation 0 does not belong here");
    EXPECT_EQ(vm.drawn().size(), 1u);
    EXPECT_TRUE(same(vm.retained[7].get(), before.get()));
}

TEST(CanvasRecording, TheCallbacksExceptionWinsAndItsRecordsAreStillDrawn) {
    CanvasVm vm;
    EXPECT_EQ(vm.draw("ctx.moveTo(1, 2); throw new Error('late');"), "Error: late");
    ASSERT_EQ(vm.drawn().size(), 1u);
    EXPECT_EQ(vm.drawn()[0].drawing->ops.size(), 1u);
    // A draw that is not a function fails as a call does, and draws the empty drawing.
    V size = vm.eval("({})");
    V out = V::take(vm.ctx, canvas::draw_frame(vm.ctx, vm.store(), 7, JS_UNDEFINED, size.get()));
    EXPECT_TRUE(out.is_exception());
    EXPECT_EQ(vm.exception().rfind("TypeError", 0), 0u);
    // A refused push is the draw's failure.
    vm.refuse_push = true;
    EXPECT_EQ(vm.draw("ctx.moveTo(1, 2)"), "RangeError: too many changes");
}

TEST(CanvasRecording, TheRecordLimitStopsTheAppAndDrawsNothing) {
    CanvasVm vm;
    vm.shared->limits.canvas_limit = 10;
    ASSERT_EQ(vm.draw("ctx.moveTo({ __av: 1 }, 0)"), "");
    ASSERT_EQ(vm.drawn().size(), 1u);
    V before = vm.retained[7].copy();
    // Three records a call: the fourth call goes past 10.
    EXPECT_EQ(vm.draw("for (let i = 0; i < 3; ++i) ctx.moveTo(i, i); globalThis.count = 3;"
                      "try { ctx.lineTo(9, 9); } catch (e) { globalThis.caught = e.name; }"),
              "RangeError: a canvas drawing recorded 12 values (limit 10) and the app was stopped");
    EXPECT_EQ(vm.text("caught"), "RangeError");
    EXPECT_EQ(vm.shared->stop_reason, "a canvas drawing recorded 12 values (limit 10) and the app was stopped");
    EXPECT_EQ(vm.drawn().size(), 1u);
    EXPECT_TRUE(same(vm.retained[7].get(), before.get()));
    // Only the first reason counts.
    vm.shared->limits.canvas_limit = 4;
    EXPECT_EQ(vm.draw("ctx.lineTo(1, 2); ctx.lineTo(1, 2);"),
              "RangeError: a canvas drawing recorded 6 values (limit 4) and the app was stopped");
    EXPECT_EQ(vm.shared->stop_reason, "a canvas drawing recorded 12 values (limit 10) and the app was stopped");
}

TEST(CanvasRecording, PathsAndNestedCopiesCountAgainstTheRecordLimit) {
    struct Case {
        const char* what;
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"a path doubling itself", "const p = new Path2D(); p.moveTo(0, 0); for (;;) p.addPath(p);",
         "RangeError: a canvas drawing recorded 1572864 values (limit 1000000) and the app was stopped"},
        {"a big path filled again and again",
         "const p = new Path2D(); for (let i = 0; i < 100000; ++i) p.lineTo(i, i); for (;;) ctx.fill(p);",
         "RangeError: a canvas drawing recorded 1200012 values (limit 1000000) and the app was stopped"},
        {"saves without end", "for (;;) ctx.save();",
         "RangeError: a canvas drawing recorded 1000001 values (limit 1000000) and the app was stopped"},
        {"colour stops without end", "const g = ctx.createLinearGradient(0, 0, 1, 1); for (;;) g.addColorStop(0, 'red');",
         "RangeError: a canvas drawing recorded 1000002 values (limit 1000000) and the app was stopped"},
    };
    for (const Case& c : cases) {
        CanvasVm vm;
        EXPECT_EQ(vm.draw(c.script), c.error) << c.what;
        // The host stops the app with the same text once the draw returns.
        EXPECT_EQ("RangeError: " + vm.shared->stop_reason.value_or("none"), c.error) << c.what;
    }
}

TEST(CanvasRecording, OneCallsArraysShareOneBudgetAndOneWarning) {
    CanvasVm vm;
    // Room for a whole budget's worth of items in one drawing.
    vm.shared->limits.canvas_limit = 10'000'000;
    kiv_core::log::Capture capture;
    ASSERT_EQ(vm.draw("const big = new Array(1048576).fill(0);"
                      "ctx.moveTo(big, 1); globalThis.first = 1;"
                      "ctx.moveTo(new Array(1048577).fill(0), []);"
                      "ctx.lineTo([new Array(1000000).fill(0), new Array(48577).fill(0)], [[]]);"),
              "");
    const std::string records = vm.records();
    // The first call takes every item; the second refuses both arrays, the empty one too.
    EXPECT_EQ(records.substr(records.find("],1,") + 4, 21), "8,undefined,undefined");
    EXPECT_TRUE(records.ends_with(",0],undefined],undefined")) << records.substr(records.size() - 40);
    const auto warnings = capture.messages("js");
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "canvas: an array of 1048577 items was ignored (more than 1048576 in all)",
                            "canvas: an array of 48577 items was ignored (more than 1048576 in all)"}));
}

TEST(CanvasRecording, MeasureTextUsesTheFontStateAndTheHostsMeasurer) {
    CanvasVm vm;
    vm.shared->measure = [](const cv::CanvasFont& font, std::string_view text) {
        return double(font.size) * double(text.size()) + (font.variant ? 0.5 : 0) + (font.weight == 700 ? 1000 : 0);
    };
    ASSERT_EQ(vm.draw("globalThis.widths = [ctx.measureText('abc').width, ctx.measureText(12).width];"
                      "ctx.font = 'bold 20px serif'; widths.push(ctx.measureText('ab').width);"
                      "ctx.fontVariantNumeric = 'tabular-nums'; widths.push(ctx.measureText('ab').width);"
                      "ctx.font = 'nonsense'; widths.push(ctx.measureText('abcd').width);"
                      "widths.push(Object.keys(ctx.measureText('a')).join());"),
              "");
    EXPECT_EQ(vm.text("widths.join('|')"), "30|0|1040|1040.5|40.5|width");
    EXPECT_EQ(vm.records(), "37,\"bold 20px serif\",43,\"tabular-nums\",37,\"nonsense\"");
}

TEST(CanvasRecording, DeeplyNestedPathsAreLetGoWithoutRecursion) {
    CanvasVm vm;
    vm.shared->limits.canvas_limit = 1'000'000'000;
    // Each path holds a copy of the one before: 100,000 levels of lists inside lists.
    EXPECT_EQ(vm.text("(() => { let p = new Path2D(); for (let i = 0; i < 100000; ++i) { const q = new Path2D();"
                      " q.moveTo(p, i); p = q; } globalThis.deep = p; return 'made'; })()"),
              "made");
    EXPECT_EQ(vm.draw("ctx.stroke(deep)"), "");
    EXPECT_EQ(vm.text("deep = null; last = null; 'dropped'"), "dropped");
    JS_RunGC(vm.rt);
    vm.shared->ops.clear();
    vm.retained.clear();
    JS_RunGC(vm.rt);
}

TEST(CanvasRecording, ALayoutGivesANewSizeOnlyWhenItChanged) {
    CanvasVm vm;
    struct Case {
        const char* event;
        const char* current;
        const char* expected;  // the new size, or "same"
    };
    const Case cases[] = {
        {"({ bounds: { size: { width: 100, height: 50 } } })", "null", "100x50"},
        {"({ bounds: { size: { width: 100, height: 50 } } })", "({ width: 100, height: 50 })", "same"},
        {"({ bounds: { size: { width: 100, height: 51 } } })", "({ width: 100, height: 50 })", "100x51"},
        {"({ bounds: { size: { width: '7', height: 8 } } })", "({ width: 1, height: 1 })", "7x8"},
        {"({})", "({ width: NaN, height: NaN })", "NaNxNaN"},
        {"({ bounds: { get size() { throw 1; } } })", "undefined", "NaNxNaN"},
    };
    for (const Case& c : cases) {
        V event = vm.eval(c.event);
        V current = vm.eval(c.current);
        auto size = canvas::layout_size(vm.ctx, event.get(), current.get());
        std::string got = "same";
        if (size) {
            vm.set_global("got", std::move(*size));
            got = vm.text("got.width + 'x' + got.height");
        }
        EXPECT_EQ(got, c.expected) << c.event << " over " << c.current;
        EXPECT_FALSE(vm.has_exception());
    }
}

// --- hit tests ---

TEST(CanvasHitTest, PointsAgainstTheCurrentPath) {
    struct Case {
        const char* what;
        const char* calls;
        const char* query;
        bool expected;
    };
    const Case cases[] = {
        {"inside a rectangle", "ctx.rect(0, 0, 10, 10)", "isPointInPath(5, 5)", true},
        {"outside a rectangle", "ctx.rect(0, 0, 10, 10)", "isPointInPath(15, 5)", false},
        {"on an edge", "ctx.rect(0, 0, 10, 10)", "isPointInPath(10, 5)", true},
        {"a hair beyond an edge", "ctx.rect(0, 0, 10, 10)", "isPointInPath(10.01, 5)", false},
        {"after beginPath", "ctx.rect(0, 0, 10, 10); ctx.beginPath()", "isPointInPath(5, 5)", false},
        {"scaled before", "ctx.scale(2, 2); ctx.rect(0, 0, 10, 10)", "isPointInPath(15, 15)", true},
        {"scaled after", "ctx.rect(0, 0, 10, 10); ctx.scale(2, 2)", "isPointInPath(15, 15)", false},
        {"translated", "ctx.translate(100, 0); ctx.rect(0, 0, 10, 10)", "isPointInPath(105, 5)", true},
        {"rotated a quarter", "ctx.rotate(Math.PI / 2); ctx.rect(0, 0, 10, 10)", "isPointInPath(-5, 5)", true},
        {"transform applies first", "ctx.translate(10, 0); ctx.transform(2, 0, 0, 2, 5, 0); ctx.rect(0, 0, 1, 1)",
         "isPointInPath(16, 1)", true},
        {"setTransform replaces", "ctx.scale(5, 5); ctx.setTransform(1, 0, 0, 1, 20, 0); ctx.rect(0, 0, 1, 1)",
         "isPointInPath(20.5, 0.5)", true},
        {"restored transform", "ctx.save(); ctx.scale(3, 3); ctx.restore(); ctx.rect(0, 0, 10, 10)",
         "isPointInPath(15, 5)", false},
        {"same direction, nonzero", "ctx.rect(0, 0, 30, 30); ctx.rect(10, 10, 10, 10)", "isPointInPath(15, 15)", true},
        {"same direction, evenodd", "ctx.rect(0, 0, 30, 30); ctx.rect(10, 10, 10, 10)",
         "isPointInPath(15, 15, 'evenodd')", false},
        {"any other rule is nonzero", "ctx.rect(0, 0, 30, 30); ctx.rect(10, 10, 10, 10)",
         "isPointInPath(15, 15, 'even-odd')", true},
        {"animated numbers count as 0", "ctx.rect({ __av: 1 }, 0, 10, 10)", "isPointInPath(5, 5)", true},
        {"missing coordinates", "ctx.rect(0, 0, 10, 10)", "isPointInPath()", false},
        {"a rounded corner", "ctx.roundRect(0, 0, 100, 100, [50])", "isPointInPath(3, 3)", false},
        {"inside rounded", "ctx.roundRect(0, 0, 100, 100, [50])", "isPointInPath(50, 50)", true},
        {"negative width rounded", "ctx.roundRect(10, 0, -10, 10, 2)", "isPointInPath(5, 5)", true},
        {"an arc", "ctx.arc(50, 50, 10, 0, 2 * Math.PI)", "isPointInPath(55, 55)", true},
        {"outside an arc", "ctx.arc(50, 50, 10, 0, 2 * Math.PI)", "isPointInPath(58, 58)", false},
        {"a path argument", "const p = new Path2D('M0 0 H10 V10 H0 Z'); globalThis.p = p", "isPointInPath(p, 5, 5)", true},
        {"a path under the final transform", "globalThis.p = new Path2D(); p.rect(0, 0, 10, 10); ctx.scale(2, 2)",
         "isPointInPath(p, 15, 15)", true},
        {"a path argument with evenodd", "globalThis.p = new Path2D(); p.rect(0, 0, 30, 30); p.rect(10, 10, 10, 10)",
         "isPointInPath(p, 15, 15, 'evenodd')", false},
        {"a stroke of width 1", "ctx.moveTo(0, 0); ctx.lineTo(10, 0)", "isPointInStroke(5, 0.4)", true},
        {"beside a stroke of width 1", "ctx.moveTo(0, 0); ctx.lineTo(10, 0)", "isPointInStroke(5, 0.6)", false},
        {"a width scaled", "ctx.lineWidth = 4; ctx.scale(2, 2); ctx.moveTo(0, 0); ctx.lineTo(10, 0)",
         "isPointInStroke(10, 3.9)", true},
        {"beyond the scaled width", "ctx.lineWidth = 4; ctx.scale(2, 2); ctx.moveTo(0, 0); ctx.lineTo(10, 0)",
         "isPointInStroke(10, 4.1)", false},
        {"width 0 keeps the last", "ctx.lineWidth = 6; ctx.lineWidth = 0; ctx.moveTo(0, 0); ctx.lineTo(10, 0)",
         "isPointInStroke(5, 2.9)", true},
        {"negative, NaN and infinite widths keep it",
         "ctx.lineWidth = 6; ctx.lineWidth = -1; ctx.lineWidth = NaN; ctx.lineWidth = Infinity; ctx.moveTo(0, 0);"
         " ctx.lineTo(10, 0)",
         "isPointInStroke(5, 2.9)", true},
        {"butt cap", "ctx.lineWidth = 2; ctx.moveTo(0, 0); ctx.lineTo(10, 0)", "isPointInStroke(10.5, 0)", false},
        {"round cap", "ctx.lineWidth = 2; ctx.lineCap = 'round'; ctx.moveTo(0, 0); ctx.lineTo(10, 0)",
         "isPointInStroke(10.5, 0)", true},
        {"round cap corner", "ctx.lineWidth = 2; ctx.lineCap = 'round'; ctx.moveTo(0, 0); ctx.lineTo(10, 0)",
         "isPointInStroke(10.9, 0.9)", false},
        {"square cap corner", "ctx.lineWidth = 2; ctx.lineCap = 'square'; ctx.moveTo(0, 0); ctx.lineTo(10, 0)",
         "isPointInStroke(10.9, 0.9)", true},
        {"a bad cap is dropped", "ctx.lineCap = 'round'; ctx.lineCap = 'Round'; ctx.lineWidth = 2; ctx.moveTo(0, 0);"
         " ctx.lineTo(10, 0)",
         "isPointInStroke(10.5, 0)", true},
        {"a rectangle's closing edge", "ctx.rect(0, 0, 10, 10)", "isPointInStroke(0, 5)", true},
        {"the stroke of a path argument", "globalThis.p = new Path2D('M0 0 L10 0')", "isPointInStroke(p, 5, 0.4)", true},
    };
    for (const Case& c : cases) {
        CanvasVm vm;
        ASSERT_EQ(vm.draw(fmt::format("{}; globalThis.answer = ctx.{};", c.calls, c.query)), "") << c.what;
        EXPECT_EQ(vm.text("answer"), c.expected ? "true" : "false") << c.what;
    }
}

TEST(CanvasHitTest, AFinishedContextAnswersForItsFinishedDrawing) {
    CanvasVm vm;
    ASSERT_EQ(vm.draw("ctx.rect(0, 0, 10, 10); globalThis.during = ctx.isPointInPath(5, 5);"), "");
    EXPECT_EQ(vm.text("during"), "true");
    EXPECT_EQ(vm.text("last.rect(20, 20, 10, 10); [last.isPointInPath(5, 5), last.isPointInPath(25, 25)].join()"),
              "true,false");
    // A recording the decoder refuses answers false, and the draw fails as it does.
    EXPECT_EQ(vm.draw("const p = new Path2D(); p.addPath(ctx.createLinearGradient(0, 0, 1, 1)); ctx.rect(0, 0, 10, 10);"
                      "globalThis.before = ctx.isPointInPath(5, 5); ctx.fill(p); globalThis.after = ctx.isPointInPath(5, 5);"),
              "TypeError: kiv canvas: operation 0 does not belong here");
    EXPECT_EQ(vm.text("[before, after].join()"), "true,false");
    EXPECT_EQ(vm.text("last.isPointInPath(5, 5)"), "false");
    // A coordinate whose conversion throws reads as NaN.
    EXPECT_EQ(vm.text("last.isPointInPath({ valueOf() { throw 1; } }, 5)"), "false");
}

}  // namespace
}  // namespace kiv_js::canvas_test
