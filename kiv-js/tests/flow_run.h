#pragma once
// A script host for the control-flow tests: evaluates a bundle, checks expressions and lists the
// operations it queued, one line each.
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kiv_js::flow_testing {

using Lines = std::vector<std::string>;

inline std::string flow_op_line(const kiv_core::ops::Op& operation) {
    namespace op = kiv_core::ops::op;
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, op::Create>) return fmt::format("create {} {}", o.node, o.tag);
            else if constexpr (std::is_same_v<T, op::CreateText>) return fmt::format("text {} '{}'", o.node, o.text);
            else if constexpr (std::is_same_v<T, op::SetText>) return fmt::format("set-text {} '{}'", o.node, o.text);
            else if constexpr (std::is_same_v<T, op::Insert>)
                return o.anchor ? fmt::format("insert {} {} before {}", o.parent, o.child, *o.anchor)
                                : fmt::format("insert {} {}", o.parent, o.child);
            else if constexpr (std::is_same_v<T, op::Remove>) return fmt::format("remove {} {}", o.parent, o.child);
            else if constexpr (std::is_same_v<T, op::Release>) return fmt::format("release {}", o.node);
            else if constexpr (std::is_same_v<T, op::SetProp>) return fmt::format("prop {} {}", o.node, o.prop->variant_name());
            else if constexpr (std::is_same_v<T, op::Listen>)
                return fmt::format("listen {} {} {}", o.node, kiv_core::ops::debug_name(o.kind), o.on ? "on" : "off");
            else if constexpr (std::is_same_v<T, op::Pace>) return fmt::format("pace {}", o.node);
            else if constexpr (std::is_same_v<T, op::Command>)
                return fmt::format("command {} {}", o.node, kiv_core::ops::debug_text(o.command));
            else return "other";
        },
        operation);
}

struct FlowRun {
    explicit FlowRun(uint64_t change_limit = 8'000'000)
        : clock(kiv_core::time::Clock::manual()), guard(clock.enter()) {
        host::HostOptions options;
        options.harden = false;
        options.change_limit = change_limit;
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
    }
    std::string bundle(std::string source) {
        auto done = host->eval_source(source);
        return done ? std::string() : done.error();
    }
    bool holds(std::string_view expression) {
        auto result = host->eval_script("check.js", std::string(expression));
        return result && *result;
    }
    std::vector<kiv_core::ops::Op> raw_ops() {
        std::vector<kiv_core::ops::Op> taken;
        host->take_ops(taken);
        return taken;
    }
    Lines ops() {
        Lines out;
        for (const auto& o : raw_ops()) out.push_back(flow_op_line(o));
        return out;
    }

    kiv_core::time::Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<host::Host> host;
    Lines errors;
};

inline size_t count_prefix(const Lines& lines, std::string_view prefix) {
    size_t n = 0;
    for (const auto& l : lines) n += l.starts_with(prefix) ? 1 : 0;
    return n;
}

}  // namespace kiv_js::flow_testing
