// Even loudness's pure parts: reading loudnorm's reports out of a real
// ffmpeg log, deciding the filters from a reading, and the measuring
// command's shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "encoder/job/ArgumentParser.h"
#include "encoder/plan/FfmpegCommand.h"
#include "encoder/plan/Loudness.h"
#include "encoder/plan/SoundSteps.h"

using namespace brantixenc;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// ffmpeg 5.1's stderr for one measuring run over three tracks: pink noise,
// a 44.1 kHz tone resampled first, and digital silence. The reports arrive
// out of graph order.
const char kThreeTracks[] = R"LOG(Guessed Channel Layout for Input Stream #0.0 : mono
Guessed Channel Layout for Input Stream #0.1 : mono
Guessed Channel Layout for Input Stream #0.2 : stereo
Input #0, matroska,webm, from 'file:three.mkv':
  Metadata:
    ENCODER         : Lavf59.27.100
  Duration: 00:00:04.00, start: 0.000000, bitrate: 3019 kb/s
  Stream #0:0: Audio: pcm_s16le, 48000 Hz, mono, s16, 768 kb/s (default)
    Metadata:
      ENCODER         : Lavc59.37.100 pcm_s16le
      DURATION        : 00:00:04.000000000
  Stream #0:1: Audio: pcm_s16le, 44100 Hz, mono, s16, 705 kb/s
    Metadata:
      ENCODER         : Lavc59.37.100 pcm_s16le
      DURATION        : 00:00:04.000000000
  Stream #0:2: Audio: pcm_s16le, 48000 Hz, stereo, s16, 1536 kb/s
    Metadata:
      ENCODER         : Lavc59.37.100 pcm_s16le
      DURATION        : 00:00:04.000000000
Stream mapping:
  Stream #0:0 (pcm_s16le) -> loudnorm:default
  Stream #0:1 (pcm_s16le) -> aresample:default
  Stream #0:2 (pcm_s16le) -> loudnorm:default
  loudnorm:default -> Stream #0:0 (pcm_s16le)
  loudnorm:default -> Stream #0:1 (pcm_s16le)
  loudnorm:default -> Stream #0:2 (pcm_s16le)
Output #0, null, to 'pipe:':
  Metadata:
    encoder         : Lavf59.27.100
  Stream #0:0: Audio: pcm_s16le, 192000 Hz, mono, s16, 3072 kb/s (default)
    Metadata:
      encoder         : Lavc59.37.100 pcm_s16le
  Stream #0:1: Audio: pcm_s16le, 192000 Hz, mono, s16, 3072 kb/s
    Metadata:
      encoder         : Lavc59.37.100 pcm_s16le
  Stream #0:2: Audio: pcm_s16le, 192000 Hz, stereo, s16, 6144 kb/s
    Metadata:
      encoder         : Lavc59.37.100 pcm_s16le
size=N/A time=00:00:04.00 bitrate=N/A speed=0.568x    
video:0kB audio:6000kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown
[Parsed_loudnorm_0 @ 0x55895c6ea880] 
{
	"input_i" : "-40.67",
	"input_tp" : "-26.91",
	"input_lra" : "0.00",
	"input_thresh" : "-50.67",
	"output_i" : "-15.99",
	"output_tp" : "-2.23",
	"output_lra" : "0.00",
	"output_thresh" : "-25.99",
	"normalization_type" : "dynamic",
	"target_offset" : "-0.01"
}
[Parsed_loudnorm_3 @ 0x55895c6ec8c0] 
{
	"input_i" : "-inf",
	"input_tp" : "-inf",
	"input_lra" : "0.00",
	"input_thresh" : "-70.00",
	"output_i" : "-inf",
	"output_tp" : "-inf",
	"output_lra" : "0.00",
	"output_thresh" : "-70.00",
	"normalization_type" : "dynamic",
	"target_offset" : "inf"
}
[Parsed_loudnorm_2 @ 0x55895c6eaf80] 
{
	"input_i" : "-21.75",
	"input_tp" : "-18.06",
	"input_lra" : "0.00",
	"input_thresh" : "-31.75",
	"output_i" : "-15.95",
	"output_tp" : "-12.27",
	"output_lra" : "0.10",
	"output_thresh" : "-25.95",
	"normalization_type" : "dynamic",
	"target_offset" : "-0.05"
}
)LOG";

}  // namespace

TEST(Loudness, ReadsEachReportByItsFilterIndex)
{
    const auto reports = parseLoudnessReports(kThreeTracks);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.at(0), (LoudnessMeasure{-40.67, -26.91, 0.0, -50.67, -0.01}));
    EXPECT_EQ(reports.at(2), (LoudnessMeasure{-21.75, -18.06, 0.0, -31.75, -0.05}));
    const LoudnessMeasure& silence = reports.at(3);
    EXPECT_EQ(silence.integrated, -kInf);
    EXPECT_EQ(silence.truePeak, -kInf);
    EXPECT_EQ(silence.threshold, -70.0);
    EXPECT_EQ(silence.targetOffset, kInf);
}

TEST(Loudness, LeavesOutBrokenOrCutReports)
{
    const std::string log = kThreeTracks;
    // Cut inside the last block: the two whole ones still read.
    const auto cut = parseLoudnessReports(log.substr(0, log.rfind("\"input_thresh\"")));
    EXPECT_EQ(cut.size(), 2u);
    EXPECT_TRUE(cut.count(0) && cut.count(3));
    std::string garbled = log;
    garbled.replace(garbled.find("\"-40.67\""), 8, "\"-4x.67\"");
    EXPECT_EQ(parseLoudnessReports(garbled).count(0), 0u);
    EXPECT_TRUE(parseLoudnessReports("ffmpeg: No such file or directory\n").empty());
}

// Target -16 LUFS, ceiling -1.5 dBTP.
TEST(Loudness, DecidesGainOrLimiterFromTheReading)
{
    struct Case {
        const char* name;
        std::optional<LoudnessMeasure> measure;
        std::vector<std::string> expected;  // "loudnorm" stands for the limiter's pair
    };
    const Case cases[] = {
        {"not measured", std::nullopt, {}},
        {"digital silence", LoudnessMeasure{-kInf, -kInf, 0, -70, kInf}, {}},
        {"near-silence", LoudnessMeasure{-70.5, -50, 0, -80.5, 0}, {}},
        {"quiet speech, peaks allow", LoudnessMeasure{-40, -26, 5, -50, 0}, {"volume=24.00dB"}},
        {"just at the ceiling", LoudnessMeasure{-30, -15.5, 5, -40, 0}, {"volume=14.00dB"}},
        {"a tenth over the ceiling", LoudnessMeasure{-30, -15.4, 5, -40, 0}, {"loudnorm"}},
        {"loud: brought down", LoudnessMeasure{-8, -0.2, 4, -18, 0}, {"volume=-8.00dB"}},
        {"already there", LoudnessMeasure{-16, -5, 4, -26, 0}, {}},
        {"quiet with sharp peaks", LoudnessMeasure{-39.91, -23.84, 2.9, -51.09, -0.29}, {"loudnorm"}},
        {"barely above silence", LoudnessMeasure{-69.5, -60, 0, -79.5, 0}, {"volume=53.50dB"}},
    };
    for (const Case& c : cases) {
        const auto filters = loudnessFilters(c.measure, -16, 44100, "5.1");
        if (c.expected == std::vector<std::string>{"loudnorm"}) {
            ASSERT_EQ(filters.size(), 3u) << c.name;
            EXPECT_EQ(filters[0].rfind("loudnorm=I=-16.00:TP=-1.50:", 0), 0u) << c.name << ": " << filters[0];
            EXPECT_EQ(filters[1], "aresample=44100") << c.name;
            EXPECT_EQ(filters[2], "aformat=channel_layouts=5.1") << c.name;
        } else {
            EXPECT_EQ(filters, c.expected) << c.name;
        }
    }
    // The limiter's second pass gets the first pass's reading back.
    const auto limiter = loudnessFilters(LoudnessMeasure{-39.91, -23.84, 2.9, -51.09, -0.29}, -16, 0, "");
    EXPECT_EQ(limiter[0],
              "loudnorm=I=-16.00:TP=-1.50:LRA=2.90:measured_I=-39.91:measured_TP=-23.84:measured_LRA=2.90:"
              "measured_thresh=-51.09:offset=-0.29:linear=true:print_format=none");
    EXPECT_EQ(limiter[1], "aresample=48000");  // an unknown rate
    EXPECT_EQ(limiter.size(), 2u);              // and layout
}

// The measure hears what the encoder will get: MEncoder's channel filter,
// LAME's forced mono and the encoder's layouts shape it as they shape the
// encode, and the reports are found again by their index.
TEST(Loudness, MeasuresTheSoundAsTheEncoderReceivesIt)
{
    SourceInfo source;
    source.readable = true;
    source.width = 64;
    source.height = 64;
    source.videoStream = 0;
    source.audioStream = 2;
    source.audioChannels = 6;
    source.audioSampleRate = 48000;
    source.audioLayout = "5.1(side)";
    struct Case {
        const char* options;
        std::vector<std::string> shaping;
    };
    const Case cases[] = {
        {" -oac mp3lame -lameopts vbr=3:br=128:mode=3 -af volume=-16lufs:0:channels=2",
         {"pan=stereo|c0=c0|c1=c1", "aformat=channel_layouts=mono"}},
        {" -oac lavc -lavcopts acodec=ac3:abitrate=448 -af volume=-16lufs:0:lavcresample=48000 -srate 48000", {}},
        {" -oac lavc -lavcopts acodec=opus:abitrate=128 -af volume=-16lufs:0 -srate 48000",
         {"aformat=channel_layouts=5.1"}},
        {" -oac lavc -lavcopts acodec=wmav2:abitrate=128 -af volume=-16lufs:0 -srate 44100",
         {"aformat=channel_layouts=stereo"}},
    };
    for (const Case& c : cases) {
        const std::string text = "\"/in.mkv\" -o \"/out\" -ovc lavc -of lavf" + std::string(c.options) +
                                 " -endpos 9:0:0 0 3";
        std::string error;
        const auto job = parseArguments(text, &error);
        ASSERT_TRUE(job) << error;
        ASSERT_TRUE(job->audioFilters.evenLoudness);
        const LoudnessTrack track = shapedTrack(*job, source, 2);
        EXPECT_EQ(track.stream, 2);
        EXPECT_EQ(track.shaping, c.shaping) << c.options;
    }

    std::vector<int> index;
    EncoderJob job;
    job.sourcePath = "/in.mkv";
    job.endPosition = EndPosition{12.5, 0};
    const auto args = loudnessMeasureArguments(
        job, {{1, {"pan=stereo|c0=c0|c1=c1", "aformat=channel_layouts=mono"}}, {3, {}}}, 5, &index);
    EXPECT_EQ(index, (std::vector<int>{2, 3}));
    auto at = [&](const std::string& option) {
        const auto it = std::find(args.begin(), args.end(), option);
        return it == args.end() || it + 1 == args.end() ? std::string("(none)") : *(it + 1);
    };
    EXPECT_EQ(at("-filter_complex"),
              "[0:1]pan=stereo|c0=c0|c1=c1,aformat=channel_layouts=mono,"
              "loudnorm=I=-16.00:TP=-1.50:print_format=json[m0];"
              "[0:3]loudnorm=I=-16.00:TP=-1.50:print_format=json[m1]");
    EXPECT_EQ(at("-t"), "12.5");
    EXPECT_EQ(at("-progress"), "pipe:5");
    EXPECT_EQ(at("-loglevel"), "info");  // loudnorm reports at info
    for (const char* noPicture : {"-vn", "-sn", "-dn"})
        EXPECT_NE(std::find(args.begin(), args.end(), noPicture), args.end()) << noPicture;
    EXPECT_EQ(std::count(args.begin(), args.end(), "-map"), 2);
}

// Once measured, the level step comes last in the chain and stands in for
// the volume; a track not measured, or the box off, keeps today's chain.
TEST(Loudness, TheLevelStepEndsTheSoundChain)
{
    SourceInfo source;
    source.audioStream = 1;
    source.audioChannels = 6;
    source.audioSampleRate = 44100;
    source.audioLayout = "5.1(side)";
    SoundRequest mp3{"libmp3lame", 128, std::nullopt};
    EncoderJob job;
    job.audioFilters.volumeDb = 5;
    job.audioFilters.channels = 2;
    job.audioFilters.evenLoudness = -16;

    EXPECT_EQ(planSound(job, source, mp3).filters, (std::vector<std::string>{"pan=stereo|c0=c0|c1=c1"}));
    source.loudness[1] = LoudnessMeasure{-30, -20, 5, -40, 0};
    source.loudness[4] = LoudnessMeasure{-10, -1, 5, -20, 0};  // another track's
    EXPECT_EQ(planSound(job, source, mp3).filters,
              (std::vector<std::string>{"pan=stereo|c0=c0|c1=c1", "volume=14.00dB"}));
    source.loudness[1] = LoudnessMeasure{-30, -10, 5, -40, 0};
    const auto limited = planSound(job, source, mp3).filters;
    ASSERT_EQ(limited.size(), 4u);
    EXPECT_EQ(limited[1].rfind("loudnorm=", 0), 0u);
    EXPECT_EQ(limited[2], "aresample=44100");
    EXPECT_EQ(limited[3], "aformat=channel_layouts=stereo");
    // LAME's mono: the mix comes before the limiter, as it was measured.
    const SoundRequest mono{"libmp3lame", 128, 1};
    const auto mixed = planSound(job, source, mono).filters;
    ASSERT_EQ(mixed.size(), 5u);
    EXPECT_EQ(mixed[1], "aformat=channel_layouts=mono");
    EXPECT_EQ(mixed[2].rfind("loudnorm=", 0), 0u);
    EXPECT_EQ(mixed[4], "aformat=channel_layouts=mono");
    job.audioFilters.evenLoudness.reset();
    EXPECT_EQ(planSound(job, source, mp3).filters,
              (std::vector<std::string>{"volume=5dB", "pan=stereo|c0=c0|c1=c1"}));
}
