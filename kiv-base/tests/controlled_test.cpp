// A value the owner may control: the owner's value wins while its prop gives one, the component's
// own value (from its default) takes changes only while the prop gives none, and the prop types of
// their own (a select value's given null, an unset calendar value) say which it is.

#include "kiv-base/calendar/values.h"
#include "kiv-base/lib/controlled.h"
#include "kiv-base/select/item.h"

#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv_base {
namespace {

namespace reactive = kiv_core::element::reactive;
using kiv_base::calendar::CalendarValue;
using kiv_base::calendar::Date;
using kiv_base::calendar::Day;
using kiv_base::select::SelectValue;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;

TEST(ControlledValues, TheOwnersValueWinsAndOnlyTheOwnValueTakesChanges) {
    struct Case {
        const char* what;
        std::optional<int> given;
        int want_shown;  // after the component keeps 5
        int want_own;
    };
    const Case cases[] = {
        {"left to the component", std::nullopt, 5, 5},
        {"controlled by the owner", 7, 7, 1},
        {"controlled at zero", 0, 0, 1},
    };
    for (const Case& c : cases) {
        reactive::Runtime rt;
        reactive::Entered entered{rt.enter()};
        auto [owner, done] = reactive::create_root([&] {
            Prop<std::optional<int>> prop(c.given);
            const auto value = Controlled<int>::make(prop, 1);
            EXPECT_EQ(value.controlled(), c.given.has_value()) << c.what;
            const reactive::Memo<int> shown = reactive::computed([value] { return value.get(); });
            value.keep(5);
            EXPECT_EQ(shown.get_untracked(), c.want_shown) << c.what;
            EXPECT_EQ(value.get_untracked(), c.want_shown) << c.what;
            EXPECT_EQ(value.own.get_untracked(), c.want_own) << c.what;
            // The owner lets go: its last value no longer counts, the component's own does.
            prop.set(std::optional<int>());
            EXPECT_EQ(shown.get_untracked(), c.want_own) << c.what;
            // And takes over again: what it gives shows at once.
            prop.set(std::optional<int>(9));
            EXPECT_EQ(shown.get_untracked(), 9) << c.what;
            return true;
        });
        EXPECT_TRUE(done);
        owner.dispose();
    }
}

TEST(ControlledValues, PropTypesOfTheirOwnTellAGivenNoneFromNoneGiven) {
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    auto [owner, done] = reactive::create_root([] {
        // A select value given as null is the owner's choice of nothing, not the component's own.
        Prop<SelectValue> select(SelectValue::null());
        const auto chosen = Controlled<std::optional<SharedString>, SelectValue>::make(
            select, std::optional<SharedString>(SharedString("own")));
        EXPECT_TRUE(chosen.controlled());
        EXPECT_EQ(chosen.get_untracked(), std::nullopt);
        chosen.keep(SharedString("picked"));
        EXPECT_EQ(chosen.own.get_untracked(), std::optional<SharedString>(SharedString("own")));
        select.set(SelectValue::unset());
        EXPECT_EQ(chosen.get_untracked(), std::optional<SharedString>(SharedString("own")));
        select.set(SelectValue::of(SharedString("given")));
        EXPECT_EQ(chosen.get_untracked(), std::optional<SharedString>(SharedString("given")));

        // An unset calendar value leaves the date to the component.
        const Date own = Date::single(Day::of(2026, 10, 28));
        const Date given = Date::range(Day::of(2026, 1, 1), Day::of(2026, 1, 2));
        Prop<CalendarValue> calendar(CalendarValue::unset());
        const auto date = Controlled<Date, CalendarValue>::make(calendar, own);
        EXPECT_EQ(date.get_untracked(), own);
        calendar.set(CalendarValue::of(given));
        EXPECT_EQ(date.get_untracked(), given);

        // The owner's shared text becomes the component's kind of value, a string.
        Prop<std::optional<SharedString>> query(std::optional<SharedString>(SharedString("given")));
        const auto text = Controlled<std::string, std::optional<SharedString>>::make(query, "own");
        EXPECT_EQ(text.get_untracked(), "given");
        query.set(std::optional<SharedString>());
        EXPECT_EQ(text.get_untracked(), "own");
        return true;
    });
    EXPECT_TRUE(done);
    owner.dispose();
}

}  // namespace
}  // namespace kiv_base
