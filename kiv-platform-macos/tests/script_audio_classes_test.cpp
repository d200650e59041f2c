// `AudioPlayer` and `Sound` of "kiv" as a script application holds them, played on the application
// stage: bundles make players and load sounds from the application's assets, the engine sends their
// commands to the shell's speaker, which decodes and plays on the headless host's silent device, and
// the speaker's answers come back through the engine as settled promises, states and listener calls.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using kiv_core::time::Duration;
using services::AppDir;

// A tone of `seconds` at `rate` frames a second on `channels` channels, at half the full scale: the
// bytes of a 16-bit PCM WAV file.
std::string audio_classes_tone(double seconds, uint32_t rate = 48'000, uint16_t channels = 1) {
    const auto frames = uint32_t(std::lround(seconds * rate));
    const uint32_t data_bytes = frames * channels * 2;
    std::string bytes;
    bytes.reserve(44 + data_bytes);
    auto u16 = [&](uint16_t v) { bytes += char(v & 0xff), bytes += char(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xffff)), u16(uint16_t(v >> 16)); };
    bytes += "RIFF";
    u32(36 + data_bytes);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(uint16_t(channels * 2));
    u16(16);
    bytes += "data";
    u32(data_bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto sample = uint16_t(int16_t(std::lround(16383.0 * std::sin(2 * M_PI * 440.0 * i / rate))));
        for (uint16_t c = 0; c < channels; ++c) u16(sample);
    }
    return bytes;
}

// The bundle's helpers of its own: an error as "Name: message [code=...]", what a call answers or
// throws, and a wait on the engine's clock until something holds.
constexpr std::string_view AUDIO_CLASSES_HELPERS = R"js(
const shown = (e) => `${e && e.name}: ${e && e.message}` + (e && e.code !== undefined ? ` [code=${e.code}]` : "");
const tried = (f) => { try { const v = f(); return v === undefined ? "ok" : typeof v; } catch (e) { return shown(e); } };
const until = (check) => new Promise((done) => { const look = () => (check() ? done() : setTimeout(look, 10)); look(); });
const json = (x) => (x === undefined ? "undefined" : JSON.stringify(x));
const settled = (promise) => promise.then((v) => `resolved ${json(v)}`, (e) => `rejected ${shown(e)}`);
)js";

// A script application of `body`, its assets in `dir`, granted sound (and whatever `more_grants`
// adds to the capabilities).
StageOptions audio_classes_app(const AppDir& dir, std::string_view body, std::string_view more_grants = "") {
    StageOptions options = services::bundle_app(
        std::string(services::BUNDLE_PRELUDE) + std::string(AUDIO_CLASSES_HELPERS) + std::string(body), dir,
        fmt::format(R"({{"capabilities": {{"audio": true{}}}}})", more_grants));
    const std::filesystem::path assets = dir.root;
    options.options = [assets](app::AppOptions& o) {
        o.assets = assets;
        o.data_dir = assets / "data";
    };
    return options;
}

// Plays the clocks on, a little at a time, decoding what waits off the main thread, until the console
// has written `line`; false when it never came.
bool audio_classes_reach(AppStage& stage, const kiv_core::log::Capture& capture, std::string_view line,
                         int steps = 400) {
    for (int i = 0; i < steps; ++i) {
        for (const std::string& seen : services::console_lines(capture))
            if (seen == line) return true;
        stage.host().manual_background().run_all();
        if (!stage.advance(Duration::from_millis(50))) return false;
    }
    return false;
}

constexpr std::string_view PLAYER_BUNDLE = R"js(
import { AudioPlayer } from "kiv";

(async () => {
  const player = new AudioPlayer("two.wav", { volume: 0.5 });
  for (const name of ["load", "buffer", "end", "error"]) player.on(name, (x) => log(name, json(x)));
  let progressed = 0;
  player.on("progress", () => { ++progressed; });
  log("made", player.state, player.duration, player.currentTime, player.volume, player.rate, player.loop);
  // Plays settle once the platform plays.
  const first = player.play();
  const second = player.play();
  log("asked", player.state);
  log("first", await settled(first), "second", await settled(second), player.state);
  // A play while playing keeps the state and settles at the platform's next word.
  const third = player.play();
  log("again", player.state, await settled(third), player.state);
  // A while at half the volume, heard on the device.
  await new Promise((done) => setTimeout(done, 300));
  log("volume 1.5", tried(() => { player.volume = 1.5; }), player.volume);
  log("rate 3", tried(() => { player.rate = 3; }), player.rate);
  log("volume 0.3", tried(() => { player.volume = 0.3; }), player.volume);
  log("loop", tried(() => { player.loop = true; }), player.loop, tried(() => { player.loop = false; }), player.loop);
  log("seek -1", tried(() => player.seek(-1)));
  const refusal = "RangeError: `seek` takes a time of 0 seconds or more, not ";
  log("seek NaN Infinity", [NaN, Infinity].map((bad) => tried(() => player.seek(bad)).startsWith(refusal)).join(" "));
  log("seek 1.5", tried(() => player.seek(1.5)), player.currentTime);
  player.pause();
  await until(() => player.state !== "playing");
  log("paused", player.state, player.currentTime);
  const resumed = player.play();
  await until(() => player.state === "ended");
  log("ended", await settled(resumed), player.currentTime, player.duration, progressed > 0);

  // A source that does not decode: plays reject, "error" hears it, and the player stays usable.
  const broken = new AudioPlayer("broken.wav");
  broken.on("error", (x) => log("broken error", x.code, x.message.startsWith("the audio failed to load: ")));
  const failing = (e) => `${e.name} ${e.code} ${e.message.startsWith("the audio failed to load: ")}`;
  log("broken play", await broken.play().then(() => "played", failing), broken.state);
  log("broken again", await broken.play().then(() => "played", failing), broken.state);

  // Listeners are bounded per event, and the event names are checked.
  const capped = new AudioPlayer("two.wav");
  let taken = 0;
  for (let i = 0; i < 64; ++i) if (tried(() => capped.on("progress", () => {})) === "function") ++taken;
  log("taken", taken);
  log("65th", tried(() => capped.on("progress", () => {})));
  log("end", tried(() => capped.on("end", () => {})));
  log("stalled", tried(() => capped.on("stalled", () => {})));
  log("not a player", tried(() => Object.getPrototypeOf(capped).pause.call({})));

  // A file outside every grant passes the player's own checks and is refused by the engine: the
  // refusal is the player's one event, and a play made after it waits.
  const outside = new AudioPlayer(globalThis.outsidePath);
  outside.on("error", (x) => log("outside error", json(x)));
  await new Promise((done) => setTimeout(done, 100));
  let answered = "pending";
  outside.play().then(() => { answered = "played"; }, (e) => { answered = shown(e); });
  await new Promise((done) => setTimeout(done, 500));
  log("outside play", answered, outside.state);
})().catch((e) => log("stopped", shown(e))).finally(() => log("done"));
)js";

TEST(ScriptAudioPlayer, PlaysSettleAtThePlatformsWordAndStateSettersSeekAndEventsFollowIt) {
    AppDir dir;
    dir.write("two.wav", audio_classes_tone(2.0));
    dir.write("broken.wav", std::string("RIFF\0\0\0\0WAVEjunk", 16) + std::string(64, '\x7f'));
    AppDir elsewhere;
    const std::string outside = elsewhere.write("two.wav", audio_classes_tone(2.0));
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   audio_classes_app(dir, fmt::format("globalThis.outsidePath = \"{}\";\n", outside) +
                                              std::string(PLAYER_BUNDLE)));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(audio_classes_reach(stage, capture, "done")) << services::console_text(capture);
    services::expect_console(
        services::console_lines(capture),
        {
            "made idle NaN 0 0.5 1 false",
            "asked loading",
            "load {\"duration\":2}",
            "first resolved undefined second resolved undefined playing",
            "again playing resolved undefined playing",
            "volume 1.5 RangeError: `volume` must be from 0 to 1, not 1.5 0.5",
            "rate 3 RangeError: `rate` must be from 0.5 to 2, not 3 1",
            "volume 0.3 ok 0.3",
            "loop ok true ok false",
            "seek -1 RangeError: `seek` takes a time of 0 seconds or more, not -1",
            "seek NaN Infinity true true",
            "seek 1.5 ok 1.5",
            "paused paused 1.5",
            "end undefined",
            "ended resolved undefined 2 2 true",
            "broken error decode true",
            "broken play Error decode true idle",
            "broken error decode true",
            "broken again Error decode true idle",
            "taken 64",
            "65th Error: a player takes at most 64 listeners per event [code=ERR_KIV_QUOTA_EXCEEDED]",
            "end function",
            "stalled TypeError: AudioPlayer.on: `event`: expected one of \"load\" | \"progress\" | \"buffer\" | "
            "\"end\" | \"error\", got \"stalled\"",
            "not a player TypeError: AudioPlayer.pause: Illegal invocation: not a AudioPlayer",
            // The engine's word to the developer, then the player's event.
            fmt::format("`{}` is not granted by capabilities.media: a local file is read under capabilities.fs.read "
                        "in kiv.json: add a root that holds it (desktop apps)",
                        outside),
            "outside error {\"code\":\"not-allowed\",\"message\":\"the source is not granted by capabilities.media\"}",
            "outside play pending loading",
            "done",
        });
    // The player played into the device at the volume it had while it played: half (a peak of 0.25),
    // then less (0.15). The device takes frames in real time, so on a loaded machine the lower volume
    // may already hold when the first frames are taken.
    const auto streams = stage.services().audio.streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_GE(streams[0].sounding, 12'000u);
    EXPECT_GE(streams[0].peak, 0.12f);
    EXPECT_LE(streams[0].peak, 0.28f);
}

constexpr std::string_view HELD_PLAYER_BUNDLE = R"js(
import { element, insert, prop, cond } from "kiv:rt";
import { signal, mount, AudioPlayer } from "kiv";

const holding = signal(false);
let held = null;
let waiting = null;
// A component that owns a player while it shows.
function Holder() {
  held = new AudioPlayer("two.wav");
  waiting = held.play();
  return element("view");
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1 });
  insert(page, cond(() => holding(), () => Holder()));
  return page;
}
mount(Page);

(async () => {
  holding.set(true);
  log("holding", held.state);
  // The component goes before the platform answered: its player closes and the play is told so.
  holding.set(false);
  log("waiting", await settled(waiting));
  log("after", await settled(held.play()), held.state, tried(() => held.pause()));
})().catch((e) => log("stopped", shown(e))).finally(() => log("done"));
)js";

TEST(ScriptAudioPlayer, APlayerGoesWithTheComponentThatMadeIt) {
    AppDir dir;
    dir.write("two.wav", audio_classes_tone(2.0));
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, audio_classes_app(dir, HELD_PLAYER_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(audio_classes_reach(stage, capture, "done")) << services::console_text(capture);
    services::expect_console(services::console_lines(capture),
                             {"holding loading", "waiting rejected Error: the player was closed",
                              "after rejected Error: the player was closed idle ok", "done"});
    // Nothing played.
    for (const auto& stream : stage.services().audio.streams()) EXPECT_EQ(stream.sounding, 0u);
}

constexpr std::string_view SOUNDS_BUNDLE = R"js(
import { Sound } from "kiv";

(async () => {
  log("available", await Sound.available());
  // Loads of one source, however written, share one decoded sound.
  const [a, b] = await Promise.all([Sound.load("sounds/click.wav"), Sound.load("./sounds/click.wav")]);
  const c = await Sound.load("sounds/click.wav");
  log("click", a.duration, b.duration, c.duration);
  log("play", tried(() => a.play()), tried(() => b.play({ volume: 0.5, rate: 2 })), tried(() => a.play(null)));
  log("play volume 2", tried(() => a.play({ volume: 2 })));
  log("play loop", tried(() => a.play({ loop: true })));
  log("stop", tried(() => c.stop()));
  // The decoded budget: each big sound takes 6144000 bytes decoded, one shared sound counts once.
  const big = await Promise.all([Sound.load("big1.wav"), Sound.load("./big1.wav"), Sound.load("big2.wav")]);
  log("big", big.map((s) => s.duration).join(" "));
  log("big3", await settled(Sound.load("big3.wav")));
  // A sound longer than 5 seconds is for a player; refused, it leaves nothing behind.
  log("six", await settled(Sound.load("six.wav")));
  log("six again", await settled(Sound.load("six.wav")));
  // Inline bytes and data: URIs decode in the platform too.
  log("bytes", await settled(Sound.load(globalThis.toneBytes).then((s) => s.duration)));
  log("junk bytes", await settled(Sound.load(new Uint8Array([82, 73, 70, 70, 0, 0, 0, 0, 87, 65, 86, 69, 0, 0, 0, 0]))));
  log("data uri", await settled(Sound.load("data:audio/wav;base64,UklGRgAAAABXQVZF")));
  log("src", await settled(Sound.load(5)));
})().catch((e) => log("stopped", shown(e))).finally(() => log("done"));
)js";

TEST(ScriptSound, LoadsShareOneDecodedSoundWithinTheLengthAndDecodedBudgets) {
    AppDir dir;
    dir.write("sounds/click.wav", audio_classes_tone(0.25));
    // Four seconds of stereo at 192 kHz: 1536000 samples, 6144000 bytes decoded.
    const std::string big = audio_classes_tone(4.0, 192'000, 2);
    for (const char* name : {"big1.wav", "big2.wav", "big3.wav"}) dir.write(name, big);
    dir.write("six.wav", audio_classes_tone(6.0, 8'000));
    // The bytes of a short tone, handed to the bundle as a Uint8Array.
    std::string tone = audio_classes_tone(0.5, 8'000);
    std::string numbers;
    for (unsigned char byte : tone) numbers += (numbers.empty() ? "" : ",") + std::to_string(byte);
    const std::string body = "globalThis.toneBytes = new Uint8Array([" + numbers + "]);\n" + std::string(SOUNDS_BUNDLE);
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, audio_classes_app(dir, body));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(audio_classes_reach(stage, capture, "done")) << services::console_text(capture);
    const auto lines = services::console_lines(capture);
    ASSERT_EQ(lines.size(), 15u) << services::console_text(capture);
    services::expect_console(std::vector<std::string>(lines.begin(), lines.begin() + 10),
                             {
                                 "available true",
                                 "click 0.25 0.25 0.25",
                                 "play ok ok ok",
                                 "play volume 2 RangeError: `volume` must be from 0 to 1, not 2",
                                 "play loop TypeError: Sound.play: `options`: unknown field `loop`",
                                 "stop ok",
                                 "big 4 4 4",
                                 "big3 rejected Error: the sounds loaded would take more than 16777216 bytes decoded "
                                 "[code=ERR_KIV_QUOTA_EXCEEDED]",
                                 "six rejected Error: `six.wav` is longer than 5 s: play it with an AudioPlayer "
                                 "[code=ERR_KIV_QUOTA_EXCEEDED]",
                                 "six again rejected Error: `six.wav` is longer than 5 s: play it with an AudioPlayer "
                                 "[code=ERR_KIV_QUOTA_EXCEEDED]",
                             });
    EXPECT_EQ(lines[10], "bytes resolved 0.5");
    // What the decoder says of bytes that are no sound is its own; the code is the module's.
    EXPECT_TRUE(lines[11].starts_with("junk bytes rejected Error: the sound cannot be decoded: ") &&
                lines[11].ends_with(" [code=decode]"))
        << lines[11];
    EXPECT_TRUE(lines[12].starts_with("data uri rejected Error: the sound cannot be decoded: ") &&
                lines[12].ends_with(" [code=decode]"))
        << lines[12];
    EXPECT_EQ(lines[13], "src rejected TypeError: Sound.load: `src`: expected a string or a Uint8Array, got 5");
    EXPECT_EQ(lines[14], "done");
}

constexpr std::string_view SIXTY_FOUR_BUNDLE = R"js(
import { Sound } from "kiv";

(async () => {
  const loads = [];
  for (let i = 0; i < 64; ++i) loads.push(settled(Sound.load(`s${i}.wav`)));
  log("one more", await settled(Sound.load("one-more.wav")));
  // One of the 64 still loads: it waits for the load in progress.
  const again = Sound.load("s3.wav");
  const all = await Promise.all(loads);
  log("loaded", all.filter((line) => line.startsWith("resolved")).length);
  log("again", await settled(again.then((s) => s.duration)));
})().catch((e) => log("stopped", shown(e))).finally(() => log("done"));
)js";

TEST(ScriptSound, AtMostSixtyFourSoundsLoadAtOnce) {
    AppDir dir;
    const std::string tone = audio_classes_tone(0.1, 8'000);
    for (int i = 0; i < 64; ++i) dir.write(fmt::format("s{}.wav", i), tone);
    dir.write("one-more.wav", tone);
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{}, audio_classes_app(dir, SIXTY_FOUR_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(audio_classes_reach(stage, capture, "done")) << services::console_text(capture);
    services::expect_console(
        services::console_lines(capture),
        {"one more rejected Error: an app loads at most 64 sounds at once [code=ERR_KIV_QUOTA_EXCEEDED]", "loaded 64",
         "again resolved 0.1", "done"});
}

constexpr std::string_view GRANTED_FILES_BUNDLE = R"js(
import { Sound } from "kiv";

(async () => {
  const granted = globalThis.grantedDir;
  log("as url", await settled(Sound.load("file://" + granted + "/tone.wav").then((s) => s.duration)));
  const described = (e) => `${e.code} ${e.permission} ${e.resource === globalThis.escapee} ${e.message}`;
  log("escape", await Sound.load(globalThis.escapee).then(() => "loaded", described));
})().catch((e) => log("stopped", shown(e))).finally(() => log("done"));
)js";

TEST(ScriptSound, AFileUrlInsideTheReadGrantLoadsAndAPathClimbingOutOfItIsRefused) {
    AppDir dir;
    dir.write("granted/tone.wav", audio_classes_tone(0.25));
    dir.write("other/tone.wav", audio_classes_tone(0.25));
    const std::string granted = (dir.root / "granted").string();
    const std::string escapee = granted + "/../other/tone.wav";
    const std::string body = fmt::format("globalThis.grantedDir = \"{}\";\nglobalThis.escapee = \"{}\";\n", granted, escapee) +
                             std::string(GRANTED_FILES_BUNDLE);
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   audio_classes_app(dir, body, fmt::format(R"(, "fs": {{"read": ["{}"]}})", granted)));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(audio_classes_reach(stage, capture, "done")) << services::console_text(capture);
    services::expect_console(
        services::console_lines(capture),
        {"as url resolved 0.25",
         fmt::format("escape ERR_ACCESS_DENIED fs true `{}` is not granted by capabilities.fs: a local file is read "
                     "under capabilities.fs.read in kiv.json: add a root that holds it (desktop apps)",
                     escapee),
         "done"});
}

}  // namespace
}  // namespace kiv_platform_macos::testing
