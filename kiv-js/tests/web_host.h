#pragma once
// A real script host on a manual clock for the web class tests: scripts run as the application's
// do, uncaught errors are collected, and values are read back as text.

#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"
#include "kiv-js/tests/js_vm.h"
#include "kiv-js/web/mod.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::testing {

struct WebHost {
    explicit WebHost(bool harden = false, kiv_core::time::Clock on = kiv_core::time::Clock::manual())
        : clock(on), guard(clock.enter()) {
        host::HostOptions options;
        options.harden = harden;
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(text.substr(0, text.find('\n'))); });
        host->set_rejection_handler([this](std::string text) { rejections.push_back(std::move(text)); });
    }

    // Runs a global script (its jobs drained); the failure's first line, or empty.
    std::string run(std::string_view source) {
        auto result = host->eval_script("test.js", source);
        if (!result) return result.error().substr(0, result.error().find('\n'));
        return {};
    }
    // Evaluates the bundle as the application's module.
    std::string bundle(std::string_view source) {
        auto result = host->eval_source(source);
        if (!result) return result.error().substr(0, result.error().find('\n'));
        return {};
    }
    // The expression's value as text; a throw reads "throws: " and the error's text.
    std::string value(std::string_view expression) {
        std::string source = "(() => { let out; try { out = String((" + std::string(expression) +
                             ")); } catch (e) { out = 'throws: ' + String(e); } throw out; })()";
        auto result = host->eval_script("value.js", source);
        if (result) return "<no value>";
        return result.error();
    }
    void advance_ms(uint64_t ms) {
        clock.advance_by(kiv_core::time::Duration::from_millis(ms));
        host->run_timers(kiv_core::time::now());
    }

    kiv_core::time::Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<host::Host> host;
    std::vector<std::string> errors;
    std::vector<std::string> rejections;
};

// A bare context with the web globals installed, for the native side of the web classes.
struct WebVm : JsVm {
    WebVm() { EXPECT_TRUE(web::install(ctx).has_value()); }
};

struct ValueRow {
    const char* expression;
    const char* expected;
};

inline void expect_rows(WebHost& f, std::initializer_list<ValueRow> rows) {
    for (const ValueRow& row : rows) EXPECT_EQ(f.value(row.expression), row.expected) << row.expression;
}

}  // namespace kiv_js::testing
