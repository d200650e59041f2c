// The clipboard reads and the notification, sound and speech actions, apart from the other actions
// so that neither file compiles the whole of both (together they took over a gigabyte to compile
// under the sanitizers).

#include "kiv-core/core/actions/device_actions.h"

#include "kiv-core/audio/audio.h"
#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/sound/sound.h"
#include "kiv-core/element/speech.h"
#include "kiv-core/element/system.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

namespace kiv_core::core::device_actions {

namespace {

namespace amb = element::ambient::action;
namespace task = element::task;
using actions::Answer;

constexpr std::string_view AUDIO_DENIED = "sound is not granted: add `\"audio\": true` to capabilities in kiv.json";
constexpr std::string_view SPEECH_DENIED =
    "speech recognition is not granted: add `\"speech\": true` to capabilities in kiv.json";

void send_request(Core& core, ops::Command command) { core.commands.emplace_back(ops::ROOT_NODE, std::move(command)); }

template <typename T>
bool clipboard_read(Core& core, const task::Action& action, events::ClipboardRead::Kind kind, Answer<T> answer,
                    std::function<void(const events::ClipboardAnswer&, const Answer<T>&)> deliver) {
    (void)action;
    events::ClipboardRead read;
    read.kind = kind;
    read.deliver = [answer, deliver = std::move(deliver)](const events::ClipboardAnswer& a) { deliver(a, answer); };
    const uint32_t id = core.event_state().clipboard_reads.file(std::move(read));
    using K = events::ClipboardRead::Kind;
    switch (kind) {
    case K::Text: send_request(core, ops::command::ReadClipboard{id, false}); break;
    case K::HasText: send_request(core, ops::command::ReadClipboard{id, true}); break;
    case K::Image:
    case K::CheckedImage: send_request(core, ops::command::ReadClipboardImage{id, false}); break;
    case K::HasImage: send_request(core, ops::command::ReadClipboardImage{id, true}); break;
    case K::Files: send_request(core, ops::command::ReadClipboardFiles{id}); break;
    }
    return true;
}

std::optional<element::ambient::ClipboardImage> image_of(const events::ClipboardAnswer& a) {
    if (!a.image || (a.image->width == 0 && a.image->height == 0)) return std::nullopt;
    element::ambient::ClipboardImage image;
    image.url = a.image->url;
    image.size = {geometry::DevicePixels(float(a.image->width)), geometry::DevicePixels(float(a.image->height))};
    return image;
}

}  // namespace

bool apply_clipboard(Core& core, const task::Action& action) {
    using K = events::ClipboardRead::Kind;
    if (auto* a = action.as<amb::ClipboardString>())
        return clipboard_read<std::string>(core, action, K::Text, a->answer,
                                           [](const auto& got, const auto& out) { out.deliver(got.text.value_or("")); });
    if (auto* a = action.as<amb::ClipboardHasString>())
        return clipboard_read<bool>(core, action, K::HasText, a->answer,
                                    [](const auto& got, const auto& out) { out.deliver(got.has); });
    if (auto* a = action.as<actions::ClipboardImage>())
        return clipboard_read<std::optional<element::ambient::ClipboardImage>>(
            core, action, K::Image, a->answer, [](const auto& got, const auto& out) { out.deliver(image_of(got)); });
    if (auto* a = action.as<amb::ClipboardCheckedImage>())
        return clipboard_read<tl::expected<std::optional<element::ambient::ClipboardImage>, size_t>>(
            core, action, K::CheckedImage, a->answer, [](const auto& got, const auto& out) {
                if (got.too_large)
                    out.deliver(tl::unexpected(size_t(*got.too_large)));
                else
                    out.deliver(image_of(got));
            });
    if (auto* a = action.as<amb::ClipboardHasImage>())
        return clipboard_read<bool>(core, action, K::HasImage, a->answer,
                                    [](const auto& got, const auto& out) { out.deliver(got.has); });
    if (auto* a = action.as<amb::ClipboardFiles>())
        return clipboard_read<std::vector<std::string>>(core, action, K::Files, a->answer,
                                                        [](const auto& got, const auto& out) { out.deliver(got.files); });
    return false;
}

bool apply_notification(Core& core, const task::Action& action) {
    events::EventState& ev = core.event_state();
    using notifications::NotificationCommand;
    using notifications::NotificationPermission;
    const bool usable = ev.grants.allows_notifications() && ev.features.notifications;
    auto send = [&](NotificationCommand::Permission p) {
        send_request(core, ops::command::Notification{std::make_shared<const NotificationCommand>(NotificationCommand{p})});
    };
    auto permission = [&](const Answer<NotificationPermission>& answer, bool ask) {
        if (!usable) {
            answer.deliver(NotificationPermission::Unavailable);
            return;
        }
        // Permission queries and shown notifications share one counter.
        ev.notification_permissions.set_next(std::max(ev.notification_permissions.next(), ev.shown_notifications.next()));
        uint32_t id = ev.notification_permissions.file(answer.cell());
        ev.shown_notifications.set_next(ev.notification_permissions.next());
        send(NotificationCommand::Permission{id, ask});
    };
    if (auto* a = action.as<amb::NotificationPermission>()) {
        permission(a->answer, false);
        return true;
    }
    if (auto* a = action.as<amb::RequestNotificationPermission>()) {
        permission(a->answer, true);
        return true;
    }
    if (auto* a = action.as<amb::ShowNotification>()) {
        if (!usable) {
            a->answer.deliver(false);
            return true;
        }
        ev.shown_notifications.set_next(std::max(ev.notification_permissions.next(), ev.shown_notifications.next()));
        uint32_t id = ev.shown_notifications.file(a->answer.cell());
        ev.notification_permissions.set_next(ev.shown_notifications.next());
        send_request(core, ops::command::Notification{std::make_shared<const NotificationCommand>(
                          NotificationCommand{NotificationCommand::Show{a->notification, id}})});
        return true;
    }
    if (auto* a = action.as<actions::WithdrawNotification>()) {
        if (usable)
            send_request(core, ops::command::Notification{std::make_shared<const NotificationCommand>(
                              NotificationCommand{NotificationCommand::Withdraw{a->id}})});
        return true;
    }
    if (auto* a = action.as<actions::NotificationBadge>()) {
        if (ev.grants.allows_notifications())
            send_request(core, ops::command::Notification{std::make_shared<const NotificationCommand>(
                              NotificationCommand{NotificationCommand::Badge{a->count}})});
        return true;
    }
    if (auto* a = action.as<amb::NextNotificationPress>()) {
        events::park(ev.notification_presses, a->answer.cell());
        if (ev.notification_presses.waiter && usable && !ev.asked_for_presses) {
            ev.asked_for_presses = true;
            send_request(core, ops::command::Notification{std::make_shared<const NotificationCommand>(
                              NotificationCommand{NotificationCommand::DeliverPresses{}})});
        }
        return true;
    }
    return false;
}

bool apply_audio(Core& core, const task::Action& action) {
    events::EventState& ev = core.event_state();
    auto send = [&](const audio::AudioCommand& command) {
        send_request(core, ops::command::Audio{std::make_shared<const audio::AudioCommand>(command)});
    };
    // The opening of a player or a sound: refused (one `Failed`, then the end of its events) when
    // sound is not granted, when the media rules refuse its source, or when nothing plays sound
    // here; otherwise its sink is kept under its id and the command goes to the platform.
    auto open = [&](audio::AudioCommand command, const audio::AudioSink& sink,
                    std::optional<std::string> source) {
        auto refuse = [&](audio::AudioError error, std::string message) {
            sink.send(audio::event::Failed{error, std::move(message)});
            sink.close();
        };
        if (!ev.grants.allows_audio()) {
            refuse(audio::AudioError::NotAllowed, "sound is not granted");
            core.deny(std::string(AUDIO_DENIED));
            return;
        }
        if (const auto& rules = core.prop_world.rules; source && rules && !rules->unrestricted()) {
            MediaVerdict verdict = rules->media_source(*source);
            if (!verdict.granted) {
                refuse(audio::AudioError::NotAllowed, "the source is not granted by capabilities.media");
                core.deny(fmt::format("`{}` is not granted by capabilities.media: {}", *source, verdict.advice));
                return;
            }
        }
        if (!ev.features.audio) {
            refuse(audio::AudioError::Unavailable, "nothing plays sound here");
            return;
        }
        ev.audio_sinks.insert_or_assign(command.id(), sink);
        send(command);
    };
    if (auto* a = action.as<audio::actions::OpenPlayer>()) {
        open(audio::AudioCommand(audio::command::Open{a->id, a->uri, a->settings}), a->sink, a->uri);
        return true;
    }
    if (auto* a = action.as<element::sound::LoadSound>()) {
        std::optional<std::string> source;
        if (const auto* load = a->command.get_if<audio::command::LoadUrl>()) source = load->url;
        open(a->command, a->sink, std::move(source));
        return true;
    }
    if (auto* a = action.as<audio::actions::Send>()) {
        const uint32_t id = a->command.id();
        auto it = ev.audio_sinks.find(id);
        if (it == ev.audio_sinks.end()) return true;
        if (a->command.get_if<audio::command::Unload>() || a->command.get_if<audio::command::Close>()) {
            it->second.close();
            ev.audio_sinks.erase(it);
        }
        send(a->command);
        return true;
    }
    if (auto* a = action.as<audio::actions::Available>()) {
        a->answer->deliver(ev.features.audio);
        return true;
    }
    return false;
}

bool apply_speech(Core& core, const task::Action& action) {
    events::EventState& ev = core.event_state();
    if (auto* a = action.as<amb::SpeechAvailable>()) {
        a->answer.deliver(ev.features.speech);
        return true;
    }
    auto* a = action.as<element::ambient::action::Speech>();
    if (!a) return false;
    auto to_platform = [&](speech::SpeechCommand command) {
        send_request(core, ops::command::Speech{std::make_shared<const speech::SpeechCommand>(std::move(command))});
    };
    // The current session is dropped and ends without error; the recogniser hears of it only when
    // that end was accepted (a session that had ended already is merely forgotten).
    auto abort = [&](uint32_t id) {
        if (!ev.speech || ev.speech->id != id) return;
        auto session = std::move(*ev.speech);
        ev.speech.reset();
        if (!session.sink.end(speech::ENDED_CLEANLY)) return;
        to_platform(speech::SpeechCommand{speech::SpeechCommand::Abort{id}});
    };
    std::visit(
        [&](const auto& command) {
            using C = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<C, speech::SpeechCommand::Start>) {
                if (ev.speech) abort(ev.speech->id);
                if (!a->sink) return;
                const speech::SpeechSink& sink = *a->sink;
                if (!ev.grants.allows_speech()) {
                    sink.end(speech::code(speech::SpeechError::NotAllowed));
                    core.deny(std::string(SPEECH_DENIED));
                } else if (ev.features.speech) {
                    to_platform(a->command);
                } else {
                    sink.end(speech::code(speech::SpeechError::Unavailable));
                }
                ev.speech = events::EventState::SpeechSession{command.id, sink};
            } else if constexpr (std::is_same_v<C, speech::SpeechCommand::Stop>) {
                if (!ev.speech || ev.speech->id != command.id || ev.speech->sink.is_ended()) return;
                to_platform(a->command);
            } else {
                abort(command.id);
            }
        },
        a->command.kind);
    return true;
}

}  // namespace kiv_core::core::device_actions
