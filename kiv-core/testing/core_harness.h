#pragma once
// What every engine test starts from: a core over the fixed text engine on a manual clock, a
// recording mount sink that receives each commit's batch, and short helpers to send ops.

#include "kiv-core/core/core.h"
#include "kiv-core/testing/fixed_text_engine.h"
#include "kiv-core/testing/recording_sink.h"
#include "kiv-core/style/value.h"
#include "kiv-core/time/time.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::testing {

class CoreHarness {
public:
    explicit CoreHarness(float width = 400.0f, float height = 300.0f);
    // A core over another text engine (a platform's own); `engine` is then made but unused.
    CoreHarness(std::shared_ptr<text::TextEngine> text, float width, float height);

    std::shared_ptr<FixedTextEngine> engine = std::make_shared<FixedTextEngine>();
    time::Clock clock = time::Clock::manual();
    core::Core core;
    RecordingMountSink sink;

    // Applies the op; a refusal is returned for the test to check.
    core::ApplyResult apply(ops::Op op) { return core.apply(std::move(op)); }
    // Applies the op and throws a `Fatal` with the error's debug form when it is refused, so that a
    // setup step that fails stops the test loudly.
    void must(ops::Op op);

    void create(uint32_t id, ops::Tag tag = ops::Tag::View);
    // Sets one property through a SetProp op; a refusal stops the test run.
    void prop(uint32_t id, ops::Prop prop);
    void create_text(uint32_t id, std::string text);
    void insert(uint32_t parent, uint32_t child, std::optional<uint32_t> anchor = std::nullopt);
    // A view of that tag and fixed size, appended to `parent`.
    void view(uint32_t id, uint32_t parent, float width, float height, ops::Tag tag = ops::Tag::View);
    // Sets the node's style to the given one.
    void style(uint32_t id, const style::Style& style);
    // A style of fixed size.
    static style::Style sized(float width, float height);
    // A style patch of (name, value) declarations, as a script's inline style sends it; a refused
    // declaration stops the test run.
    static std::shared_ptr<const style::StylePatch> patch_of(
        std::initializer_list<std::pair<const char*, style::StyleValue>> decls);

    // Commits, hands the batch to the sink and answers its listing ("" when there was no batch).
    std::string commit();
    // The same, keeping only the lines of the named items.
    std::string commit(const std::vector<std::string_view>& names);
    // The error events the core has queued so far, as "#id message (code)".
    std::vector<std::string> error_events() const;
    // The native calls settled for the script side so far, as "7 = <json>" or "7 ! message".
    std::vector<std::string> settled_calls() const;

    core::Key key(uint32_t id) const;
    core::Node& node(uint32_t id) { return core.node(key(id)); }

private:
    time::ClockGuard m_clock_guard;
};

}  // namespace kiv_core::testing
