#include "kiv-base/term/term.h"

#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/term/record.h"
#include "kiv-base/term/row.h"
#include "kiv-base/term/vt/vt.h"
#include "kiv-base/term/width.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/time/time.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#if defined(__linux__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kiv_base::term {

namespace {

namespace builder = kiv_core::element::builder;
namespace host = kiv_core::element::host;
namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace ops = kiv_core::ops;
namespace setters = kiv_core::element::style::setters;
using builder::ElNode;
using kiv_core::element::component::EventSpec;
using kiv_core::geometry::Length;
using kiv_core::style::StyleKey;

constexpr std::string_view TERM_LOG = "kiv_base::term";
// The pieces a slice feeds, so that the time budget is looked at often enough.
constexpr size_t TERM_FEED_PIECE = 16 * 1024;

// Output at least this large is released on a worker thread once fed, its pages handed back
// 128 KiB at a time before it is freed. None of it is engine work: handing pages back waits for
// every other processor running the process to drop them from its address cache, which on a busy
// machine (a virtual one above all) has taken 5 to 20 ms a megabyte; and the process's memory map,
// which the engine thread needs to grow its heap, is held meanwhile: in short steps it is never
// held for long, where unmapping many megabytes at once holds it for tens of milliseconds.
constexpr size_t TERM_GIVE_BACK = 1 << 20;
constexpr size_t TERM_GIVE_BACK_STEP = 128 << 10;

// Hands the whole pages of `bytes[from, to)` back to the system.
void term_give_back(const std::string& bytes, size_t from, size_t to) {
#if defined(__linux__) || defined(__APPLE__)
    static const uintptr_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? uintptr_t(size) : uintptr_t(4096);
    }();
    const uintptr_t base = reinterpret_cast<uintptr_t>(bytes.data());
    const uintptr_t begin = (base + from + page - 1) / page * page;
    const uintptr_t end = (base + to) / page * page;
    if (end <= begin) return;
#if defined(__linux__)
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE);
#endif
#else
    (void)bytes;
    (void)from;
    (void)to;
#endif
}

void term_release(std::string fed) {
    if (fed.capacity() < TERM_GIVE_BACK) return;
    if (auto* workers = kiv_core::element::task::WorkerRuntime::current())
        workers->spawn_blocking([fed = std::move(fed)]() mutable {
            for (size_t at = 0; at < fed.size(); at += TERM_GIVE_BACK_STEP)
                term_give_back(fed, at, std::min(fed.size(), at + TERM_GIVE_BACK_STEP));
            std::string().swap(fed);
        });
}

void term_emit(uint32_t emitter, TerminalEvent event) {
    reactive::emit(emitter, std::make_unique<TerminalEvent>(std::move(event)));
}

std::string term_string_type(kiv_core::element::component::TsTypes&) { return "string"; }

void term_api_write(const TerminalApi& api, std::string data) {
    if (api.write) api.write(std::move(data));
}
void term_api_reset(const TerminalApi& api) {
    if (api.reset) api.reset();
}
std::string term_api_text(const TerminalApi& api) { return api.text ? api.text() : std::string(); }
void term_api_focus(const TerminalApi& api) {
    if (api.focus) api.focus();
}

bool term_positive(float v) { return std::isfinite(v) && v > 0; }

// The sizes the font and the rows are made with: 1 to 512 points, the prop's default for NaN, so no
// absurd or infinite length reaches the measurer or the layout while the props keep what they were given.
Points term_used(Points v, float fallback) {
    if (std::isnan(v.value)) return Points(fallback);
    return Points(std::clamp(v.value, 1.0f, 512.0f));
}

}  // namespace

KIV_PROPS_DEFINE(TerminalProps, KIV_TERMINAL_PROPS)

// --- events and methods ---

KIV_EVENTS_DEFINE(TerminalEvent, KIV_TERMINAL_EVENTS)

// X("scriptName", body, result, ("argument", type text)...), as in lib/methods_list.h.
#define KIV_TERMINAL_METHODS(X)                                      \
    X("write", term_api_write, nullptr, ("data", &term_string_type)) \
    X("reset", term_api_reset, nullptr)                              \
    X("text", term_api_text, &term_string_type)                      \
    X("focus", term_api_focus, nullptr)

KIV_METHODS_DEFINE(TerminalApi, KIV_TERMINAL_METHODS)

// --- the record ---

void Term::send(std::string text) const {
    if (text.empty()) return;
    term_emit(emitter, TerminalEvent::data(std::move(text)));
}

void Term::write(std::string bytes) const {
    if (bytes.empty()) return;
    TermShared& s = *shared;
    s.pending_bytes += bytes.size();
    s.pending.push_back(std::move(bytes));
    // Output behind a slice already waiting for its turn goes with it, in order.
    if (s.continuation) return;
    drain();
}

void Term::drain() const {
    TermShared& s = *shared;
    const auto start = std::chrono::steady_clock::now();
    // What the engine did since the last slice stopped feeding (what the output set off, the commit,
    // the rest of that turn, this turn up to now), in real time, leaves this slice the remainder of a
    // turn's time: a commit preempted or kept waiting takes from the slice as much as a costly one.
    // The longest rest of the last slices counts: the commit's cost follows what the screen shows,
    // so that the last rest alone foretells the next one badly, and a slice sized by it after a cheap
    // commit makes its turn run long.
    if (s.slice_ended) {
        const double rest = std::chrono::duration<double, std::milli>(start - *s.slice_ended).count();
        s.rests[s.rest_at] = std::max(rest, 0.0);
        s.rest_at = (s.rest_at + 1) % s.rests.size();
    }
    const double rest = *std::max_element(s.rests.begin(), s.rests.end());
    // A write's first slice runs in the turn that called it, whose own work is not known, and its
    // commit may have a whole window of rows to mount (the first output, or a burst that moves the
    // view): it feeds one piece, and the slices after it are sized by what the turns then take.
    const double budget =
        s.slice_ended ? std::clamp(WRITE_TURN_MS - rest, WRITE_LEAST_SLICE_MS, WRITE_SLICE_MS) : 0.0;
    std::vector<emulator::TerminalEmulatorEvent> events;
    with_emulator([&](emulator::TerminalEmulator& e) {
        while (!s.pending.empty()) {
            std::string& front = s.pending.front();
            const size_t n = std::min(TERM_FEED_PIECE, front.size() - s.pending_offset);
            e.feed(std::string_view(front).substr(s.pending_offset, n));
            s.pending_offset += n;
            s.pending_bytes -= n;
            if (s.pending_offset == front.size()) {
                term_release(std::move(front));
                s.pending.pop_front();
                s.pending_offset = 0;
            }
            const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
            if (spent.count() >= budget) break;
        }
        events = e.take_events();
    });
    // From here on the turn's rest: what the fed output sets off (the rows it changes) counts with
    // the commit.
    const auto fed = std::chrono::steady_clock::now();
    touch.update([](uint64_t& v) { ++v; });
    for (auto& event : events) {
        if (auto* title = std::get_if<emulator::TitleEvent>(&event))
            term_emit(emitter, TerminalEvent::title_change(std::move(title->title)));
        else if (std::holds_alternative<emulator::BellEvent>(event))
            term_emit(emitter, TerminalEvent::bell());
        else if (auto* reply = std::get_if<emulator::ReplyEvent>(&event))
            send(valid_utf8(reply->bytes));
    }
    s.continuation = !s.pending.empty();
    s.slice_ended = s.continuation ? std::optional(fed) : std::nullopt;
    // A burst's rests say nothing of the next one's turns (the machine may sleep in between).
    if (!s.continuation) {
        s.rests.fill(0.0);
        s.rest_at = 0;
    }
    if (s.continuation) {
        // The rest goes on in the engine's next turn, after this one's commit and the input waiting
        // behind it (a timeout of no delay would run again within this turn).
        const Term self = *this;
        if (owner.is_live())
            owner.scope([&] {
                (void)ambient::spawn<ambient::Unit>([](Term term) -> ambient::Async<ambient::Unit> {
                    co_await ambient::NextTurn();
                    term.drain();
                }(self));
            });
    }
}

std::string Term::text() const {
    return with_emulator([](const emulator::TerminalEmulator& e) {
        std::string out;
        const size_t n = e.line_count();
        for (size_t i = 0; i < n; ++i) {
            if (i) out += '\n';
            std::string line = e.line(i).text();
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
            out += line;
        }
        return out;
    });
}

void Term::bind_keys() const {
    const Term t = *this;
    const auto table = std::make_shared<const std::vector<std::pair<std::string, keys::KeyBytes>>>(
        keys::bindings(ambient::apple_keys()));
    std::vector<kiv_base::keys::detail::Row> rows;
    for (const auto& [chord, bytes] : *table) rows.push_back(kiv_base::keys::detail::Row{chord, true});
    const Signal<bool> focused_now = focused;
    kiv_base::keys::detail::bind_rows([focused_now] { return focused_now.get(); }, kiv_core::keymap::When::Always, false,
                                      std::move(rows), [t, table](size_t i) {
                                          if (i >= table->size()) return;
                                          const bool app = t.with_emulator([](const emulator::TerminalEmulator& e) {
                                              return e.modes().application_cursor_keys;
                                          });
                                          t.send((*table)[i].second.encode(app));
                                      });
}

void Term::typed(const std::string& text) const {
    // Marked text is the input method's, not yet the user's: only the committed text is sent.
    if (shared->composing) {
        shared->composed_text = text;
        return;
    }
    send(shared->input.take(text));
    // The field's own edits do not reach its value signal by themselves: the signal takes the
    // field's text first, so that setting it empty is a change the field is told of.
    if (!text.empty()) {
        value.set(SharedString(text));
        value.set(SharedString());
    }
}

void Term::composed(const std::string& marked, bool composing) const {
    const bool was = shared->composing;
    shared->composing = composing && !marked.empty();
    if (was && !shared->composing && shared->composed_text) {
        std::string text = std::move(*shared->composed_text);
        shared->composed_text.reset();
        // A composition given up leaves the field as it was: nothing new to send.
        if (text != shared->input.last.value_or(std::string())) typed(text);
    }
}

void Term::pasted(const std::string& text) const {
    const bool bracketed = with_emulator([](const emulator::TerminalEmulator& e) { return e.modes().bracketed_paste; });
    send(keys::paste_bytes(text, bracketed));
}

void Term::resized(float width, float height) const {
    const float adv = advance.get_untracked();
    const float lh = line_height.get_untracked().value;
    if (!term_positive(adv) || !term_positive(lh)) return;
    const auto cells = [](float extent, float cell, uint16_t most) {
        const double n = std::floor(double(extent) / double(cell));
        return uint16_t(std::clamp(std::isfinite(n) ? n : 1.0, 1.0, double(most)));
    };
    const uint16_t cols = cells(width, adv, emulator::MAX_COLS);
    const uint16_t rows = cells(height, lh, emulator::MAX_ROWS);
    if (shared->size == std::make_pair(cols, rows)) return;
    shared->size = std::make_pair(cols, rows);
    with_emulator([&](emulator::TerminalEmulator& e) { e.resize(cols, rows); });
    touch.update([](uint64_t& v) { ++v; });
    term_emit(emitter, TerminalEvent::resize(cols, rows));
}

void Term::wheeled(const ops::WheelEvent& e) const {
    // A line of the wheel is a row, whatever line the platform scrolls elsewhere; a touchpad's
    // points stay points.
    const float unit = e.delta_mode == ops::DeltaMode::Lines ? line_height.get_untracked().value : 1.0f;
    const float dy = float(e.delta.y.value) * unit;
    if (!std::isfinite(dy) || dy == 0) return;
    const float to = std::clamp(shared->scroll_y + dy, 0.0f, std::max(shared->scroll_max, 0.0f));
    if (to == shared->scroll_y) return;
    // Taken as where the view stands until it reports, so the next step goes on from it.
    shared->scroll_y = to;
    rows_ref.scroll_to(0, to, false);
}

// --- the view ---

ElNode Terminal::view(Props& props, uint32_t emitter) {
    uint32_t scrollback = props.scrollback.get_untracked();
    // Read once, so logged once a terminal.
    if (scrollback > emulator::MAX_SCROLLBACK) {
        kiv_core::log::warn(TERM_LOG, "Terminal.scrollback: {} lines asked for, {} kept", scrollback,
                            emulator::MAX_SCROLLBACK);
        scrollback = emulator::MAX_SCROLLBACK;
    }
    std::unique_ptr<emulator::TerminalEmulator> made;
    if (const auto factory = reactive::use_context<emulator::TerminalEmulatorFactory>(); factory && factory->make)
        made = (*factory->make)(80, 24, scrollback);
    if (!made) made = std::make_unique<vt::VtEmulator>(80, 24, scrollback);
    // The widths the emulator and the rows read, made now rather than in the turn that feeds the
    // first output past ASCII.
    prepare_cells();

    const auto family_prop = props.font_family;
    const auto given_size = props.font_size;
    const auto size_prop = reactive::computed([given_size] { return term_used(given_size.get(), 13.0f); });
    const auto given_line_height = props.line_height;
    const auto used_line_height = reactive::computed([given_line_height] { return term_used(given_line_height.get(), 18.0f); });
    const Prop<Points> line_height_prop(reactive::reactive_of<Points>([used_line_height] { return used_line_height.get(); }));
    const auto family = reactive::computed([family_prop] {
        const auto f = family_prop.get();
        return row::font_family(f ? std::optional<std::string>(f->str()) : std::nullopt, *theme::current());
    });
    const auto font = reactive::computed([family, size_prop] { return row::font_css(family.get(), size_prop.get().value); });
    const auto cell_advance = reactive::computed([font] { return ambient::measure_text(font.get(), "0000000000") / 10.0f; });

    auto shared = std::make_shared<TermShared>();
    shared->emulator = std::move(made);
    const Term term{shared,
                    Signal<uint64_t>::new_(0),
                    ambient::element_ref(),
                    Signal<bool>::new_(false),
                    Signal<SharedString>::new_(SharedString()),
                    emitter,
                    line_height_prop,
                    props.cursor_class,
                    props.cursor_style,
                    font,
                    cell_advance,
                    reactive::Owner::current(),
                    ambient::element_ref()};

    reactive::register_api(emitter, TerminalApi{[term](std::string data) { term.write(std::move(data)); },
                                                [term] { term.write("\x1b" "c"); },
                                                [term] { return term.text(); },
                                                [term] { term.field_ref.focus(); }});
    term.bind_keys();

    // The list of lines, bottom-aligned, resizing the grid to its laid-out size.
    builder::VirtualList list;
    auto& el = list.list();
    el.count = std::make_shared<const std::function<uint32_t()>>([term] {
        (void)term.touch.get();
        return uint32_t(std::min<size_t>(term.with_emulator([](const emulator::TerminalEmulator& e) { return e.line_count(); }),
                                         UINT32_MAX));
    });
    el.renderer =
        std::make_shared<const std::function<builder::AnyElement(const builder::Position&, const builder::RowExtraFn&)>>(
            [term](const builder::Position& position, const builder::RowExtraFn&) { return row::row(term, position); });
    el.config.alignment = uint8_t(ops::ListAlignment::Bottom);
    el.config.estimated_item_size = used_line_height.get_untracked().value;
    ElNode list_el = std::move(list)
                         .on_layout([term](const kiv_core::geometry::Bounds<Points>& b) {
                             term.resized(b.size.width.value, b.size.height.value);
                         })
                         .into_element();
    host::listen(list_el, ops::EventKind::Scroll,
                 builder::Listener<kiv_core::element::events::ScrollEvent>::of_event(
                     [term](const kiv_core::element::events::ScrollEvent& e) {
                         term.shared->scroll_y = e.offset.y.value;
                         term.shared->scroll_max = e.content_size.height.value - e.size.height.value;
                     }),
                 [](const kiv_core::element::events::EventPayload& p) {
                     return std::optional(kiv_core::element::events::scroll(p));
                 });
    bind_ref(list_el, term.rows_ref);
    setters::number(list_el.style, StyleKey::FlexGrow, reactive::Reactive<float>(1.0f));
    setters::number(list_el.style, StyleKey::FlexShrink, reactive::Reactive<float>(1.0f));
    setters::length(list_el.style, StyleKey::FlexBasis, reactive::Reactive<Length>(Length(Points(0))));
    setters::length(list_el.style, StyleKey::MinHeight, reactive::Reactive<Length>(Length(Points(0))));

    // The hidden field that takes the keyboard, typed text and pastes.
    const auto line_height = used_line_height;
    host::Input input = host::Input()
                            .value(term.value)
                            .optional_label(props.accessibility_label)
                            .bg(kiv_core::color::Rgba{0, 0, 0, 0})
                            .text_color(kiv_core::color::Rgba{0, 0, 0, 0})
                            .on_change([term](const std::string& text) { term.typed(text); })
                            .on_focus([term] { term.focused.set(true); })
                            .on_blur([term] { term.focused.set(false); });
    input = std::move(input).listen(ops::EventKind::Paste,
                                    builder::Listener<ops::PasteEvent>::of_event(
                                        [term](const ops::PasteEvent& paste) { term.pasted(paste.text); }));
    input = std::move(input).listen(ops::EventKind::CompositionChange,
                                    builder::Listener<kiv_core::element::events::Composition>::of_event(
                                        [term](const kiv_core::element::events::Composition& c) {
                                            term.composed(c.text, c.composing);
                                        }));
    ElNode field = std::move(input).into_element();
    host::set(field, ops::Prop(ops::prop::Caret{false}));
    host::set(field, ops::Prop(ops::prop::AutoCorrect{false}));
    host::set(field, ops::Prop(ops::prop::AutoCapitalize{ops::AutoCapitalize::None}));
    host::set(field, ops::Prop(ops::prop::PasteBehavior{ops::PasteBehavior::Report}));
    auto& fs = field.style;
    setters::keyword(fs, StyleKey::Position, "absolute");
    setters::length(fs, StyleKey::Left, reactive::Reactive<Length>(Length(Points(0))));
    setters::length(fs, StyleKey::Bottom, reactive::Reactive<Length>(Length(Points(0))));
    setters::length(fs, StyleKey::Width, reactive::Reactive<Length>(Length(Points(1))));
    setters::length(fs, StyleKey::Height, reactive::reactive_of<Length>([line_height] { return Length(line_height.get()); }));
    setters::length(fs, StyleKey::Padding, reactive::Reactive<Length>(Length(Points(0))));
    setters::length(fs, StyleKey::BorderWidth, reactive::Reactive<Length>(Length(Points(0))));
    setters::pointer_events(fs, reactive::Reactive<kiv_core::props::PointerEvents>(kiv_core::props::PointerEvents::None));
    setters::opacity(fs, reactive::Reactive<float>(0.02f));
    bind_ref(field, term.field_ref);

    // Over the rows, taking the wheel before the rows view scrolls by the platform's own line (far
    // less than a row). Presses go on to the root.
    ElNode wheel_pad = builder::View()
                           .app_class(SharedString("absolute inset-0"))
                           .on_wheel([term](const ops::WheelEvent& e) { reactive::untracked([&] { term.wheeled(e); }); })
                           .into_element();

    builder::View root = builder::View().on_press([term] { term.field_ref.focus(); });
    auto& rs = root.node().style;
    setters::keyword(rs, StyleKey::Overflow, "hidden");
    setters::font_family(rs, reactive::reactive_of<SharedString>([family] { return SharedString(family.get()); }));
    setters::length(rs, StyleKey::FontSize, reactive::reactive_of<Length>([size_prop] { return Length(size_prop.get()); }));
    setters::color(rs, StyleKey::Color, reactive::reactive_of<kiv_core::element::style::AdaptiveColor>([] { return theme::current()->foreground; }));
    return std::move(root)
        .child(std::move(list_el))
        .child(std::move(wheel_pad))
        .child(std::move(field))
        .into_element();
}

}  // namespace kiv_base::term
