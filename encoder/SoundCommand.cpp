#include "encoder/CommandSteps.h"

#include <algorithm>

#include "encoder/NameTable.h"
#include "encoder/SoundSteps.h"
#include "encoder/StreamMaps.h"

namespace brantixenc {

namespace {

const NamePair kAudioCodecs[] = {
    {"ac3", "ac3"},     {"mp2", "mp2"}, {"wmav1", "wmav1"},        {"wmav2", "wmav2"},
    {"mp3", "libmp3lame"}, {"aac", "aac"}, {"vorbis", "libvorbis"}, {"pcm", "pcm_s16le"},
    {"opus", "libopus"},
};

}  // namespace

std::optional<SoundRequest> soundRequestOf(const EncoderJob& job)
{
    SoundRequest sound;
    if (job.audioEncoder == "mp3lame") {
        const LameOptions& l = job.lame;
        sound.encoder = "libmp3lame";
        const int vbr = l.vbr.value_or(2);
        if (vbr == 0 || vbr == 3)
            sound.bitrate = l.bitrate.value_or(128);
        // LAME's mode 3 is mono: MEncoder then writes one channel,
        // whatever the audio filters made of the sound before.
        if (l.mode)
            sound.forcedChannels = *l.mode == 3 ? 1 : 2;
    } else if (job.audioEncoder == "pcm") {
        sound.encoder = "pcm_s16le";
    } else {  // lavc
        auto codec = lookup(kAudioCodecs, job.lavc.audioCodec.empty() ? "mp2" : job.lavc.audioCodec);
        if (!codec)
            return std::nullopt;
        sound.encoder = *codec;
        sound.bitrate = job.lavc.audioBitrate.value_or(224);
    }
    return sound;
}

namespace {

// LAME's quality and stereo options; own names the output stream where
// there are several.
std::vector<std::string> lameArguments(const LameOptions& l, const std::string& suffix, const std::string& own)
{
    std::vector<std::string> quality;
    const int vbr = l.vbr.value_or(2);
    if (vbr != 0 && vbr != 3)
        quality = {"-q" + suffix, std::to_string(l.quality.value_or(4))};
    if (vbr == 3)
        quality = {"-abr" + own, "1"};
    if (l.mode)
        quality.insert(quality.end(), {"-joint_stereo" + own, *l.mode == 1 ? "1" : "0"});
    return quality;
}

// One sound track's encoder arguments; suffix names the output stream
// (":a", or ":a:1" where there are several).
bool addTrackSound(CommandState& state, const TrackInfo& track, const std::string& suffix)
{
    const EncoderJob& job = state.job;
    const SourceInfo source = withSoundTrack(state.source, track);
    std::vector<std::string>& a = state.args;
    if (job.audioEncoder == "copy" || decideStreamCopy(job, source, state.format).audio) {
        a.insert(a.end(), {"-c" + suffix, "copy"});
        return true;
    }
    state.encodedSound.push_back(track);
    const std::optional<SoundRequest> request = soundRequestOf(job);
    if (!request) {
        state.error = "-lavcopts: unknown audio codec " + job.lavc.audioCodec;
        return false;
    }
    const SoundRequest& sound = *request;
    // The encoder's own options take the stream only where there are several.
    const std::string own = suffix == ":a" ? "" : suffix;
    const std::vector<std::string> quality =
        job.audioEncoder == "mp3lame" ? lameArguments(job.lame, suffix, own) : std::vector<std::string>{};
    // The layout and bitrate the encoder takes for this track's sound.
    const SoundPlan plan = planSound(job, source, sound);
    a.insert(a.end(), {"-c" + suffix, sound.encoder});
    a.insert(a.end(), quality.begin(), quality.end());
    if (plan.bitrate)
        a.insert(a.end(), {"-b" + suffix, std::to_string(*plan.bitrate) + "k"});
    std::string chain;
    for (size_t i = 0; i < plan.filters.size(); ++i)
        chain += (i ? "," : "") + plan.filters[i];
    if (!chain.empty())
        a.insert(a.end(), {own.empty() ? "-af" : "-filter" + own, chain});
    if (sound.forcedChannels)
        a.insert(a.end(), {"-ac" + own, std::to_string(*sound.forcedChannels)});
    if (job.sampleRate)
        a.insert(a.end(), {"-ar" + own, std::to_string(*job.sampleRate)});
    return true;
}

}  // namespace

bool addSound(CommandState& state)
{
    const std::vector<TrackInfo>& tracks = state.streams.sound;
    if (tracks.empty()) {
        state.args.push_back("-an");
        return true;
    }
    const bool several = tracks.size() > 1;
    for (size_t k = 0; k < tracks.size(); ++k)
        if (!addTrackSound(state, tracks[k], several ? ":a:" + std::to_string(k) : ":a"))
            return false;
    // A single plain track is the output's only sound: players take it
    // without being told.
    const bool flagged = std::any_of(tracks.begin(), tracks.end(),
                                     [](const TrackInfo& t) { return (t.flags & ~kTrackDefault) != 0; });
    if (state.streams.everyTrack && (several || flagged))
        for (size_t k = 0; k < tracks.size(); ++k)
            state.args.insert(state.args.end(),
                              {"-disposition:a:" + std::to_string(k),
                               dispositionText(tracks[k], tracks[k].stream == state.source.audioStream, false)});
    return true;
}

}  // namespace brantixenc
