/*
 * Turns the plain plans into ffmpeg argument vectors: renderArguments for a conversion,
 * renderMeasureArguments for the loudness measure and renderTrialArguments for a loudness trial.
 * Each builds one vector in order, starting from addStart's common head, then the input, maps and
 * limits, then per-stream options from addPicture and addSound, and ends with the muxer and output
 * path. The size limit's RatePass is read in two places: addPicture leaves out the quality flags
 * its rate replaces, and renderArguments appends its rate, pass and stop flags near the end.
 * Stream specifiers are chosen so that options meant for one stream never reach a copied cover or
 * another sound track.
 */
#include "encoder/plan/FfmpegArguments.h"

#include "encoder/job/DecimalText.h"

namespace brantixenc {

namespace {

using Args = std::vector<std::string>;

// Every flag and its value go in as separate elements, in the given order, so values with spaces
// need no quoting.
void add(Args& a, std::initializer_list<std::string> more)
{
    a.insert(a.end(), more);
}

// The separator goes only between parts: {"a","b","c"} with ',' gives "a,b,c", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& parts, char separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? std::string(1, separator) : "") + parts[i];
    return text;
}

// ffmpeg's rate suffix: 1200 becomes "1200k", kilobits per second.
std::string kbit(int kbps)
{
    return std::to_string(kbps) + "k";
}

// The head of every run: -nostdin keeps ffmpeg off standard input, and a descriptor of 0 or more
// gets machine-readable progress four times a second, while -1 leaves progress out.
void addStart(Args& a, const char* logLevel, int progressDescriptor)
{
    add(a, {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", logLevel, "-nostats"});
    if (progressDescriptor >= 0)
        add(a, {"-progress", "pipe:" + std::to_string(progressDescriptor), "-stats_period", "0.25"});
}

// The size limit's rate and pass: they stand in for the quality the plan
// was made with.
void addPicture(Args& a, const VideoPlan& v, const RatePass& rate, bool cover)
{
    // Without a picture a cover is the only video stream: the file's artwork.
    if (!v.present) {
        if (cover)
            add(a, {"-c:v", "copy", "-disposition:v:0", "attached_pic"});
        return;
    }
    // With a cover beside it, what would reach both video streams names the
    // picture alone: the cover is copied, and filters would refuse a copy.
    const std::string s = cover ? ":v:0" : ":v";
    // s always names video (":v" or ":v:0"); own adds a specifier only when a cover is there, so
    // -pix_fmt, -r and -fps_mode stay bare otherwise.
    const std::string own = cover ? ":v:0" : "";
    if (v.copy) {
        add(a, {"-c" + s, "copy"});
    } else {
        add(a, {"-c" + s, v.codec});
        // A size-limit rate replaces constant quality, so -crf, the zero -b:v and the plan's own
        // -b:v are all left out then; renderArguments adds the rate's -b:v instead.
        if (v.crf && !rate.videoKbps)
            add(a, {"-crf", std::to_string(*v.crf)});
        if (!v.presetOption.empty())
            add(a, {"-" + v.presetOption, v.preset});
        if (v.zeroBitrateForQuality && !rate.videoKbps)
            add(a, {"-b:v", "0"});
        if (v.goodDeadlineRowThreads)
            add(a, {"-deadline", "good", "-row-mt", "1"});
        if (!v.x265Params.empty())
            add(a, {"-x265-params", joined(v.x265Params, ':')});
        if (v.qscale)
            add(a, {"-q:v", std::to_string(*v.qscale)});
        if (!v.bitrate.empty() && !rate.videoKbps)
            add(a, {"-b:v", v.bitrate});
        if (!v.macroblockDecision.empty())
            add(a, {"-mbd", v.macroblockDecision});
        if (v.qmin) add(a, {"-qmin", std::to_string(*v.qmin)});
        if (v.qmax) add(a, {"-qmax", std::to_string(*v.qmax)});
        if (v.keyint) add(a, {"-g", std::to_string(*v.keyint)});
        if (v.bufferKbit) add(a, {"-bufsize", kbit(*v.bufferKbit)});
        if (v.minKbps) add(a, {"-minrate", kbit(*v.minKbps)});
        if (v.maxKbps) add(a, {"-maxrate", kbit(*v.maxKbps)});
        std::vector<std::string> chain = v.filters;
        // The sample aspect goes last, after any scaling in the chain, so it describes the frames
        // as written; num 0 writes none.
        if (v.sampleAspect.num > 0)
            chain.push_back("setsar=" + std::to_string(v.sampleAspect.num) + "/" + std::to_string(v.sampleAspect.den));
        // -threads 0 lets ffmpeg pick the thread count; with a cover, -filter:v:0 replaces -vf so
        // the chain reaches only the picture.
        add(a, {"-threads", "0", cover ? "-filter:v:0" : "-vf", joined(chain, ','), "-pix_fmt" + own, v.pixelFormat});
        if (v.bt709Tags)
            add(a, {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"});
        // A constant rate wins over passthrough; with neither, no timing flag is written here.
        if (v.frameRate)
            add(a, {"-r" + own, std::to_string(v.frameRate->num) + "/" + std::to_string(v.frameRate->den)});
        else if (v.passthroughTiming)
            add(a, {"-fps_mode" + own, "passthrough"});
    }
    if (!v.fourcc.empty())
        add(a, {"-vtag", v.fourcc});
    if (!v.isoTag.empty())
        add(a, {"-tag" + s, v.isoTag});
    // The cover was mapped right after the picture, so it is video stream 1 here.
    if (cover)
        add(a, {"-c:v:1", "copy", "-disposition:v:1", "attached_pic"});
}

void addSound(Args& a, const std::vector<SoundTrackPlan>& tracks)
{
    // No sound track planned: -an drops any sound the maps would otherwise bring.
    if (tracks.empty()) {
        a.push_back("-an");
        return;
    }
    const bool several = tracks.size() > 1;
    for (size_t k = 0; k < tracks.size(); ++k) {
        const SoundTrackPlan& t = tracks[k];
        // The encoder's own options take the stream only where there are several.
        const std::string suffix = several ? ":a:" + std::to_string(k) : ":a";
        // With two tracks the second gets -c:a:1 and -abr:a:1; with one track it gets -c:a and a
        // bare -abr.
        const std::string own = several ? suffix : "";
        if (t.copy) {
            add(a, {"-c" + suffix, "copy"});
            continue;
        }
        add(a, {"-c" + suffix, t.codec});
        if (t.lameQuality)
            add(a, {"-q" + suffix, std::to_string(*t.lameQuality)});
        if (t.lameAverage)
            add(a, {"-abr" + own, "1"});
        if (t.jointStereo)
            add(a, {"-joint_stereo" + own, *t.jointStereo ? "1" : "0"});
        if (t.kbps)
            add(a, {"-b" + suffix, kbit(*t.kbps)});
        if (t.compressionLevel)
            add(a, {"-compression_level" + own, std::to_string(*t.compressionLevel)});
        if (!t.filters.empty())
            add(a, {own.empty() ? "-af" : "-filter" + own, joined(t.filters, ',')});
        if (t.channels)
            add(a, {"-ac" + own, std::to_string(*t.channels)});
        if (t.sampleRate)
            add(a, {"-ar" + own, std::to_string(*t.sampleRate)});
    }
    // A separate loop so that copied tracks, which leave the loop above early, get their
    // disposition too; k is the output's sound index, in the tracks' order.
    for (size_t k = 0; k < tracks.size(); ++k)
        if (!tracks[k].disposition.empty())
            add(a, {"-disposition:a:" + std::to_string(k), tracks[k].disposition});
}

}  // namespace

std::vector<std::string> renderArguments(const FfmpegPlan& p)
{
    Args a;
    addStart(a, "error", p.progressDescriptor);
    // -y overwrites an existing output; the file: prefix makes ffmpeg read the path as a plain
    // file even when it holds a colon.
    add(a, {"-y", "-i", "file:" + p.input});
    for (int stream : p.maps)
        add(a, {"-map", "0:" + std::to_string(stream)});
    if (p.endBytes)
        add(a, {"-fs", std::to_string(*p.endBytes)});
    else if (p.endSeconds)
        add(a, {"-t", shortDecimal(*p.endSeconds)});
    addPicture(a, p.video, p.rate, p.coverStream >= 0);
    addSound(a, p.sound);
    for (size_t k = 0; k < p.subtitles.size(); ++k) {
        const std::string n = std::to_string(k);
        add(a, {"-c:s:" + n, p.subtitles[k].codec, "-disposition:s:" + n, p.subtitles[k].disposition});
    }
    if (p.copyAttachments)
        add(a, {"-c:t", "copy"});
    // New attachments are numbered after those copied from the source, so each -metadata:s:t:N
    // reaches the stream that its -attach just added.
    size_t attached = p.copiedAttachments;
    for (const FfmpegPlan::AttachedFile& f : p.attachFiles) {
        if (f.path.empty())
            continue;
        const std::string s = "-metadata:s:t:" + std::to_string(attached++);
        add(a, {"-attach", f.path, s, "mimetype=" + f.mimeType, s, "filename=" + f.fileName});
    }
    for (const auto& [key, value] : p.metadata)
        add(a, {"-metadata", key + "=" + value});
    for (const FfmpegPlan::TrackName& t : p.trackNames)
        add(a, {"-metadata:s:" + t.kind + ":" + std::to_string(t.index), "handler_name=" + t.name});
    const RatePass& rate = p.rate;
    const bool firstPass = rate.pass == RatePass::Kind::First;
    // A first pass writes no file, so the muxer flags are left out then.
    if (!p.movFlags.empty() && !firstPass)
        add(a, {"-movflags", p.movFlags});
    if (p.noTimecodeTrack)
        add(a, {"-write_tmcd", "0"});
    if (rate.clusterBytes)
        add(a, {"-cluster_size_limit", std::to_string(*rate.clusterBytes)});
    if (rate.clusterMs)
        add(a, {"-cluster_time_limit", std::to_string(*rate.clusterMs)});
    if (rate.stopAtBytes)
        add(a, {"-fs", std::to_string(*rate.stopAtBytes)});
    if (rate.videoKbps)
        add(a, {"-b:v", kbit(*rate.videoKbps)});
    if (!rate.frameTiming.empty())
        add(a, {p.coverStream >= 0 ? "-fps_mode:v:0" : "-fps_mode", rate.frameTiming});
    // The generic -pass is written only when the encoder does not take the pass among its own
    // parameters; both passes share statsPrefix, the first writing the statistics and the second
    // reading them.
    if ((rate.pass == RatePass::Kind::First || rate.pass == RatePass::Kind::Second) && !rate.passInEncoderParams)
        add(a, {"-pass", firstPass ? "1" : "2", "-passlogfile", rate.statsPrefix});
    // The first pass only gathers statistics: sound is dropped and the null muxer discards the
    // frames.
    if (firstPass)
        add(a, {"-an", "-f", "null", "-"});
    else
        add(a, {"-f", p.format, "file:" + p.output});
    return a;
}

std::vector<std::string> renderMeasureArguments(const MeasurePlan& p)
{
    Args a;
    // loudnorm prints its reading at the info level.
    addStart(a, "info", p.progressDescriptor);
    // Video, subtitles and data are dropped; only sound runs through the graph.
    add(a, {"-i", "file:" + p.input, "-vn", "-sn", "-dn"});
    if (p.endSeconds)
        add(a, {"-t", shortDecimal(*p.endSeconds)});
    add(a, {"-filter_complex", p.graph});
    // Each [m<k>] output, k from 0 to graphOutputs-1, is mapped so every chain is run.
    for (size_t k = 0; k < p.graphOutputs; ++k)
        add(a, {"-map", "[m" + std::to_string(k) + "]"});
    add(a, {"-f", "null", "-"});
    return a;
}

std::vector<std::string> renderTrialArguments(const TrialPlan& p)
{
    Args a;
    // -1 keeps addStart from writing progress; it is written here, after -y, instead.
    addStart(a, "error", -1);
    a.push_back("-y");
    if (p.progressDescriptor >= 0)
        add(a, {"-progress", "pipe:" + std::to_string(p.progressDescriptor), "-stats_period", "0.25"});
    add(a, {"-i", "file:" + p.input, "-vn", "-sn", "-dn"});
    if (p.endSeconds)
        add(a, {"-t", shortDecimal(*p.endSeconds)});
    add(a, {"-filter_complex", p.graph});
    for (size_t k = 0; k < p.tracks.size(); ++k) {
        // The trial output holds only these tracks, in order, so track k is sound stream k and
        // every option carries :a:k.
        const std::string s = ":a:" + std::to_string(k);
        const TrialEncoder& e = p.tracks[k];
        add(a, {"-map", "[t" + std::to_string(k) + "]", "-c" + s, e.codec});
        if (e.kbps)
            add(a, {"-b" + s, kbit(*e.kbps)});
        if (e.channels)
            add(a, {"-ac" + s, std::to_string(*e.channels)});
        if (e.sampleRate)
            add(a, {"-ar" + s, std::to_string(*e.sampleRate)});
    }
    // The trial is always written as Matroska, whatever the conversion's container.
    add(a, {"-f", "matroska", "file:" + p.output});
    return a;
}

}  // namespace brantixenc
