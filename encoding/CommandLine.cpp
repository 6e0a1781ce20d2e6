#include "encoding/CommandLine.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace quelvo {

namespace {

// Option pieces are fixed text with named placeholders that the build fills
// in: {v} video and {a} audio bitrate, {asp} aspect text, {vol} volume text,
// {keyint} key-frame interval, {m} SVCD peak rate, {q} Windows Media
// quantiser, {vcodec} and {acodec} codec names.

// AVI family: codec pieces by video choice (0 Divx, 1 Xvid) and audio choice
// (0 MP3, 1 AC3).
constexpr const char* kAviCodecPieces[2][2] = {
    {" -oac mp3lame -ovc lavc -lameopts vbr=3:br={a}:mode=3"
     " -lavcopts vcodec=mpeg4:vbitrate={v}:vhq:vqmin=1:vqmax=31:autoaspect=1 -ffourcc DX50",
     " -oac lavc -ovc lavc"
     " -lavcopts acodec=ac3:abitrate={a}:vcodec=mpeg4:vbitrate={v}:vhq:vqmin=1:vqmax=31:autoaspect=1"
     " -ffourcc DX50"},
    {" -oac mp3lame -ovc xvid -lameopts vbr=3:br={a}:mode=3"
     " -xvidencopts bitrate={v}:autoaspect=1",
     " -oac lavc -ovc xvid -lavcopts acodec=ac3:abitrate={a} -xvidencopts bitrate={v}:autoaspect=1"},
};
constexpr const char* kAviContainerPieces =
    " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=avi -sws 2";
constexpr const char* kAviAc3AudioPieces = " -af volume={vol}:channels=6:lavcresample=44100 -srate 44100";
constexpr const char* kAviMp3AudioPieces = " -af volume={vol}:channels=2";

// Where the AVI family's video and audio choices come from; a null field
// means the fixed choice.
struct AviFamilyRule {
    int32_t format;
    int32_t OutputSettings::*videoChoice;
    int32_t fixedVideoChoice;
    int32_t OutputSettings::*audioChoice;
};
constexpr AviFamilyRule kAviFamilyRules[] = {
    {FormatAvi, &OutputSettings::aviVideoCodec, 0, &OutputSettings::aviAudioCodec},
    {FormatDivx, nullptr, 0, &OutputSettings::divxAudioCodec},
    {FormatXvid, nullptr, 1, &OutputSettings::xvidAudioCodec},
};

// The other formats. {acodec} is audioNames[0] when audioChoice is 0 and
// audioNames[1] for any other value.
struct FormatPieces {
    int32_t format;
    const char* pieces;
    int32_t OutputSettings::*audioChoice;
    const char* audioNames[2];
};
const FormatPieces kFormatPieces[] = {
    {FormatMpeg1,
     " -af volume={vol}:channels=2:lavcresample=44100 -srate 44100 -oac lavc -ovc lavc"
     " -lavcopts vcodec=mpeg1video:keyint=18:vrc_buf_size=327:vrc_minrate={v}:vbitrate={v}"
     ":vrc_maxrate={v}:acodec=mp2:abitrate={a}:autoaspect=1:aspect={asp}"
     " -of lavf -lavfopts format=mpg:i_certify_that_my_video_stream_does_not_use_b_frames",
     nullptr, {}},
    {FormatMpeg2,
     " -oac lavc -ovc lavc"
     " -lavcopts vcodec=mpeg2video:keyint=18:vrc_buf_size=1835:vrc_maxrate=9400:vbitrate={v}"
     ":acodec=mp2:abitrate={a}:autoaspect=1:aspect={asp}"
     " -of lavf -lavfopts format=mpg:i_certify_that_my_video_stream_does_not_use_b_frames"
     " -af volume={vol}:channels=2:lavcresample=44100 -srate 44100",
     nullptr, {}},
    {FormatVcd,
     " -oac lavc -ovc lavc -of mpeg"
     " -lavcopts vcodec=mpeg1video:keyint={keyint}:vrc_buf_size=327:vrc_minrate={v}:vbitrate={v}"
     ":vrc_maxrate={v}:acodec=mp2:abitrate={a}:autoaspect=1:aspect={asp}"
     " -mpegopts format=xvcd -af volume={vol}:channels=2:lavcresample=44100 -srate 44100",
     nullptr, {}},
    {FormatSvcd,
     " -oac lavc -ovc lavc -of mpeg"
     " -lavcopts vcodec=mpeg2video:keyint={keyint}:vrc_buf_size=917:vrc_minrate=600"
     ":vrc_maxrate={m}:vbitrate={v}:acodec=mp2:abitrate={a}:autoaspect=1:aspect={asp}"
     " -mpegopts format=xsvcd -af volume={vol}:channels=2:lavcresample=44100 -srate 44100",
     nullptr, {}},
    {FormatDvd,
     " -oac lavc -ovc lavc -of mpeg"
     " -lavcopts vcodec=mpeg2video:keyint={keyint}:vrc_buf_size=1835:vrc_maxrate=9400"
     ":vbitrate={v}:acodec={acodec}:abitrate={a}:autoaspect=1:aspect={asp}"
     " -mpegopts format=dvd -af volume={vol}:lavcresample=48000 -srate 48000",
     &OutputSettings::dvdAudioCodec, {"ac3", "mp2"}},
    {FormatWmv,
     " -oac lavc -ovc lavc"
     " -lavcopts vcodec={vcodec}:acodec={acodec}:vqscale={q}:abitrate={a}:autoaspect=1"
     " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=wmv"
     " -sws 2 -af volume={vol}:channels=2 -srate 44100",
     &OutputSettings::wmvAudioCodec, {"wmav1", "wmav2"}},
    {FormatAsf,
     " -oac lavc -ovc lavc"
     " -lavcopts vcodec={vcodec}:acodec={acodec}:vqscale={q}:abitrate={a}:autoaspect=1"
     " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=asf"
     " -sws 2 -af volume={vol}:channels=2 -srate 44100",
     &OutputSettings::asfAudioCodec, {"wmav1", "wmav2"}},
};

// MP4 family: a row per video codec, audio codec and container, in the same
// shape as above. MEncoder's own words where it had them (x264encopts,
// lavcopts, lameopts, lavfopts); x265, svtav1 and vp9 take ours in the shape
// of x264's: crf=<constant quality>:preset=<speed>. {q} is the constant
// quality of the chosen preset. {vcopy} and {acopy} are "copy," when the
// user asked to copy a stream that fits (MEncoder's -ovc copy and -oac copy,
// listed before the encoder that takes over when the stream does not fit).
// {fit} is ":sizelimit=<MB>" when every output is to fit in so many MB.
struct VideoPieces {
    VideoCodec codec;
    const char* pieces;
};
constexpr VideoPieces kMp4VideoPieces[] = {
    {VideoCodec::H264, " -ovc {vcopy}x264 -x264encopts crf={q}:preset=veryfast{fit}"},
    {VideoCodec::H265, " -ovc {vcopy}x265 -x265encopts crf={q}:preset=superfast{fit}"},
    {VideoCodec::Av1, " -ovc {vcopy}svtav1 -svtav1encopts crf={q}:preset=11{fit}"},
    {VideoCodec::Vp9, " -ovc {vcopy}vp9 -vp9encopts crf={q}:preset=5{fit}"},
};
struct AudioPieces {
    AudioCodec codec;
    const char* pieces;
};
constexpr AudioPieces kMp4AudioPieces[] = {
    {AudioCodec::Aac, " -oac {acopy}lavc -lavcopts acodec=aac:abitrate={a}"},
    {AudioCodec::Mp3, " -oac {acopy}mp3lame -lameopts cbr:br={a}"},
    {AudioCodec::Opus, " -oac {acopy}lavc -lavcopts acodec=opus:abitrate={a}"},
    {AudioCodec::Ac3, " -oac {acopy}lavc -lavcopts acodec=ac3:abitrate={a}"},
    {AudioCodec::Vorbis, " -oac {acopy}lavc -lavcopts acodec=vorbis:abitrate={a}"},
};
struct ContainerPieces {
    int32_t format;
    const char* pieces;
};
const ContainerPieces kMp4ContainerPieces[] = {
    {FormatMp4, " -of lavf -lavfopts format=mp4"},
    {FormatMkv, " -of lavf -lavfopts format=mkv"},
    {FormatWebm, " -of lavf -lavfopts format=webm"},
};
// Every codec of the family takes 48 kHz (Opus only that); the channels stay
// the source's, which each encoder maps to what it can carry.
constexpr const char* kMp4AudioFilterPieces = " -af volume={vol} -srate 48000";

// The sound-only formats: no picture (MEncoder's -novideo), the sound in
// the shape of the MP4 family's. {lame} is LAME's VBR level, {level}
// FLAC's compression level (through lavc's generic o=, as MEncoder passed
// options it had no word for). Opus takes 48 kHz only; the others keep the
// source's rate. {tracks} is " -aid all" when every sound track goes to a
// file of its own (MEncoder's -aid chose one track by its number).
struct SoundOnlyPieces {
    int32_t format;
    const char* pieces;
};
constexpr SoundOnlyPieces kSoundOnlyPieces[] = {
    {FormatM4a, " -novideo{tracks} -oac {acopy}lavc -lavcopts acodec=aac:abitrate={a}{fit}"
                " -of lavf -lavfopts format=m4a -af volume={vol}"},
    {FormatMp3, " -novideo{tracks} -oac {acopy}mp3lame -lameopts vbr=2:q={lame}{fit}"
                " -of lavf -lavfopts format=mp3 -af volume={vol}"},
    {FormatFlac, " -novideo{tracks} -oac {acopy}lavc -lavcopts acodec=flac:o=compression_level={level}"
                 " -of lavf -lavfopts format=flac -af volume={vol}"},
    {FormatOpus, " -novideo{tracks} -oac {acopy}lavc -lavcopts acodec=opus:abitrate={a}{fit}"
                 " -of lavf -lavfopts format=opus -af volume={vol} -srate 48000"},
};

// ASF video name by asfVideoCodec; any other value, and WMV, take "wmv2".
constexpr const char* kAsfVideoNames[] = {"msmpeg4", "msmpeg4v2"};
constexpr const char* kWmv8VideoName = "wmv2";

// Frame rates passed as exact fractions.
struct RateFraction {
    double rate;
    const char* text;
};
constexpr RateFraction kRateFractions[] = {
    {14.985, "15000/1001"},
    {23.976, "24000/1001"},
    {29.97, "30000/1001"},
};

// The MP4 family's listed rates that are not whole numbers.
constexpr RateFraction kMp4RateFractions[] = {
    {23.976, "24000/1001"},
    {29.97, "30000/1001"},
    {59.94, "60000/1001"},
};

template <typename Row, size_t N, typename Key>
const Row* findRow(const Row (&rows)[N], Key Row::*key, Key value)
{
    for (const Row& r : rows)
        if (r.*key == value)
            return &r;
    return nullptr;
}

int32_t clampToInt32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

void appendExpanded(std::string& out, std::string_view pieces,
                    std::span<const std::pair<std::string_view, std::string>> values)
{
    while (!pieces.empty()) {
        size_t open = pieces.find('{');
        size_t close = open == std::string_view::npos ? open : pieces.find('}', open);
        if (close == std::string_view::npos) {
            out += pieces;
            return;
        }
        out += pieces.substr(0, open);
        std::string_view name = pieces.substr(open + 1, close - open - 1);
        bool found = false;
        for (const auto& [n, v] : values)
            if (n == name) {
                out += v;
                found = true;
                break;
            }
        if (!found)
            out += pieces.substr(open, close - open + 1);
        pieces.remove_prefix(close + 1);
    }
}

// 20 - volume or volume - 20 in 64 bits, so no step overflows. Even
// loudness asks for a level in place of the gain.
std::string volumeText(const OutputSettings& s)
{
    if (s.evenLoudness != 0)
        return "-16lufs:0";
    const int64_t step = s.volume;
    return step < 20 ? "-" + std::to_string(20 - step) + "db:0" : "+" + std::to_string(step - 20) + "db:0";
}

// 29.0 - 2.5 * wmvQuality truncated toward zero, held in the int32 range.
int32_t windowsMediaScale(int32_t quality)
{
    const double q = std::trunc(29.0 - 2.5 * quality);
    return clampToInt32(static_cast<int64_t>(q));  // |q| < 2^33: exact in int64
}

// v + (2500 - v) / 2 in 64 bits.
int32_t svcdPeakRate(int32_t video)
{
    const int64_t v = video;
    return clampToInt32(v + (2500 - v) / 2);
}

const char* choiceName(const char* const (&names)[2], int32_t choice)
{
    return choice == 0 ? names[0] : names[1];
}

void appendFormatOptions(std::string& out, const OutputSettings& s, const EncodeParameters& p)
{
    const std::pair<std::string_view, std::string> common[] = {
        {"v", std::to_string(p.videoBitrate)},
        {"a", std::to_string(p.audioBitrate)},
        {"vol", volumeText(s)},
    };

    for (const AviFamilyRule& rule : kAviFamilyRules) {
        if (rule.format != s.outputFormat)
            continue;
        const int32_t video = rule.videoChoice ? s.*rule.videoChoice : rule.fixedVideoChoice;
        const int32_t audio = s.*rule.audioChoice;
        // A choice outside 0 and 1 matches no codec row: no codec pieces.
        if ((video == 0 || video == 1) && (audio == 0 || audio == 1))
            appendExpanded(out, kAviCodecPieces[video][audio], common);
        appendExpanded(out, kAviContainerPieces, common);
        appendExpanded(out, audio == 1 ? kAviAc3AudioPieces : kAviMp3AudioPieces, common);
        return;
    }

    for (const FormatPieces& f : kFormatPieces) {
        if (f.format != s.outputFormat)
            continue;
        const char* videoName = kWmv8VideoName;
        if (s.outputFormat == FormatAsf && (s.asfVideoCodec == 0 || s.asfVideoCodec == 1))
            videoName = kAsfVideoNames[s.asfVideoCodec];
        const std::pair<std::string_view, std::string> values[] = {
            common[0], common[1], common[2],
            {"asp", p.aspectText},
            {"keyint", s.tvMode == 0 ? "18" : "15"},
            {"m", std::to_string(svcdPeakRate(p.videoBitrate))},
            {"q", std::to_string(windowsMediaScale(s.wmvQuality))},
            {"vcodec", videoName},
            {"acodec", f.audioChoice ? choiceName(f.audioNames, s.*f.audioChoice) : ""},
        };
        appendExpanded(out, f.pieces, values);
        return;
    }
}

// The MP4 family: codec, container and audio pieces, then the frame rate
// (none for "Original": the source's timing is kept). False for the other
// formats.
bool appendMp4FamilyOptions(std::string& out, const OutputSettings& s, const EncodeParameters& p)
{
    const std::optional<StreamCodecs> codecs = streamCodecs(s);
    const ContainerPieces* container =
        findRow(kMp4ContainerPieces, &ContainerPieces::format, s.outputFormat);
    if (!codecs || !container)
        return false;
    const std::pair<std::string_view, std::string> values[] = {
        {"q", std::to_string(p.videoQuality)},
        {"a", std::to_string(p.audioBitrate)},
        {"vol", volumeText(s)},
        {"vcopy", s.mp4CopyVideo != 0 ? "copy," : ""},
        {"acopy", s.mp4CopyAudio != 0 ? "copy," : ""},
        {"fit", sizeLimitMb(s) > 0 ? ":sizelimit=" + std::to_string(sizeLimitMb(s)) : std::string()},
    };
    appendExpanded(out, findRow(kMp4VideoPieces, &VideoPieces::codec, codecs->video)->pieces, values);
    appendExpanded(out, findRow(kMp4AudioPieces, &AudioPieces::codec, codecs->audio)->pieces, values);
    appendExpanded(out, container->pieces, values);
    appendExpanded(out, kMp4AudioFilterPieces, values);

    const double f = p.outputFrameRate;
    if (!(f > 0) || !(f <= 1000))
        return true;
    out += " -ofps ";
    for (const RateFraction& r : kMp4RateFractions)
        if (std::fabs(f - r.rate) <= 0.00001) {
            out += r.text;
            return true;
        }
    // Listed rates are whole numbers; shortest round-trip text, free of the locale.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    out.append(buf, ec == std::errc() ? end : buf);
    return true;
}

// The sound-only formats: their pieces and nothing of a picture. False for
// the other formats.
bool appendSoundOnlyOptions(std::string& out, const OutputSettings& s, const EncodeParameters& p)
{
    const SoundOnlyPieces* row = findRow(kSoundOnlyPieces, &SoundOnlyPieces::format, s.outputFormat);
    if (!row)
        return false;
    const std::pair<std::string_view, std::string> values[] = {
        {"a", std::to_string(p.audioBitrate)},
        {"vol", volumeText(s)},
        {"acopy", s.mp4CopyAudio != 0 ? "copy," : ""},
        {"fit", sizeLimitMb(s) > 0 ? ":sizelimit=" + std::to_string(sizeLimitMb(s)) : std::string()},
        {"lame", std::to_string(lameVbrLevel(s))},
        {"level", std::to_string(flacCompressionLevel(s))},
        {"tracks", s.everySoundTrack != 0 ? " -aid all" : ""},
    };
    appendExpanded(out, row->pieces, values);
    return true;
}

void appendFrameRate(std::string& out, double f)
{
    for (const RateFraction& r : kRateFractions) {
        if (f - r.rate <= 0.00001 && f - r.rate >= -0.00001) {
            out += " -ofps ";
            out += r.text;
            return;
        }
    }
    // "%f" in the C locale whatever locale the program runs in: the encoder
    // reads a decimal point. The largest double needs 317 characters.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed, 6);
    out += " -ofps ";
    out.append(buf, ec == std::errc() ? end : buf);
}

void appendScaling(std::string& out, const EncodeParameters& p, int32_t padWidth,
                   int32_t padHeight)
{
    const std::string w = std::to_string(p.targetWidth);
    const std::string h = std::to_string(p.targetHeight);
    if (padWidth > 0)
        out += " -vf scale=-3:" + h + ",harddup,expand=" + w + ":" + h;
    else if (padHeight > 0)
        out += " -vf scale=" + w + ":-3,harddup,expand=" + w + ":" + h;
    else if (p.targetWidth != 0 && p.targetHeight != 0)
        out += " -vf scale=" + w + ":" + h + ",harddup";
}

}  // namespace

Padding ComputePadding(const OutputSettings& s, EncodeParameters& p, int32_t sourceWidth,
                       int32_t sourceHeight)
{
    ResolveFrameSize(s, p);
    const int64_t w = p.targetWidth;
    const int64_t h = p.targetHeight;
    if (s.letterbox == 0 || w == 0 || h == 0 || sourceWidth == 0 || sourceHeight == 0)
        return {};
    // The 32-bit padding formula in 64 bits: the same numbers whenever the
    // 32-bit products fit (sources below about 2.9 million pixels a side),
    // held in the int32 range beyond.
    const int64_t sw = sourceWidth;
    const int64_t sh = sourceHeight;
    return {clampToInt32(w - sw * h / sh), clampToInt32(h - sh * w / sw)};
}

namespace {

// quotedSources: every source, each in double quotes, blank-separated.
std::string assembleCommandLine(const OutputSettings& s, EncodeParameters& p, const std::string& quotedSources,
                                const std::string& outputPath, int32_t padWidth, int32_t padHeight,
                                int32_t mode, double sourceFrameRate, int32_t reportChannel)
{
    ResolveBitrates(s, p);
    ResolveAspectText(s, p);
    ResolveFrameRate(s, p, sourceFrameRate);

    std::string out;
    out.reserve(1024);
    out += quotedSources + " -o \"" + outputPath + '"';
    if (appendSoundOnlyOptions(out, s, p)) {
        out += " -endpos 9:0:0 " + std::to_string(mode) + " " + std::to_string(reportChannel);
        return out;
    }
    if (!appendMp4FamilyOptions(out, s, p)) {
        appendFormatOptions(out, s, p);
        appendFrameRate(out, p.outputFrameRate);
    }
    appendScaling(out, p, padWidth, padHeight);
    out += " -endpos 9:0:0 " + std::to_string(mode) + " " + std::to_string(reportChannel);
    return out;
}

}  // namespace

std::string BuildEncoderCommandLine(const OutputSettings& s, EncodeParameters& p,
                                    const std::string& sourcePath, const std::string& outputPath,
                                    int32_t padWidth, int32_t padHeight, int32_t mode,
                                    double sourceFrameRate, int32_t reportChannel)
{
    return assembleCommandLine(s, p, '"' + sourcePath + '"', outputPath, padWidth, padHeight, mode,
                               sourceFrameRate, reportChannel);
}

std::string BuildProbeCommandLine(const OutputSettings& s, EncodeParameters& p,
                                  const std::vector<std::string>& sources, const std::string& outputPath,
                                  int32_t reportChannel)
{
    std::string quoted;
    for (const std::string& source : sources)
        quoted += (quoted.empty() ? "\"" : " \"") + source + '"';
    return assembleCommandLine(s, p, quoted, outputPath, 0, 0, kModeProbe, 0.0, reportChannel);
}

}  // namespace quelvo
