#include "kiv-base/accordion/accordion.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/values.h"

#include <algorithm>
#include <utility>

namespace kiv_base::accordion {

namespace {

namespace reactive = kiv_core::element::reactive;
using kiv_core::element::builder::View;
using kiv_core::ops::AccessibilityRole;

}  // namespace

KIV_PROPS_DEFINE(AccordionProps, KIV_ACCORDION_PROPS)
KIV_PROPS_DEFINE(AccordionItemProps, KIV_ACCORDION_ITEM_PROPS)

KIV_EVENTS_DEFINE(AccordionEvent, KIV_ACCORDION_EVENTS)

Members members_of(Values list) {
    auto kept = std::make_shared<const Values>(std::move(list));
    auto set = std::make_shared<std::unordered_set<std::string_view>>();
    set->reserve(kept->size());
    for (const SharedString& v : *kept) set->insert(v.view());
    return Members{std::move(set), std::move(kept)};
}

Values toggled(const Values& list, const SharedString& value, bool multiple) {
    Values next = list;
    const auto found = std::find_if(next.begin(), next.end(), [&](const SharedString& v) { return v.view() == value.view(); });
    if (found != next.end()) {
        next.erase(found);
        return next;
    }
    if (multiple) {
        next.push_back(value);
        return next;
    }
    return Values{value};
}

ElNode Accordion::view(Props& props, uint32_t emitter) {
    const Prop<Values> value = props.value;
    AccordionContext context{
        std::make_shared<const std::function<void(Values)>>(
            [emitter](Values proposed) { reactive::emit(emitter, std::make_unique<AccordionEvent>(std::move(proposed))); }),
        value,
        props.multiple,
        props.disabled,
        // One set per change of the list; each item asks it in constant time.
        reactive::computed([value] { return members_of(value.get()); }),
    };
    reactive::provide_context(std::move(context));
    return View().role(AccessibilityRole::Group).child(props.children).into_element();
}

ElNode AccordionItem::view(Props& props, uint32_t) {
    const std::optional<AccordionContext> accordion = reactive::use_context<AccordionContext>();
    const Prop<SharedString> value = props.value;
    const Prop<bool> own_disabled = props.disabled;
    Memo<bool> open = reactive::computed([accordion, value] {
        if (!accordion) return false;
        const SharedString mine = value.get();
        return accordion->members.with([&](const Members& m) { return m.contains(mine); });
    });
    Memo<bool> disabled = reactive::computed([accordion, own_disabled] {
        if (own_disabled.get()) return true;
        if (!accordion) return false;
        return accordion->disabled.get();
    });
    auto toggle = std::make_shared<const std::function<void()>>([accordion, value] {
        if (!accordion) return;
        reactive::untracked([&] {
            const Values next =
                toggled(accordion->value.get(), value.get(), accordion->multiple.get());
            (*accordion->on_change)(next);
        });
    });
    reactive::provide_context(ItemContext{std::move(toggle), open, disabled});
    return View().child(props.children).into_element();
}

}  // namespace kiv_base::accordion
