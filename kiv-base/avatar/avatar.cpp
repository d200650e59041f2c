#include "kiv-base/avatar/avatar.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/toast/manager.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/asset/image_src_js.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/on_events.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/style/keys.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cmath>
#include <memory>

namespace kiv_base::avatar {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using builder::Text;
using builder::View;
using kiv_core::element::component::EventSpec;
using kiv_core::element::reactive::Reactive;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::ops::EventKind;
using kiv_core::style::StyleKey;
using kiv_core::time::Duration;

// The longest wait that is still a delay: the largest signed 32-bit count of milliseconds.
constexpr double AVATAR_DELAY_LIMIT_MS = 2'147'483'647.0;

// A source that shows something: none for no source and for an empty URI.
std::optional<ImageSrc> avatar_source(const std::optional<ImageSrc>& src) {
    if (!src || src->uri.view().empty()) return std::nullopt;
    return src;
}

// The component's state, shared by its effects and listeners.
struct AvatarState {
    reactive::Signal<AvatarStatus> status;
    reactive::Stored<AvatarStatus> reported;
    uint32_t emitter = 0;

    // Writes the status and reports it when it is not the one last reported.
    void report(AvatarStatus s) const {
        status.set(s);
        if (reported.get() == s) return;
        reported.replace(s);
        reactive::emit(emitter, std::make_unique<AvatarEvent>(s));
    }
};

// Whether the fallback waits while `status` holds: a delay that is not zero (a never-ending one
// included) during loading.
bool avatar_waits(const std::optional<Duration>& d, AvatarStatus status) {
    return (!d || *d != Duration{}) && status == AvatarStatus::Loading;
}

std::u16string avatar_upper(const std::string& utf8) {
    std::u16string in;
    int32_t i = 0;
    const int32_t n = int32_t(utf8.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(utf8.data(), i, n, c);
        if (c < 0) c = 0xFFFD;
        if (c > 0xFFFF) {
            in.push_back(char16_t(U16_LEAD(c)));
            in.push_back(char16_t(U16_TRAIL(c)));
        } else {
            in.push_back(char16_t(c));
        }
    }
    std::u16string out(in.size() * 3 + 4, u'\0');
    UErrorCode error = U_ZERO_ERROR;
    const int32_t len = u_strToUpper(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                     reinterpret_cast<const UChar*>(in.data()), int32_t(in.size()), "", &error);
    if (U_FAILURE(error)) return in;
    out.resize(size_t(len));
    return out;
}

std::string avatar_utf8(const std::u16string& text) {
    std::string out;
    int32_t i = 0;
    const int32_t n = int32_t(text.size());
    while (i < n) {
        UChar32 c = 0;
        U16_NEXT(text.data(), i, n, c);
        char buffer[4];
        int32_t len = 0;
        UBool failed = false;
        U8_APPEND(buffer, len, 4, c, failed);
        if (!failed) out.append(buffer, size_t(len));
    }
    return out;
}

}  // namespace

KIV_PROPS_DEFINE(AvatarProps, KIV_AVATAR_PROPS)
KIV_PROPS_DEFINE(AvatarGroupProps, KIV_AVATAR_GROUP_PROPS)

std::string_view status_name(AvatarStatus status) {
    switch (status) {
    case AvatarStatus::Idle: return "idle";
    case AvatarStatus::Loading: return "loading";
    case AvatarStatus::Loaded: return "loaded";
    case AvatarStatus::Error: return "error";
    }
    return "idle";
}

KIV_EVENTS_DEFINE(AvatarEvent, KIV_AVATAR_EVENTS)

std::optional<Duration> fallback_delay(double milliseconds) {
    if (!(milliseconds > 0)) return Duration{};
    if (milliseconds > AVATAR_DELAY_LIMIT_MS) return std::nullopt;
    auto d = toast::ms(milliseconds);  // never too long below the limit
    if (!d || !*d) return Duration{};
    return **d;
}

std::string initials(std::string_view name) {
    // The first two code points of the first word, and the first of the second.
    std::vector<std::vector<UChar32>> words;
    std::vector<UChar32> word;
    int32_t i = 0;
    const int32_t n = int32_t(name.size());
    while (i < n && words.size() < 2) {
        UChar32 c = 0;
        U8_NEXT(name.data(), i, n, c);
        if (c < 0) c = 0xFFFD;
        if (u_isUWhiteSpace(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            continue;
        }
        if (word.size() < 2) word.push_back(c);
    }
    if (!word.empty() && words.size() < 2) words.push_back(std::move(word));
    std::vector<UChar32> picked;
    if (words.size() >= 2) {
        picked = {words[0][0], words[1][0]};
    } else if (words.size() == 1) {
        picked.push_back(words[0][0]);
        const bool cased = u_isULowercase(words[0][0]) || u_isUUppercase(words[0][0]);
        if (cased && words[0].size() > 1) picked.push_back(words[0][1]);
    }
    std::string collected;
    for (UChar32 c : picked) {
        char buffer[4];
        int32_t len = 0;
        UBool failed = false;
        U8_APPEND(buffer, len, 4, c, failed);
        if (!failed) collected.append(buffer, size_t(len));
    }
    if (collected.empty()) return collected;
    return avatar_utf8(avatar_upper(collected));
}

ElNode Avatar::view(Props& props, uint32_t emitter) {
    const auto src = props.src;
    const auto source = reactive::computed([src] { return avatar_source(src.get()); });
    const bool starts_with_source = reactive::untracked([&] { return source.get().has_value(); });
    AvatarState state{reactive::Signal<AvatarStatus>::new_(starts_with_source ? AvatarStatus::Loading : AvatarStatus::Idle),
                      reactive::stored(AvatarStatus::Idle), emitter};

    reactive::create_effect([source, state] {
        const bool has = source.get().has_value();
        reactive::untracked([&] { state.report(has ? AvatarStatus::Loading : AvatarStatus::Idle); });
    });

    const auto delay = props.fallback_delay;
    const auto first_delay = fallback_delay(delay.get_untracked());
    const auto reveal = reactive::Signal<bool>::new_(!avatar_waits(first_delay, state.status.get_untracked()));
    const auto generation = reactive::stored(uint64_t(0));
    // Each run makes the earlier timer stale and cancels it, so a source or delay changed any number
    // of times within the delay leaves one pending timer.
    reactive::create_effect([delay, state, reveal, generation] {
        const auto d = fallback_delay(delay.get());
        const bool waiting = avatar_waits(d, state.status.get());
        const uint64_t g = generation.get() + 1;
        generation.replace(g);
        reactive::untracked([&] { reveal.set(!waiting); });
        if (!waiting || !d) return;
        auto timer = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(
            ambient::set_timeout(*d, [reveal, generation, g] {
                if (generation.get() == g) reveal.set(true);
            }));
        reactive::cleanup_boxed([timer] {
            if (*timer) std::move(**timer).cancel();
        });
    });

    const auto status = state.status;
    const auto loaded = reactive::computed([status] { return status.get() == AvatarStatus::Loaded; });
    const auto shows_fallback = reactive::computed([loaded, reveal] { return !loaded.get() && reveal.get(); });
    const auto label_prop = props.accessibility_label;
    const auto name = props.name;
    const auto label = reactive::computed([label_prop, name]() -> std::optional<SharedString> {
        if (auto l = label_prop.get()) return l;
        return name.get();
    });
    const auto unlabeled = reactive::computed([label] {
        auto l = label.get();
        return !l || l->view().empty();
    });

    const auto fallback_slot = props.fallback;
    const auto fallback_class = props.fallback_class;
    const auto fallback_style = props.fallback_style;
    auto fallback = flow::when(shows_fallback, [fallback_slot, fallback_class, fallback_style, name] {
        auto slot_region = flow::dynamic(flow::render_fn([fallback_slot] {
            flow::Elements out;
            if (const auto s = fallback_slot.get()) out.push_back(builder::SlotElement(*s).into_element());
            return out;
        }));
        auto initials_text = flow::when([fallback_slot] { return !fallback_slot.get().has_value(); }, [name] {
            return Text([name] {
                const auto n = name.get();
                return SharedString(initials(n ? n->view() : std::string_view()));
            });
        });
        return View()
            .style_with([](StyleRefinement& r) {
                setters::length(r, StyleKey::Width, Reactive<Length>(Length(DefiniteLength::fraction(1.0f))));
                setters::length(r, StyleKey::Height, Reactive<Length>(Length(DefiniteLength::fraction(1.0f))));
            })
            .accessibility_elements_hidden(true)
            .app_class(fallback_class)
            .inline_style(fallback_style)
            .child(std::move(slot_region))
            .child(std::move(initials_text));
    });

    const auto image_generation = reactive::stored(uint64_t(0));
    const auto image_class = props.image_class;
    const auto image_style = props.image_style;
    auto image = flow::dynamic(flow::render_fn([source, image_generation, loaded, image_class, image_style, state] {
        const uint64_t g = image_generation.get() + 1;
        image_generation.replace(g);
        flow::Elements out;
        auto s = source.get();
        if (!s) return out;
        auto picture = builder::Image(*s)
                           .absolute()
                           .inset_0()
                           .style_with([loaded](StyleRefinement& r) {
                               setters::opacity(r, Reactive<float>(loaded.get() ? 1.0f : 0.0f));
                           })
                           .accessibility_elements_hidden(true)
                           .app_class(image_class)
                           .inline_style(image_style)
                           .into_element();
        picture.key = SharedString(fmt::format("src:{}", g));
        builder::listen<builder::Unit>(
            picture, EventKind::LoadStart, [state] { state.report(AvatarStatus::Loading); }, kiv_core::element::events::unit);
        builder::listen<builder::Unit>(
            picture, EventKind::Load, [state] { state.report(AvatarStatus::Loaded); }, kiv_core::element::events::unit);
        builder::listen<builder::Unit>(
            picture, EventKind::Error, [state] { state.report(AvatarStatus::Error); }, kiv_core::element::events::unit);
        out.push_back(std::move(picture));
        return out;
    }));

    return View()
        .accessible([unlabeled] { return !unlabeled.get(); })
        .accessibility_elements_hidden(unlabeled)
        .role(kiv_core::ops::AccessibilityRole::Image)
        .optional_label([label]() -> std::optional<SharedString> {
            auto l = label.get();
            if (!l || l->view().empty()) return std::nullopt;
            return l;
        })
        .child(std::move(fallback))
        .child(std::move(image))
        .child(kiv_core::element::prop::into_element(props.children));
}

ElNode AvatarGroup::view(Props& props, uint32_t) {
    const auto child_count = reactive::Signal<size_t>::new_(0);
    const auto children = props.children;
    const auto limit = props.limit;
    const auto total = props.total;
    const auto overflow = props.overflow;
    const auto count = reactive::computed([children, child_count]() -> size_t {
        return children.get().present ? child_count.get() : 0;
    });
    const auto shown = reactive::computed([count, limit] { return std::min<size_t>(count.get(), limit.get()); });
    const auto effective_total = reactive::computed([total, count]() -> size_t {
        if (auto t = total.get()) return *t;
        return count.get();
    });
    const auto overflows = reactive::computed([shown, effective_total, overflow] {
        if (!(shown.get() < effective_total.get())) return false;
        return overflow.get().has_value();
    });
    const auto overflow_class = props.overflow_class;
    const auto overflow_style = props.overflow_style;
    const auto overflow_label = props.overflow_accessibility_label;
    auto overflow_el = flow::when(overflows, [overflow, overflow_class, overflow_style, overflow_label] {
        return View()
            .accessible([overflow_label] { return overflow_label.get().has_value(); })
            .optional_label(overflow_label)
            .app_class(overflow_class)
            .inline_style(overflow_style)
            .child(flow::dynamic(flow::render_fn([overflow] {
                flow::Elements out;
                if (const auto s = overflow.get()) out.push_back(builder::SlotElement(*s).into_element());
                return out;
            })));
    });
    return View()
        .role(kiv_core::ops::AccessibilityRole::Group)
        .optional_label(props.accessibility_label)
        .children_each(props.children,
                       [child_count, limit](const builder::AnyElement& child, const builder::Position& position) {
                           reactive::create_effect([child_count, position] {
                               const size_t n = position.count();
                               reactive::untracked([&] { child_count.set(n); });
                           });
                           return flow::when([limit, position] { return position.index() < limit.get(); },
                                             [child] { return child; })
                               .into_element();
                       })
        .child(std::move(overflow_el));
}

}  // namespace kiv_base::avatar
