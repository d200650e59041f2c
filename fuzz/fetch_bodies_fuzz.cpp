// Header lists and the media types of bodies and blobs as scripts and servers give them: the first
// line of the input is a header value (a content type), the second a header name, the rest a body.
// The name and value go into `Headers` (appended, set, read back, sorted by iteration); the value is
// the type of a `Blob` and a `File`, and the content type of a `Response` and a `Request` whose body
// is then read as form data (URL-encoded or multipart, its boundary from the type), as a blob and
// as text. A blob's own type is empty or printable ASCII in lower case, the blob a body reads as
// takes the body's content type in ASCII lower case, a header value read back holds no CR, LF or
// NUL, and nothing throws anything but an error.
#include "fuzz/web_vm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

constexpr const char* FETCH_BODIES_FUZZ = R"js(
const fail = (what) => { globalThis.broken = what; };
const errorOnly = (what) => (e) => { if (!(e instanceof Error)) fail(what + " threw " + e); };
const plainType = (t) => typeof t === "string" && /^[\x20-\x7e]*$/.test(t) && t === t.toLowerCase();
const cleanValue = (v) => v === null || (typeof v === "string" && !/[\r\n\0]/.test(v));
try {
  const h = new Headers();
  h.append(name, value);
  h.append("content-type", value);
  h.set(name, value + value);
  if (!cleanValue(h.get(name)) || !cleanValue(h.get("content-type"))) fail("header value");
  for (const [n, v] of h) if (n !== n.toLowerCase() || !cleanValue(v)) fail("header pair");
  h.getSetCookie();
} catch (e) { errorOnly("headers")(e); }
try { new Headers([[name, value], ["content-type", value]]); } catch (e) { errorOnly("header list")(e); }
try { if (!plainType(new Blob([body], { type: value }).type)) fail("blob type"); } catch (e) { errorOnly("blob")(e); }
try { if (!plainType(new File([body], name, { type: value }).type)) fail("file type"); } catch (e) { errorOnly("file")(e); }
const bodies = [];
try { bodies.push(() => new Response(body, { headers: { "content-type": value } })); } catch (e) {}
try { bodies.push(() => new Request("https://example.com/", { method: "POST", body, headers: [["content-type", value]] })); } catch (e) {}
try { bodies.push(() => new Response(new Blob([body], { type: value }))); } catch (e) {}
for (const make of bodies) {
  try {
    make().formData().then((form) => { for (const [k, v] of form) if (typeof k !== "string") fail("form name"); },
                           errorOnly("formData"));
    const sent = make().headers.get("content-type");
    const lowered = sent === null ? "" : sent.replace(/[A-Z]/g, (c) => c.toLowerCase());
    make().blob().then((b) => { if (b.type !== lowered) fail("body blob type " + JSON.stringify([b.type, lowered])); }, errorOnly("blob()"));
    make().text().then(() => {}, errorOnly("text()"));
    const r = make();
    if (!cleanValue(r.headers.get("content-type"))) fail("body content type");
  } catch (e) { errorOnly("body")(e); }
}
)js";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t first = std::min(input.find('\n'), input.size());
    const std::string_view value = input.substr(0, first);
    input.remove_prefix(std::min(first + 1, input.size()));
    const size_t second = std::min(input.find('\n'), input.size());
    const std::string_view name = input.substr(0, second);
    input.remove_prefix(std::min(second + 1, input.size()));

    kiv_fuzz::WebVm vm;
    if (!vm.ready()) return 0;
    vm.set_latin1("value", value);
    vm.set_latin1("name", name);
    vm.set_bytes("body", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
    vm.run(FETCH_BODIES_FUZZ);
    if (vm.flag("broken")) {
        std::fprintf(stderr, "a header list or body broke its promise\n");
        std::abort();
    }
    return 0;
}
