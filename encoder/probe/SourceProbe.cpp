#include "encoder/probe/SourceProbe.h"

#include <dlfcn.h>

#include <type_traits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace brantixenc {

namespace {

// libavformat is opened only when a file is probed: it brings libavcodec and
// some 130 libraries with it, whose loading was most of the cost of every
// encoder start, also of a conversion whose probe is already known.
struct Libav {
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_find_stream_info) findStreamInfo = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    decltype(&av_guess_sample_aspect_ratio) guessSampleAspect = nullptr;
    decltype(&av_log_set_level) setLogLevel = nullptr;
    decltype(&av_stream_get_side_data) streamSideData = nullptr;
    decltype(&av_display_rotation_get) displayRotation = nullptr;
    decltype(&avcodec_get_name) codecName = nullptr;
    decltype(&avcodec_find_decoder) findDecoder = nullptr;
    decltype(&av_get_pix_fmt_name) pixelFormatName = nullptr;
    decltype(&av_color_transfer_name) transferName = nullptr;
    decltype(&av_color_primaries_name) primariesName = nullptr;
    decltype(&av_channel_layout_describe) describeLayout = nullptr;
    decltype(&av_read_frame) readFrame = nullptr;
    decltype(&av_seek_frame) seekFrame = nullptr;
    decltype(&avio_size) ioSize = nullptr;
    decltype(&av_packet_alloc) packetAlloc = nullptr;
    decltype(&av_packet_free) packetFree = nullptr;
    decltype(&av_packet_unref) packetUnref = nullptr;
    decltype(&av_dict_get) dictGet = nullptr;
    std::string problem;  // why it could not be loaded
};

const Libav& libav()
{
    static const Libav loaded = [] {
        Libav l;
        // The library this was compiled against: its structures are read here.
        const char* name = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
        void* handle = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            l.problem = std::string("cannot load ") + name + (why ? std::string(": ") + why : "");
            return l;
        }
        auto get = [&](auto& fn, const char* symbol) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, symbol));
            if (!fn && l.problem.empty())
                l.problem = std::string("cannot load ") + name + ": " + symbol + " is missing";
        };
        get(l.openInput, "avformat_open_input");
        get(l.findStreamInfo, "avformat_find_stream_info");
        get(l.closeInput, "avformat_close_input");
        get(l.guessSampleAspect, "av_guess_sample_aspect_ratio");
        get(l.setLogLevel, "av_log_set_level");  // libavutil, found through libavformat
        get(l.streamSideData, "av_stream_get_side_data");
        get(l.displayRotation, "av_display_rotation_get");
        get(l.codecName, "avcodec_get_name");  // libavcodec, likewise
        get(l.findDecoder, "avcodec_find_decoder");
        get(l.pixelFormatName, "av_get_pix_fmt_name");
        get(l.transferName, "av_color_transfer_name");
        get(l.primariesName, "av_color_primaries_name");
        get(l.describeLayout, "av_channel_layout_describe");
        get(l.readFrame, "av_read_frame");
        get(l.seekFrame, "av_seek_frame");
        get(l.ioSize, "avio_size");
        get(l.packetAlloc, "av_packet_alloc");  // libavcodec
        get(l.packetFree, "av_packet_free");
        get(l.packetUnref, "av_packet_unref");
        get(l.dictGet, "av_dict_get");  // libavutil
        return l;
    }();
    return loaded;
}

struct InputCloser {
    AVFormatContext* ctx = nullptr;
    ~InputCloser()
    {
        if (ctx)
            libav().closeInput(&ctx);
    }
};

bool valid(AVRational r)
{
    return r.num > 0 && r.den > 0;
}

std::string text(const char* name)
{
    return name ? std::string(name) : std::string();
}

const char* fieldOrderName(AVFieldOrder order)
{
    switch (order) {
    case AV_FIELD_PROGRESSIVE: return "progressive";
    case AV_FIELD_TT: return "tt";
    case AV_FIELD_BB: return "bb";
    case AV_FIELD_TB: return "tb";
    case AV_FIELD_BT: return "bt";
    default: return "";
    }
}

// The display matrix as a quarter turn clockwise and a mirror; the rare
// angle between quarters goes to the nearest one.
void readDisplayMatrix(const Libav& av, const AVStream* v, SourceInfo& info)
{
    size_t size = 0;
    const uint8_t* data = av.streamSideData(v, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return;
    const auto* m = reinterpret_cast<const int32_t*>(data);
    // A negative determinant is a flip; the rotation is read from the
    // matrix with that flip undone.
    int32_t unflipped[9];
    std::copy(m, m + 9, unflipped);
    info.mirrored = double(m[0]) * m[4] - double(m[1]) * m[3] < 0;
    if (info.mirrored) {
        unflipped[0] = -m[0];
        unflipped[3] = -m[3];
        unflipped[6] = -m[6];
    }
    const double counterClockwise = av.displayRotation(unflipped);
    if (std::isnan(counterClockwise))
        return;
    const long quarters = std::lround(-counterClockwise / 90.0);
    info.rotation = int(((quarters % 4) + 4) % 4) * 90;
}

constexpr int64_t kReadThrough = 64 << 20;
constexpr int64_t kTail = 8 << 20;
// What the probe may spend reading packets, beside the opening.
constexpr auto kBudget = std::chrono::seconds(3);

struct PacketFree {
    void operator()(AVPacket* p) const { libav().packetFree(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

Packet newPacket(const Libav& av)
{
    return Packet(av.packetAlloc());
}

std::optional<double> packetTime(const AVFormatContext* f, const AVPacket* p, bool decodingOrder)
{
    const int64_t first = decodingOrder ? p->dts : p->pts;
    const int64_t ts = first != AV_NOPTS_VALUE ? first : decodingOrder ? p->pts : p->dts;
    if (ts == AV_NOPTS_VALUE)
        return std::nullopt;
    return double(ts) * av_q2d(f->streams[p->stream_index]->time_base);
}

// The decoding time of the first video packet from a byte position on.
std::optional<double> videoTimeAt(const Libav& av, AVFormatContext* f, int stream, int64_t position, AVPacket* p)
{
    if (av.seekFrame(f, -1, position, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY) < 0)
        return std::nullopt;
    for (int n = 0; n < 500 && av.readFrame(f, p) >= 0; ++n) {
        std::optional<double> at;
        if (p->stream_index == stream)
            at = packetTime(f, p, true);
        av.packetUnref(p);
        if (at)
            return at;
    }
    return std::nullopt;
}

// A few times spread over the file, from its start to its end.
bool sampledTimesRestart(const Libav& av, AVFormatContext* f, int stream, int64_t size)
{
    Packet p = newPacket(av);
    if (!p)
        return false;
    std::vector<double> times;
    constexpr int kSamples = 8;
    for (int k = 0; k < kSamples; ++k)
        if (const auto at = videoTimeAt(av, f, stream, size * k / kSamples, p.get()))
            times.push_back(*at);
    av.seekFrame(f, -1, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY);
    return timesRestart(times);
}

// What the first packets tell: whether the pictures carry presentation
// times, and what an edit list hides before the start. When the length is
// read through, the same reading goes on to the end; what a short budget
// does not reach is extrapolated from the bytes per second read so far.
double scanPackets(const Libav& av, AVFormatContext* f, SourceInfo& info, LengthSource length, double frameSeconds)
{
    Packet packet = newPacket(av);
    if (!packet)
        return -1;
    AVPacket* p = packet.get();
    constexpr int kCluePackets = 8;
    constexpr int kClueLimit = 2000;  // a sound track that never starts
    int videoSeen = 0, videoTimed = 0;
    bool audioSeen = info.audioStream < 0;
    PlayedLength played(frameSeconds);
    int64_t lastPosition = 0;
    bool whole = false;
    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    for (int n = 0;; ++n) {
        const bool clues = n < kClueLimit && (videoSeen < kCluePackets || !audioSeen);
        if (!clues && length != LengthSource::ReadThrough)
            break;
        if (av.readFrame(f, p) < 0) {
            whole = true;
            break;
        }
        const bool video = p->stream_index == info.videoStream;
        const bool videoClue = video && videoSeen < kCluePackets && n < kClueLimit;
        if (videoClue) {
            ++videoSeen;
            videoTimed += p->pts != AV_NOPTS_VALUE;
        }
        if (videoClue || (p->stream_index == info.audioStream && !audioSeen && n < kClueLimit)) {
            // Only what the demuxer marks to be dropped counts as hidden.
            const auto at = packetTime(f, p, false);
            if (at && *at < 0 && (p->flags & AV_PKT_FLAG_DISCARD)) {
                double& lead = video ? info.videoCutLead : info.audioCutLead;
                lead = std::max(lead, -*at);
            }
            audioSeen = audioSeen || !video;
        }
        if (video && length == LengthSource::ReadThrough) {
            const double base = av_q2d(f->streams[p->stream_index]->time_base);
            played.add(packetTime(f, p, true), double(std::max<int64_t>(p->duration, 0)) * base);
            if (p->pos > 0)
                lastPosition = p->pos + p->size;
        }
        av.packetUnref(p);
        if ((n & 255) == 255 && std::chrono::steady_clock::now() > deadline)
            break;
    }
    info.videoTimesMissing = videoSeen > 0 && videoTimed == 0;
    if (length != LengthSource::ReadThrough || played.packets() == 0)
        return -1;
    const int64_t size = f->pb ? av.ioSize(f->pb) : -1;
    const double reached = played.seconds();
    if (whole || size <= 0 || lastPosition <= 0)
        return reached;
    return reached * double(size) / double(lastPosition);
}

// The length from the timestamps of the file's last megabytes.
double lengthFromTail(const Libav& av, AVFormatContext* f, int64_t size)
{
    if (av.seekFrame(f, -1, size - kTail, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY) < 0)
        return -1;
    Packet packet = newPacket(av);
    if (!packet)
        return -1;
    AVPacket* p = packet.get();
    const double first = f->start_time != AV_NOPTS_VALUE ? double(f->start_time) / AV_TIME_BASE : -1;
    double last = -1;
    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    for (int n = 0; av.readFrame(f, p) >= 0; ++n) {
        if (const auto at = packetTime(f, p, false); at && p->stream_index < int(f->nb_streams)) {
            const double base = av_q2d(f->streams[p->stream_index]->time_base);
            last = std::max(last, *at + double(std::max<int64_t>(p->duration, 0)) * base);
        }
        av.packetUnref(p);
        if ((n & 255) == 255 && std::chrono::steady_clock::now() > deadline)
            break;
    }
    return first >= 0 && last > first ? last - first : -1;
}

std::string tag(const Libav& av, const AVDictionary* dict, const char* key)
{
    const AVDictionaryEntry* e = av.dictGet(dict, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

int trackFlags(int disposition)
{
    static const std::pair<int, int> kFlags[] = {
        {AV_DISPOSITION_DEFAULT, kTrackDefault},
        {AV_DISPOSITION_FORCED, kTrackForced},
        {AV_DISPOSITION_COMMENT, kTrackComment},
        {AV_DISPOSITION_HEARING_IMPAIRED, kTrackHearingImpaired},
        {AV_DISPOSITION_VISUAL_IMPAIRED, kTrackVisualImpaired},
    };
    int flags = 0;
    for (auto [theirs, ours] : kFlags)
        if (disposition & theirs)
            flags |= ours;
    return flags;
}

TrackInfo readTrack(const Libav& av, const AVStream* s, int index)
{
    const AVCodecParameters* p = s->codecpar;
    TrackInfo t;
    t.stream = index;
    t.codec = text(av.codecName(p->codec_id));
    t.language = tag(av, s->metadata, "language");
    if (t.language == "und")
        t.language.clear();
    t.title = tag(av, s->metadata, "title");
    t.flags = trackFlags(s->disposition);
    t.decodable = p->codec_id != AV_CODEC_ID_NONE && av.findDecoder(p->codec_id);
    if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
        t.channels = p->ch_layout.nb_channels;
        t.sampleRate = p->sample_rate;
        char layout[128] = "";
        if (av.describeLayout(&p->ch_layout, layout, sizeof layout) > 0)
            t.layout = layout;
    }
    return t;
}

// The tracks, attachments and the container's dates and place that an
// output keeps besides the picture and the chosen sound.
void readEverythingElse(const Libav& av, const AVFormatContext* f, SourceInfo& info)
{
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVStream* s = f->streams[i];
        const AVCodecParameters* p = s->codecpar;
        const bool picture = p->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->ch_layout.nb_channels > 0)
            info.soundTracks.push_back(readTrack(av, s, int(i)));
        else if (p->codec_type == AVMEDIA_TYPE_SUBTITLE)
            info.subtitleTracks.push_back(readTrack(av, s, int(i)));
        else if (p->codec_type == AVMEDIA_TYPE_ATTACHMENT || picture)
            info.attachments.push_back({int(i), tag(av, s->metadata, "mimetype"), tag(av, s->metadata, "filename"),
                                        picture, picture ? s->attached_pic.size : p->extradata_size});
    }
    info.creationTime = tag(av, f->metadata, "creation_time");
    info.location = tag(av, f->metadata, "com.apple.quicktime.location.ISO6709");
    if (info.location.empty())
        info.location = tag(av, f->metadata, "location");  // a phone's ©xyz
    info.cameraKeys = av.dictGet(f->metadata, "com.apple.quicktime.", nullptr, AV_DICT_IGNORE_SUFFIX);
    info.dateTag = !tag(av, f->metadata, "date").empty();
    for (unsigned i = 0; i < f->nb_chapters; ++i) {
        const AVChapter* c = f->chapters[i];
        if (c->time_base.den <= 0)
            continue;
        info.chapters.push_back({double(c->start) * c->time_base.num / c->time_base.den, tag(av, c->metadata, "title")});
    }
}

}  // namespace

LengthSource lengthSource(const LengthClues& c)
{
    // Raw streams have no times of their own: their last megabytes cannot
    // say where they are, and a missing length is no length.
    if (c.timesRestart || c.rawStream || !c.durationKnown)
        return LengthSource::ReadThrough;
    if (!c.estimatedFromBitrate)
        return LengthSource::Container;
    return c.size > kReadThrough && c.byteSeek ? LengthSource::Tail : LengthSource::ReadThrough;
}

bool timesRestart(const std::vector<double>& sampled)
{
    // A second's slack: sampling lands on any packet of a stream with
    // pictures out of order.
    for (size_t i = 1; i < sampled.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (sampled[i] < sampled[j] - 1.0)
                return true;
    return false;
}

void PlayedLength::add(std::optional<double> at, double duration)
{
    // Beyond this a step is a join, not a pause of the same recording.
    constexpr double kJoin = 5.0;
    ++packets_;
    const double frame = duration > 0 ? duration : frame_;
    if (!at) {
        // One frame on from the last time, so that the next time's step
        // does not count it twice.
        total_ += frame;
        if (last_) {
            *last_ += frame;
            lastDuration_ = frame;
        }
        return;
    }
    if (last_) {
        const double step = *at - *last_;
        total_ += step >= 0 && step <= kJoin ? step : lastDuration_ > 0 ? lastDuration_ : frame_;
    }
    last_ = at;
    lastDuration_ = frame;
}

double PlayedLength::seconds() const
{
    return last_ ? total_ + lastDuration_ : total_;
}

SourceInfo probeSource(const std::string& path)
{
    SourceInfo info;
    const Libav& av = libav();
    if (!av.problem.empty()) {
        info.problem = av.problem;
        return info;
    }
    av.setLogLevel(AV_LOG_QUIET);
    InputCloser input;
    if (av.openInput(&input.ctx, path.c_str(), nullptr, nullptr) < 0) {
        info.problem = "cannot open or recognise the source file";
        return info;
    }
    if (av.findStreamInfo(input.ctx, nullptr) < 0) {
        info.problem = "cannot read the streams of the source file";
        return info;
    }
    AVFormatContext* f = input.ctx;
    // The first video stream, as MEncoder picks it; a cover picture is no video.
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVStream* s = f->streams[i];
        const AVCodecParameters* p = s->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && info.videoStream < 0 &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC) && p->width > 0 && p->height > 0)
            info.videoStream = int(i);
    }
    if (info.videoStream < 0) {
        info.problem = "the source file has no video stream";
        return info;
    }
    const AVStream* v = f->streams[info.videoStream];
    info.readable = true;
    info.width = v->codecpar->width;
    info.height = v->codecpar->height;
    AVRational sar = av.guessSampleAspect(f, const_cast<AVStream*>(v), nullptr);
    if (valid(sar)) {
        info.sarNum = sar.num;
        info.sarDen = sar.den;
    }
    // The average rate is what players show; r_frame_rate can be a field rate.
    AVRational rate = valid(v->avg_frame_rate) ? v->avg_frame_rate : v->r_frame_rate;
    if (valid(rate)) {
        info.rateNum = rate.num;
        info.rateDen = rate.den;
    }
    const AVCodecParameters* vp = v->codecpar;
    info.videoCodec = text(av.codecName(vp->codec_id));
    info.pixelFormat = text(av.pixelFormatName(AVPixelFormat(vp->format)));
    if (vp->color_trc != AVCOL_TRC_UNSPECIFIED)
        info.colorTransfer = text(av.transferName(vp->color_trc));
    if (vp->color_primaries != AVCOL_PRI_UNSPECIFIED)
        info.colorPrimaries = text(av.primariesName(vp->color_primaries));
    info.fieldOrder = fieldOrderName(vp->field_order);
    readDisplayMatrix(av, v, info);
    info.durationEstimated = f->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
        info.durationSeconds = double(f->duration) / AV_TIME_BASE;
    else if (v->duration != AV_NOPTS_VALUE && v->duration > 0)
        info.durationSeconds = double(v->duration) * av_q2d(v->time_base);
    info.videoReorderDelay = std::max(vp->video_delay, 0);
    readEverythingElse(av, f, info);
    // Every format converts the sound a player plays, so one it cannot
    // decode gives way to the next.
    info.audioStream = playedSoundTrack(info.soundTracks);

    LengthClues clues;
    clues.rawStream = f->iformat->flags & (AVFMT_GENERIC_INDEX | AVFMT_NOTIMESTAMPS);
    clues.durationKnown = info.durationSeconds > 0;
    clues.estimatedFromBitrate = info.durationEstimated;
    clues.size = f->pb ? av.ioSize(f->pb) : -1;
    clues.byteSeek = !(f->iformat->flags & AVFMT_NO_BYTE_SEEK) && f->pb && (f->pb->seekable & AVIO_SEEKABLE_NORMAL);
    // Cameras split recordings into pieces, and people join them again.
    if ((f->iformat->flags & AVFMT_TS_DISCONT) && !clues.rawStream && clues.byteSeek && clues.size > 0)
        clues.timesRestart = sampledTimesRestart(av, f, info.videoStream, clues.size);
    const LengthSource length = lengthSource(clues);
    const double frameSeconds = valid(rate) ? av_q2d(av_inv_q(rate)) : 1.0 / 25;
    double measured = scanPackets(av, f, info, length, frameSeconds);
    if (length == LengthSource::Tail)
        measured = lengthFromTail(av, f, clues.size);
    if (measured > 0)
        info.durationSeconds = measured;
    if (info.audioStream >= 0) {
        const AVCodecParameters* a = f->streams[info.audioStream]->codecpar;
        info.audioChannels = a->ch_layout.nb_channels;
        info.audioSampleRate = a->sample_rate;
        info.audioCodec = text(av.codecName(a->codec_id));
        char layout[128] = "";
        if (av.describeLayout(&a->ch_layout, layout, sizeof layout) > 0)
            info.audioLayout = layout;
    }
    return info;
}

}  // namespace brantixenc

namespace brantixenc {

namespace {

// A file opened for its packets, without libavformat's own messages.
bool openQuietly(const std::string& path, InputCloser& input)
{
    const Libav& av = libav();
    if (!av.problem.empty())
        return false;
    av.setLogLevel(AV_LOG_QUIET);
    return av.openInput(&input.ctx, path.c_str(), nullptr, nullptr) >= 0;
}

}  // namespace

int64_t pictureBytes(const std::string& path)
{
    const Libav& av = libav();
    InputCloser input;
    if (!openQuietly(path, input))
        return -1;
    int video = -1;
    for (unsigned i = 0; i < input.ctx->nb_streams && video < 0; ++i)
        if (input.ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(input.ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = int(i);
    if (video < 0)
        return -1;
    // The packets only: nothing is decoded.
    Packet p = newPacket(av);
    int64_t bytes = 0;
    while (av.readFrame(input.ctx, p.get()) >= 0) {
        if (p->stream_index == video)
            bytes += p->size;
        av.packetUnref(p.get());
    }
    return bytes;
}

bool saveAttachedPicture(const std::string& path, int stream, const std::string& to, std::string* mimeType)
{
    InputCloser input;
    if (!openQuietly(path, input))
        return false;
    if (stream < 0 || unsigned(stream) >= input.ctx->nb_streams)
        return false;
    const AVStream* s = input.ctx->streams[stream];
    if (!(s->disposition & AV_DISPOSITION_ATTACHED_PIC) || s->attached_pic.size <= 0)
        return false;
    // What players read the picture as, where the source does not say.
    if (mimeType && mimeType->empty())
        *mimeType = s->codecpar->codec_id == AV_CODEC_ID_PNG ? "image/png" : "image/jpeg";
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(s->attached_pic.data), s->attached_pic.size);
    return bool(out.flush());
}

}  // namespace brantixenc
