#include "encoder/plan/SoundSteps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "encoder/job/DecimalText.h"
#include "encoder/plan/EncoderLimits.h"
#include "encoder/plan/Loudness.h"

namespace brantixenc {

namespace {

// ffmpeg's named layouts (ffmpeg -layouts); the probe reports these names.
struct NamedLayout {
    std::string_view name;
    std::string_view speakers;
};
const NamedLayout kNamedLayouts[] = {
    {"mono", "FC"},
    {"stereo", "FL+FR"},
    {"2.1", "FL+FR+LFE"},
    {"3.0", "FL+FR+FC"},
    {"3.0(back)", "FL+FR+BC"},
    {"4.0", "FL+FR+FC+BC"},
    {"quad", "FL+FR+BL+BR"},
    {"quad(side)", "FL+FR+SL+SR"},
    {"3.1", "FL+FR+FC+LFE"},
    {"5.0", "FL+FR+FC+BL+BR"},
    {"5.0(side)", "FL+FR+FC+SL+SR"},
    {"4.1", "FL+FR+FC+LFE+BC"},
    {"5.1", "FL+FR+FC+LFE+BL+BR"},
    {"5.1(side)", "FL+FR+FC+LFE+SL+SR"},
    {"6.0", "FL+FR+FC+BC+SL+SR"},
    {"6.0(front)", "FL+FR+FLC+FRC+SL+SR"},
    {"hexagonal", "FL+FR+FC+BL+BR+BC"},
    {"6.1", "FL+FR+FC+LFE+BC+SL+SR"},
    {"6.1(back)", "FL+FR+FC+LFE+BL+BR+BC"},
    {"6.1(front)", "FL+FR+LFE+FLC+FRC+SL+SR"},
    {"7.0", "FL+FR+FC+BL+BR+SL+SR"},
    {"7.0(front)", "FL+FR+FC+FLC+FRC+SL+SR"},
    {"7.1", "FL+FR+FC+LFE+BL+BR+SL+SR"},
    {"7.1(wide)", "FL+FR+FC+LFE+BL+BR+FLC+FRC"},
    {"7.1(wide-side)", "FL+FR+FC+LFE+FLC+FRC+SL+SR"},
    {"octagonal", "FL+FR+FC+BL+BR+BC+SL+SR"},
    {"hexadecagonal", "FL+FR+FC+BL+BR+BC+SL+SR+TFL+TFC+TFR+TBL+TBC+TBR+WL+WR"},
    {"downmix", "DL+DR"},
};

// MEncoder's channels filter and Vorbis (hence Opus) order channels so.
const char* const kDefaultLayouts[] = {"mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"};

// What each encoder carries; an encoder not listed takes any layout.
// mp3, mp2 and Windows Media: one or two channels. AC3: up to 5.1 in its own
// set. Opus (mapping family 1) and Vorbis: their own order of up to 7.1.
// AAC: the standard channel configurations up to 5.1, which every player
// decodes (others need a program configuration element that few read).
struct CarriedLayouts {
    std::string_view encoder;
    std::vector<std::string_view> layouts;
};
const CarriedLayouts kCarried[] = {
    {"libmp3lame", {"mono", "stereo"}},
    {"mp2", {"mono", "stereo"}},
    {"wmav1", {"mono", "stereo"}},
    {"wmav2", {"mono", "stereo"}},
    {"ac3", {"mono", "stereo", "3.0(back)", "3.0", "quad(side)", "quad", "4.0", "5.0(side)", "5.0", "2.1",
             "3.1", "4.1", "5.1(side)", "5.1"}},
    {"libopus", {"mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"}},
    {"libvorbis", {"mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"}},
    {"aac", {"mono", "stereo", "3.0", "4.0", "5.0", "5.1"}},
};

std::vector<std::string> splitSpeakers(std::string_view text)
{
    std::vector<std::string> speakers;
    while (!text.empty()) {
        const size_t plus = text.find('+');
        speakers.emplace_back(text.substr(0, plus));
        text = plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
    }
    return speakers;
}

SoundLayout named(std::string_view name)
{
    for (const NamedLayout& l : kNamedLayouts)
        if (l.name == name) {
            SoundLayout layout{std::string(name), splitSpeakers(l.speakers), 0};
            layout.channels = int(layout.speakers.size());
            return layout;
        }
    return {};
}

bool has(const std::vector<std::string>& speakers, std::string_view s)
{
    return std::find(speakers.begin(), speakers.end(), s) != speakers.end();
}

// How well a candidate keeps the given layout: a point for each speaker
// kept in its place or beside it (side for back, a back pair for the back
// centre), half for the low-frequency one, less for each speaker the
// candidate has and the source does not feed.
double fit(const SoundLayout& in, const SoundLayout& candidate)
{
    std::vector<bool> used(candidate.speakers.size(), false);
    std::vector<bool> placed(in.speakers.size(), false);
    auto take = [&](std::string_view s) {
        for (size_t i = 0; i < candidate.speakers.size(); ++i)
            if (!used[i] && candidate.speakers[i] == s && !has(in.speakers, s)) {
                used[i] = true;
                return true;
            }
        return false;
    };
    double score = 0;
    for (size_t i = 0; i < in.speakers.size(); ++i) {
        const std::string& s = in.speakers[i];
        for (size_t c = 0; c < candidate.speakers.size(); ++c)
            if (candidate.speakers[c] == s) {
                used[c] = placed[i] = true;
                score += s.rfind("LFE", 0) == 0 ? 0.5 : 1.0;
            }
    }
    struct Sibling {
        std::string_view from, to;
    };
    static const Sibling kSiblings[] = {{"SL", "BL"}, {"SR", "BR"}, {"BL", "SL"}, {"BR", "SR"},
                                        {"DL", "FL"}, {"DR", "FR"}, {"WL", "FL"}, {"WR", "FR"}};
    for (size_t i = 0; i < in.speakers.size(); ++i)
        for (const Sibling& s : kSiblings)
            if (!placed[i] && in.speakers[i] == s.from && take(s.to)) {
                placed[i] = true;
                score += 1;
            }
    for (size_t i = 0; i < in.speakers.size(); ++i)
        if (!placed[i] && in.speakers[i] == "BC") {
            for (auto pair : {std::pair<std::string_view, std::string_view>{"BL", "BR"}, {"SL", "SR"}}) {
                if (has(candidate.speakers, pair.first) && has(candidate.speakers, pair.second) &&
                    take(pair.first) && take(pair.second)) {
                    placed[i] = true;
                    score += 1;
                    break;
                }
            }
        }
    return score - 0.75 * double(std::count(used.begin(), used.end(), false));
}

const CarriedLayouts* carried(const std::string& encoder)
{
    for (const CarriedLayouts& c : kCarried)
        if (c.encoder == encoder)
            return &c;
    return nullptr;
}

std::string panFirstChannels(const SoundLayout& to)
{
    std::string pan = "pan=" + to.name;
    for (int i = 0; i < to.channels; ++i)
        pan += "|c" + std::to_string(i) + "=c" + std::to_string(i);
    return pan;
}

// The steps, in the order their filters run.
struct SoundState {
    const EncoderJob& job;
    const SourceInfo& source;
    const SoundRequest& request;
    SoundPlan plan;
};

void volumeStep(SoundState& s)
{
    const AudioFilters& a = s.job.audioFilters;
    if (a.evenLoudness)  // the measured level stands in for the set gain
        return;
    if (a.volumeDb && *a.volumeDb != 0)
        s.plan.filters.push_back("volume=" + shortDecimal(*a.volumeDb) + "dB");
    if (a.softClip)
        s.plan.filters.push_back("asoftclip");
}

// MEncoder's channels filter copies channel i to i and leaves the rest
// silent (it drops what does not fit); only mono to stereo doubles.
void mencoderChannelsStep(SoundState& s)
{
    const std::optional<int> out = s.job.audioFilters.channels;
    const int in = s.source.audioChannels;
    if (!out || *out == in || in <= 0 || *out < 1 || *out > 8)
        return;
    const SoundLayout to = defaultLayout(*out);
    std::string pan = "pan=" + to.name;
    if (in == 1 && *out == 2)
        pan += "|c0=c0|c1=c0";
    else
        for (int i = 0; i < std::min(in, *out); ++i)
            pan += "|c" + std::to_string(i) + "=c" + std::to_string(i);
    s.plan.filters.push_back(pan);
    s.plan.layout = to;
}

// Nothing can be mixed from channels whose places nobody knows: they are
// taken in MEncoder's order, the first eight where there are more.
void knownOrderStep(SoundState& s)
{
    const SoundLayout& layout = s.plan.layout;
    if (layout.known() || layout.channels < 1 || !carried(s.request.encoder))
        return;
    const SoundLayout to = defaultLayout(std::min(layout.channels, 8));
    s.plan.filters.push_back(panFirstChannels(to));
    s.plan.layout = to;
}

void encoderLayoutStep(SoundState& s)
{
    if (s.request.forcedChannels) {
        // -ac makes them; ffmpeg mixes a known layout down itself.
        s.plan.layout = defaultLayout(*s.request.forcedChannels);
        return;
    }
    const SoundLayout to = carriedLayout(s.request.encoder, s.plan.layout);
    if (to.name == s.plan.layout.name)
        return;
    s.plan.filters.push_back("aformat=channel_layouts=" + to.name);
    s.plan.layout = to;
}

void resampleStep(SoundState& s)
{
    const std::optional<int> rate = s.job.audioFilters.resampleRate;
    // -srate already sets the same rate at the encoder.
    if (rate && rate != s.job.sampleRate)
        s.plan.filters.push_back("aresample=" + std::to_string(*rate));
    s.plan.sampleRate = s.job.sampleRate    ? *s.job.sampleRate
                        : rate              ? *rate
                                            : s.source.audioSampleRate;
}

// Last of the filters: the track was measured as the steps before shape it,
// so the level is set on exactly what the encoder receives.
void loudnessStep(SoundState& s)
{
    if (!s.job.audioFilters.evenLoudness)
        return;
    const auto found = s.source.levels.find(s.source.audioStream);
    if (found == s.source.levels.end())
        return;
    const int rate = s.plan.sampleRate > 0 ? s.plan.sampleRate : s.source.audioSampleRate;
    std::vector<std::string> level = levelFilters(found->second, rate);
    if (level.empty())
        return;
    // The track was measured as -ac mixes it; mixed after the limiter, its
    // peaks would add up past the ceiling.
    if (s.request.forcedChannels)
        s.plan.filters.push_back("aformat=channel_layouts=" + s.plan.layout.name);
    for (std::string& f : level)
        s.plan.filters.push_back(std::move(f));
}

void bitrateStep(SoundState& s)
{
    if (s.request.bitrate)
        s.plan.bitrate =
            allowedBitrate(s.request.encoder, *s.request.bitrate, s.plan.layout.channels, s.plan.sampleRate);
}

using SoundStep = void (*)(SoundState&);
const SoundStep kSoundSteps[] = {volumeStep,   mencoderChannelsStep, knownOrderStep, encoderLayoutStep,
                                 resampleStep, loudnessStep,         bitrateStep};

}  // namespace

SoundLayout describedLayout(const std::string& description, int count)
{
    if (SoundLayout layout = named(description); layout.known())
        return layout;
    // "2 channels (FC+LFE)": a layout without a name.
    const size_t open = description.find('('), close = description.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open &&
        description.find(" channels") != std::string::npos) {
        SoundLayout layout{"", splitSpeakers(std::string_view(description).substr(open + 1, close - open - 1)), 0};
        layout.channels = int(layout.speakers.size());
        if (layout.channels > 0) {
            // What aformat and pan read: the speakers joined by '+'.
            layout.name = description.substr(open + 1, close - open - 1);
            return layout;
        }
    }
    int channels = count;
    if (channels <= 0)
        std::sscanf(description.c_str(), "%d channels", &channels);
    if (channels == 1 || channels == 2)
        return defaultLayout(channels);
    SoundLayout unknown;
    unknown.channels = std::max(channels, 0);
    return unknown;
}

SoundLayout defaultLayout(int channels)
{
    return named(kDefaultLayouts[std::clamp(channels, 1, 8) - 1]);
}

SoundLayout carriedLayout(const std::string& encoder, const SoundLayout& layout)
{
    const CarriedLayouts* c = carried(encoder);
    if (!c || !layout.known())
        return layout;
    if (std::find(c->layouts.begin(), c->layouts.end(), layout.name) != c->layouts.end())
        return layout;
    SoundLayout best;
    double bestFit = 0;
    for (std::string_view name : c->layouts) {
        const SoundLayout candidate = named(name);
        const double f = fit(layout, candidate);
        if (!best.known() || f > bestFit || (f == bestFit && candidate.channels < best.channels)) {
            best = candidate;
            bestFit = f;
        }
    }
    return best;
}

int allowedBitrate(const std::string& encoder, int kbps, int channels, int sampleRate)
{
    return soundRateWithin(encoder, kbps, channels, sampleRate);
}

SoundPlan planSound(const EncoderJob& job, const SourceInfo& source, const SoundRequest& request)
{
    SoundState state{job, source, request, {}};
    state.plan.layout = describedLayout(source.audioLayout, source.audioChannels);
    for (SoundStep step : kSoundSteps)
        step(state);
    return state.plan;
}

}  // namespace brantixenc
