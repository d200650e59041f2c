#pragma once
// Child processes of a runtime: the checked request (`Launch`), the environment a child gets, the
// search for its program, and `start`, which launches the child with three pipes as the leader of
// its own process group and hands it to a supervisor thread. The engine thread talks to a child
// only through its `Control`: commands go in over the input channel, output and the exit come back
// over the event channel. `Children` is the runtime's registry of live children; it holds their
// quota slots and ends them all when the runtime closes.

#include <tl/expected.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kiv-core/element/system.h"
#include "kiv-core/runtime/process/channel.h"
#include "kiv-core/time/time.h"

namespace kiv_core::runtime::process::native {

using element::system::JsError;
using element::system::System;

inline constexpr uint64_t PROCESS_CHILDREN_LIMIT = 32;
inline constexpr size_t MAX_ARGUMENTS = 4096;
inline constexpr uint64_t STDIN_QUEUE_LIMIT = 1048576;
// Bytes of output events of one runtime that may wait for the engine thread.
inline constexpr uint64_t PENDING_OUTPUT_LIMIT = 8388608;

using Environment = std::vector<std::pair<std::string, std::string>>;

// A request to run a program, checked against the runtime's grants.
struct Launch {
    // The program as the script named it; also the child's argv[0].
    std::string executable;
    std::vector<std::string> args;
    // Resolved and verified to be an existing directory.
    std::string cwd;
    // The child's whole environment.
    Environment env;
    // None: no time limit.
    std::optional<time::Duration> timeout;

    static tl::expected<Launch, JsError> make(const System& system, std::string executable,
                                              std::vector<std::string> args, std::optional<std::string> cwd,
                                              std::optional<time::Duration> timeout);
};

// The environment a child starts with, built from this process's own: the fixed host variables
// (PATH, HOME, TMPDIR, TMP, TEMP, LANG, SYSTEMROOT, USERPROFILE), every LC_ variable, and the names
// the rules list in process.env (in every layer). Names that are not UTF-8 are never passed.
Environment child_env(const access::Access& access);

// The canonical path of an executable regular file.
tl::expected<std::string, JsError> executable(std::string_view path);

// A command for a child's supervisor.
struct Input {
    enum class Kind : uint8_t { Data, End, Kill };
    Kind kind = Kind::End;
    std::string bytes;  // Data only

    static Input data(std::string bytes) { return {Kind::Data, std::move(bytes)}; }
    static Input end() { return {Kind::End, {}}; }
    static Input kill() { return {Kind::Kill, {}}; }
};

// A piece of a child's output: valid UTF-8, never empty.
struct Output {
    uint8_t stream = 0;  // 0 stdout, 1 stderr
    std::string text;
};

// How a child ended. Without a wait status (the child was gone or given up) neither flag is set.
struct Exit {
    std::optional<JsError> error;
    bool exited = false;
    int32_t code = 0;
    bool signaled = false;
    int32_t signal = 0;
};

using Event = std::variant<Output, Exit>;

// The bytes handed to `write` and not yet taken by the child's stdin writer.
using StdinQueued = std::shared_ptr<std::atomic<uint64_t>>;

// The way into one child: its input channel with its stdin queue counter.
struct InputEnd {
    Sender<Input> sender;
    StdinQueued queued;
};

// The registry of a runtime's live children (one per runtime, through `Locals`; engine thread).
class Children {
public:
    Children();
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    ~Children();

    // Takes a child out of the registry after its exit event was taken: its quota slot is free
    // again and its supervisor, which only releases resources by now, is joined.
    void finished(uint64_t id);
    // Ends every child and waits for its supervisor. Children started later skip every grace
    // period, as the runtime is closing.
    void close();

    // The next child number: 1 for the first, never reused.
    uint64_t take_id() { return ++m_next_id; }
    // Registers a started child with its input, supervisor thread and quota slot.
    void add(Sender<Input> input, uint64_t id, std::thread supervisor, element::system::Held held);

    // Bytes of output events of every child that were sent and not yet taken; a consumer subtracts
    // each output event's length when it takes it.
    const std::shared_ptr<std::atomic<uint64_t>>& pending() const { return m_pending; }
    const std::shared_ptr<std::atomic<bool>>& closed() const { return m_closed; }
    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        Sender<Input> input;
        uint64_t id = 0;
        std::thread supervisor;
        element::system::Held held;
    };
    std::shared_ptr<std::atomic<bool>> m_closed;
    std::shared_ptr<std::atomic<uint64_t>> m_pending;
    std::vector<Entry> m_entries;
    uint64_t m_next_id = 0;
};

// What `start` gives the engine thread for one child.
struct Control {
    Sender<Input> input;
    StdinQueued stdin_queued;
    Receiver<Event> events;
    uint64_t id = 0;
    int32_t pid = 0;
    std::shared_ptr<Children> children;
};

// Launches the child and its supervisor. Without `keep_stdin` the child's stdin is closed at once.
// Every failure carries `syscall` ("spawn " and the program as named) and `path`.
tl::expected<Control, JsError> start(const System& system, Launch launch, bool keep_stdin);

// Queues bytes for the child's stdin: at most 1 MB may wait.
tl::expected<void, JsError> write(const InputEnd& input, std::string bytes);

}  // namespace kiv_core::runtime::process::native
