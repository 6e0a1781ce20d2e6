#include "encoder/plan/CommandSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "encoder/job/DecimalText.h"
#include "encoder/job/NameTable.h"
#include "encoder/plan/PictureSteps.h"
#include "encoder/job/VideoEncoders.h"

namespace brantixenc {

namespace {

const NamePair kVideoCodecs[] = {
    {"mpeg4", "mpeg4"},     {"mpeg1video", "mpeg1video"}, {"mpeg2video", "mpeg2video"},
    {"msmpeg4", "msmpeg4"}, {"msmpeg4v2", "msmpeg4v2"},   {"wmv1", "wmv1"},
    {"wmv2", "wmv2"},       {"mjpeg", "mjpeg"},           {"h263p", "h263p"},
    {"flv", "flv"},         {"huffyuv", "huffyuv"},       {"ffv1", "ffv1"},
};

// -sws numbers, in MEncoder's order.
const char* const kScalers[] = {"fast_bilinear", "bilinear", "bicubic", "experimental",
                                "neighbor",      "area",     "bicublin", "gauss",
                                "sinc",          "lanczos",  "spline"};

using brantixenc::fail;

bool fail(CommandState& state, std::string message)
{
    return fail(&state.error, std::move(message));
}

// lavc and xvid read a bitrate above 16000 as bit/s, below as kbit/s.
std::string videoBitrate(int value)
{
    return value > 16000 ? std::to_string(value) : std::to_string(value) + "k";
}

// MEncoder's aspect text: "a/b" or a decimal ("2.21/1" reads as 2.21).
double aspectValue(const std::string& text)
{
    auto slash = text.find('/');
    if (slash != std::string::npos) {
        int a = 0, b = 0;
        if (std::sscanf(text.c_str(), "%d/%d", &a, &b) == 2 && text.find('.') > slash && b != 0)
            return double(a) / b;
    }
    double value = 0;
    readDecimalPrefix(text, value);
    return value;
}

// The picture as it passes MEncoder's filter chain: storage size and the
// display aspect, which scale and expand keep as MEncoder's own filters do.
struct Picture {
    int width = 0;
    int height = 0;
    double displayAspect = 1;

    double sampleAspect() const { return displayAspect * height / width; }
    // MEncoder's d_width and d_height: the display size, never below the storage size.
    int displayWidth() const
    {
        int w = int(std::lround(height * displayAspect));
        return w >= width ? w : width;
    }
    int displayHeight() const
    {
        int w = int(std::lround(height * displayAspect));
        return w >= width ? height : int(std::lround(width / displayAspect));
    }
};

// Sizes that follow the other side are rounded up to even, as MEncoder does
// for the 4:2:0 pictures it encodes.
bool scaleSize(const VideoFilter& f, const Picture& p, int& w, int& h, std::string* error)
{
    // 64-bit products: a large source times a large target overflows 32 bits.
    auto follow = [](int64_t other, int64_t num, int64_t den) { return (other * num / den + 1) & ~int64_t(1); };
    int64_t sw = f.width, sh = f.height;
    if ((sw == -2 || sw == -3) && sh <= 0)
        return fail(error, "-vf scale: the width follows a height that is not given");
    if (sw == -3) sw = follow(sh, p.width, p.height);
    else if (sw == -2) sw = follow(sh, p.displayWidth(), p.displayHeight());
    else if (sw < 0) sw = p.width;
    else if (sw == 0) sw = p.displayWidth();
    if (sh == -3) sh = follow(sw, p.height, p.width);
    else if (sh == -2) sh = follow(sw, p.displayHeight(), p.displayWidth());
    else if (sh < 0) sh = p.height;
    else if (sh == 0) sh = p.displayHeight();
    if (sw <= 0 || sh <= 0 || sw > 65535 || sh > 65535)
        return fail(error, "-vf scale gives a picture of " + std::to_string(sw) + " x " + std::to_string(sh));
    w = int(sw);
    h = int(sh);
    return true;
}

bool videoFilterChain(const EncoderJob& job, const SourceInfo& source, const std::string& format, VideoPlan& video,
                      Picture& p, std::string* error)
{
    const char* scaler = kScalers[job.scaler.value_or(2)];
    PicturePlan plan = planPicture(source, {job, format, scaler});
    p = {plan.shape.width, plan.shape.height, plan.shape.displayAspect};
    video.bt709Tags = plan.bt709Tags;
    std::vector<std::string> filters = plan.filters;
    for (const VideoFilter& f : job.videoFilters) {
        switch (f.kind) {
        case VideoFilter::Kind::HardDup:
            // ffmpeg encodes every frame it repeats for a constant rate anyway.
            break;
        case VideoFilter::Kind::Scale: {
            int w = 0, h = 0;
            if (!scaleSize(f, p, w, h, error))
                return false;
            filters.push_back("scale=" + std::to_string(w) + ":" + std::to_string(h) +
                              ":flags=" + scaler);
            p.width = w;
            p.height = h;
            break;
        }
        case VideoFilter::Kind::Expand: {
            // Expand never crops: a smaller size keeps the picture's.
            int ew = f.width == -1 ? p.width : f.width < -1 ? p.width - f.width : std::max(f.width, p.width);
            int eh = f.height == -1 ? p.height : f.height < -1 ? p.height - f.height : std::max(f.height, p.height);
            int x = f.x < 0 || f.x + p.width > ew ? (ew - p.width) / 2 : f.x;
            int y = f.y < 0 || f.y + p.height > eh ? (eh - p.height) / 2 : f.y;
            filters.push_back("pad=" + std::to_string(ew) + ":" + std::to_string(eh) + ":" +
                              std::to_string(x) + ":" + std::to_string(y) + ":black");
            double keptSar = p.sampleAspect();
            p.width = ew;
            p.height = eh;
            p.displayAspect = keptSar * ew / eh;
            break;
        }
        }
    }
    PictureShape end{p.width, p.height, p.displayAspect};
    if (std::string even = evenSizeFilter(end); !even.empty()) {
        filters.push_back(even);
        p = {end.width, end.height, end.displayAspect};
    }
    // The encoder's pixel aspect: an explicit aspect wins over autoaspect;
    // with neither, MEncoder writes square pixels.
    double outSar = 1.0;
    if (job.videoEncoder == "lavc" && job.lavc.aspect)
        outSar = aspectValue(*job.lavc.aspect) * p.height / p.width;
    else if ((job.videoEncoder == "lavc" && job.lavc.autoaspect.value_or(false)) ||
             (job.videoEncoder == "xvid" && job.xvid.autoaspect.value_or(false)) ||
             findVideoEncoder(job.videoEncoder))  // these always write the display aspect
        outSar = p.sampleAspect();
    p.displayAspect = outSar * p.width / p.height;
    video.filters = std::move(filters);
    video.sampleAspect = bestRational(outSar, 255, 255);
    video.shape = {p.width, p.height, p.displayAspect};
    return true;
}

// The output rate (the source's when it is kept, 25 fps when unknown).
double outputFps(const std::optional<Rational>& rate, const SourceInfo& source)
{
    return rate ? double(rate->num) / rate->den
                : source.rateNum > 0 ? double(source.rateNum) / source.rateDen : 25.0;
}

// The output rate as ffmpeg takes it; nullopt keeps the source's timing.
std::optional<Rational> outputRate(const EncoderJob& job)
{
    if (!job.outputFrameRate)
        return std::nullopt;
    const FrameRate& r = *job.outputFrameRate;
    // The settings' "Auto": 1000 fps on the millisecond clock of ASF.
    if (r.value >= 999.9995)
        return std::nullopt;
    if (r.num > 0)
        return Rational{r.num, r.den};
    return bestRational(r.value, 1 << 30, 1001);
}

}  // namespace

bool addPicture(CommandState& state)
{
    const EncoderJob& job = state.job;
    const SourceInfo& source = state.source;
    const std::string& format = state.format;
    const StreamCopy& fits = state.fits;
    VideoPlan& v = state.plan.video;
    if (job.noVideo) {
        v.present = false;
        return true;
    }
    std::optional<Rational> rate = outputRate(job);
    std::string fourcc = job.fourcc;
    const VideoEncoderRow* encoder = findVideoEncoder(job.videoEncoder);
    // A stream copied because it fits keeps the encoder's row for its MP4 tag.
    if (job.videoEncoder == "copy" || fits.video) {
        v.copy = true;
    } else {
        if (encoder) {
            const auto options = job.encoderOptions.find(job.videoEncoder);
            const QualityOptions q =
                options == job.encoderOptions.end() ? QualityOptions{} : options->second;
            v.codec = encoder->ffmpegCodec;
            v.crf = q.crf.value_or(encoder->defaultCrf);
            v.presetOption = encoder->presetOption;
            v.preset = q.preset.empty() ? std::string(encoder->defaultPreset) : q.preset;
            v.zeroBitrateForQuality = encoder->zeroBitrateForQuality;
            v.goodDeadlineRowThreads = encoder->goodDeadlineRowThreads;
            for (std::string_view param : encoder->params)
                v.x265Params.emplace_back(param);
            // Key frames at most ten seconds apart, so that players seek and
            // join quickly. libvpx and SVT-AV1 put the next one a frame after
            // the distance asked for, hence the frame less.
            const double frames = std::clamp(std::floor(10 * outputFps(rate, source)) - 1, 1.0, 100000.0);
            v.keyint = q.keyint.value_or(int(frames));
            v.minimumSide = encoder->minimumSide;
        } else if (job.videoEncoder == "lavc") {
            const LavcOptions& l = job.lavc;
            auto codec = lookup(kVideoCodecs, l.videoCodec.empty() ? "mpeg4" : l.videoCodec);
            if (!codec)
                return fail(state, "-lavcopts: unknown video codec " + l.videoCodec);
            v.codec = *codec;
            if (l.videoQscale)
                v.qscale = *l.videoQscale;
            else
                v.bitrate = videoBitrate(l.videoBitrate.value_or(800));
            if (l.mbDecision || l.highQuality) {
                static const char* const kMbd[] = {"simple", "bits", "rd"};
                v.macroblockDecision = kMbd[l.highQuality ? 2 : *l.mbDecision];
            }
            v.qmin = l.qmin;
            v.qmax = l.qmax;
            // lavc's own key-frame default, not ffmpeg's 12.
            v.keyint = l.keyint.value_or(250);
            v.bufferKbit = l.bufferSize;
            v.minKbps = l.minRate;
            v.maxKbps = l.maxRate;
        } else {  // xvid
            v.codec = "libxvid";
            if (job.xvid.fixedQuant)
                v.qscale = *job.xvid.fixedQuant;
            else
                v.bitrate = videoBitrate(job.xvid.bitrate.value_or(687));
            // Xvid's default key-frame interval is ten seconds of frames.
            v.keyint = int(std::max(1L, std::lround(10 * outputFps(rate, source))));
            if (fourcc.empty())
                fourcc = "XVID";
        }
        Picture picture;
        if (!videoFilterChain(job, source, format, v, picture, &state.error))
            return false;
        if (encoder && std::min(picture.width, picture.height) < encoder->minimumSide)
            return fail(state, std::string(encoder->ffmpegCodec) + " needs a picture of at least " +
                                   std::to_string(encoder->minimumSide) + " x " +
                                   std::to_string(encoder->minimumSide) + ", not " + std::to_string(picture.width) +
                                   " x " + std::to_string(picture.height));
        // MPEG-1 and -2 wait for a picture at most 0.73 s of the buffer's
        // filling (a 16-bit delay): above HD, an intra picture at the older
        // formats' constant rate outgrows it and ffmpeg stops on an
        // assertion. There the rate only has a ceiling.
        if (job.videoEncoder == "lavc" &&
            (job.lavc.videoCodec == "mpeg1video" || job.lavc.videoCodec == "mpeg2video") &&
            int64_t(picture.width) * picture.height > int64_t(1920) * 1088)
            v.minKbps.reset();
        v.pixelFormat = "yuv420p";
        v.frameRate = rate;
        v.passthroughTiming = !rate && job.outputFrameRate;
    }
    if (!fourcc.empty() && (format == "avi" || format == "asf"))
        v.fourcc = fourcc;
    if (encoder && !encoder->isoTag.empty() && (format == "mp4" || format == "mov"))
        v.isoTag = encoder->isoTag;
    return true;
}

}  // namespace brantixenc
