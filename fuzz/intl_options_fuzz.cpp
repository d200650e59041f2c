// The option and time-zone readers of the `Intl` formats: the input, read as JSON when it is JSON and
// as a text otherwise, is handed to NumberFormat, DateTimeFormat, getCanonicalLocales and the
// toLocaleString methods as locales and as options, and as a `timeZone` name; its text also goes
// through the readers of fixed zones, offsets and the device's `TZ` value. Every call formats or
// throws an error, and a format made answers for any number and time.
#include "fuzz/web_vm.h"
#include "kiv-js/web/format/zone.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

constexpr const char* INTL_OPTIONS_FUZZ = R"js(
const fail = (what) => { globalThis.broken = what; };
let v = text;
try { v = JSON.parse(text); } catch (e) {}
const made = [];
const attempt = (what, f) => {
  try { const out = f(); if (out && typeof out.format === "function") made.push(out); }
  catch (e) { if (!(e instanceof Error)) fail(what + " threw " + e); }
};
attempt("number options", () => new Intl.NumberFormat(undefined, v));
attempt("number locales", () => new Intl.NumberFormat(v));
attempt("number both", () => new Intl.NumberFormat(v, v));
attempt("date options", () => new Intl.DateTimeFormat(undefined, v));
attempt("date locales", () => new Intl.DateTimeFormat(v));
attempt("date both", () => new Intl.DateTimeFormat(v, v));
attempt("zone", () => new Intl.DateTimeFormat(undefined, { timeZone: text, timeZoneName: "short", hour: "numeric" }));
attempt("canonical", () => Intl.getCanonicalLocales(v));
attempt("number text", () => (1234.5).toLocaleString(v, v));
attempt("bigint text", () => (12345678901234567890n).toLocaleString(v, v));
attempt("date text", () => new Date(0).toLocaleString(v, v));
attempt("date only", () => new Date(8.64e15).toLocaleDateString(v, v));
attempt("time only", () => new Date(-8.64e15).toLocaleTimeString(v, v));
for (const f of made) {
  const answers = (what, g) => { try { g(); } catch (e) { if (!(e instanceof Error)) fail(what + " threw " + e); } };
  answers("resolved", () => JSON.stringify(f.resolvedOptions()));
  for (const x of [0, -0, 1.5, -1234567.891, 1e21, 1e-7, NaN, Infinity, 123456789012345678901234567890n, 8.64e15, -8.64e15, Date.now()]) {
    answers("format", () => { if (typeof f.format(x) !== "string") fail("format gave no text"); });
    answers("parts", () => f.formatToParts(x));
  }
}
)js";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace format = kiv_js::web::format;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto zone = format::fixed_zone(text)) (void)format::date::zone_name(zone->kind, zone->offset);
    if (auto minutes = format::parse_offset(text); minutes && (*minutes < -24 * 60 || *minutes > 24 * 60)) {
        std::fprintf(stderr, "an offset of %d minutes\n", *minutes);
        std::abort();
    }
    (void)format::posix_zone(text, [] { return std::optional<kiv_core::platform::TimeZone>(); });

    kiv_fuzz::WebVm vm;
    if (!vm.ready()) return 0;
    vm.set_latin1("text", text);
    vm.run(INTL_OPTIONS_FUZZ);
    if (vm.flag("broken")) std::abort();
    return 0;
}
