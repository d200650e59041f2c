#include "kiv-base/otp_input/model.h"

#include "kiv-core/animation/motion.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <atomic>

namespace kiv_base::otp_input {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace animated = kiv_core::element::animated;
namespace motion = kiv_core::animation::motion;
namespace aops = kiv_core::animation::ops;

// The byte length of the character that starts at `at`: a well-formed UTF-8 sequence, or one byte.
size_t char_at(std::string_view text, size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n <= 1 || at + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    return n;
}

char32_t scalar_at(std::string_view text, size_t at, size_t n) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (n == 1) return b;
    char32_t c = b & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return c;
}

// The revert's second write of the field text, one task after the first.
ambient::Async<ambient::Unit> put_back(Signal<std::string> field_text, std::string code,
                                       kiv_core::element::element_ref::ElementRef field) {
    const uint32_t end = utf16_length(code);
    field_text.set(std::move(code));
    field.set_selection(end, end);
    co_return;
}

std::atomic<bool> g_cells_capped{false};

}  // namespace

uint32_t cell_count(uint32_t length) {
    if (length <= MAX_CELLS) return length;
    if (!g_cells_capped.exchange(true))
        kiv_core::log::warn("kiv_base::otp_input", "OtpInput.length: {} cells asked for, {} shown", length, MAX_CELLS);
    return MAX_CELLS;
}

Edit diff(std::string_view before, std::string_view after) {
    size_t i = 0;
    while (i < before.size() && i < after.size()) {
        const size_t a = char_at(before, i);
        const size_t b = char_at(after, i);
        if (a != b || before.compare(i, a, after, i, b) != 0) break;
        i += a;
    }
    return Edit{char_count(before.substr(i)), after.substr(i)};
}

std::optional<char> digit(char32_t c) {
    if (c >= U'0' && c <= U'9') return char(c);
    if (c >= 0xFF10 && c <= 0xFF19) return char(c - 0xFEE0);
    return std::nullopt;
}

size_t char_count(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i += char_at(text, i)) ++n;
    return n;
}

uint32_t utf16_length(std::string_view text) {
    // By the characters `diff` counts: a byte that starts no well-formed sequence stands for one
    // replacement character, one unit.
    uint32_t n = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t len = char_at(text, i);
        n += len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}

size_t prefix_bytes(std::string_view text, size_t n) {
    size_t i = 0;
    for (; i < text.size() && n > 0; --n) i += char_at(text, i);
    return i;
}

std::string next_code(std::string_view base, const Edit& edit, uint32_t length) {
    const uint32_t room = cell_count(length);
    std::string digits;
    for (size_t i = 0; i < edit.inserted.size() && digits.size() < std::max<size_t>(room, 1);) {
        const size_t n = char_at(edit.inserted, i);
        if (const auto d = digit(scalar_at(edit.inserted, i, n))) digits += *d;
        i += n;
    }
    // A whole code (a paste, the system's autofill) replaces what was there.
    if (room > 0 && digits.size() >= room) return digits.substr(0, room);
    const size_t chars = char_count(base);
    std::string next(base.substr(0, edit.removed >= chars ? 0 : prefix_bytes(base, chars - edit.removed)));
    size_t have = edit.removed >= chars ? 0 : chars - edit.removed;
    for (const char d : digits) {
        if (have >= room) break;
        next += d;
        ++have;
    }
    return next;
}

size_t group_size(uint32_t length, uint32_t groups) {
    const uint32_t n = std::min(std::max<uint32_t>(groups, 1), std::max<uint32_t>(length, 1));
    return std::max<size_t>((size_t(length) + n - 1) / n, 1);
}

size_t active_cell(size_t chars, uint32_t length) {
    length = cell_count(length);
    return std::min(chars, size_t(length == 0 ? 0 : length - 1));
}

void put(Signal<std::vector<Bounds>> list, size_t index, Bounds bounds) {
    const bool same = list.with_untracked(
        [&](const std::vector<Bounds>& v) { return index < v.size() && v[index] == bounds; });
    if (same) return;
    list.update([&](std::vector<Bounds>& v) {
        if (v.size() <= index) v.resize(index + 1);
        v[index] = bounds;
    });
}

std::optional<kiv_core::geometry::Point<kiv_core::geometry::Points>> caret_at(
    const std::vector<Bounds>& cells, const std::vector<Bounds>& groups, size_t active, size_t group_size,
    float char_width, float line_height) {
    if (active >= cells.size()) return std::nullopt;
    const Bounds c = cells[active];
    const size_t g = active / std::max<size_t>(group_size, 1);
    if (g >= groups.size()) return std::nullopt;
    const Bounds p = groups[g];
    auto middle = [](float extent, float unit) -> float {
        if (!(unit > 0)) return 0;
        const float count = std::max(std::floor(extent / unit + 0.01f), 0.0f);
        return count == 0 ? 0 : float((size_t(count) - 1) / 2);
    };
    using kiv_core::geometry::Points;
    return kiv_core::geometry::Point<Points>{
        Points(c.origin.x.value + p.origin.x.value + char_width * middle(c.size.width.value, char_width)),
        Points(c.origin.y.value + p.origin.y.value + line_height * middle(c.size.height.value, line_height))};
}

Blink Blink::make() {
    Blink b;
    b.running = kiv_core::element::reactive::stored<std::optional<animated::Animation>>(std::nullopt);
    b.opacity = ambient::animated_value(1.0f);
    return b;
}

void Blink::start(uint32_t delay_ns, bool cells) const {
    if (auto old = running.replace(std::nullopt)) old->stop();
    opacity.set(1.0f);
    if (cells || kiv_core::element::reactive::untracked([] { return ambient::reduce_motion(); })) return;
    const aops::Easing hold = aops::easing::Steps{1, aops::StepPosition::JumpEnd};
    motion::MotionTiming timing;
    timing.iterations = std::nullopt;
    timing.easing = aops::easing::Linear{};
    timing.duration_ms = 1000;
    timing.delay_ms = 0;
    const std::vector<motion::Keyframe> frames = {{0.0f, hold, 0.0f}, {0.5f, hold, 1.0f}, {1.0f, std::nullopt, 0.0f}};
    const float delay_ms = float(delay_ns) / 1'000'000'000.0f * 1000.0f;
    animated::Animation blink = animated::Animation::group(
        {animated::Animation::delay(delay_ms), animated::Animation::keyframes(opacity.node(), frames, timing)},
        animated::GroupKind::Sequence);
    (void)blink.start();
    running.replace(std::move(blink));
}

void Blink::stop() const {
    if (auto old = running.replace(std::nullopt)) old->stop();
}

std::optional<Model::Changed> Model::typed(const std::string& t,
                                           const kiv_core::element::element_ref::ElementRef& field) const {
    revert_task.with([](std::optional<ambient::Spawned<ambient::Unit>>& slot) {
        if (slot) std::move(*slot).cancel();
        slot.reset();
    });
    const std::string prev = field_text.get_untracked();
    const Edit edit = diff(prev, t);
    const std::string base = committed.get();
    const uint32_t len = length.get_untracked();
    std::string next = next_code(base, edit, len);
    std::optional<Changed> changed;
    if (next != base) {
        committed.replace(next);
        own_changes.with([&](std::deque<std::string>& q) {
            if (q.size() >= MAX_OWN_CHANGES) q.pop_front();
            q.push_back(next);
        });
        code.keep(SharedString(next));
        changed = Changed{next, char_count(next) == cell_count(len)};
    }
    if (t == next) {
        field_text.set(next);
    } else if (next != prev) {
        const uint32_t end = utf16_length(next);
        field_text.set(next);
        field.set_selection(end, end);
    } else {
        // Nothing changed: the field shows the refused text until a later task puts the code back.
        field_text.set(t);
        auto task = ambient::spawn<ambient::Unit>(put_back(field_text, next, field));
        revert_task.with([&](std::optional<ambient::Spawned<ambient::Unit>>& slot) { slot.emplace(std::move(task)); });
    }
    return changed;
}

void Model::selected(uint32_t start, uint32_t end, const kiv_core::element::element_ref::ElementRef& field) const {
    const uint32_t n = field_text.with_untracked([](const std::string& t) { return utf16_length(t); });
    if (start != n || end != n) field.set_selection(n, n);
}

void Model::sync(const std::string& now) const {
    const bool echo = own_changes.with([&](std::deque<std::string>& q) {
        const auto found = std::find(q.begin(), q.end(), now);
        if (found == q.end()) return false;
        q.erase(q.begin(), found + 1);
        return true;
    });
    if (echo) return;
    own_changes.with([](std::deque<std::string>& q) { q.clear(); });
    committed.replace(now);
    if (field_text.with_untracked([&](const std::string& t) { return t != now; })) field_text.set(now);
}

}  // namespace kiv_base::otp_input
