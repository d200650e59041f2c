// The application's capability rules in the core: handed over by the driver, shared with the
// window's components through the ambient rules, and the judge of every media source and web page
// a node property names.

#include "kiv-core/access/url.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/props/props.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/window_access.h"

namespace kiv_core::core {

namespace {

// The property screening's view of the core's rules. Media answers go through the core, so they
// share its answers by URL and its base URL.
class CoreAccessScreening final : public CapabilityRules {
public:
    explicit CoreAccessScreening(Core& core) : m_core(core) {}
    bool unrestricted() const override { return m_core.media.access->is_unrestricted(); }
    MediaVerdict media_source(std::string_view url) const override {
        if (!m_core.media_source(url).refused()) return {};
        const std::optional<std::string_view> base =
            m_core.media.base_url ? std::optional<std::string_view>(*m_core.media.base_url) : std::nullopt;
        return MediaVerdict{false, access::media_grant_advice(url, base)};
    }
    bool allows_webview(std::string_view url) const override { return m_core.media.access->allows_webview(url); }
    bool allows_webviews() const override { return m_core.media.access->allows_webviews(); }

private:
    Core& m_core;
};

}  // namespace

void Core::set_access(std::shared_ptr<const access::Access> rules) {
    if (!rules) rules = access::Access::all();
    {
        auto entered = comps().runtime.enter();
        element::ambient::global<element::ambient::WindowAccess>().set(element::ambient::WindowAccess{rules});
    }
    media.access = std::move(rules);
    media.sources.clear();
    prop_world.rules = std::make_shared<CoreAccessScreening>(*this);
    // Sounds, picks, notifications, speech, web views, web input and URLs opened by actions are
    // judged by the same rules.
    events::Grants& grants = event_state().grants;
    grants.audio = [this] { return media.access->allows_audio(); };
    grants.picker = [this] { return media.access->allows_picker(); };
    grants.notifications = [this] { return media.access->allows_notifications(); };
    grants.speech = [this] { return media.access->allows_speech(); };
    grants.web_input = [this] { return media.access->allows_web_input(); };
    grants.webviews = [this] { return media.access->allows_webviews(); };
    grants.open_url = [this](std::string_view url) { return access::allows_open_url(*media.access, url); };
}

MediaSource Core::media_source(std::string_view url) {
    const std::string key(url);
    if (auto found = media.sources.find(key); found != media.sources.end()) return found->second;
    const std::optional<std::string_view> base =
        media.base_url ? std::optional<std::string_view>(*media.base_url) : std::nullopt;
    const access::MediaUrl answer = media.access->media_url(url, base, media.files.get());
    MediaSource source;
    switch (answer.kind) {
    case access::MediaUrl::Kind::AsWritten: break;
    case access::MediaUrl::Kind::Rewritten:
        source = MediaSource{MediaSource::Kind::Source, std::make_shared<const std::string>(answer.text)};
        break;
    case access::MediaUrl::Kind::Refused: source.kind = MediaSource::Kind::Refused; break;
    }
    media.sources.emplace(key, source);
    return source;
}

}  // namespace kiv_core::core
