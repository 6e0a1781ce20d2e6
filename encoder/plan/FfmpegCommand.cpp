/*
 * Builds the plan for one conversion from a job and its probed source. buildFfmpegCommand checks
 * the job, picks the output muxer with containerFormat, decides what may be copied, then runs each
 * step of kSteps in order on one shared CommandState whose plan every step extends; the first
 * failing step stops the build with its error. buildFfmpegArguments renders that plan at once,
 * while callers of buildFfmpegCommand can change the plan before rendering. bestRational is a
 * separate helper that approximates a ratio within bounds.
 */
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/job/DecimalText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "encoder/plan/CommandSteps.h"
#include "encoder/plan/FfmpegArguments.h"
#include "encoder/job/NameTable.h"

namespace brantixenc {

namespace {

// -lavfopts format= goes through libavformat's name and extension lookup:
// "mpg" is the MPEG-1 system stream muxer, "wmv" the ASF one.
const NamePair kLavfFormats[] = {
    {"avi", "avi"}, {"mpg", "mpeg"}, {"mpeg", "mpeg"}, {"vob", "vob"},
    {"asf", "asf"}, {"wmv", "asf"},  {"mp4", "mp4"},   {"mov", "mov"},
    {"mkv", "matroska"}, {"webm", "webm"},
    // The sound alone; M4A is MP4 as iTunes writes it.
    {"m4a", "ipod"}, {"mp3", "mp3"}, {"flac", "flac"}, {"opus", "opus"},
};

const NamePair kMpegFormats[] = {
    {"mpeg1", "mpeg"}, {"mpeg2", "vob"},  {"xvcd", "vcd"}, {"vcd", "vcd"},
    {"xsvcd", "svcd"}, {"svcd", "svcd"}, {"dvd", "dvd"},
};

const NamePair kExtensions[] = {
    {".avi", "avi"}, {".mpg", "mpeg"}, {".mpeg", "mpeg"}, {".vob", "vob"},
    {".asf", "asf"}, {".wmv", "asf"},  {".mp4", "mp4"},   {".mov", "mov"},
    {".mkv", "matroska"}, {".webm", "webm"},
    {".m4a", "ipod"}, {".mp3", "mp3"}, {".flac", "flac"}, {".opus", "opus"},
};

// Precedence: the AVI and MPEG muxers first, then an explicit lavf format, and only then the
// output name's extension.
bool containerFormat(const EncoderJob& job, std::string& format, std::string* error)
{
    if (job.muxer == "avi") {
        format = "avi";
    } else if (job.muxer == "mpeg") {
        // Without a format the MPEG muxer writes VOB; a format missing from the table leaves
        // format empty, and the final check reports it.
        format = job.mpegFormat.empty() ? "vob" : lookup(kMpegFormats, job.mpegFormat).value_or("");
    } else if (!job.lavfFormat.empty()) {
        format = lookup(kLavfFormats, job.lavfFormat).value_or("");
        if (format.empty())
            return fail(error, "-lavfopts: unknown format " + job.lavfFormat);
    } else {
        // The extension keeps its dot and is lowercased: "Clip.MKV" gives ".mkv", hence
        // "matroska"; a name without a dot gives an empty extension and the error below.
        auto dot = job.outputPath.rfind('.');
        std::string ext = dot == std::string::npos ? "" : job.outputPath.substr(dot);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        format = lookup(kExtensions, ext).value_or("");
        if (format.empty())
            return fail(error, "cannot tell the container from the output name; give -lavfopts format=");
    }
    return !format.empty() || fail(error, "unknown container");
}

bool addInputsAndMaps(CommandState& state)
{
    const EncoderJob& job = state.job;
    FfmpegPlan& plan = state.plan;
    // Which streams are kept depends on the container, so the format must be known before this
    // step.
    state.streams = planStreams(state.source, state.format);
    state.leftOut = state.streams.leftOut;
    plan.input = job.sourcePath;
    // Map order is the output's stream order: picture, cover, sound, subtitles, attachments.
    if (!job.noVideo)
        plan.maps.push_back(state.source.videoStream);
    // Right after the picture: the options that follow name the picture as
    // the first video stream and the cover as the second.
    if (state.streams.cover >= 0) {
        plan.maps.push_back(state.streams.cover);
        plan.coverStream = state.streams.cover;
    }
    for (const TrackInfo& t : state.streams.sound)
        plan.maps.push_back(t.stream);
    for (const SubtitleMap& s : state.streams.subtitles)
        plan.maps.push_back(s.track.stream);
    for (int attachment : state.streams.attachments)
        plan.maps.push_back(attachment);
    if (job.endPosition) {
        // A byte end wins; only a byte count of 0 or less lets the time end apply.
        if (job.endPosition->bytes > 0)
            plan.endBytes = job.endPosition->bytes;
        else
            plan.endSeconds = job.endPosition->seconds;
    }
    return true;
}

// MP4 and MOV with the index at the front, so that a file streams before
// it is fully loaded, and without the timecode track they would make from a
// source's timecode: no data track is carried.
bool addMuxerOptions(CommandState& state)
{
    // ipod gets the front index only, with no metadata tags and no timecode setting.
    if (state.format == "ipod") {
        // An index at the front plays before the whole file has arrived.
        state.plan.movFlags = "+faststart";
        return true;
    }
    if (state.format != "mp4" && state.format != "mov")
        return true;
    state.plan.movFlags = "+faststart";
    if (keepsCameraKeys(state.source, state.format))
        state.plan.movFlags += "+use_metadata_tags";
    state.plan.noTimecodeTrack = true;
    return true;
}

// In the order the command reads best: what goes in, what each kind of
// stream becomes, and how the file is written.
constexpr CommandStep kSteps[] = {addInputsAndMaps, addPicture,       addSound,
                                   addSubtitles,     addContainerData, addMuxerOptions};

}  // namespace

Rational bestRational(double value, int64_t maxNum, int64_t maxDen)
{
    if (!(value > 0) || !std::isfinite(value) || maxNum < 1 || maxDen < 1)
        return {0, 1};
    // Continued fraction convergents, with the last semiconvergent that fits.
    int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double r = value;
    // Each round takes the integer part a of r and forms the next convergent p2/q2. With pi and
    // maxDen 100: 3/1, 22/7, then 333/106 is too big; k = (100-1)/7 = 14 gives 311/99, closer than
    // 22/7, so it is returned.
    for (int i = 0; i < 64; ++i) {
        double a = std::floor(r);
        // Huge partial quotients are clamped before the cast so the int64 arithmetic stays in
        // range.
        int64_t ai = a > 1e15 ? int64_t(1e15) : int64_t(a);
        int64_t p2 = p0 + ai * p1, q2 = q0 + ai * q1;
        if (a > 1e15 || p2 > maxNum || q2 > maxDen) {
            int64_t k = ai;
            if (p1 > 0) k = std::min(k, (maxNum - p0) / p1);
            if (q1 > 0) k = std::min(k, (maxDen - q0) / q1);
            Rational semi{p0 + k * p1, q0 + k * q1};
            // Still at the first term: the integer part alone exceeds maxNum and is clamped, so 5
            // with maxNum 3 gives 3/1.
            if (q1 == 0)
                return semi;
            if (k > 0 && std::fabs(double(semi.num) / semi.den - value) <
                             std::fabs(double(p1) / q1 - value))
                return semi;
            break;
        }
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        double frac = r - a;
        // The value is exact, or nearly, at this convergent: 1.5 stops at 3/2.
        if (frac < 1e-9)
            break;
        r = 1 / frac;
    }
    return {p1, q1};
}

std::optional<FfmpegCommand> buildFfmpegCommand(const EncoderJob& job, const SourceInfo& source,
                                               const std::string& outputPath, int progressDescriptor,
                                               std::string* error, bool allowCopy)
{
    if (!source.readable || source.width <= 0 || source.height <= 0) {
        fail(error, "the source has no readable video stream");
        return std::nullopt;
    }
    if (job.noVideo && source.audioStream < 0) {
        fail(error, kHoldsNoSound);
        return std::nullopt;
    }
    if (job.videoEncoder.empty() && !job.noVideo) {
        fail(error, "no video encoder (-ovc)");
        return std::nullopt;
    }
    if (source.audioStream >= 0 && job.audioEncoder.empty()) {
        fail(error, "the source has sound but no audio encoder (-oac) is given");
        return std::nullopt;
    }
    // Copy is turned off on a copy of the job; the caller's job is left unchanged.
    EncoderJob encoded = job;
    if (!allowCopy)
        encoded.copyVideoWhenItFits = encoded.copyAudioWhenItFits = false;
    CommandState state{encoded, source, {}, {}, {}, {}, {}, {}, {}};
    if (!containerFormat(job, state.format, error))
        return std::nullopt;
    // What may be copied depends on the container, so this follows containerFormat.
    state.fits = decideStreamCopy(encoded, source, state.format);
    state.plan.progressDescriptor = progressDescriptor;
    // Steps run in kSteps order and the first failure stops the build with that step's error.
    for (CommandStep step : kSteps) {
        if (!step(state)) {
            fail(error, state.error);
            return std::nullopt;
        }
    }
    // Muxer and output path go in last; renderArguments writes them at the end of the command.
    state.plan.format = state.format;
    state.plan.output = outputPath;
    return FfmpegCommand{std::move(state.plan), std::move(state.leftOut), std::move(state.encodedSound)};
}

std::optional<std::vector<std::string>> buildFfmpegArguments(const EncoderJob& job,
                                                             const SourceInfo& source,
                                                             const std::string& outputPath,
                                                             int progressDescriptor,
                                                             std::string* error)
{
    // allowCopy keeps its default, so streams the job would copy are copied.
    auto command = buildFfmpegCommand(job, source, outputPath, progressDescriptor, error);
    if (!command)
        return std::nullopt;
    return renderArguments(command->plan);
}

}  // namespace brantixenc
