// The gesture responder through a real host: touch reports the engine delivers run the plain touch
// handlers along the path, negotiate the one responder, hand it over on request and release it;
// "kiv/gesture"'s PanResponder keeps a gesture state over them.
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_js::touch {
namespace {

using kiv_core::ops::TouchEvent;
using kiv_core::ops::TouchPhase;
using kiv_core::ops::TouchPoint;
namespace op = kiv_core::ops::op;

TouchPoint finger(uint32_t id, std::vector<uint32_t> path, float x, float y, bool changed = true) {
    TouchPoint p;
    p.path = std::move(path);
    p.pageX = x;
    p.pageY = y;
    p.locationX = x - 10;
    p.locationY = y - 10;
    p.identifier = id;
    p.target = p.path.empty() ? 0 : p.path.front();
    p.changed = changed;
    return p;
}

TouchEvent report(TouchPhase phase, std::vector<TouchPoint> touches, double time,
                  std::optional<uint32_t> claimed = std::nullopt) {
    TouchEvent e;
    e.phase = phase;
    e.touches = std::move(touches);
    e.timestamp = time;
    e.claimed = claimed;
    return e;
}

struct GestureRun {
    GestureRun() : clock(kiv_core::time::Clock::manual()), guard(clock.enter()) {
        host::HostOptions options;
        options.harden = false;
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
    }
    std::string bundle(std::string source) {
        auto done = host->eval_source(source);
        return done ? std::string() : done.error();
    }
    // The string a script expression gives (carried out as the message of what it throws).
    std::string text(std::string_view expression) {
        auto result = host->eval_script("check.js", fmt::format("throw '<' + String({}) + '>'", expression));
        if (result) return "(no text)";
        const auto open = result.error().find('<'), close = result.error().rfind('>');
        if (open == std::string::npos || close == std::string::npos) return result.error();
        return result.error().substr(open + 1, close - open - 1);
    }
    void touch(TouchEvent event) {
        host->dispatch_event(1, kiv_core::ops::EventKind::Touch, kiv_core::ops::payload::Touch{std::move(event)});
    }
    // The responder commands queued since the last look.
    std::vector<std::string> commands() {
        std::vector<kiv_core::ops::Op> taken;
        host->take_ops(taken);
        std::vector<std::string> out;
        for (const auto& o : taken)
            if (const auto* c = std::get_if<op::Command>(&o))
                out.push_back(fmt::format("{} {}", c->node, kiv_core::ops::debug_text(c->command)));
        return out;
    }

    kiv_core::time::Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<host::Host> host;
    std::vector<std::string> errors;
};

// An outer view (node 2) holding an inner one (node 4), every handler logging.
constexpr std::string_view NESTED = R"(
import { element, append, prop } from "kiv:rt";
const log = globalThis.log = [];
globalThis.answers = {};
const outer = element("view");
const inner = element("view");
append(outer, inner);
globalThis.keep = outer;
const names = ["onTouchStart", "onTouchMove", "onTouchEnd", "onTouchCancel", "onTouchStartCapture", "onTouchMoveCapture",
  "onStartShouldSetResponder", "onMoveShouldSetResponder", "onStartShouldSetResponderCapture",
  "onMoveShouldSetResponderCapture", "onResponderGrant", "onResponderReject", "onResponderStart", "onResponderMove",
  "onResponderEnd", "onResponderRelease", "onResponderTerminate", "onResponderTerminationRequest"];
for (const [node, tag] of [[outer, "outer"], [inner, "inner"]])
  for (const name of names)
    prop(node, name, (e) => {
      log.push(tag + "." + name.slice(2));
      if (globalThis.stopAt === tag + "." + name) e.stopPropagation();
      if (globalThis.throwAt === tag + "." + name) throw new Error("handler failed");
      return answers[tag + "." + name];
    });
)";

TEST(Gesture, PlainHandlersCaptureInwardsThenBubbleOutwardsAndStopPropagationEndsBoth) {
    GestureRun run;
    ASSERT_EQ(run.bundle(std::string(NESTED)), "");
    run.touch(report(TouchPhase::Start, {finger(1, {4, 2, 1}, 20, 30)}, 100));
    EXPECT_EQ(run.text("log.filter((l) => l.includes('.Touch')).join(' ')"),
              "outer.TouchStartCapture inner.TouchStartCapture inner.TouchStart outer.TouchStart");
    run.touch(report(TouchPhase::End, {finger(1, {}, 20, 30)}, 110));
    ASSERT_TRUE(run.host->eval_script("reset.js", "log.length = 0; globalThis.stopAt = 'outer.onTouchStartCapture'"));
    run.touch(report(TouchPhase::Start, {finger(2, {4, 2}, 20, 30)}, 200));
    EXPECT_EQ(run.text("log.filter((l) => l.includes('.Touch')).join(' ')"), "outer.TouchStartCapture");
    run.touch(report(TouchPhase::End, {finger(2, {}, 20, 30)}, 210));
    // A hostile path of 100,000 ids keeps only the elements that listen.
    std::vector<uint32_t> long_path(100'000, 999'999);
    long_path[0] = 4;
    long_path[99'999] = 2;
    ASSERT_TRUE(run.host->eval_script("reset.js", "log.length = 0; globalThis.stopAt = undefined"));
    run.touch(report(TouchPhase::Start, {finger(3, long_path, 20, 30)}, 300));
    EXPECT_EQ(run.text("log.filter((l) => l.includes('.Touch')).join(' ')"),
              "outer.TouchStartCapture inner.TouchStartCapture inner.TouchStart outer.TouchStart");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

TEST(Gesture, OnlyTrueWinsTheGrantRunsBeforeStartAndTheLastLiftReleases) {
    GestureRun run;
    ASSERT_EQ(run.bundle(std::string(NESTED)), "");
    // Answers that are merely truthy do not win.
    for (std::string_view answer : {"1", "'yes'"}) {
        ASSERT_TRUE(run.host->eval_script("a.js", fmt::format("log.length = 0; answers['inner.onStartShouldSetResponder'] = {}", answer)));
        run.touch(report(TouchPhase::Start, {finger(1, {4, 2}, 20, 30)}, 100));
        EXPECT_EQ(run.text("log.filter((l) => !l.includes('.Touch')).join(' ')"),
                  "outer.StartShouldSetResponderCapture inner.StartShouldSetResponderCapture inner.StartShouldSetResponder "
                  "outer.StartShouldSetResponder")
            << answer;
        run.touch(report(TouchPhase::End, {finger(1, {}, 20, 30)}, 110));
    }
    EXPECT_TRUE(run.commands().empty());
    ASSERT_TRUE(run.host->eval_script("a.js", "log.length = 0; answers['inner.onStartShouldSetResponder'] = true; "
                                              "answers['inner.onResponderGrant'] = true"));
    run.touch(report(TouchPhase::Start, {finger(1, {4, 2}, 20, 30)}, 200));
    EXPECT_EQ(run.text("log.filter((l) => !l.includes('.Touch')).join(' ')"),
              "outer.StartShouldSetResponderCapture inner.StartShouldSetResponderCapture inner.StartShouldSetResponder "
              "inner.ResponderGrant inner.ResponderStart");
    EXPECT_EQ(run.commands(), (std::vector<std::string>{"4 SetJsResponder { block: true }"}));
    // A second finger lands and lifts: the responder stays while one touch remains.
    ASSERT_TRUE(run.host->eval_script("a.js", "log.length = 0"));
    run.touch(report(TouchPhase::Start, {finger(1, {}, 20, 30, false), finger(2, {4, 2}, 40, 30)}, 210));
    run.touch(report(TouchPhase::End, {finger(1, {}, 20, 30, false), finger(2, {}, 40, 30)}, 220));
    EXPECT_EQ(run.text("log.filter((l) => l.startsWith('inner.Responder')).join(' ')"),
              "inner.ResponderStart inner.ResponderEnd");
    ASSERT_TRUE(run.host->eval_script("a.js", "log.length = 0"));
    run.touch(report(TouchPhase::End, {finger(1, {}, 20, 30)}, 230));
    EXPECT_EQ(run.text("log.filter((l) => l.startsWith('inner.Responder')).join(' ')"),
              "inner.ResponderEnd inner.ResponderRelease");
    EXPECT_EQ(run.commands(), (std::vector<std::string>{"1 ClearJsResponder"}));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

TEST(Gesture, ARefusedTerminationKeepsTheResponderAndRejectsTheAsker) {
    GestureRun run;
    ASSERT_EQ(run.bundle(std::string(NESTED)), "");
    ASSERT_TRUE(run.host->eval_script("a.js", "answers['inner.onStartShouldSetResponder'] = true; "
                                              "answers['outer.onMoveShouldSetResponderCapture'] = true; "
                                              "answers['inner.onResponderTerminationRequest'] = false"));
    run.touch(report(TouchPhase::Start, {finger(1, {4, 2}, 20, 30)}, 100));
    ASSERT_TRUE(run.host->eval_script("a.js", "log.length = 0"));
    run.touch(report(TouchPhase::Move, {finger(1, {}, 25, 30)}, 110));
    EXPECT_EQ(run.text("log.filter((l) => !l.includes('.Touch')).join(' ')"),
              "outer.MoveShouldSetResponderCapture inner.ResponderTerminationRequest outer.ResponderReject "
              "inner.ResponderMove");
    // An answer other than false lets the take-over go ahead.
    ASSERT_TRUE(run.host->eval_script("a.js", "log.length = 0; delete answers['inner.onResponderTerminationRequest']"));
    run.touch(report(TouchPhase::Move, {finger(1, {}, 30, 30)}, 120));
    EXPECT_EQ(run.text("log.filter((l) => !l.includes('.Touch')).join(' ')"),
              "outer.MoveShouldSetResponderCapture inner.ResponderTerminationRequest inner.ResponderTerminate "
              "outer.ResponderGrant outer.ResponderMove");
    // With the outer view responding, a new touch asks only from there outwards, not the responder.
    ASSERT_TRUE(run.host->eval_script("a.js", "log.length = 0"));
    run.touch(report(TouchPhase::Start, {finger(1, {}, 30, 30, false), finger(2, {4, 2}, 50, 30)}, 130));
    EXPECT_EQ(run.text("log.filter((l) => l.includes('ShouldSet')).join(' ')"), "");
    // A cancel terminates the responder.
    ASSERT_TRUE(run.host->eval_script("a.js", "log.length = 0"));
    run.touch(report(TouchPhase::Cancel, {finger(1, {}, 30, 30), finger(2, {}, 50, 30)}, 140));
    EXPECT_EQ(run.text("log.filter((l) => l.includes('.Responder')).join(' ')"), "outer.ResponderTerminate");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

TEST(Gesture, AHandlerThatThrowsWithNoBoundaryEndsTheDispatchAndIsReported) {
    GestureRun run;
    ASSERT_EQ(run.bundle(std::string(NESTED)), "");
    ASSERT_TRUE(run.host->eval_script("a.js", "globalThis.throwAt = 'inner.onTouchStartCapture'"));
    run.touch(report(TouchPhase::Start, {finger(1, {4, 2}, 20, 30)}, 100));
    EXPECT_EQ(run.text("log.join(' ')"), "outer.TouchStartCapture inner.TouchStartCapture");
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_NE(run.errors[0].find("handler failed"), std::string::npos) << run.errors[0];
}

TEST(Gesture, AnElementWithAPanActivationIsNeverAskedAndWinsOnlyByTheEnginesClaim) {
    GestureRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, prop } from "kiv:rt";
        const log = globalThis.log = [];
        const pan = element("view");
        globalThis.keep = pan;
        prop(pan, "panActivation", { minDistance: 10 });
        prop(pan, "onStartShouldSetResponder", () => { log.push("asked"); return true; });
        prop(pan, "onResponderGrant", () => { log.push("grant"); });
        prop(pan, "onResponderMove", () => { log.push("move"); });
    )"),
              "");
    run.touch(report(TouchPhase::Start, {finger(1, {2}, 20, 30)}, 100));
    EXPECT_EQ(run.text("log.join(' ')"), "");
    run.touch(report(TouchPhase::Move, {finger(1, {}, 40, 30)}, 110, 2));
    EXPECT_EQ(run.text("log.join(' ')"), "grant move");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

TEST(Gesture, PanResponderFollowsTranslationAndVelocityOfTheSameFingers) {
    GestureRun run;
    ASSERT_EQ(run.bundle(R"(
        import { element, spread } from "kiv:rt";
        import { PanResponder } from "kiv";
        const seen = globalThis.seen = [];
        const show = (name) => (e, g) => { seen.push(`${name} ${g.numberActiveTouches} ${g.dx},${g.dy} ${Math.round(g.vx)},${Math.round(g.vy)} ${g.moveX},${g.moveY}`); };
        const responder = PanResponder.create({
          onStartShouldSetPanResponder: () => true,
          onPanResponderGrant: show("grant"),
          onPanResponderMove: show("move"),
          onPanResponderRelease: (e, g) => { globalThis.gs = g; globalThis.idInRelease = g.stateID; },
        });
        globalThis.handlerNames = Object.keys(responder.panHandlers).join(",");
        const box = element("view");
        spread(box, responder.panHandlers);
        globalThis.keep = box;
        globalThis.other = PanResponder.create(7).panHandlers;
    )"),
              "");
    EXPECT_EQ(run.text("handlerNames"),
              "onStartShouldSetResponderCapture,onStartShouldSetResponder,onMoveShouldSetResponderCapture,"
              "onMoveShouldSetResponder,onResponderGrant,onResponderReject,onResponderStart,onResponderMove,"
              "onResponderEnd,onResponderRelease,onResponderTerminate,onResponderTerminationRequest");
    run.touch(report(TouchPhase::Start, {finger(1, {2}, 100, 100)}, 1000));
    run.touch(report(TouchPhase::Move, {finger(1, {}, 110, 104)}, 1100));
    // The same time and the same fingers again: nothing changes.
    run.touch(report(TouchPhase::Move, {finger(1, {}, 150, 150)}, 1100));
    // A second finger lands: the centroid jumps but the translation stays.
    run.touch(report(TouchPhase::Move, {finger(1, {}, 110, 104, false), finger(2, {}, 130, 104)}, 1200));
    run.touch(report(TouchPhase::Move, {finger(1, {}, 120, 104), finger(2, {}, 140, 104)}, 1300));
    EXPECT_EQ(run.text("seen.join(' | ')"),
              "grant 1 0,0 0,0 100,100 | move 1 10,4 70,28 110,104 | move 1 10,4 70,28 110,104 | "
              "move 2 10,4 70,28 120,104 | move 2 20,4 91,8 130,104");
    run.touch(report(TouchPhase::End, {finger(1, {}, 120, 104), finger(2, {}, 140, 104)}, 1400));
    // The released gesture's state takes a new id once its callback has seen the old one.
    EXPECT_EQ(run.text("idInRelease + ' ' + gs.stateID"), "1 3");
    // Questions without a callback answer no, termination requests yes.
    EXPECT_EQ(run.text("[other.onStartShouldSetResponder({}), other.onResponderTerminationRequest({}), "
                       "other.onResponderGrant({ touches: [] })].join(',')"),
              "false,true,true");
    // More touches than the item budget allows: the handler that reads them throws.
    EXPECT_EQ(run.text("(() => { try { other.onResponderMove({ touches: new Array(1048577), timestamp: 1 }); return 'read'; }"
                       " catch (e) { return e.constructor.name; } })()"),
              "RangeError");
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

}  // namespace
}  // namespace kiv_js::touch
