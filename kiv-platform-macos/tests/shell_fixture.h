#pragma once
// A shell on the headless host: its services scripted in memory, its engine link recording what it is
// told, and a main window showing.

#include "kiv-core/ops/payload.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/layer/layer.h"
#include "kiv-platform-macos/app/shell.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv_platform_macos::testing {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell = app::Shell::make({host, system, clipboard, alerts, menus, tray}, link, 3);
        shell->app_name = "Tidings";
        main_window = host.create_window({.content_rect = {100, 100, 1200, 800}, .title = "Tidings"});
        shell->windows().set_main(main_window, kiv_host::layer::Layer::create());
        main_window->order_front(true);
    }

    // The fields of the events of `kind` sent to node 1, in order, as "name=value" texts.
    std::vector<std::string> answers(kiv_core::ops::EventKind kind) {
        std::vector<std::string> out;
        for (const auto& sent : link.events) {
            if (sent.node != 1 || sent.kind != kind) continue;
            std::string line;
            for (const auto& f : *sent.payload.field_list()) {
                if (!line.empty()) line += ' ';
                line += std::string(f.name.view()) + "=" + text(f.value);
            }
            out.push_back(line);
        }
        return out;
    }
    static std::string text(const kiv_core::ops::PayloadValue& v) {
        if (auto n = v.as_number()) return std::to_string(int64_t(*n));
        if (auto b = v.as_bool()) return *b ? "true" : "false";
        if (auto* t = v.as_text()) return *t;
        if (v.as_bounds()) return "bounds";
        return "null";
    }

    kiv_host::headless::HeadlessHost host;
    kiv_host::headless::HeadlessSystemInfo system;
    kiv_host::headless::HeadlessClipboard clipboard;
    kiv_host::headless::HeadlessAlertHost alerts;
    kiv_host::headless::HeadlessMenuHost menus;
    kiv_host::headless::HeadlessTrayHost tray;
    window::RecordingSurfaceLink link;
    std::shared_ptr<app::Shell> shell;
    std::shared_ptr<kiv_host::window::HostWindow> main_window;
};

}  // namespace kiv_platform_macos::testing
