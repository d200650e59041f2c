// The engine-thread side of highlighting: what a code block shows at once, and the deferred task
// that hands a parse to the blocking pool and writes its spans into the block's signal.

#include "kiv-base/text_view/highlight.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/flow/region.h"

namespace kiv_base::text_view::highlight {

namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
namespace task = kiv_core::element::task;
using kiv_core::element::reactive::Signal;

namespace {

std::string_view trim_language(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

// Named (not file-local): the deferred task's coroutine frame holds one.
namespace detail {

// `tokens` of the code started on the blocking pool.
ambient::Blocking<Spans> start_tokens(std::string language, std::shared_ptr<const std::string> code) {
    return ambient::blocking([language = std::move(language), code = std::move(code)] { return tokens(language, *code); });
}

// The worker's spans, or none when its closure failed: a failure is dropped here, so that the
// task ends quietly and the block keeps what it shows.
class HighlightSettled {
public:
    explicit HighlightSettled(ambient::Blocking<Spans> job) : m_job(std::move(job)) {}
    std::optional<std::optional<Spans>> poll(task::Context& cx) {
        try {
            auto done = m_job.poll(cx);
            if (!done) return std::nullopt;
            return std::optional<Spans>(std::move(*done));
        } catch (...) {
            return std::optional<Spans>();
        }
    }

private:
    ambient::Blocking<Spans> m_job;
};

}  // namespace detail

task::Async<task::Unit> later(std::string language, std::shared_ptr<const std::string> code, Signal<Spans> signal) {
    std::optional<Spans> found = co_await detail::HighlightSettled(detail::start_tokens(std::move(language), std::move(code)));
    if (found) signal.try_set(std::move(*found));
}

std::optional<Elements> built_in(const CodeBlock& block) {
    if (!block.language) return std::nullopt;
    return built_in(std::string_view(*block.language), block.code);
}

std::optional<Elements> built_in(std::optional<std::string_view> language_given, std::string_view code) {
    if (!language_given) return std::nullopt;
    const std::string_view language = trim_language(*language_given);
    if (syntax::plain(language) || code.size() > MAX_CODE_BYTES) return std::nullopt;
    Spans initial;
    // The grammar set is never built on the engine thread: before it is, every block takes the
    // deferred path, and the worker builds it.
    if (syntax::syntaxes_loaded()) {
        const Syntax* grammar = syntax::find_syntax(language);
        if (!grammar) return std::nullopt;
        LockedCache locked = cache();
        if (auto hit = locked->get(*grammar, code)) {
            locked.unlock();
            return shown_runs(*grammar, code, *hit);
        }
        Job job = locked->job(*grammar, code);
        if (locked->at_once(job)) {
            locked.unlock();
            job.run();
            Elements runs = shown_runs(*grammar, code, job.spans);
            locked.lock();
            locked->finish(std::move(job));
            return runs;
        }
        initial = std::move(job.spans);
    }
    auto text = std::make_shared<const std::string>(code);
    const auto signal = Signal<Spans>::new_(std::move(initial));
    ambient::spawn<task::Unit>(later(std::string(language), text, signal));
    Elements out;
    out.push_back(flow::dynamic(flow::render_fn([text, signal]() -> flow::Elements {
        return signal.with([&](const Spans& known) { return spans(*text, known); });
    })));
    return out;
}

}  // namespace kiv_base::text_view::highlight
