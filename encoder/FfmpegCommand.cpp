#include "encoder/FfmpegCommand.h"
#include "encoder/DecimalText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "encoder/CommandSteps.h"
#include "encoder/NameTable.h"

namespace brantixenc {

namespace {

// -lavfopts format= goes through libavformat's name and extension lookup:
// "mpg" is the MPEG-1 system stream muxer, "wmv" the ASF one.
const NamePair kLavfFormats[] = {
    {"avi", "avi"}, {"mpg", "mpeg"}, {"mpeg", "mpeg"}, {"vob", "vob"},
    {"asf", "asf"}, {"wmv", "asf"},  {"mp4", "mp4"},   {"mov", "mov"},
    {"mkv", "matroska"}, {"webm", "webm"},
};

// Muxer options by ffmpeg format: MP4 and MOV with the index at the front,
// so that a file streams before it is fully loaded, and without the timecode
// track they would make from a source's timecode: no data track is carried.
struct MuxerArguments {
    std::string_view format;
    std::string_view flag, value;
};
const MuxerArguments kMuxerArguments[] = {
    {"mp4", "-movflags", "+faststart"},
    {"mov", "-movflags", "+faststart"},
    {"mp4", "-write_tmcd", "0"},
    {"mov", "-write_tmcd", "0"},
};

const NamePair kMpegFormats[] = {
    {"mpeg1", "mpeg"}, {"mpeg2", "vob"},  {"xvcd", "vcd"}, {"vcd", "vcd"},
    {"xsvcd", "svcd"}, {"svcd", "svcd"}, {"dvd", "dvd"},
};

const NamePair kExtensions[] = {
    {".avi", "avi"}, {".mpg", "mpeg"}, {".mpeg", "mpeg"}, {".vob", "vob"},
    {".asf", "asf"}, {".wmv", "asf"},  {".mp4", "mp4"},   {".mov", "mov"},
    {".mkv", "matroska"}, {".webm", "webm"},
};

bool containerFormat(const EncoderJob& job, std::string& format, std::string* error)
{
    if (job.muxer == "avi") {
        format = "avi";
    } else if (job.muxer == "mpeg") {
        format = job.mpegFormat.empty() ? "vob" : lookup(kMpegFormats, job.mpegFormat).value_or("");
    } else if (!job.lavfFormat.empty()) {
        format = lookup(kLavfFormats, job.lavfFormat).value_or("");
        if (format.empty())
            return fail(error, "-lavfopts: unknown format " + job.lavfFormat);
    } else {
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
    std::vector<std::string>& a = state.args;
    state.streams = planStreams(state.source, state.format);
    state.leftOut = state.streams.leftOut;
    a.insert(a.end(), {"-y", "-i", "file:" + job.sourcePath});
    auto map = [&](int stream) { a.insert(a.end(), {"-map", "0:" + std::to_string(stream)}); };
    map(state.source.videoStream);
    for (const TrackInfo& t : state.streams.sound)
        map(t.stream);
    for (const SubtitleMap& s : state.streams.subtitles)
        map(s.track.stream);
    for (int attachment : state.streams.attachments)
        map(attachment);
    if (job.endPosition) {
        if (job.endPosition->bytes > 0)
            a.insert(a.end(), {"-fs", std::to_string(job.endPosition->bytes)});
        else
            a.insert(a.end(), {"-t", shortDecimal(job.endPosition->seconds)});
    }
    return true;
}

bool addMuxerOptions(CommandState& state)
{
    for (const MuxerArguments& m : kMuxerArguments) {
        if (m.format != state.format)
            continue;
        std::string value(m.value);
        if (m.flag == "-movflags" && keepsCameraKeys(state.source, state.format))
            value += "+use_metadata_tags";
        state.args.insert(state.args.end(), {std::string(m.flag), value});
    }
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
    for (int i = 0; i < 64; ++i) {
        double a = std::floor(r);
        int64_t ai = a > 1e15 ? int64_t(1e15) : int64_t(a);
        int64_t p2 = p0 + ai * p1, q2 = q0 + ai * q1;
        if (a > 1e15 || p2 > maxNum || q2 > maxDen) {
            int64_t k = ai;
            if (p1 > 0) k = std::min(k, (maxNum - p0) / p1);
            if (q1 > 0) k = std::min(k, (maxDen - q0) / q1);
            Rational semi{p0 + k * p1, q0 + k * q1};
            if (q1 == 0)
                return semi;
            if (k > 0 && std::fabs(double(semi.num) / semi.den - value) <
                             std::fabs(double(p1) / q1 - value))
                return semi;
            break;
        }
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        double frac = r - a;
        if (frac < 1e-9)
            break;
        r = 1 / frac;
    }
    return {p1, q1};
}

std::optional<FfmpegCommand> buildFfmpegCommand(const EncoderJob& job, const SourceInfo& source,
                                               const std::string& outputPath, int progressDescriptor,
                                               std::string* error)
{
    if (!source.readable || source.width <= 0 || source.height <= 0) {
        fail(error, "the source has no readable video stream");
        return std::nullopt;
    }
    if (job.videoEncoder.empty()) {
        fail(error, "no video encoder (-ovc)");
        return std::nullopt;
    }
    if (source.audioStream >= 0 && job.audioEncoder.empty()) {
        fail(error, "the source has sound but no audio encoder (-oac) is given");
        return std::nullopt;
    }
    CommandState state{job, source, {}, {}, {}, {}, {}, {}, {}};
    if (!containerFormat(job, state.format, error))
        return std::nullopt;
    state.fits = decideStreamCopy(job, source, state.format);
    state.args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-nostats"};
    if (progressDescriptor >= 0) {
        state.args.insert(state.args.end(), {"-progress", "pipe:" + std::to_string(progressDescriptor),
                                             "-stats_period", "0.25"});
    }
    for (CommandStep step : kSteps) {
        if (!step(state)) {
            fail(error, state.error);
            return std::nullopt;
        }
    }
    state.args.insert(state.args.end(), {"-f", state.format, "file:" + outputPath});
    return FfmpegCommand{std::move(state.args), std::move(state.leftOut), std::move(state.encodedSound)};
}

std::optional<std::vector<std::string>> buildFfmpegArguments(const EncoderJob& job,
                                                             const SourceInfo& source,
                                                             const std::string& outputPath,
                                                             int progressDescriptor,
                                                             std::string* error)
{
    auto command = buildFfmpegCommand(job, source, outputPath, progressDescriptor, error);
    if (!command)
        return std::nullopt;
    return std::move(command->args);
}

}  // namespace brantixenc
