#pragma once
// A real script host on a manual clock, as the engine drives it, for the environment, key map and
// platform module tests: bundles evaluated, expressions checked, the engine's reports and events
// handed in through the host's own entry points, and the operations it queued taken back.

#include "kiv-core/ops/op.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_js::testing {

struct ScriptHostVm {
    explicit ScriptHostVm(uint64_t change_limit = 8'000'000)
        : clock(kiv_core::time::Clock::manual()), guard(clock.enter()) {
        host::HostOptions options;
        options.harden = false;
        options.change_limit = change_limit;
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
    }
    // Evaluates a bundle; the error text, or empty.
    std::string bundle(std::string source) {
        auto done = host->eval_source(source);
        return done ? std::string() : done.error();
    }
    // The JSON text of a global expression ("undefined" for undefined; "throws: " and the error's
    // text when it throws), read back as the text of a thrown string.
    std::string json(const std::string& expression) {
        const std::string source = "(() => { let out; try { const v = (" + expression +
                                   "); out = v === undefined ? 'undefined' : JSON.stringify(v); } catch (e) { out = "
                                   "'throws: ' + String(e); } throw out; })()";
        auto done = host->eval_script("probe.js", source);
        if (done) return "?";
        return done.error();
    }
    bool holds(const std::string& expression) {
        auto result = host->eval_script("check.js", "!!(" + expression + ")");
        return result && *result;
    }
    std::vector<kiv_core::ops::Op> ops() {
        std::vector<kiv_core::ops::Op> taken;
        host->take_ops(taken);
        return taken;
    }
    // The root's props of one kind queued since the last call (the last one wins).
    template <typename P>
    std::vector<P> root_props() {
        std::vector<P> out;
        for (const auto& op : ops())
            if (const auto* set = std::get_if<kiv_core::ops::op::SetProp>(&op); set && set->node == 1 && set->prop)
                if (const auto* p = set->prop->get_if<P>()) out.push_back(*p);
        return out;
    }

    kiv_core::time::Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<host::Host> host;
    std::vector<std::string> errors;
};

}  // namespace kiv_js::testing
