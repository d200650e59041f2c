#pragma once
// Input tests: a headless window showing a small tree of node views, its input handled by the
// surface's input state, and the engine events it posted written as short lines.

#include "kiv-platform-macos/input/input.h"
#include "surface_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing {

class InputTest : public ::testing::Test {
protected:
    using EventKind = kiv_core::ops::EventKind;
    using EventType = kiv_host::window::EventType;

    void SetUp() override { surface->window->set_delegate(input.get()); }
    void TearDown() override { surface->window->set_delegate(nullptr); }

    // A node view placed in `parent` that listens to `kinds`.
    std::shared_ptr<view::KivView> add(uint32_t id, view::KivView& parent, float x, float y, float w, float h,
                                       std::initializer_list<EventKind> kinds = {},
                                       kiv_core::ops::Tag tag = kiv_core::ops::Tag::View);
    // Injects one event at (x, y) into the window; `ms` is the event's time.
    bool send(EventType type, double x, double y, uint32_t flags = 0, double ms = 0, int button = 0,
              uint32_t pressed = 0);
    // The events posted since the last call, as "node prop-name" lines; `detail` adds the payload.
    // Focus and blur (a click focuses what it lands on) are left out unless `show_focus` is set.
    std::vector<std::string> posted(bool detail = false);
    bool show_focus = false;

    std::shared_ptr<TestSurface> surface = TestSurface::make(400, 300);
    std::shared_ptr<input::Input> input = input::Input::create(surface);
};

}  // namespace kiv_platform_macos::testing
