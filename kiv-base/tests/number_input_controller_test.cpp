// The number field's control on its own runtime: the number of a text and the text of a number,
// one step with exact decimals and the bounds, whether a stepper can step, nudges that write or
// only propose, following a controlled value, and commits that clamp — each as a table of texts.
// Under a decimal-comma process locale every text stays the same.

#include "kiv-base/number_input/controller.h"

#include "kiv-base/kit/numeric/numeric.h"

#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::number_input {
namespace {

namespace reactive = kiv_core::element::reactive;

constexpr double NUMBER_NAN = std::numeric_limits<double>::quiet_NaN();
constexpr double NUMBER_INF = std::numeric_limits<double>::infinity();

// A control over fixed props, on a runtime of its own; `changes` reads what it emitted.
struct NumberCtlRig {
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    NumberInputProps props = NumberInputProps::initial();
    std::optional<Ctl> made;

    explicit NumberCtlRig(std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt,
                          double step = 1.0) {
        props.min = Prop<OptionalNumber>(min);
        props.max = Prop<OptionalNumber>(max);
        props.step = Prop<double>(step);
    }
    Ctl& make(uint32_t emitter = 9) {
        made.emplace(Ctl::make(props, emitter));
        return *made;
    }
    // The events emitted since the last call, "change 1.5" or "change null" each.
    std::vector<std::string> changes() {
        std::vector<std::string> out;
        for (auto& [target, event] : rt.take_emits()) {
            const auto* e = dynamic_cast<const NumberInputEvent*>(event.get());
            if (!e) continue;
            out.push_back(std::string(e->name()) + " " + (e->value ? number_text(*e->value) : "null"));
        }
        return out;
    }
    std::string text() const { return made->text.get_untracked(); }
};

using Changes = std::vector<std::string>;

TEST(NumberInputText, NumbersOfTextsAndTextsOfNumbers) {
    const struct {
        const char* text;
        std::optional<double> number;
    } reads[] = {
        {"12", 12.0},   {"+3", 3.0},       {"-0.5", -0.5}, {"1.", 1.0},      {".5", 0.5},
        {"007", 7.0},   {"\u00a05 ", 5.0}, {"", {}},       {"-", {}},        {".", {}},
        {"+", {}},      {"-.", {}},        {"1e5", {}},    {"1,5", {}},      {"1.2.3", {}},
        {"--5", {}},    {"abc", {}},       {"\uff11", {}},
    };
    for (const auto& r : reads) EXPECT_EQ(text_number(r.text), r.number) << r.text;
    // Past the largest double the reader gives infinity: no number.
    EXPECT_EQ(text_number("1" + std::string(400, '0')), std::nullopt);
    EXPECT_EQ(text_number("-1" + std::string(400, '0')), std::nullopt);

    const struct {
        double number;
        const char* text;
    } writes[] = {
        {0.0, "0"},    {-0.0, "0"},       {1.5, "1.5"},     {-2.0, "-2"},           {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"}, {-1e-7, "-0.0000001"}, {123456.789, "123456.789"},
    };
    for (const auto& w : writes) EXPECT_EQ(number_text(w.number), w.text) << w.text;
}

// The delta of one nudge keeps the step's own decimals: no rounding noise from the product.
TEST(NumberInputText, NudgeDeltasDropTheStepsRoundingNoise) {
    EXPECT_EQ(nudge_delta(0.07, Nudge::PageUp), 0.7);
    EXPECT_EQ(nudge_delta(0.1, Nudge::PageDown), 1.0);
    EXPECT_EQ(nudge_delta(0.25, Nudge::Up), 0.25);
    for (const double bad : {0.0, -1.0, NUMBER_NAN, NUMBER_INF}) {
        EXPECT_EQ(nudge_delta(bad, Nudge::Up), 1.0) << bad;
        EXPECT_EQ(nudge_delta(bad, Nudge::PageUp), 10.0) << bad;
    }
    // A step at or below 10^-9 has no decimals: it rounds to no movement at all.
    EXPECT_EQ(nudge_delta(1e-9, Nudge::PageUp), 0.0);
    EXPECT_EQ(nudge_delta(2e-9, Nudge::Up), 2e-9);
    // Ten steps of a step near the largest double do not overflow to infinity.
    EXPECT_EQ(nudge_delta(5e307, Nudge::Up), 5e307);
    EXPECT_EQ(nudge_delta(5e307, Nudge::PageUp), std::numeric_limits<double>::max());
    EXPECT_EQ(nudge_delta(std::numeric_limits<double>::max(), Nudge::PageDown), std::numeric_limits<double>::max());
}

struct SteppedCase {
    const char* text;
    double step;
    std::optional<double> min, max;
    Nudge nudge;
    std::optional<const char*> result;
};

TEST(NumberInputCtl, StepsWithTheDecimalsOfTheTextTheStepAndTheBound) {
    const SteppedCase cases[] = {
        {"1.5", 0.1, {}, {}, Nudge::Up, "1.6"},
        {"1", 0.25, {}, {}, Nudge::Up, "1.25"},
        {"0.1", 0.2, {}, {}, Nudge::Up, "0.3"},
        {"2", 0.1, {}, {}, Nudge::PageUp, "3"},
        {"2.0", 0.1, {}, {}, Nudge::PageUp, "3.0"},
        {"9.5", 1, {}, 10.0, Nudge::Up, "10.0"},
        {"9.5", 1, {}, 10.25, Nudge::Up, "10.25"},
        {"", 1, {}, {}, Nudge::Up, "1"},
        {"", 1, {}, {}, Nudge::Down, "-1"},
        {"", 1, 0.0, {}, Nudge::Down, "0"},
        {"-", 1, {}, {}, Nudge::Up, "1"},
        {"9", 3, 0.0, 10.0, Nudge::Up, "10"},
        {"10", 3, 0.0, 10.0, Nudge::Down, "7"},
        {"1.5", 3, 0.0, 10.0, Nudge::Up, "4.5"},
        {"10", 1, 0.0, 10.0, Nudge::Up, {}},
        {"0", 1, 0.0, 10.0, Nudge::Down, {}},
        {"15", 1, {}, 10.0, Nudge::Down, "10"},
        {"15", 1, {}, 10.0, Nudge::Up, {}},
        {"0.5", 1, {}, {}, Nudge::Down, "-0.5"},
        {"1", 1, {}, {}, Nudge::Down, "0"},
        {"-0.5", 0.5, {}, {}, Nudge::Up, "0.0"},
        {"3", 0, {}, {}, Nudge::Up, "4"},
        {"3", -1, {}, {}, Nudge::Down, "2"},
        {"5", 1, 5.0, 3.0, Nudge::Up, {}},
        {"4", 1, 5.0, 3.0, Nudge::Up, "5"},
        {"4", 1, 5.0, 3.0, Nudge::Down, {}},
        // A step too small to have decimals never moves a number, and starts an empty text at 0.
        {"3", 1e-10, {}, {}, Nudge::Up, {}},
        {"", 1e-10, {}, {}, Nudge::PageUp, "0"},
        {"7", 0.07, {}, {}, Nudge::PageDown, "6.3"},
    };
    for (const SteppedCase& c : cases) {
        NumberCtlRig rig(c.min, c.max, c.step);
        Ctl& ctl = rig.make();
        ctl.text.set(c.text);
        const auto got = ctl.stepped(c.nudge);
        const std::string label = std::string("'") + c.text + "' step " + number_text(c.step);
        if (c.result) {
            ASSERT_TRUE(got) << label;
            EXPECT_EQ(*got, *c.result) << label;
        } else {
            EXPECT_FALSE(got) << label << " gave " << *got;
        }
        // The stepper's enabled state agrees with whether a step moves the number.
        EXPECT_EQ(ctl.can_step(c.nudge), got.has_value()) << label;
    }
}

TEST(NumberInputCtl, UncontrolledNudgesWriteTheTextAndReportChanges) {
    NumberCtlRig rig(0.0, 2.0, 0.5);
    Ctl& ctl = rig.make();
    EXPECT_EQ(rig.text(), "");
    ctl.nudge(Nudge::Up);
    EXPECT_EQ(rig.text(), "0.5");
    ctl.nudge(Nudge::PageUp);
    EXPECT_EQ(rig.text(), "2.0");
    EXPECT_EQ(rig.changes(), (Changes{"change 0.5", "change 2"}));
    ctl.nudge(Nudge::Up);  // at max: nothing
    EXPECT_EQ(rig.text(), "2.0");
    EXPECT_EQ(rig.changes(), Changes{});

    // Disabled and read-only fields never step.
    for (const bool disabled : {true, false}) {
        NumberCtlRig locked;
        (disabled ? locked.props.disabled : locked.props.readonly) = Prop<bool>(true);
        Ctl& c = locked.make();
        c.nudge(Nudge::Up);
        EXPECT_EQ(locked.text(), "");
        EXPECT_EQ(locked.changes(), Changes{});
    }
}

TEST(NumberInputCtl, ControlledNudgesProposeAndTheParentsValueDecides) {
    NumberCtlRig rig({}, {}, 0.5);
    rig.props.value = Prop<OptionalNumber>(1.0);
    Ctl& ctl = rig.make();
    ctl.follow(1.0);
    EXPECT_EQ(rig.text(), "1");
    ctl.nudge(Nudge::Up);
    EXPECT_EQ(rig.text(), "1");
    EXPECT_EQ(rig.changes(), Changes{"change 1.5"});
    // A second nudge proposes from the same text again, without comparing with the last value.
    ctl.nudge(Nudge::Up);
    EXPECT_EQ(rig.changes(), Changes{"change 1.5"});
    ctl.follow(1.5);
    EXPECT_EQ(rig.text(), "1.5");

    // The stepped text keeps its decimals when the parent takes the stepped value.
    ctl.text.set("1.00");
    ctl.nudge(Nudge::Up);
    ctl.follow(1.5);  // the committed value already: nothing changes
    EXPECT_EQ(rig.text(), "1.00");
    ctl.committed.replace(1.0);
    ctl.follow(1.5);
    EXPECT_EQ(rig.text(), "1.50");

    ctl.follow(7.0);
    EXPECT_EQ(rig.text(), "7");
    ctl.follow(std::nullopt);
    EXPECT_EQ(rig.text(), "");
    // Once controlled, always controlled: an absent value does not hand the number back.
    ctl.nudge(Nudge::Up);
    EXPECT_EQ(rig.text(), "");
    rig.changes();
}

TEST(NumberInputCtl, AValueSeenLaterMakesTheFieldControlled) {
    NumberCtlRig rig;
    rig.props.default_value = Prop<OptionalNumber>(4.0);
    Ctl& ctl = rig.make();
    EXPECT_EQ(rig.text(), "4");
    ctl.follow(std::nullopt);
    ctl.nudge(Nudge::Up);
    EXPECT_EQ(rig.text(), "5");
    ctl.follow(2.0);
    EXPECT_EQ(rig.text(), "2");
    ctl.nudge(Nudge::Up);
    EXPECT_EQ(rig.text(), "2");
    EXPECT_EQ(rig.changes(), (Changes{"change 5", "change 3"}));
}

TEST(NumberInputCtl, NonFiniteValuesCountAsAbsent) {
    NumberCtlRig rig(NUMBER_NAN, NUMBER_INF);
    rig.props.value = Prop<OptionalNumber>(NUMBER_NAN);
    rig.props.default_value = Prop<OptionalNumber>(-NUMBER_INF);
    Ctl& ctl = rig.make();
    EXPECT_EQ(rig.text(), "");
    EXPECT_FALSE(ctl.controlled.get());
    EXPECT_FALSE(ctl.bounds_untracked().min);
    EXPECT_FALSE(ctl.bounds_untracked().max);
}

struct CommitCase {
    bool controlled;
    std::optional<double> value;  // the parent's value at the commit
    const char* text;
    std::optional<double> max;
    bool ok;
    const char* shown;
    Changes changes;
};

TEST(NumberInputCtl, CommitsClampAndShowTheParentsValueWhenControlled) {
    const CommitCase cases[] = {
        {false, {}, "15", 10.0, true, "10", {"change 10"}},
        {false, {}, "1.50", {}, true, "1.50", {"change 1.5"}},
        {false, {}, "007", {}, true, "007", {"change 7"}},
        {false, {}, "+3", {}, true, "+3", {"change 3"}},
        {false, {}, "-", {}, false, "-", {}},
        {false, {}, "", {}, false, "", {}},
        {true, 4.0, "15", 10.0, true, "4", {"change 10"}},
        {true, 4.0, "4.0", 10.0, true, "4.0", {"change 4"}},
        {true, {}, "5", {}, true, "", {"change 5"}},
        {true, {}, ".", {}, false, ".", {}},
        {true, 4.0, "-", {}, false, "4", {}},
    };
    for (const CommitCase& c : cases) {
        NumberCtlRig rig({}, c.max);
        if (c.controlled) rig.props.value = Prop<OptionalNumber>(c.value.value_or(0.0));
        Ctl& ctl = rig.make();
        if (c.controlled) {
            ctl.value.set(reactive::Reactive<OptionalNumber>(c.value));
            ctl.committed.replace(std::nullopt);
        }
        ctl.text.set(c.text);
        const auto [ok, number] = ctl.commit();
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(number.has_value(), c.ok) << c.text;
        EXPECT_EQ(rig.text(), c.shown) << c.text;
        EXPECT_EQ(rig.changes(), c.changes) << c.text;
    }
}

TEST(NumberInputCtl, ReportsOnlyChangedNumbers) {
    NumberCtlRig rig;
    rig.props.default_value = Prop<OptionalNumber>(0.0);
    Ctl& ctl = rig.make();
    ctl.report(-0.0);
    ctl.report(std::nullopt);
    ctl.report(std::nullopt);
    ctl.report(2.0);
    ctl.report(2.0);
    EXPECT_EQ(rig.changes(), (Changes{"change null", "change 2"}));
}

// Pasted texts of ten megabytes are read in one pass each: a number text too large for a double is
// kept as typed and reports no number; a fraction too long for the fixed writer does not step.
TEST(NumberInputCtl, TenMegabytePastesAreReadAsTyped) {
    NumberCtlRig rig;
    Ctl& ctl = rig.make();
    const std::string digits(10'000'000, '9');
    ctl.typed(digits);
    EXPECT_EQ(rig.text().size(), digits.size());
    EXPECT_EQ(rig.changes(), Changes{});  // beyond the largest double: no number
    EXPECT_EQ(ctl.stepped(Nudge::Up), std::optional<std::string>("1"));
    const std::string fraction = "2," + std::string(10'000'000, '5');
    ctl.typed(fraction);
    EXPECT_EQ(rig.text().substr(0, 3), "2.5");
    EXPECT_EQ(rig.changes(), Changes{"change 2.5555555555555554"});
    EXPECT_EQ(ctl.stepped(Nudge::Up), std::nullopt) << "more decimals than a stepped text is written with";
    ctl.commit();
    EXPECT_EQ(rig.text().size(), fraction.size()) << "an uncontrolled commit keeps the typed decimals";
}

// Restores the process's locale when it goes.
struct CommaLocale {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    std::locale saved_global;
    bool set = false;
    CommaLocale() {
        set = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (set) std::locale::global(std::locale("de_DE.UTF-8"));
    }
    ~CommaLocale() {
        std::locale::global(saved_global);
        std::setlocale(LC_ALL, saved.c_str());
    }
};

TEST(NumberInputCtl, ADecimalCommaLocaleChangesNoText) {
    CommaLocale locale;
    ASSERT_TRUE(locale.set) << "the de_DE.UTF-8 locale is made by ./dev setup";
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    EXPECT_EQ(number_text(1.5), "1.5");
    EXPECT_EQ(number_text(-1234567.25), "-1234567.25");
    EXPECT_EQ(text_number("1.5"), 1.5);
    EXPECT_EQ(text_number("2,5"), std::nullopt);
    EXPECT_EQ(numeric::normalize_number_text("2,5"), "2.5");
    NumberCtlRig rig(0.0, 10.25, 0.1);
    Ctl& ctl = rig.make();
    ctl.text.set("9.5");
    EXPECT_EQ(ctl.stepped(Nudge::PageUp), std::optional<std::string>("10.25"));
    EXPECT_EQ(ctl.stepped(Nudge::Down), std::optional<std::string>("9.4"));
    ctl.nudge(Nudge::Up);
    EXPECT_EQ(rig.text(), "9.6");
    EXPECT_EQ(rig.changes(), Changes{"change 9.6"});
}

}  // namespace
}  // namespace kiv_base::number_input
