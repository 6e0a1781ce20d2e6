#include "encoder/plan/PictureSteps.h"

#include <string_view>

namespace brantixenc {

namespace {

// Only frames flagged interlaced are touched, one frame out per frame in, so
// progressive frames of a mixed source pass as they are and the rate stays.
constexpr const char* kDeinterlace = "bwdif=mode=send_frame:parity=auto:deint=interlaced";

// PQ and HLG are defined on BT.2020 primaries and its non-constant-luminance
// matrix; the input values are given because a frame that names no matrix
// leaves zscale without a path. Linear light at 100 cd/m2, hable's curve,
// no desaturation: see docs/sources.md.
std::vector<std::string> toneMapFilters(const std::string& transfer)
{
    return {"zscale=tin=" + transfer + ":pin=bt2020:min=bt2020nc:t=linear:npl=100",
            "format=gbrpf32le",
            "zscale=p=bt709",
            "tonemap=tonemap=hable:desat=0",
            "zscale=t=bt709:m=bt709:r=tv",
            "format=yuv420p"};
}

constexpr std::string_view kInterlacedOrders[] = {"tt", "bb", "tb", "bt"};

// Containers whose pictures are kept as they come: the disc formats.
constexpr std::string_view kFieldKeepingFormats[] = {"vcd", "svcd", "dvd", "vob"};

bool quarterTurn(const SourceInfo& s)
{
    return s.rotation == 90 || s.rotation == 270;
}

double sampleAspect(const SourceInfo& s)
{
    return s.sarNum > 0 && s.sarDen > 0 ? double(s.sarNum) / s.sarDen : 1.0;
}

struct StepRow {
    PictureStep step;
    bool (*needed)(const SourceInfo&, const PictureOutput&);
    void (*apply)(const SourceInfo&, const PictureOutput&, PicturePlan&);
};

const StepRow kSteps[] = {
    {PictureStep::Deinterlace,
     [](const SourceInfo& s, const PictureOutput& o) { return interlacedSource(s) && progressiveOutput(o.job, o.format); },
     [](const SourceInfo&, const PictureOutput&, PicturePlan& plan) { plan.filters.push_back(kDeinterlace); }},
    {PictureStep::ToneMap, [](const SourceInfo& s, const PictureOutput&) { return hdrSource(s); },
     [](const SourceInfo& s, const PictureOutput&, PicturePlan& plan) {
         // The tone map ends in 4:2:0, which an odd side cannot hold. The
         // crop goes by the picture as it comes, turned or not.
         if (PictureShape even = plan.shape; !evenSizeFilter(even).empty()) {
             plan.filters.push_back("crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0");
             plan.shape = even;
         }
         for (std::string& f : toneMapFilters(s.colorTransfer))
             plan.filters.push_back(std::move(f));
         plan.bt709Tags = true;
     }},
    {PictureStep::Turn, [](const SourceInfo& s, const PictureOutput&) { return s.rotation != 0 || s.mirrored; },
     [](const SourceInfo& s, const PictureOutput&, PicturePlan& plan) {
         if (quarterTurn(s)) {
             PictureShape& p = plan.shape;
             p = {p.height, p.width, 1 / p.displayAspect};
         }
     }},
    {PictureStep::Square,
     [](const SourceInfo& s, const PictureOutput&) { return s.sarNum > 0 && s.sarDen > 0 && s.sarNum != s.sarDen; },
     [](const SourceInfo& s, const PictureOutput& o, PicturePlan& plan) {
         const DisplaySize shown = displaySize(s);
         // A scale of the job's own resizes from whatever comes in: one
         // resampling instead of two, with the exact shape kept for its aspect.
         const bool scaledNext =
             !o.job.videoFilters.empty() && o.job.videoFilters.front().kind == VideoFilter::Kind::Scale;
         if (scaledNext) {
             plan.shape = {shown.width, shown.height, plan.shape.displayAspect};
             return;
         }
         if (shown.width != plan.shape.width || shown.height != plan.shape.height)
             plan.filters.push_back("scale=" + std::to_string(shown.width) + ":" + std::to_string(shown.height) +
                                    ":flags=" + o.scaler);
         plan.shape = {shown.width, shown.height, double(shown.width) / shown.height};
     }},
};

const StepRow& row(PictureStep step)
{
    for (const StepRow& r : kSteps)
        if (r.step == step)
            return r;
    return kSteps[0];
}

}  // namespace

bool interlacedSource(const SourceInfo& source)
{
    for (std::string_view order : kInterlacedOrders)
        if (source.fieldOrder == order)
            return true;
    // DV names no field order in its stream, but every frame says it is
    // interlaced, which is what the filter goes by.
    return source.fieldOrder.empty() && source.videoCodec == "dvvideo";
}

bool hdrSource(const SourceInfo& source)
{
    return source.colorTransfer == "smpte2084" || source.colorTransfer == "arib-std-b67";
}

bool progressiveOutput(const EncoderJob& job, const std::string& format)
{
    for (std::string_view f : kFieldKeepingFormats)
        if (format == f)
            return false;
    // MPEG-2 in a program stream is the MPEG2 format, a disc format in all
    // but name; MPEG-1 video has no interlaced pictures at all.
    return !(format == "mpeg" && job.videoEncoder == "lavc" && job.lavc.videoCodec == "mpeg2video");
}

bool pictureStepNeeded(PictureStep step, const SourceInfo& source, const PictureOutput& output)
{
    return row(step).needed(source, output);
}

void applyPictureStep(PictureStep step, const SourceInfo& source, const PictureOutput& output, PicturePlan& plan)
{
    row(step).apply(source, output, plan);
}

PicturePlan planPicture(const SourceInfo& source, const PictureOutput& output)
{
    PicturePlan plan;
    plan.shape = {source.width, source.height, double(source.width) * sampleAspect(source) / source.height};
    for (const StepRow& r : kSteps)
        if (r.needed(source, output))
            r.apply(source, output, plan);
    return plan;
}

std::string evenSizeFilter(PictureShape& shape)
{
    if (shape.width % 2 == 0 && shape.height % 2 == 0)
        return {};
    const double sar = shape.displayAspect * shape.height / shape.width;
    // Cropping loses one edge column or row and resamples nothing.
    shape.width = shape.width > 1 ? shape.width & ~1 : shape.width;
    shape.height = shape.height > 1 ? shape.height & ~1 : shape.height;
    shape.displayAspect = sar * shape.width / shape.height;
    return "crop=" + std::to_string(shape.width) + ":" + std::to_string(shape.height) + ":0:0";
}

}  // namespace brantixenc
