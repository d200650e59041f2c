// The time field's readers of outside text: the strict time-of-day reader (as text, and as the
// script value decoders of the time, the precision and the hour cycle see JSON), the hidden
// input's text difference and typed edits, and the segment editor driven by arbitrary operations.
// A read time is a valid time of day that formats back to exactly the trimmed text; the
// difference rebuilds the new text; one edit never applies more than its bound; the editor's time
// stays within the day with the invariants of its flags.
#include "kiv-base/time_field/editor.h"
#include "kiv-base/time_field/field.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kiv_base::time_field;
using kiv_core::element::JsIn;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;

namespace {

bool fuzz_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void check_read(std::string_view text) {
    const auto t = read_time(text);
    if (!t) return;
    if (t->seconds >= SECONDS_PER_DAY || t->fraction != 0) std::abort();
    while (!text.empty() && fuzz_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && fuzz_space(text.back())) text.remove_suffix(1);
    if (format_time(t->seconds, 0, text.size() == 8).view() != text) std::abort();
}

void check_editor(std::string_view ops) {
    if (ops.size() < 3) return;
    const uint32_t start = (uint32_t(uint8_t(ops[0])) << 9 | uint32_t(uint8_t(ops[1])) << 1) % SECONDS_PER_DAY;
    SegmentEditor e(TimeOfDay{start, 12345}, ops[2] & 1, ops[2] & 2);
    for (const char c : ops.substr(3)) {
        const uint8_t op = uint8_t(c);
        switch (op % 11) {
            case 0: e.input_digit(op / 11 % 10); break;
            case 1: e.step(op & 0x80 ? -1 : 1); break;
            case 2: e.clear_segment(); break;
            case 3: e.set_period(op & 0x80); break;
            case 4: e.toggle_period(); break;
            case 5: e.select(TimeSegment(op / 11 % 4)); break;
            case 6: e.next_segment(); break;
            case 7: e.previous_segment(); break;
            case 8: e.configure(op & 0x40, op & 0x80); break;
            case 9: e.set_time(TimeOfDay{uint32_t(op) * 337, 0}); break;
            case 10: e.step(int32_t(op) - 128); break;
        }
        if (e.time.seconds >= SECONDS_PER_DAY || e.time.fraction != 0) std::abort();
        if (!e.seconds && e.time.second() != 0) std::abort();
        if (e.segment == TimeSegment::Period && e.pending) std::abort();
        if (e.pending && *e.pending > 9) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_read(text);

    // The difference of the two halves rebuilds the second; the edits stay bounded.
    const std::string_view old_text = text.substr(0, size / 2), new_text = text.substr(size / 2);
    const TextChange change = text_change(old_text, new_text);
    if (change.inserted.size() > new_text.size()) std::abort();
    if (new_text.substr(new_text.size() - change.inserted.size()) != change.inserted) std::abort();
    if (change.removed > old_text.size()) std::abort();
    const auto edits = typed_edits(text);
    if (edits.size() > MAX_TYPED_CHARACTERS) std::abort();
    for (const uint8_t e : edits)
        if (e > 11) std::abort();

    check_editor(text);

    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};
    const auto time = kiv_core::element::value::from_js<TimeOfDay>(in);
    if (time.has_value() != (doc.is_string() && read_time(doc.get<std::string>()).has_value())) std::abort();
    const auto precision = kiv_core::element::value::from_js<TimePrecision>(in);
    if (precision.has_value() != (doc == Json("minute") || doc == Json("second"))) std::abort();
    const auto cycle = kiv_core::element::value::from_js<HourCycle>(in);
    if (cycle.has_value() != (doc == Json("h23") || doc == Json("h12"))) std::abort();
    return 0;
}
