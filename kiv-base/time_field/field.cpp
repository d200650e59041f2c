#include "kiv-base/time_field/field.h"

#include "kiv-base/lib/bind_ref.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/keys.h"

#include <fmt/format.h>

#include <deque>

namespace kiv_base::time_field {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
namespace ops = kiv_core::ops;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::keymap::When;
using reactive::Memo;
using reactive::Signal;

// The byte length of the UTF-8 sequence a lead byte starts.
size_t time_glyph_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

size_t time_glyph_count(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i += std::max<size_t>(1, time_glyph_length((unsigned char)text[i]))) ++n;
    return n;
}

// UTF-16 code units of a UTF-8 text, as selections count them.
uint32_t time_utf16_length(std::string_view text) {
    uint32_t n = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t len = time_glyph_length((unsigned char)text[i]);
        n += len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}

// The state no view reads: the times this input reported, oldest first, and the pending restore.
struct TimeFieldState {
    std::deque<TimeOfDay> sent;
    std::optional<ambient::Spawned<ambient::Unit>> restore;
};

AdaptiveColor time_transparent() {
    const kiv_core::color::Hsla clear{0, 0, 0, 0};
    return AdaptiveColor{clear, clear};
}

}  // namespace

ElNode SegmentRenderer::render(const TimeFieldSegmentEntry& entry, SharedString key) const {
    if (native) return (*native)(entry);
    View place;
    auto at = std::make_shared<kiv_core::element::renderer::RenderPlace>();
    at->key = std::move(key);
    at->name = prop;
    at->value = std::make_shared<const TimeFieldSegmentEntry>(entry);
    at->owner = instance;
    place.node().attrs.mut().render_place = std::move(at);
    return std::move(place).into_element();
}

kiv_core::element::Decoded<std::optional<SegmentRenderer>> segment_renderer_from_js(kiv_core::element::JsIn in,
                                                                                    std::string_view prop) {
    if (in.is_nullish()) return std::optional<SegmentRenderer>();
    if (in.kind() != kiv_core::element::js::JsKind::Function) return tl::make_unexpected(in.expected("a function"));
    SegmentRenderer r;
    r.instance = kiv_core::element::renderer::decoding();
    r.prop = prop;
    return std::optional<SegmentRenderer>(std::move(r));
}

kiv_core::element::component::PropSpec segment_renderer_row(const char* name) {
    kiv_core::element::component::PropSpec spec;
    spec.ts = "(value: TimeFieldSegmentEntry) => JSX.Element";
    spec.name = name;
    spec.kind = kiv_core::element::component::PropKind::Render;
    const std::string_view prop = name;
    spec.decode = [prop](kiv_core::element::JsIn in)
        -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
        auto decoded = segment_renderer_from_js(in, prop);
        if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
        return kiv_core::element::call::AnyValue::of<std::optional<SegmentRenderer>>(std::move(*decoded));
    };
    return spec;
}

TextChange text_change(std::string_view old_text, std::string_view new_text) {
    size_t common = 0;
    while (common < old_text.size() && common < new_text.size()) {
        const size_t len = time_glyph_length((unsigned char)old_text[common]);
        if (old_text.substr(common, len) != new_text.substr(common, len)) break;
        common += len;
    }
    common = std::min(common, std::min(old_text.size(), new_text.size()));
    return TextChange{time_glyph_count(old_text.substr(common)), std::string(new_text.substr(common))};
}

std::vector<uint8_t> typed_edits(std::string_view inserted) {
    std::vector<uint8_t> edits;
    size_t read = 0;
    for (size_t i = 0; i < inserted.size() && read < MAX_TYPED_CHARACTERS; ++read) {
        const unsigned char lead = (unsigned char)inserted[i];
        const size_t len = std::min(time_glyph_length(lead), inserted.size() - i);
        const std::string_view g = inserted.substr(i, len);
        i += len;
        if (len == 1) {
            if (lead >= '0' && lead <= '9') edits.push_back(uint8_t(lead - '0'));
            else if (lead == 'a' || lead == 'A') edits.push_back(10);
            else if (lead == 'p' || lead == 'P') edits.push_back(11);
        } else if (len == 3 && (unsigned char)g[0] == 0xEF && (unsigned char)g[1] == 0xBC) {
            // U+FF10..U+FF19, the full-width digits: EF BC 90..99.
            const unsigned char last = (unsigned char)g[2];
            if (last >= 0x90 && last <= 0x99) edits.push_back(uint8_t(last - 0x90));
        }
    }
    return edits;
}

std::vector<ElNode> field(FieldOptions options, TimeGetter time, TimeChanged changed) {
    const Prop<TimePrecision> precision = options.precision;
    const Prop<HourCycle> cycle = options.hour_cycle;
    const Prop<bool> disabled = options.disabled;

    const TimeOfDay start = reactive::untracked([&] { return time(); });
    const Signal<SegmentEditor> editor = Signal<SegmentEditor>::new_(
        SegmentEditor(start, precision.get_untracked() == TimePrecision::Second, cycle.get_untracked() == HourCycle::H12));
    const Signal<SharedString> text = Signal<SharedString>::new_(SharedString(editor.get_untracked().display_text()));
    const Signal<bool> focused = Signal<bool>::new_(false);
    const auto state = std::make_shared<TimeFieldState>();
    const auto input_ref = ambient::element_ref();
    const Memo<Segments> segment_list = reactive::computed([editor] { return editor.get().segments(); });
    const Memo<std::pair<bool, bool>> ends = reactive::computed([editor] {
        const SegmentEditor e = editor.get();
        const Segments list = e.segments();
        return std::pair<bool, bool>(list.count && list.items[0] == e.segment,
                                     list.count && list.items[list.count - 1] == e.segment);
    });

    // The one path of edits that can change the time.
    auto commit = [editor, state, changed](auto edit) {
        SegmentEditor copy = editor.get_untracked();
        const bool moved = edit(copy);
        editor.set(copy);
        if (!moved) return;
        if (state->sent.size() >= SENT_TIMES) state->sent.pop_front();
        state->sent.push_back(copy.time);
        (*changed)(copy.time);
    };
    auto move = [editor](auto step) {
        SegmentEditor copy = editor.get_untracked();
        step(copy);
        editor.set(copy);
    };

    // 1. The segments follow the precision and the hour cycle.
    reactive::create_effect([editor, precision, cycle] {
        const bool seconds = precision.get() == TimePrecision::Second;
        const bool hour12 = cycle.get() == HourCycle::H12;
        SegmentEditor copy = editor.get_untracked();
        copy.configure(seconds, hour12);
        editor.set(copy);
    });
    // 2. The owner's time, unless it is one this input sent.
    reactive::create_effect([editor, state, time] {
        const TimeOfDay t = time();
        auto& sent = state->sent;
        for (size_t i = sent.size(); i-- > 0;) {
            if (sent[i] == t) {
                sent.erase(sent.begin(), sent.begin() + std::ptrdiff_t(i) + 1);
                return;
            }
        }
        sent.clear();
        SegmentEditor copy = editor.get_untracked();
        copy.set_time(t);
        editor.set(copy);
    });
    // 3. The hidden text mirrors the editor.
    reactive::create_effect([editor, text] {
        const SharedString shown(editor.get().display_text());
        if (!(shown == text.get_untracked())) text.set(shown);
    });
    // 4. The arrows while focused.
    reactive::create_effect([focused, disabled, commit, move] {
        if (!focused.get() || disabled.get()) return;
        const ambient::KeyOptions repeating{When::Always, true, false};
        ambient::on_key_with("up", repeating, [commit](std::string_view) { commit([](SegmentEditor& e) { return e.step(1); }); });
        ambient::on_key_with("down", repeating, [commit](std::string_view) { commit([](SegmentEditor& e) { return e.step(-1); }); });
        ambient::on_key_with("left", repeating, [move](std::string_view) { move([](SegmentEditor& e) { e.previous_segment(); }); });
        ambient::on_key_with("right", repeating, [move](std::string_view) { move([](SegmentEditor& e) { e.next_segment(); }); });
    });
    // 5. Tab moves between the segments and leaves the field at either end.
    reactive::create_effect([focused, disabled, ends, move] {
        if (!focused.get() || disabled.get()) return;
        const auto [first, last] = ends.get();
        const ambient::KeyOptions once{When::Always, false, false};
        if (!last) ambient::on_key_with("tab", once, [move](std::string_view) { move([](SegmentEditor& e) { e.next_segment(); }); });
        if (!first)
            ambient::on_key_with("shift+tab", once, [move](std::string_view) { move([](SegmentEditor& e) { e.previous_segment(); }); });
    });

    // The hidden input.
    auto typed = [editor, text, state, commit, input_ref, disabled](const std::string& now) {
        if (state->restore) {
            std::move(*state->restore).cancel();
            state->restore.reset();
        }
        const TextChange change = text_change(text.get_untracked().view(), now);
        if (disabled.get_untracked()) {
            // A disabled field takes no edit; its text goes back below.
        } else if (change.removed > 0 && change.inserted.empty()) {
            commit([](SegmentEditor& e) { return e.clear_segment(); });
        } else {
            for (const uint8_t edit : typed_edits(change.inserted)) {
                if (edit <= 9)
                    commit([edit](SegmentEditor& e) { return e.input_digit(edit); });
                else
                    commit([edit](SegmentEditor& e) { return e.set_period(edit == 11); });
            }
        }
        const SharedString display(editor.get_untracked().display_text());
        text.set(SharedString(now));
        state->restore.emplace(ambient::spawn<ambient::Unit>(
            kiv_core::element::task::poll_fn<ambient::Unit>([text, display, input_ref](ambient::Context&) {
                text.set(display);
                const uint32_t n = time_utf16_length(display.view());
                input_ref.set_selection(n, n);
                return std::optional<ambient::Unit>(ambient::Unit{});
            })));
    };
    auto pinned = [text, input_ref](const kiv_core::element::events::Selection& s) {
        const uint32_t n = time_utf16_length(text.get_untracked().view());
        if (s.start != n || s.end != n) input_ref.set_selection(n, n);
    };
    kiv_core::element::host::Input input = kiv_core::element::host::Input()
                                               .value(text)
                                               .disabled(disabled)
                                               .readonly(disabled)
                                               .optional_label(options.accessibility_label)
                                               .keyboard_type(ops::KeyboardType::NumberPad)
                                               .on_change(typed)
                                               .on_focus([focused] { focused.set(true); })
                                               .on_blur([focused] { focused.set(false); })
                                               .inset_0();
    {
        auto& r = input.node().style;
        r.absolute();
        setters::length(r, kiv_core::style::StyleKey::Padding,
                        reactive::Reactive<kiv_core::geometry::Length>(kiv_core::geometry::Length(kiv_core::geometry::Points(0))));
        setters::number(r, kiv_core::style::StyleKey::BorderWidth, 0.0f);
        setters::color(r, kiv_core::style::StyleKey::Color, time_transparent());
        setters::color(r, kiv_core::style::StyleKey::BackgroundColor, time_transparent());
    }
    input = std::move(input).listen(ops::EventKind::SelectionChange,
                                    kiv_core::element::builder::Listener<kiv_core::element::events::Selection>::of_event(pinned));
    ElNode input_el = std::move(input).into_element();
    kiv_core::element::host::set(input_el, ops::Prop(ops::prop::Caret{false}));
    kiv_core::element::host::set(input_el, ops::Prop(ops::prop::AutoCorrect{false}));
    kiv_core::element::host::set(input_el, ops::Prop(ops::prop::AutoCapitalize{ops::AutoCapitalize::None}));
    kiv_core::element::host::set(input_el, ops::Prop(ops::prop::CaretColor{0u}));
    kiv_core::element::host::set(input_el, ops::Prop(ops::prop::SelectionColor{0u}));
    bind_ref(input_el, input_ref);

    // The segment row, rebuilt when the list of segments changes.
    auto segment = [=](TimeSegment seg) -> ElNode {
        const Memo<TimeFieldSegmentEntry> entry = reactive::computed([editor, seg] {
            const SegmentEditor e = editor.get();
            return segment_entry(e.time, e.hour12, seg);
        });
        const Prop<std::optional<SegmentRenderer>> hook = options.render_segment;
        const SharedString key(fmt::format("segment-{}", variant_name(seg)));
        ElNode content = kiv_core::element::flow::dynamic(kiv_core::element::flow::render_of(
            [hook, entry, key]() -> kiv_core::element::flow::Elements {
                const auto renderer = hook.get();
                if (!renderer) return {Text([entry] { return entry.get().label; }).into_element()};
                return {renderer->render(entry.get(), key)};
            }));
        return View()
            .accessibility_elements_hidden(true)
            .focusable(false)
            .project_disabled(disabled)
            .project_focused([focused, editor, seg] { return focused.get() && editor.get().segment == seg; })
            .app_class(options.segment_class)
            .inline_style(options.segment_style)
            .on_press([disabled, focused, editor, seg, commit, move, input_ref] {
                if (disabled.get_untracked()) return;
                if (focused.get_untracked() && editor.get_untracked().segment == seg && seg == TimeSegment::Period)
                    commit([](SegmentEditor& e) { return e.toggle_period(); });
                else
                    move([seg](SegmentEditor& e) { e.select(seg); });
                input_ref.focus();
            })
            .child(std::move(content))
            .into_element();
    };
    auto row = kiv_core::element::flow::dynamic(kiv_core::element::flow::render_of(
        [segment_list, segment, disabled, options]() -> kiv_core::element::flow::Elements {
            const Segments list = segment_list.get();
            kiv_core::element::flow::Elements out;
            for (size_t i = 0; i < list.count; ++i) {
                const TimeSegment seg = list.items[i];
                if (i > 0 && seg != TimeSegment::Period)
                    out.push_back(Text(SharedString::from_static(":"))
                                      .accessibility_elements_hidden(true)
                                      .project_disabled(disabled)
                                      .app_class(options.separator_class)
                                      .inline_style(options.separator_style)
                                      .into_element());
                out.push_back(reactive::untracked([&] { return segment(seg); }));
            }
            return out;
        }));
    std::vector<ElNode> out;
    out.push_back(std::move(input_el));
    out.push_back(std::move(row));
    return out;
}

}  // namespace kiv_base::time_field
