// Even loudness end to end: sources made here at known loudness, converted by
// the real Brantixenc through the program's own argument strings, and the
// output measured with ffmpeg's ebur128 filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <sstream>

#include "protocol/ExitCodes.h"
#include "encoder_harness.h"
#include "program_arguments.h"
#include "settings/OutputSettings.h"

using namespace encodertest;

namespace {

// The largest sample of the first sound track, 0 for digital silence.
double largestSample(const std::string& path)
{
    const Captured c = runCapture({"sh", "-c",
                                   "ffmpeg -nostdin -hide_banner -nostats -i \"$0\" -map 0:a:0 "
                                   "-af astats=measure_perchannel=none:measure_overall=Peak_level -f null - 2>&1",
                                   path});
    const size_t at = c.out.rfind("Peak level dB:");
    if (at == std::string::npos)
        return NAN;
    const double db = std::strtod(c.out.c_str() + at + 14, nullptr);
    return std::pow(10.0, db / 20);
}

enum class Kind { Speech, Music, Silence, NoSound, Surround };

// ffmpeg's pink-noise source at half scale for 10 s at 48 kHz; a fixed
// starting value for its random numbers (s=7) makes every run draw the same
// samples.
constexpr const char* kPinkNoise = "anoisesrc=c=pink:r=48000:a=0.5:d=10:s=7";

// Speech: pink noise in syllable-like bursts with pauses. Music: two tones
// whose level swings by 25 dB, with short bright hits a few times a second
// that a plain gain would push past the ceiling once the level is raised.
std::string soundOf(Kind kind)
{
    switch (kind) {
    case Kind::Speech:
    case Kind::Surround:
        return std::string(kPinkNoise) + ",volume='if(lt(mod(t,0.7),0.45),1,0.02)':eval=frame";
    case Kind::Music:
        return "aevalsrc=exprs='(0.4*sin(2*PI*220*t)+0.25*sin(2*PI*331*t))*(0.06+0.94*lt(mod(t,5),3))"
               "+0.9*lt(mod(t,0.4),0.002)*sin(2*PI*3100*t)':sample_rate=48000:duration=10";
    case Kind::Silence:
        return "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=duration=10";
    case Kind::NoSound:
        return "";
    }
    return "";
}

// A 10 s source of that kind at that loudness: 64 x 64 pictures, so that
// the time goes into the sound.
std::string makeSource(const TempFolder& folder, const std::string& name, Kind kind, double lufs)
{
    const std::string video = "testsrc=size=64x64:rate=10:duration=10";
    const std::string path = folder / (name + ".mkv");
    if (kind == Kind::NoSound || kind == Kind::Silence) {
        makeClip(path, video, soundOf(kind), {"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest"});
        return path;
    }
    std::string sound = soundOf(kind);
    // A film's 5.1: the music on six channels at their own levels. (Noise
    // there, which the encoders' band limits take loudness off, is in the
    // table of hard cases below.)
    if (kind == Kind::Surround) {
        const std::string music = soundOf(Kind::Music);
        const size_t open = music.find('\''), close = music.find('\'', open + 1);
        const std::string expr = music.substr(open + 1, close - open - 1);
        std::string exprs;
        for (const char* level : {"1", "0.6", "0.8", "0.3", "0.4", "0.5"})
            exprs += std::string(exprs.empty() ? "" : "|") + level + "*(" + expr + ")";
        sound = "aevalsrc=exprs='" + exprs + "':channel_layout=5.1(side):sample_rate=48000:duration=10";
    }
    const std::string key = video + '\0' + sound + '\0' + std::to_string(lufs);
    const bool made = cachedFile(path, key, [&](const std::string& to) {
        const std::string raw = folder / (name + "-raw.wav");
        makeClip(raw, "nullsrc=size=16x16:duration=0.1", sound, {"-map", "1:a", "-c:a", "pcm_f32le"});
        const double now = measureLoudness(raw).integrated;
        EXPECT_TRUE(std::isfinite(now)) << name;
        const std::string gain = std::to_string(lufs - now);
        const bool done = runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", video, "-f",
                                      "lavfi", "-i", "amovie=" + raw + ",volume=" + gain + "dB", "-c:v", "mpeg4",
                                      "-c:a", "pcm_s16le", "-shortest", to})
                              .exitCode == 0;
        fs::remove(raw);
        return done && std::isfinite(now);
    });
    EXPECT_TRUE(made) << "cannot make " << path;
    return path;
}

struct Source {
    const char* name;
    Kind kind;
    double lufs;
};
const Source kSources[] = {
    {"Speech40", Kind::Speech, -40}, {"Speech30", Kind::Speech, -30}, {"Speech23", Kind::Speech, -23},
    {"Speech16", Kind::Speech, -16}, {"Speech8", Kind::Speech, -8},   {"Music40", Kind::Music, -40},
    {"Music30", Kind::Music, -30},   {"Music23", Kind::Music, -23},   {"Music16", Kind::Music, -16},
    {"Music8", Kind::Music, -8},     {"Surround30", Kind::Surround, -30}, {"Silence", Kind::Silence, 0},
    {"NoSound", Kind::NoSound, 0},
};

void PrintTo(const Source& s, std::ostream* out)
{
    *out << s.name;
}

struct Format {
    const char* name;
    int32_t format;
    const char* extension;
    const char* codec;  // ffprobe's name of the sound written
};
const Format kFormats[] = {
    {"MP4 AAC", quelvo::FormatMp4, ".mp4", "aac"},
    {"WebM Opus", quelvo::FormatWebm, ".webm", "opus"},
    {"AVI MP3", quelvo::FormatAvi, ".avi", "mp3"},
    {"DVD AC3", quelvo::FormatDvd, ".vob", "ac3"},
};

quelvo::OutputSettings settingsFor(const Format& f, bool even)
{
    quelvo::OutputSettings s;
    s.outputFormat = f.format;
    s.evenLoudness = even ? 1 : 0;
    s.volume = 26;  // +6 dB, which even loudness leaves aside
    s.webmVideoCodec = 1;  // AV1: quicker than VP9 for these tiny pictures
    return s;
}

// Runs the conversion; the positions it reported.
std::vector<int32_t> convert(const quelvo::OutputSettings& s, const std::string& source, const std::string& output)
{
    EncoderRun run(programArguments(s, source, output, 64, 64, 10.0));
    std::vector<int32_t> positions;
    for (const quelvo::Report& r : run.answerAll())
        if (r.code == quelvo::kReportPosition)
            positions.push_back(r.value);
    EXPECT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
    return positions;
}

void PrintTo(const Format& f, std::ostream* out)
{
    *out << f.name;
}

// Each source is made once per test process and shared by its formats.
const std::string& sourceFor(const Source& src)
{
    static TempFolder folder;
    static std::map<std::string, std::string> made;
    std::string& path = made[src.name];
    if (path.empty())
        path = makeSource(folder, src.name, src.kind, src.lufs);
    return path;
}

class EvenLoudness : public ::testing::TestWithParam<std::tuple<Source, Format>> {};

}  // namespace

// Each source to each format with the box on: within 1 LU of -16 LUFS with
// true peaks at most -1 dBTP, the positions going forward to the end;
// silence stays digital silence and a file without sound stays without.
TEST_P(EvenLoudness, EndsAtOneLevel)
{
    const auto& [src, f] = GetParam();
    const std::string& source = sourceFor(src);
    if (src.kind != Kind::Silence && src.kind != Kind::NoSound) {
        const Loudness made = measureLoudness(source);
        ASSERT_NEAR(made.integrated, src.lufs, 0.5) << "the source itself";
    }
    TempFolder folder;
    const std::string output = folder / (std::string("even") + f.extension);
    const std::vector<int32_t> positions = convert(settingsFor(f, true), source, output);
    ASSERT_FALSE(positions.empty());
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i], positions[i - 1]);
    // To the end (the last picture of a file without sound starts at 9.9 s).
    EXPECT_GE(positions.back(), 9);
    EXPECT_LE(positions.back(), 10);

    MediaInfo info(output);
    ASSERT_TRUE(info.ok());
    if (src.kind == Kind::NoSound) {
        EXPECT_EQ(info.streamCount("audio"), 0);
        return;
    }
    EXPECT_EQ(info.stream("audio", "codec_name"), f.codec);
    if (src.kind == Kind::Silence) {
        // Not amplified: as with the box off. AC3 writes its own faint
        // floor (some 1e-5) into digital silence either way.
        const std::string off = folder / (std::string("off") + f.extension);
        convert(settingsFor(f, false), source, off);
        const double peak = largestSample(output);
        EXPECT_EQ(peak, largestSample(off));
        EXPECT_LT(peak, 1e-4);
        return;
    }
    const Loudness out = measureLoudness(output);
    EXPECT_NEAR(out.integrated, -16.0, 1.0);
    EXPECT_LE(out.truePeak, -1.0);
    if (src.kind == Kind::Surround && f.format != quelvo::FormatAvi) {
        EXPECT_EQ(info.stream("audio", "channels"), "6");  // the layout rules stay
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, EvenLoudness, ::testing::Combine(::testing::ValuesIn(kSources), ::testing::ValuesIn(kFormats)),
                         [](const ::testing::TestParamInfo<std::tuple<Source, Format>>& info) {
                             std::string format = std::get<1>(info.param).name;
                             format.erase(std::remove(format.begin(), format.end(), ' '), format.end());
                             return std::string(std::get<0>(info.param).name) + "To" + format;
                         });

// With the box off the sound is as before: the volume step's +6 dB on the
// source's own level, quiet and loud alike.
TEST(EvenLoudnessOff, TheVolumeStepStays)
{
    TempFolder folder;
    for (const Source& src : {kSources[1], kSources[7]}) {
        const std::string& source = sourceFor(src);
        const Format& f = kFormats[0];
        const std::string output = folder / (std::string(src.name) + f.extension);
        convert(settingsFor(f, false), source, output);
        EXPECT_NEAR(measureLoudness(output).integrated, src.lufs + 6, 1.0) << src.name;
    }
}

// A film's whisper track and its loud track, each measured on its own:
// both end at the one level, in the source's order.
TEST(EvenLoudnessTracks, EachSoundTrackIsMeasuredOnItsOwn)
{
    TempFolder folder;
    const std::string source = folder / "two tracks.mkv";
    ASSERT_EQ(runCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=64x64:rate=10:duration=6", "-f", "lavfi", "-i",
                          "sine=frequency=700:sample_rate=48000:duration=6,volume=-20dB", "-f", "lavfi", "-i",
                          "sine=frequency=300:sample_rate=48000:duration=6,volume=12dB", "-map", "0", "-map", "1",
                          "-map", "2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "flac", source})
                  .exitCode,
              0);
    const Loudness quiet = measureLoudness(source, 0), loud = measureLoudness(source, 1);
    ASSERT_LT(quiet.integrated, -35);
    ASSERT_GT(loud.integrated, -12);

    quelvo::OutputSettings s;
    s.outputFormat = quelvo::FormatMkv;
    s.mkvVideoCodec = 1;  // H.264
    s.evenLoudness = 1;
    const std::string output = folder / "two tracks out.mkv";
    const std::vector<int32_t> positions = convert(s, source, output);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    for (int track : {0, 1}) {
        const Loudness l = measureLoudness(output, track);
        EXPECT_NEAR(l.integrated, -16, 1.0) << track;
        EXPECT_LE(l.truePeak, -1.0) << track;
    }
}

namespace {

// Sources where one gain cannot do it alone, as phones and films make them.
struct HardCase {
    const char* name;
    // A lavfi graph ending in [out0]; %D is the length in seconds.
    const char* sound;
    double seconds;
    int32_t format;
    const char* extension;
    int channels;  // the output's
};

// Quiet talk (pink noise in bursts) with one 20 ms clap of white noise near
// full scale halfway through.
constexpr const char* kClap =
    "anoisesrc=c=pink:r=48000:a=0.5:d=%D:s=7[n];anoisesrc=c=white:r=48000:a=1:d=%D:s=3[w];"
    "aevalsrc='0.08*if(lt(mod(t,0.7),0.45),1,0.02)|0.7*between(t,%D/2,%D/2+0.02)':s=48000:d=%D[e];"
    "[n][w]amerge,aformat=channel_layouts=stereo[nw];[nw][e]amultiply,pan=mono|c0=c0+c1[out0]";
// A film's 7.1: talk in front (pink noise in bursts) and applause around
// (white noise), each speaker its own, at some -30 LUFS.
constexpr const char* kSurround71 =
    "anoisesrc=c=pink:r=48000:a=0.3:d=%D:s=1[a];anoisesrc=c=pink:r=48000:a=0.3:d=%D:s=2[b];"
    "anoisesrc=c=pink:r=48000:a=0.3:d=%D:s=3[c];anoisesrc=c=pink:r=48000:a=0.1:d=%D:s=4[d];"
    "anoisesrc=c=white:r=48000:a=0.2:d=%D:s=5[e];anoisesrc=c=white:r=48000:a=0.2:d=%D:s=6[f];"
    "anoisesrc=c=white:r=48000:a=0.2:d=%D:s=8[g];anoisesrc=c=white:r=48000:a=0.2:d=%D:s=9[h];"
    "[a][b][c][d][e][f][g][h]amerge=inputs=8,pan=7.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5|c6=c6|c7=c7,"
    "volume='if(lt(mod(t,0.7),0.45),0.1,0.002)':eval=frame[out0]";
// Speech at about -42 LUFS: syllables of pink noise, each opened by a
// 10 ms consonant of white noise, whose peaks Opus's decoder lifts.
constexpr const char* kQuietSpeech =
    "anoisesrc=c=pink:r=48000:a=0.5:d=%D:s=11[n];anoisesrc=c=white:r=48000:a=1:d=%D:s=12[w];"
    "aevalsrc='0.018*if(lt(mod(t,0.7),0.45),1,0.02)|0.06*lt(mod(t,0.7),0.01)':s=48000:d=%D[e];"
    "[n][w]amerge,aformat=channel_layouts=stereo[nw];[nw][e]amultiply,pan=mono|c0=c0+c1[out0]";

const HardCase kHardCases[] = {
    {"Clap10sToMp4", kClap, 10, quelvo::FormatMp4, ".mp4", 1},
    {"Surround71ToMp4", kSurround71, 6, quelvo::FormatMp4, ".mp4", 6},
    {"Surround71ToDvd", kSurround71, 6, quelvo::FormatDvd, ".vob", 6},
    {"QuietSpeechToWebm", kQuietSpeech, 6, quelvo::FormatWebm, ".webm", 1},
    {"Clap12sToMp4", kClap, 12, quelvo::FormatMp4, ".mp4", 1},
    {"Clap30sToMp4", kClap, 30, quelvo::FormatMp4, ".mp4", 1},
    {"Clap60sToMp4", kClap, 60, quelvo::FormatMp4, ".mp4", 1},
};

void PrintTo(const HardCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string withLength(std::string graph, double seconds)
{
    const std::string length = std::to_string(int(seconds));
    for (size_t at; (at = graph.find("%D")) != std::string::npos;)
        graph.replace(at, 2, length);
    return graph;
}

class EvenLoudnessHard : public ::testing::TestWithParam<HardCase> {};

}  // namespace

// One gain, and a limiter only on what would clip: a clap that holds the
// source's level, 7.1 through AAC and AC3 (whose band limits take loudness
// off), and speech whose peaks Opus's decoder lifts all end within 1 LU of
// -16 LUFS with decoded true peaks at most -1 dBTP.
TEST_P(EvenLoudnessHard, EndsAtOneLevelUnderTheCeiling)
{
    const HardCase& c = GetParam();
    TempFolder folder;
    const std::string source = folder / "source.mkv";
    makeClip(source, "testsrc=size=64x64:rate=10:duration=" + std::to_string(int(c.seconds)),
             withLength(c.sound, c.seconds), {"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest"});
    const Loudness in = measureLoudness(source);
    ASSERT_TRUE(std::isfinite(in.integrated));
    if (c.sound == kClap) {
        ASSERT_GT(in.truePeak, -1.0) << "the clap is not near full scale";
    }

    quelvo::OutputSettings s;
    s.outputFormat = c.format;
    s.evenLoudness = 1;
    s.webmVideoCodec = 1;  // AV1: quicker than VP9 for these tiny pictures
    const std::string output = folder / (std::string("out") + c.extension);
    EncoderRun run(programArguments(s, source, output, 64, 64, 10.0));
    std::vector<quelvo::Report> reports = run.answerAll();
    ASSERT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
    for (const quelvo::Report& r : reports)
        EXPECT_NE(r.code, quelvo::kReportLeftOut) << r.value;

    MediaInfo info(output);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.stream("audio", "channels"), std::to_string(c.channels));
    const Loudness out = measureLoudness(output);
    EXPECT_NEAR(out.integrated, -16.0, 1.0) << "from " << in.integrated << " LUFS, " << in.truePeak << " dBTP";
    EXPECT_LE(out.truePeak, -1.0) << "from " << in.integrated << " LUFS, " << in.truePeak << " dBTP";
}

INSTANTIATE_TEST_SUITE_P(Sources, EvenLoudnessHard, ::testing::ValuesIn(kHardCases),
                         [](const ::testing::TestParamInfo<HardCase>& info) { return std::string(info.param.name); });

// A clip shorter than one 0.4 s block cannot be measured: it converts with
// its sound as it was, and the track is named as not levelled. A clip just
// long enough is levelled and not named.
TEST(EvenLoudnessShort, TooShortToMeasureIsNamed)
{
    TempFolder folder;
    for (const double seconds : {0.3, 0.6}) {
        const std::string source = folder / ("short" + std::to_string(seconds) + ".mkv");
        makeClip(source, "testsrc=size=64x64:rate=10:duration=" + std::to_string(seconds),
                 "anoisesrc=c=pink:r=48000:a=0.05:d=" + std::to_string(seconds),
                 {"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest"});
        quelvo::OutputSettings s;
        s.outputFormat = quelvo::FormatMp4;
        s.evenLoudness = 1;
        const std::string output = folder / ("short" + std::to_string(seconds) + ".mp4");
        EncoderRun run(programArguments(s, source, output, 64, 64, 10.0));
        std::vector<quelvo::LeftOutItem> named;
        for (const quelvo::Report& r : run.answerAll())
            if (r.code == quelvo::kReportLeftOut)
                if (const auto item = quelvo::parseLeftOut(r.value))
                    named.push_back(*item);
        ASSERT_EQ(run.wait(), brantixenc::kExitOk) << run.errorText();
        ASSERT_TRUE(MediaInfo(output).ok());
        if (seconds < 0.4)
            EXPECT_EQ(named, (std::vector<quelvo::LeftOutItem>{{quelvo::LeftOutKind::NotLevelled, 1}})) << seconds;
        else
            EXPECT_TRUE(named.empty()) << seconds;
    }
}
