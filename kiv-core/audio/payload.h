#pragma once
// How the platform reports an audio event for an id to the engine: an `onAudio` event on node 1
// whose fields carry the id, the event's variant number and its fields.

#include "kiv-core/audio/audio.h"
#include "kiv-core/ops/payload.h"

#include <optional>
#include <utility>

namespace kiv_core::audio {

ops::EventPayload event_payload(uint32_t id, const AudioEvent& event);
// The id and the event, or none when the fields do not make one.
std::optional<std::pair<uint32_t, AudioEvent>> from_payload(const ops::EventPayload& payload);

}  // namespace kiv_core::audio
