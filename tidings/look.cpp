#include "tidings/look.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/text/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace tidings::look {

namespace {

namespace setters = kiv_core::element::style::setters;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::element::reactive::Reactive;
using kiv_core::element::style::Binder;

constexpr std::string_view META_SEPARATOR = " · ";

bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

AdaptiveColor hex(uint32_t rgb) { return AdaptiveColor::rgb(rgb, rgb); }

uint32_t accent(rss::Source source) { return source == rss::Source::Second ? GREEN : BLUE; }

std::string last_synced(std::string_view updated) { return fmt::format("最近同步 · {}", updated); }

std::string first_character(std::string_view text) {
    if (text.empty()) {
        return "?";
    }
    const size_t length = std::min<size_t>(kiv_core::text::utf8_length_at(text, 0), text.size());
    return std::string(text.substr(0, length));
}

std::string meta_line(const rss::FeedItem& item, std::string_view label) {
    if (item.author.empty()) {
        return fmt::format("{}{}{}", label, META_SEPARATOR, item.date.view());
    }
    return fmt::format("{}{}{}{}{}", label, META_SEPARATOR, item.author.view(), META_SEPARATOR,
                       item.date.view());
}

std::string body_text(const rss::FeedItem& item) {
    if (!item.content.empty()) {
        return item.content.str();
    }
    if (!item.summary.empty()) {
        return item.summary.str();
    }
    return std::string(NO_BODY);
}

bool web_link(std::string_view link) {
    std::string_view rest;
    if (starts_with_ascii_case(link, "https://")) {
        rest = link.substr(8);
    } else if (starts_with_ascii_case(link, "http://")) {
        rest = link.substr(7);
    } else {
        return false;
    }
    if (rest.empty() || rest.front() == '/') {
        return false;  // no host
    }
    for (const char c : link) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

void open_link(const std::string& link) {
    if (!web_link(link)) {
        return;
    }
    auto request = kiv_core::element::services::open_url(link);
    kiv_core::element::ambient::act(std::move(request.action));
}

void fills(StyleRefinement& r) {
    r.number(StyleKey::FlexGrow, 1);
    r.number(StyleKey::FlexShrink, 1);
    length(r, StyleKey::FlexBasis, 0.0f);
}

void length(StyleRefinement& r, StyleKey key, float points) {
    setters::length(r, key, kiv_core::element::reactive::Reactive<Length>(Length(Points(points))));
}

void length(StyleRefinement& r, StyleKey key, float (*points)()) {
    // One binder per function and key for the whole program: a long list's rows each take the same
    // few, so a row makes no binder of its own, and rows styled alike keep equal styles.
    using Made = std::tuple<float (*)(), StyleKey, Binder>;
    static std::mutex lock;
    static std::vector<Made> made;
    Binder binder;
    {
        std::lock_guard guard(lock);
        auto found = std::find_if(made.begin(), made.end(), [&](const Made& m) {
            return std::get<0>(m) == points && std::get<1>(m) == key;
        });
        if (found == made.end()) {
            auto push = [points, key](StyleRefinement& into) {
                setters::length(into, key, Reactive<Length>(Length(Points(points()))));
            };
            found = made.insert(
                made.end(), Made{points, key, std::make_shared<const std::function<void(StyleRefinement&)>>(push)});
        }
        binder = std::get<2>(*found);
    }
    r.bind(std::move(binder));
}

void number(StyleRefinement& r, StyleKey key, float value) { r.number(key, value); }

void keyword(StyleRefinement& r, StyleKey key, std::string_view word) { setters::keyword(r, key, word); }

}  // namespace tidings::look
