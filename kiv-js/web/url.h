#pragma once
// The web classes `URL` and `URLSearchParams` over the system's one URL parser. A URL and the
// search parameters made with it hold each other for life: a change of either shows in the other.

#include "kiv-js/web/mod.h"

#include "kiv-core/url/url.h"

#include <span>
#include <string>
#include <string_view>

namespace kiv_js::web::url {

std::span<const Spec> classes();

// The native data of a URLSearchParams object: its pairs, and the URL it belongs to (undefined
// for one made by its constructor).
class Params final : public Object {
public:
    kiv_core::url::FormList list;
    js::V url;
    // The bytes of all names and values, kept with the list so that a limit check costs nothing.
    size_t text_bytes = 0;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// The native data of a URL object: the parsed URL and its search parameters, made together.
class UrlData final : public Object {
public:
    kiv_core::url::Url url;
    js::V params;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// Writes the pairs of a search parameters object into its URL's query (removing the query when they
// write as nothing); an object without a URL only keeps its pairs. Failure only when the objects
// cannot be borrowed (the registry's TypeError pending).
js::Result<void> update(JSContext* ctx, JSValueConst params);
// The pairs as form text.
std::string serialize(const kiv_core::url::FormList& pairs);
// The pairs of form text.
kiv_core::url::FormList parse_query(std::string_view text);
// The form text of a URLSearchParams object; failure (TypeError pending) for any other value.
js::Result<std::string> params_string(JSContext* ctx, JSValueConst value);

}  // namespace kiv_js::web::url
