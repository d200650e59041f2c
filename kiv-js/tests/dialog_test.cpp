// Dialogs of script applications through a real script host: the `Modal` node and its parts, the
// platform's close requests and backdrop presses against the gates, the latch that keeps a closed
// dialog shut until "open" goes false, the slide-in rules, and the insets the content sees.
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/prop.h"
#include "kiv-js/tests/script_host_vm.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace kiv_js::navigation {
namespace {

using kiv_core::ops::EventKind;
using kiv_core::ops::Tag;
using kiv_js::testing::ScriptHostVm;
namespace op = kiv_core::ops::op;

// What the queued operations say about the element tree since the last look.
struct Seen {
    std::vector<uint32_t> modals;
    std::vector<uint32_t> removed;
    std::map<uint32_t, Tag> tags;
    // Nodes whose press the engine was asked to report.
    std::vector<uint32_t> pressable;
    std::vector<std::string> props;
    // The accessibility role each node was given.
    std::map<uint32_t, kiv_core::ops::AccessibilityRole> roles;
};

Seen look(ScriptHostVm& vm) {
    Seen seen;
    for (const auto& o : vm.ops()) {
        if (const auto* create = std::get_if<op::Create>(&o)) {
            seen.tags[create->node] = create->tag;
            if (create->tag == Tag::Modal) seen.modals.push_back(create->node);
        } else if (const auto* remove = std::get_if<op::Remove>(&o)) {
            seen.removed.push_back(remove->child);
        } else if (const auto* listen = std::get_if<op::Listen>(&o)) {
            if (listen->kind == EventKind::Press && listen->on) seen.pressable.push_back(listen->node);
        } else if (const auto* set = std::get_if<op::SetProp>(&o); set && set->prop) {
            seen.props.push_back(fmt::format("{} {}", set->node, set->prop->variant_name()));
            if (const auto* a = set->prop->get_if<kiv_core::ops::prop::Accessibility>())
                if (const auto* role = a->value.get_if<kiv_core::ops::accessibility_prop::Role>())
                    seen.roles[set->node] = role->value;
        }
    }
    return seen;
}

constexpr const char* DIALOG_PAGE = R"(
    import { element, insert, prop } from "kiv:rt";
    import { Dialog, mount, signal, safeAreaInsets } from "kiv";
    globalThis.log = [];
    globalThis.open = signal(true);
    globalThis.gate = signal(undefined);
    globalThis.seenInsets = [];
    function Body() {
      const insets = safeAreaInsets();
      globalThis.readInsets = () => insets();
      const t = element("text");
      insert(t, "Hello");
      return t;
    }
    function Page() {
      const page = element("view");
      insert(page, Dialog({
        get open() { return open(); },
        backdropClass: "bg-black",
        get closeOnEscape() { return gate(); },
        get closeOnBackdropPress() { return gate(); },
        get closeOnSwipe() { return gate(); },
        onCancel: () => log.push("cancel"),
        onOpenChange: (e) => log.push(`change ${e.open} ${e.reason}`),
        onOpen: () => log.push("shown"),
        onClose: () => log.push("gone"),
        get children() { return Body(); },
      }));
      return page;
    }
    mount(Page);
)";

kiv_core::ops::EventPayload reason_payload(std::optional<std::string> reason) {
    kiv_core::ops::PayloadFields fields;
    if (reason) fields.push_back({kiv_core::element::SharedString::from_static("reason"), kiv_core::ops::PayloadValue::text(*reason)});
    return kiv_core::ops::EventPayload::fields(std::move(fields));
}

TEST(ScriptDialog, AnOpenDialogIsAModalWithABackdropAndItsContent) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(DIALOG_PAGE), "");
    const Seen seen = look(vm);
    ASSERT_EQ(seen.modals.size(), 1u);
    const uint32_t modal = seen.modals[0];
    // The backdrop and the content part are views made after the modal; the backdrop takes presses.
    ASSERT_EQ(seen.pressable.size(), 1u);
    EXPECT_GT(seen.pressable[0], modal);
    EXPECT_EQ(seen.tags.at(seen.pressable[0]), Tag::View);
    EXPECT_EQ(seen.roles.at(modal), kiv_core::ops::AccessibilityRole::Dialog) << "the modal's role defaults to dialog";
    vm.host->dispatch_event(modal, EventKind::Show, kiv_core::ops::EventPayload{});
    EXPECT_EQ(vm.json("log"), R"(["shown"])");
    EXPECT_TRUE(vm.errors.empty());
}

// Each close attempt: what "onCancel" and "onOpenChange" heard, and whether the modal went, with the
// gates open (undefined) and shut (false).
TEST(ScriptDialog, CloseAttemptsFollowTheirReasonAndGate) {
    struct Case {
        const char* name;
        std::optional<std::string> reason;  // none: a backdrop press
        const char* heard;
    };
    const std::vector<Case> cases = {
        {"escape", "escape", "change false cancel"},
        {"cancel", "cancel", "change false cancel"},
        {"no reason", std::string(), "change false cancel"},
        {"swipe", "swipe", "change false swipe"},
        {"backdrop press reported", "backdropPress", "change false backdropPress"},
        {"backdrop pressed", std::nullopt, "change false backdropPress"},
    };
    for (const bool gated : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{} gated={}", c.name, gated));
            ScriptHostVm vm;
            ASSERT_EQ(vm.bundle(DIALOG_PAGE), "");
            if (gated) {
                ASSERT_EQ(vm.json("gate.set(false)"), "undefined");
            }
            const Seen seen = look(vm);
            ASSERT_EQ(seen.modals.size(), 1u);
            const uint32_t modal = seen.modals[0];
            if (c.reason) {
                vm.host->dispatch_event(modal, EventKind::RequestClose,
                                        c.reason->empty() ? kiv_core::ops::EventPayload{} : reason_payload(c.reason));
            } else {
                vm.host->dispatch_event(seen.pressable.at(0), EventKind::Press, kiv_core::ops::EventPayload{});
            }
            const Seen after = look(vm);
            if (gated) {
                EXPECT_EQ(vm.json("log"), R"(["cancel"])");
                EXPECT_TRUE(after.removed.empty()) << "a shut gate keeps the dialog";
            } else {
                EXPECT_EQ(vm.json("log"), fmt::format(R"(["cancel","{}"])", c.heard));
                EXPECT_NE(std::find(after.removed.begin(), after.removed.end(), modal), after.removed.end());
            }
            EXPECT_TRUE(vm.errors.empty());
        }
    }
}

TEST(ScriptDialog, AUserCloseLatchesUntilOpenGoesFalseAndTrueAgain) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(DIALOG_PAGE), "");
    const uint32_t first = look(vm).modals.at(0);
    vm.host->dispatch_event(first, EventKind::RequestClose, reason_payload("cancel"));
    EXPECT_EQ(look(vm).modals.size(), 0u);
    // The modal that went reports its dismissal; the dialog's onClose hears it.
    vm.host->dispatch_event(first, EventKind::Dismiss, kiv_core::ops::EventPayload{});
    EXPECT_EQ(vm.json("log"), R"(["cancel","change false cancel","gone"])");
    // A second request for the gone dialog does nothing.
    vm.host->dispatch_event(first, EventKind::RequestClose, reason_payload("cancel"));
    EXPECT_EQ(vm.json("log.length"), "3");
    // "open" staying true keeps it shut; false then true shows a new modal.
    ASSERT_EQ(vm.json("open.set(true)"), "undefined");
    EXPECT_TRUE(look(vm).modals.empty());
    ASSERT_EQ(vm.json("open.set(false)"), "undefined");
    EXPECT_TRUE(look(vm).modals.empty());
    ASSERT_EQ(vm.json("open.set(true)"), "undefined");
    const Seen again = look(vm);
    ASSERT_EQ(again.modals.size(), 1u);
    EXPECT_NE(again.modals[0], first);
    EXPECT_TRUE(vm.errors.empty());
}

TEST(ScriptDialog, AThrowingOnOpenChangeLeavesTheDialogShown) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(R"(
        import { element, insert } from "kiv:rt";
        import { Dialog, mount } from "kiv";
        globalThis.calls = 0;
        mount(() => {
          const page = element("view");
          insert(page, Dialog({ onOpenChange: () => { calls++; throw new Error("no"); }, get children() { const t = element("text"); insert(t, "x"); return t; } }));
          return page;
        });
    )"),
              "");
    const uint32_t modal = look(vm).modals.at(0);
    vm.host->dispatch_event(modal, EventKind::RequestClose, reason_payload("cancel"));
    EXPECT_EQ(vm.json("calls"), "1");
    EXPECT_TRUE(look(vm).removed.empty());
    ASSERT_FALSE(vm.errors.empty()) << "the handler's exception is reported";
    EXPECT_NE(vm.errors[0].find("no"), std::string::npos) << vm.errors[0];
    // It is still open: the next attempt is heard again.
    vm.host->dispatch_event(modal, EventKind::RequestClose, reason_payload("cancel"));
    EXPECT_EQ(vm.json("calls"), "2");
}

// Which props the modal and its content get: a sliding content animates its translate and the
// modal fades; otherwise "animation" follows the prop.
TEST(ScriptDialog, TheContentSlidesOnlyOverABackdropWithMotionAllowed) {
    struct Case {
        const char* props;
        bool reduce_motion;
        bool slides;
    };
    const std::vector<Case> cases = {
        {"backdropClass: 'bg'", false, true},
        {"backdropStyle: { opacity: 0.5 }", false, true},
        {"backdropClass: 'bg', animation: 'slide'", false, true},
        {"backdropClass: 'bg', animation: 'fade'", false, false},
        {"backdropClass: 'bg', style: { translate: [0, 4] }", false, false},
        {"backdropClass: 'bg'", true, false},
        {"animation: 'slide'", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} reduce={}", c.props, c.reduce_motion));
        ScriptHostVm vm;
        kiv_core::platform::Environment e;
        e.reduce_motion = c.reduce_motion;
        e.window_size.height = kiv_core::geometry::Points(500);
        vm.host->set_environment(e);
        (void)vm.ops();
        ASSERT_EQ(vm.bundle(fmt::format(R"(
            import {{ element, insert }} from "kiv:rt";
            import {{ Dialog, mount }} from "kiv";
            mount(() => {{
              const page = element("view");
              insert(page, Dialog({{ {}, get children() {{ const t = element("text"); insert(t, "x"); return t; }} }}));
              return page;
            }});
        )",
                                        c.props)),
                  "");
        bool animated = false;
        for (const auto& o : vm.ops())
            if (std::holds_alternative<op::Animation>(o)) animated = true;
        EXPECT_EQ(animated, c.slides);
        EXPECT_TRUE(vm.errors.empty());
    }
}

TEST(ScriptDialog, TheContentSeesTheReportedInsetsElseTheSafeArea) {
    ScriptHostVm vm;
    kiv_core::platform::Environment e;
    e.safe_area = {kiv_core::geometry::Points(20), kiv_core::geometry::Points(1), kiv_core::geometry::Points(2),
                   kiv_core::geometry::Points(3)};
    vm.host->set_environment(e);
    ASSERT_EQ(vm.bundle(DIALOG_PAGE), "");
    const uint32_t modal = look(vm).modals.at(0);
    EXPECT_EQ(vm.json("readInsets()"), R"({"top":20,"right":1,"bottom":2,"left":3})");
    kiv_core::ops::PayloadFields fields;
    for (auto [name, value] : std::vector<std::pair<const char*, double>>{{"top", 5}, {"right", 6}, {"bottom", 7}, {"left", 8}})
        fields.push_back({kiv_core::element::SharedString(std::string(name)), kiv_core::ops::PayloadValue::number(value)});
    vm.host->dispatch_event(modal, EventKind::Insets, kiv_core::ops::EventPayload::fields(std::move(fields)));
    EXPECT_EQ(vm.json("readInsets()"), R"({"top":5,"right":6,"bottom":7,"left":8})");
}

TEST(ScriptDialog, TheBackdropClassKeepsItsBlankAndARoleIsPassedOn) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(R"(
        import { element, insert } from "kiv:rt";
        import { Dialog, mount } from "kiv";
        mount(() => {
          const page = element("view");
          insert(page, Dialog({ backdropStyle: { opacity: 0.5 }, role: "alertdialog", get children() { const t = element("text"); insert(t, "x"); return t; } }));
          return page;
        });
    )"),
              "");
    const Seen seen = look(vm);
    ASSERT_EQ(seen.modals.size(), 1u);
    EXPECT_EQ(seen.pressable.size(), 1u) << "a backdrop style alone makes the backdrop";
    EXPECT_EQ(seen.roles.at(seen.modals[0]), kiv_core::ops::AccessibilityRole::Alertdialog);
    EXPECT_TRUE(vm.errors.empty());
}

}  // namespace
}  // namespace kiv_js::navigation
