/*
 * Builds the sound part of the command plan: one SoundTrackPlan per probed sound track, in track
 * order. soundRequestOf turns the job's audio encoder and its options into the ffmpeg encoder and
 * the bitrate to ask for. addSound drives addTrackSound per track; a track is either copied whole
 * or encoded, and for an encoded one planSound supplies the layout, filters, sample rate and
 * allowed bitrate. The first track with an unknown lavc codec stops the loop with state.error set.
 */
#include "encoder/plan/CommandSteps.h"

#include <algorithm>

#include "encoder/job/NameTable.h"
#include "encoder/plan/SoundSteps.h"
#include "encoder/plan/StreamMaps.h"

namespace brantixenc {

namespace {

const NamePair kAudioCodecs[] = {
    {"ac3", "ac3"},     {"mp2", "mp2"}, {"wmav1", "wmav1"},        {"wmav2", "wmav2"},
    {"mp3", "libmp3lame"}, {"aac", "aac"}, {"vorbis", "libvorbis"}, {"pcm", "pcm_s16le"},
    {"opus", "libopus"}, {"flac", "flac"},
};

}  // namespace

std::optional<SoundRequest> soundRequestOf(const EncoderJob& job)
{
    SoundRequest sound;
    if (job.audioEncoder == "mp3lame") {
        const LameOptions& l = job.lame;
        sound.encoder = "libmp3lame";
        // Only modes 0 and 3 ask for a rate (128 when unset); the default mode 2 and the other
        // modes ask for none.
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
        // An empty codec means mp2; a name not in kAudioCodecs gives nullopt, and "mp3" becomes
        // "libmp3lame".
        auto codec = lookup(kAudioCodecs, job.lavc.audioCodec.empty() ? "mp2" : job.lavc.audioCodec);
        if (!codec)
            return std::nullopt;
        sound.encoder = *codec;
        // Lossless: no rate to ask for.
        if (sound.encoder != "flac")
            sound.bitrate = job.lavc.audioBitrate.value_or(224);
    }
    return sound;
}

namespace {

// One sound track of the output.
bool addTrackSound(CommandState& state, const TrackInfo& track, SoundTrackPlan& out)
{
    const EncoderJob& job = state.job;
    const SourceInfo source = withSoundTrack(state.source, track);
    out.track = track;
    if (job.audioEncoder == "copy" || decideStreamCopy(job, source, state.format).audio) {
        out.copy = true;
        return true;
    }
    // Listed before the request is checked, so a track that fails here is still in encodedSound.
    state.encodedSound.push_back(track);
    const std::optional<SoundRequest> request = soundRequestOf(job);
    if (!request) {
        state.error = "-lavcopts: unknown audio codec " + job.lavc.audioCodec;
        return false;
    }
    const SoundRequest& sound = *request;
    if (job.audioEncoder == "mp3lame") {
        const LameOptions& l = job.lame;
        // Mode 3 writes an average rate, mode 0 sets neither flag, and every other mode sets a
        // quality, 4 when unset.
        const int vbr = l.vbr.value_or(2);
        if (vbr == 3)
            out.lameAverage = true;
        else if (vbr != 0)
            out.lameQuality = l.quality.value_or(4);
        if (l.mode)
            out.jointStereo = *l.mode == 1;
    }
    // The layout and bitrate the encoder takes for this track's sound.
    const SoundPlan plan = planSound(job, source, sound);
    out.codec = sound.encoder;
    out.kbps = plan.bitrate;
    if (sound.encoder == "flac")
        out.compressionLevel = job.lavc.compressionLevel;
    // Forced channels win over the planned layout: mode 3 gives 1 whatever planSound made;
    // likewise -srate over the planned rate.
    out.channelsIn = sound.forcedChannels.value_or(plan.layout.channels);
    out.rateIn = job.sampleRate.value_or(plan.sampleRate);
    out.filters = plan.filters;
    out.channels = sound.forcedChannels;
    out.sampleRate = job.sampleRate;
    return true;
}

}  // namespace

bool addSound(CommandState& state)
{
    const std::vector<TrackInfo>& tracks = state.streams.sound;
    std::vector<SoundTrackPlan>& out = state.plan.sound;
    // Sized first so out[k] matches tracks[k]; after a failure the later entries stay default.
    out.resize(tracks.size());
    for (size_t k = 0; k < tracks.size(); ++k)
        if (!addTrackSound(state, tracks[k], out[k]))
            return false;
    // A single plain track is the output's only sound: players take it
    // without being told.
    const bool flagged = std::any_of(tracks.begin(), tracks.end(),
                                     [](const TrackInfo& t) { return (t.flags & ~kTrackDefault) != 0; });
    // For example, two tracks always get dispositions, while one track carrying only the default
    // flag gets none.
    if (state.streams.everyTrack && (tracks.size() > 1 || flagged))
        for (size_t k = 0; k < tracks.size(); ++k)
            out[k].disposition = dispositionText(tracks[k], tracks[k].stream == state.source.audioStream, false);
    return true;
}

}  // namespace brantixenc
