#pragma once
// An accessibility element as the exported tree lists it: a view (a node view, or a foreign view such
// as a native text field) or one of the synthetic elements the module makes for tables and scroll
// views (columns, scroll bars).

#include "kiv-host/geometry/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::view {
class KivView;
class NativeView;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::access {

struct Element;

// A synthetic element: it holds its node view weakly, so one that outlives its view answers nil,
// zero or empty.
struct Synthetic {
    virtual ~Synthetic() = default;
    // The id the exported tree gives it; unique among a window's elements.
    virtual uint64_t element_id() const = 0;
    virtual std::string_view role() const = 0;
    virtual view::KivView* parent() const = 0;
    virtual std::vector<Element> children() const = 0;
    virtual std::string value() const = 0;
    virtual kiv_host::geometry::Rect frame() const = 0;
};

struct Element {
    std::shared_ptr<view::NativeView> view;
    std::shared_ptr<Synthetic> synthetic;

    static Element of(std::shared_ptr<view::NativeView> v) { return {std::move(v), nullptr}; }
    static Element of(std::shared_ptr<Synthetic> s) { return {nullptr, std::move(s)}; }
    // The node view it is, if it is one.
    view::KivView* node_view() const;
    bool operator==(const Element& o) const { return view == o.view && synthetic == o.synthetic; }
};

using Elements = std::vector<Element>;

}  // namespace kiv_platform_macos::access
