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

// Silence shows up as "-inf" and "inf" in loudnorm's JSON, and the tests expect those strings to
// parse as these infinities rather than be rejected.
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

// Reports are keyed by the N of Parsed_loudnorm_N, not by arrival order. The log holds 0, 3 and 2
// in that order, and index 1 belongs to the aresample in front of the 44.1 kHz track, so no key 1
// exists.
TEST(Loudness, ReadsEachReportByItsFilterIndex)
{
    const auto reports = parseLoudnessReports(kThreeTracks);
    ASSERT_EQ(reports.size(), 3u);
    // The measure holds input_i, input_tp, input_lra, input_thresh and target_offset in that
    // order; the output_* fields of each report are not kept.
    EXPECT_EQ(reports.at(0), (LoudnessMeasure{-40.67, -26.91, 0.0, -50.67, -0.01}));
    EXPECT_EQ(reports.at(2), (LoudnessMeasure{-21.75, -18.06, 0.0, -31.75, -0.05}));
    // In track 3, the digital silence, the integrated level and true peak are negative infinity,
    // the threshold stays finite at -70, and the target offset is positive infinity.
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
    // Replacing the 8 characters "-40.67" (quotes included) with a non-number drops report 0
    // entirely rather than keeping it with a bad field.
    garbled.replace(garbled.find("\"-40.67\""), 8, "\"-4x.67\"");
    EXPECT_EQ(parseLoudnessReports(garbled).count(0), 0u);
    // Text with no report at all yields an empty map, not an error.
    EXPECT_TRUE(parseLoudnessReports("ffmpeg: No such file or directory\n").empty());
}

// Target -16 LUFS: one gain, with the limiter where the gain would lift the
// true peak past -2 dBTP.
TEST(Loudness, DecidesGainOrLimiterFromTheReading)
{
    // measure is optional so a track never measured can be fed in; level is the expected gain and
    // optional limiter ceiling, or none for no level step.
    struct Case {
        const char* name;
        std::optional<LoudnessMeasure> measure;
        std::optional<SoundLevel> level;
    };
    // The gain is the target minus the integrated level, e.g. -16 - (-40) = 24. The -2 limiter
    // joins only when true peak plus gain exceeds -2: -26 + 24 = -2 stays unlimited, while -15.9 +
    // 14 = -1.9 and 2.7 - 0.4 = 2.3 get one. An infinite integrated level gives nothing even with
    // a finite peak. -70.5 LUFS counts as silence, while -69.5 gets 53.5 dB.
    const Case cases[] = {
        {"not measured", std::nullopt, std::nullopt},
        {"digital silence", LoudnessMeasure{-kInf, -kInf, 0, -70, kInf}, std::nullopt},
        {"too short to measure", LoudnessMeasure{-kInf, -10.27, 0, -70, kInf}, std::nullopt},
        {"near-silence", LoudnessMeasure{-70.5, -50, 0, -80.5, 0}, std::nullopt},
        {"quiet speech, peaks allow", LoudnessMeasure{-40, -26, 5, -50, 0}, SoundLevel{24, std::nullopt}},
        {"just at the ceiling", LoudnessMeasure{-30, -16, 5, -40, 0}, SoundLevel{14, std::nullopt}},
        {"a tenth over the ceiling", LoudnessMeasure{-30, -15.9, 5, -40, 0}, SoundLevel{14, -2.0}},
        {"loud: brought down", LoudnessMeasure{-8, -0.2, 4, -18, 0}, SoundLevel{-8, std::nullopt}},
        {"loud with a clap over full scale", LoudnessMeasure{-15.6, 2.7, 4, -25.6, 0}, SoundLevel{-0.4, -2.0}},
        {"quiet with sharp peaks", LoudnessMeasure{-39.91, -23.84, 2.9, -51.09, -0.29}, SoundLevel{23.91, -2.0}},
        {"barely above silence", LoudnessMeasure{-69.5, -60, 0, -79.5, 0}, SoundLevel{53.5, std::nullopt}},
    };
    for (const Case& c : cases) {
        const auto level = firstLevel(c.measure, -16);
        ASSERT_EQ(level.has_value(), c.level.has_value()) << c.name;
        if (!level)
            continue;
        EXPECT_NEAR(level->gainDb, c.level->gainDb, 1e-9) << c.name;
        EXPECT_EQ(level->limitDb, c.level->limitDb) << c.name;
    }
}

// A gain alone is one volume filter; a limited one is held at four times
// the track's rate and brought back to it, with the ceiling as alimiter's
// linear limit and nothing of alimiter's own levelling.
TEST(Loudness, SpellsTheLevelAsFilters)
{
    // A gain is printed with two decimals and a dB suffix; a gain of 0.001 dB yields no filter at
    // all.
    EXPECT_EQ(levelFilters({24, std::nullopt}, 44100), (std::vector<std::string>{"volume=24.00dB"}));
    EXPECT_EQ(levelFilters({0.001, std::nullopt}, 44100), (std::vector<std::string>{}));
    // With a limiter the track is resampled to 4 × 44100 = 176400, limited, then returned to
    // 44100. The limit is the ceiling as linear amplitude: 10^(-2/20) ≈ 0.7943.
    EXPECT_EQ(levelFilters({-0.4, -2.0}, 44100),
              (std::vector<std::string>{"volume=-0.40dB", "aresample=176400",
                                        "alimiter=limit=0.7943:attack=5:release=50:level=false:latency=true",
                                        "aresample=44100"}));
    // With a rate of 0 the chain runs at 4 × 48000 = 192000 and returns to 48000, and -3.5 dB
    // gives 10^(-3.5/20) ≈ 0.6683.
    const auto unknownRate = levelFilters({12.5, -3.5}, 0);
    ASSERT_EQ(unknownRate.size(), 4u);
    EXPECT_EQ(unknownRate[1], "aresample=192000");
    EXPECT_EQ(unknownRate[2].rfind("alimiter=limit=0.6683:", 0), 0u);
    EXPECT_EQ(unknownRate[3], "aresample=48000");
}

// What a trial decoded to decides the next try: on the level and under the
// ceiling ends the search; low raises the gain by the shortfall (a limiter
// joins once the gain would clip); peaks over the ceiling lower the
// limiter's by the excess and some.
TEST(Loudness, CorrectsTheLevelFromWhatATrialDecodedTo)
{
    // A quiet talk source: gain 24 brings -40 LUFS to -16, and its -30 dBTP peak lands at -6,
    // under the -2 ceiling.
    const LoudnessMeasure talk{-40, -30, 3, -50, 0};
    struct Case {
        const char* name;
        SoundLevel tried;
        LoudnessMeasure source;
        double heardI, heardTp;
        std::optional<SoundLevel> next;
    };
    // Misses move the gain one for one: heard -17.2 lifts 24 to 25.2, heard -15.2 lowers it to
    // 23.2, and heard -19.6 lifts -0.4 to 3.2. Heard -16.3 and -15.7 both end the search. When a
    // gain of 25 would carry the source peak -21.5 to 3.5, the -2 limiter joins.
    const Case cases[] = {
        {"on the level", {24, std::nullopt}, talk, -16.3, -2.5, std::nullopt},
        {"on the level, limited", {24, -2.0}, talk, -15.7, -1.3, std::nullopt},
        {"an encoder's band limit takes 1.2 LU", {24, std::nullopt}, talk, -17.2, -3.0, SoundLevel{25.2, std::nullopt}},
        {"too loud", {24, std::nullopt}, talk, -15.2, -2.5, SoundLevel{23.2, std::nullopt}},
        {"raised into the ceiling", {24, std::nullopt}, LoudnessMeasure{-40, -21.5, 3, -50, 0}, -17, -2.5,
         SoundLevel{25, -2.0}},
        {"the clap held down, the talk still quiet", {-0.4, -2.0}, LoudnessMeasure{-15.6, 2.7, 4, -25.6, 0}, -19.6,
         -1.5, SoundLevel{3.2, -2.0}},
        {"Opus overshoots the limiter", {24, -2.0}, talk, -16.1, -0.6, SoundLevel{24.1, -2.0 - 0.6 - 0.3}},
        {"overshoots without a limiter", {24, std::nullopt}, LoudnessMeasure{-40, -27, 3, -50, 0}, -16, -0.9,
         SoundLevel{24, -3.0 - 0.3 - 0.3}},
        {"the limiter at its lowest", {24, -19.9}, talk, -16, 0.0, SoundLevel{24, -20.0}},
        {"nothing heard", {24, std::nullopt}, talk, -kInf, -kInf, std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the trial's integrated level and true peak are filled; the other fields are zero.
        const LoudnessMeasure heard{c.heardI, c.heardTp, 0, 0, 0};
        // A heard peak over the ceiling lowers the limiter: a limited try heard at -0.6 dBTP goes
        // from -2 to -2.9. An unlimited one whose predicted peak is -27 + 24 = -3 but which was
        // heard at -0.9 gets -3.6. A limiter already at -19.9 only reaches -20.0, and an infinite
        // heard level gives no next try.
        const auto next = nextLevel(c.tried, c.source, heard, -16);
        ASSERT_EQ(next.has_value(), c.next.has_value()) << c.name;
        // levelReached must agree with nextLevel: it is true exactly when no next try is given and
        // something was heard, so the silent trial is neither reached nor retried.
        EXPECT_EQ(levelReached(heard, -16), !next && std::isfinite(c.heardI)) << c.name;
        if (!next)
            continue;
        EXPECT_NEAR(next->gainDb, c.next->gainDb, 1e-9) << c.name;
        ASSERT_EQ(next->limitDb.has_value(), c.next->limitDb.has_value()) << c.name;
        if (next->limitDb) {
            EXPECT_NEAR(*next->limitDb, *c.next->limitDb, 1e-9) << c.name;
        }
    }
}

// Only sound that is there but shorter than one 0.4 s block is named.
TEST(Loudness, NamesOnlySoundTooShortToMeasure)
{
    // For sound with a finite peak but an infinite integrated level, 0.3 s is too short, while 0.4
    // s, an unknown length of -1, pure silence with an infinite peak, and a measured level are
    // not.
    const LoudnessMeasure unmeasured{-kInf, -10.27, 0, -70, kInf};
    EXPECT_TRUE(tooShortToMeasure(unmeasured, 0.3));
    EXPECT_FALSE(tooShortToMeasure(unmeasured, 0.4));
    EXPECT_FALSE(tooShortToMeasure(unmeasured, -1));  // length not known
    EXPECT_FALSE(tooShortToMeasure(LoudnessMeasure{-kInf, -kInf, 0, -70, kInf}, 0.3));  // silence
    EXPECT_FALSE(tooShortToMeasure(LoudnessMeasure{-20, -5, 0, -30, 0}, 0.3));
}

// The measure hears what the encoder will get: MEncoder's channel filter,
// LAME's forced mono and the encoder's layouts shape it as they shape the
// encode, and the reports are found again by their index.
TEST(Loudness, MeasuresTheSoundAsTheEncoderReceivesIt)
{
    // A six-channel 5.1(side) 48 kHz source whose sound is stream 2, shared by every case below.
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
    // The shaping is the encode's own channel handling before loudnorm: channels=2 with LAME's
    // mode=3 gives a stereo pan and then mono, AC3 takes the six channels as they are, Opus gets a
    // 5.1 layout and WMA v2 a stereo one.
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
    // Tracks 1 and 3 are measured in one run with progress on descriptor 5, and index receives
    // each track's loudnorm position in the graph. Track 1's chain is pan (0), aformat (1),
    // loudnorm (2), and track 3's loudnorm follows at 3, matching the Parsed_loudnorm_N keys that
    // parseLoudnessReports returns.
    const auto args = loudnessMeasureArguments(
        job, {{1, {"pan=stereo|c0=c0|c1=c1", "aformat=channel_layouts=mono"}}, {3, {}}}, 5, &index);
    EXPECT_EQ(index, (std::vector<int>{2, 3}));
    // Returns the argument after the given option, or "(none)" when the option is absent or last,
    // so a missing option fails the comparison instead of reading past the end.
    auto at = [&](const std::string& option) {
        const auto it = std::find(args.begin(), args.end(), option);
        return it == args.end() || it + 1 == args.end() ? std::string("(none)") : *(it + 1);
    };
    EXPECT_EQ(at("-filter_complex"),
              "[0:1]pan=stereo|c0=c0|c1=c1,aformat=channel_layouts=mono,"
              "loudnorm=I=-16.00:TP=-1.00:print_format=json[m0];"
              "[0:3]loudnorm=I=-16.00:TP=-1.00:print_format=json[m1]");
    // The measure stops where the encode would: endPosition 12.5 becomes -t 12.5.
    EXPECT_EQ(at("-t"), "12.5");
    EXPECT_EQ(at("-progress"), "pipe:5");
    EXPECT_EQ(at("-loglevel"), "info");  // loudnorm reports at info
    for (const char* noPicture : {"-vn", "-sn", "-dn"})
        EXPECT_NE(std::find(args.begin(), args.end(), noPicture), args.end()) << noPicture;
    EXPECT_EQ(std::count(args.begin(), args.end(), "-map"), 2);
}

// The trial: the tracks' sound alone through their filters and encoders into
// Matroska, each encoder option named for its output stream; the filters
// and options are the encode's own, level included.
TEST(Loudness, TriesTheLevelThroughTheTracksEncoder)
{
    // An eight-channel 7.1 source; its AAC encode is given a 5.1 layout ahead of the level
    // filters.
    SourceInfo source;
    source.readable = true;
    source.audioStream = 1;
    source.audioChannels = 8;
    source.audioSampleRate = 48000;
    source.audioLayout = "7.1";
    std::string error;
    const auto job = parseArguments("\"/in.mkv\" -o \"/out\" -ovc lavc -of lavf -oac lavc -lavcopts "
                                    "acodec=aac:abitrate=160 -af volume=-16lufs:0 -srate 48000 -endpos 9:0:0 0 3",
                                    &error);
    ASSERT_TRUE(job) << error;
    // The level {20, -2.5} becomes volume=20.00dB and a limiter at 10^(-2.5/20) ≈ 0.7499,
    // resampled to 4 × 48000 = 192000 and back, all after the layout step.
    const TrialTrack aac = trialTrack(*job, source, 1, SoundLevel{20, -2.5});
    EXPECT_EQ(aac.stream, 1);
    EXPECT_EQ(aac.filters,
              (std::vector<std::string>{"aformat=channel_layouts=5.1", "volume=20.00dB", "aresample=192000",
                                        "alimiter=limit=0.7499:attack=5:release=50:level=false:latency=true",
                                        "aresample=48000"}));
    EXPECT_EQ(aac.encoder, (TrialEncoder{"aac", 160, std::nullopt, 48000}));

    const auto mp3job = parseArguments("\"/in.mkv\" -o \"/out\" -ovc lavc -of lavf -oac mp3lame -lameopts "
                                       "vbr=3:br=128:mode=3 -af volume=-16lufs:0:channels=2 -endpos 9:0:0 0 3",
                                       &error);
    ASSERT_TRUE(mp3job) << error;
    const TrialTrack mono = trialTrack(*mp3job, source, 1, SoundLevel{6, std::nullopt});
    EXPECT_EQ(mono.filters, (std::vector<std::string>{"pan=stereo|c0=c0|c1=c1", "aformat=channel_layouts=mono",
                                                      "volume=6.00dB"}));
    EXPECT_EQ(mono.encoder, (TrialEncoder{"libmp3lame", 128, 1, std::nullopt}));

    // The second track, stream 3, has no filters and a libopus encoder with no rate, so the built
    // command shows both of those cases.
    const auto args = loudnessTrialArguments(*job, {aac, {3, {}, {"libopus", 96, std::nullopt, std::nullopt}}}, "/out.tmp", 5);
    const std::string line = [&] {
        std::string l;
        for (const std::string& a : args)
            l += a + " ";
        return l;
    }();
    // -t 32400 is the job's -endpos 9:0:0, nine hours in seconds; the input path is prefixed with
    // file:.
    EXPECT_NE(line.find(" -i file:/in.mkv -vn -sn -dn -t 32400 -filter_complex [0:1]aformat=channel_layouts=5.1,"
                        "volume=20.00dB,"),
              std::string::npos)
        << line;
    // A filterless track still gets an anull stage so it has a [t1] label to map. Each encoder
    // option carries its output index (:0, :1), and the Opus track gets no -ar since its rate is
    // unset.
    EXPECT_NE(line.find("aresample=48000[t0];[0:3]anull[t1] -map [t0] -c:a:0 aac -b:a:0 160k -ar:a:0 48000 "
                        "-map [t1] -c:a:1 libopus -b:a:1 96k -f matroska file:/out.tmp "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("-progress pipe:5"), std::string::npos);
}

// Once measured, the level step comes last in the chain and stands in for
// the volume; a track not measured, or the box off, keeps today's chain.
TEST(Loudness, TheLevelStepEndsTheSoundChain)
{
    // A 5.1(side) 44.1 kHz source and a job asking for +5 dB volume, a stereo down-mix and even
    // loudness at -16.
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

    // With even loudness on but no level for stream 1, the +5 dB volume is dropped and only the
    // down-mix remains.
    EXPECT_EQ(planSound(job, source, mp3).filters, (std::vector<std::string>{"pan=stereo|c0=c0|c1=c1"}));
    // The level is looked up by the source's sound stream, 1, so the level for stream 4 has no
    // effect; the gain lands after the pan.
    source.levels[1] = SoundLevel{14, std::nullopt};
    source.levels[4] = SoundLevel{-6, std::nullopt};  // another track's
    EXPECT_EQ(planSound(job, source, mp3).filters,
              (std::vector<std::string>{"pan=stereo|c0=c0|c1=c1", "volume=14.00dB"}));
    source.levels[1] = SoundLevel{14, -2.0};
    // A limited level adds the resample, limiter, resample tail, at 4 × 44100 = 176400.
    const auto limited = planSound(job, source, mp3).filters;
    ASSERT_EQ(limited.size(), 5u);
    EXPECT_EQ(limited[1], "volume=14.00dB");
    EXPECT_EQ(limited[2], "aresample=176400");
    EXPECT_EQ(limited[3].rfind("alimiter=", 0), 0u);
    EXPECT_EQ(limited[4], "aresample=44100");
    // LAME's mono: the mix comes before the limiter, as it was measured.
    const SoundRequest mono{"libmp3lame", 128, 1};
    // The request's channel count of 1 adds the mono layout right after the pan and ahead of the
    // volume, giving six filters.
    const auto mixed = planSound(job, source, mono).filters;
    ASSERT_EQ(mixed.size(), 6u);
    EXPECT_EQ(mixed[1], "aformat=channel_layouts=mono");
    EXPECT_EQ(mixed[2], "volume=14.00dB");
    EXPECT_EQ(mixed[4].rfind("alimiter=", 0), 0u);
    // With even loudness off, the job's own +5 dB volume returns and comes before the pan, the
    // reverse of where the level step sits.
    job.audioFilters.evenLoudness.reset();
    EXPECT_EQ(planSound(job, source, mp3).filters,
              (std::vector<std::string>{"volume=5dB", "pan=stereo|c0=c0|c1=c1"}));
}
