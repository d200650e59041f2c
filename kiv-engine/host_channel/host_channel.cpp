#include "kiv-engine/host_channel/host_channel.h"

#include "kiv-core/log/log.h"

#include <fmt/format.h>

namespace kiv_engine::host_channel {

namespace log = kiv_core::log;
namespace message = driver::message;

namespace {
constexpr std::string_view TARGET = "kiv_engine::host_channel";
}

// --- HostReply ---

HostReply::HostReply(driver::InboxSender sender, std::string name, uint64_t id)
    : m_sender(std::move(sender)), m_name(std::move(name)), m_id(id) {}

HostReply::HostReply(HostReply&& other) noexcept
    : m_sender(std::exchange(other.m_sender, std::nullopt)), m_name(std::move(other.m_name)), m_id(other.m_id) {}

HostReply::~HostReply() {
    if (!m_sender) return;
    auto sender = std::exchange(m_sender, std::nullopt);
    sender->send(message::HostReply{
        m_id, tl::unexpected(fmt::format("host.call(\"{}\"): the embedding app did not answer", m_name))});
}

void HostReply::answer(tl::expected<Json, std::string> result) && {
    auto sender = std::exchange(m_sender, std::nullopt);
    if (sender) sender->send(message::HostReply{m_id, std::move(result)});
}

void OpenUrlRequest::answer(bool handled) const { sender.send(message::OpenUrl{url, id, handled}); }

Handler handler_of(std::function<void(HostCall)> body) {
    return std::make_shared<const std::function<void(HostCall)>>(std::move(body));
}

UrlOpener url_opener_of(std::function<void(OpenUrlRequest)> body) {
    return std::make_shared<const std::function<void(OpenUrlRequest)>>(std::move(body));
}

void run_handler(const Handler& handler, HostCall call) {
    const std::string name = call.name;
    try {
        (*handler)(std::move(call));
    } catch (...) {
        log::error(TARGET, "kiv/host: the embedding app's handler of \"{}\" panicked", name);
    }
}

// --- HostAttachment ---

HostAttachment::HostAttachment(driver::InboxReceiver& inbox, std::shared_ptr<HostChannel> channel, uint64_t number)
    : m_inbox(&inbox), m_channel(std::move(channel)), m_number(number) {}

HostAttachment::HostAttachment(HostAttachment&& other) noexcept
    : m_inbox(other.m_inbox), m_channel(std::move(other.m_channel)), m_number(other.m_number) {}

HostAttachment::~HostAttachment() {
    if (m_channel) m_channel->detach(m_number, *m_inbox);
}

// --- HostChannel ---

std::shared_ptr<HostChannel> HostChannel::make() { return std::shared_ptr<HostChannel>(new HostChannel()); }

void HostChannel::set_handler(std::string name, Handler handler) {
    std::lock_guard guard(m_lock);
    m_handlers[std::move(name)] = std::move(handler);
}

void HostChannel::set_fake_handler(std::string name, Handler handler) {
    std::lock_guard guard(m_lock);
    m_fake_handlers[std::move(name)] = std::move(handler);
}

void HostChannel::add_fake(std::string module, std::string function, ModuleFake fake) {
    std::lock_guard guard(m_lock);
    m_fakes.emplace_back(std::move(module), std::move(function), std::move(fake));
}

void HostChannel::set_params(Json params) {
    std::lock_guard guard(m_lock);
    m_params = std::move(params);
}

void HostChannel::set_url_opener(UrlOpener opener) {
    std::lock_guard guard(m_lock);
    m_open_url = std::move(opener);
}

void HostChannel::set_available(bool available) {
    std::lock_guard guard(m_lock);
    m_available = available;
}

void HostChannel::post_event(std::string name, Json value) {
    std::lock_guard guard(m_lock);
    if (m_engine) {
        if (m_engine->send(message::HostEvent{name, value})) return;
    }
    // No engine reads now: the event waits for the next one.
    if (auto dropped = m_inbox.push(HostEvent{std::move(name), std::move(value)}))
        log::warn(TARGET, "kiv/host: no app is running; the oldest kept event (\"{}\") was dropped", dropped->name);
}

HostAttachment HostChannel::attach(driver::InboxSender sender, driver::InboxReceiver& inbox) {
    std::optional<driver::InboxSender> previous;
    uint64_t number;
    {
        std::lock_guard guard(m_lock);
        number = ++m_attachments;
        for (auto& event : m_inbox.take_all())
            sender.send(message::HostEvent{std::move(event.name), std::move(event.value)});
        previous = std::exchange(m_engine, std::move(sender));
        m_generation = number;
    }
    return HostAttachment(inbox, shared_from_this(), number);
}

void HostChannel::detach(uint64_t number, driver::InboxReceiver& inbox) {
    // Messages other than host events are destroyed after the lock is released: their payloads may
    // run callbacks that use the channel.
    std::vector<driver::Message> discarded;
    std::optional<driver::InboxSender> engine;
    {
        std::lock_guard guard(m_lock);
        if (!m_engine || m_generation != number) return;
        engine = std::exchange(m_engine, std::nullopt);
        while (auto got = inbox.try_receive()) {
            if (auto* event = std::get_if<message::HostEvent>(&*got.message)) {
                if (auto dropped = m_inbox.push(HostEvent{std::move(event->name), std::move(event->value)}))
                    log::warn(TARGET, "kiv/host: the app stopped; the oldest kept event (\"{}\") was dropped",
                              dropped->name);
            } else {
                discarded.push_back(std::move(*got.message));
            }
        }
    }
}

std::shared_ptr<EngineBridge> HostChannel::bridge(driver::InboxSender sender) {
    std::vector<std::tuple<std::string, std::string, ModuleFake>> fakes;
    Json params;
    {
        std::lock_guard guard(m_lock);
        fakes = m_fakes;
        params = m_params;
    }
    return std::make_shared<EngineBridge>(std::move(sender), std::move(fakes), std::move(params), shared_from_this());
}

Handler HostChannel::handler(const std::string& name) const {
    std::lock_guard guard(m_lock);
    auto found = m_handlers.find(name);
    return found == m_handlers.end() ? nullptr : found->second;
}

Handler HostChannel::fake_handler(const std::string& name) const {
    std::lock_guard guard(m_lock);
    auto found = m_fake_handlers.find(name);
    return found == m_fake_handlers.end() ? nullptr : found->second;
}

bool HostChannel::available() const {
    std::lock_guard guard(m_lock);
    return m_available;
}

bool HostChannel::open_url(uint32_t id, std::string url, const driver::InboxSender& sender) {
    UrlOpener opener;
    {
        std::lock_guard guard(m_lock);
        opener = m_open_url;
    }
    if (!opener) return false;
    try {
        (*opener)(OpenUrlRequest{sender, id, std::move(url)});
    } catch (...) {
        log::error(TARGET, "kiv/device: the embedding app's URL handler panicked");
    }
    return true;
}

void HostChannel::request_shutdown(const driver::InboxSender& sender) {
    std::lock_guard guard(m_lock);
    sender.send(message::Stop{});
}

void HostChannel::shutdown(const driver::InboxSender& sender, const std::shared_ptr<std::atomic<bool>>& stop_flag) {
    std::lock_guard guard(m_lock);
    if (stop_flag) stop_flag->store(true);
    sender.send(message::Stop{});
}

bool HostChannel::attached() const {
    std::lock_guard guard(m_lock);
    return m_engine.has_value();
}

size_t HostChannel::waiting_events() const {
    std::lock_guard guard(m_lock);
    return m_inbox.size();
}

// --- EngineBridge ---

EngineBridge::EngineBridge(driver::InboxSender sender,
                           std::vector<std::tuple<std::string, std::string, ModuleFake>> fakes, Json params,
                           std::shared_ptr<HostChannel> channel)
    : m_sender(std::move(sender)), m_fakes(std::move(fakes)), m_params(std::move(params)), m_channel(std::move(channel)) {}

bool EngineBridge::available() const { return m_channel->available(); }

tl::expected<void, std::string> EngineBridge::call(uint64_t id, const std::string& name, Json args) {
    Handler handler = m_channel->handler(name);
    if (!handler)
        return tl::unexpected(fmt::format("host.call(\"{}\"): the embedding app handles no \"{}\"", name, name));
    run_handler(handler, HostCall{HostReply(m_sender, name, id), name, std::move(args)});
    return {};
}

void EngineBridge::post(const std::string& name, Json args) {
    Handler handler = m_channel->handler(name);
    if (!handler) {
        log::debug(TARGET, "kiv/host: the embedding app handles no \"{}\"; the post was dropped", name);
        return;
    }
    run_handler(handler, HostCall{std::nullopt, name, std::move(args)});
}

std::vector<std::pair<std::string, ModuleFake>> EngineBridge::module_fakes(const std::string& module) const {
    std::vector<std::pair<std::string, ModuleFake>> out;
    for (const auto& [owner, function, fake] : m_fakes)
        if (owner == module) out.emplace_back(function, fake);
    return out;
}

tl::expected<void, std::string> EngineBridge::call_module_fake(uint64_t id, const std::string& name, Json args) {
    Handler handler = m_channel->fake_handler(name);
    if (!handler) return tl::unexpected(fmt::format("no stand-in answers \"{}\"", name));
    run_handler(handler, HostCall{HostReply(m_sender, name, id), name, std::move(args)});
    return {};
}

}  // namespace kiv_engine::host_channel
