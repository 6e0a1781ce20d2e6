/*
 * Checks the four steps that plan a job's sound against fixed tables: reading the probe's layout
 * text, mapping a layout to one the encoder carries, bounding the bitrate, and building the filter
 * chain. The first three are called directly with plain values. The last one parses MEncoder-style
 * options into an EncoderJob and turns its audio choice into a SoundRequest. It then hands job,
 * probed source and request to planSound and compares the resulting filters and bitrate.
 */
#include <gtest/gtest.h>

#include "encoder/job/ArgumentParser.h"
#include "encoder/plan/SoundSteps.h"
#include "format_strings.h"

using namespace brantixenc;
using namespace encodertest;

namespace {

// Every case shares a readable 160x120 source with the picture at stream 0 and the sound at stream
// 1. Only the channel count, the sample rate (48000 unless given) and the layout text vary.
SourceInfo withSound(const std::string& layout, int channels, int rate = 48000)
{
    SourceInfo s;
    s.readable = true;
    s.width = 160;
    s.height = 120;
    s.videoStream = 0;
    s.audioStream = 1;
    s.audioChannels = channels;
    s.audioSampleRate = rate;
    s.audioLayout = layout;
    return s;
}

// The options go between head() and tail(0, 3) so they form a full command line. A parse failure
// is a non-fatal EXPECT carrying the parser's error, and a default EncoderJob comes back so the
// remaining cases still run.
EncoderJob job(const std::string& options)
{
    std::string error;
    auto parsed = parseArguments(head("/in/a.mkv", "/out/a.mkv") + options + tail(0, 3), &error);
    EXPECT_TRUE(parsed) << error;
    return parsed.value_or(EncoderJob{});
}

}  // namespace

// describedLayout takes the probe's layout text and its channel count and returns a name, a count
// and whether the layout is known.
TEST(SoundSteps, ReadsTheProbedLayout)
{
    struct Case {
        const char* description;
        int count;
        const char* name;
        int channels;
        bool known;
    };
    // Empty text with 2 channels gives stereo, and "1 channels" gives mono. Other bare "N
    // channels" texts stay unknown with an empty name. Text with a channel list in brackets takes
    // the list as its name, as in "FC+LFE".
    const Case cases[] = {
        {"5.1(side)", 6, "5.1(side)", 6, true},
        {"stereo", 2, "stereo", 2, true},
        {"", 2, "stereo", 2, true},  // nothing said: two channels are stereo
        {"1 channels", 1, "mono", 1, true},
        {"3 channels", 3, "", 3, false},
        {"10 channels", 10, "", 10, false},
        {"2 channels (FC+LFE)", 2, "FC+LFE", 2, true},
        {"hexadecagonal", 16, "hexadecagonal", 16, true},
    };
    for (const Case& c : cases) {
        const SoundLayout l = describedLayout(c.description, c.count);
        EXPECT_EQ(l.name, c.name) << c.description;
        EXPECT_EQ(l.channels, c.channels) << c.description;
        EXPECT_EQ(l.known(), c.known) << c.description;
    }
}

// carriedLayout picks, for an encoder name, the layout that encoder can write closest to the given
// one. Layouts it already writes pass through unchanged, as with pcm_s16le and 7.1.
TEST(SoundSteps, MapsEachLayoutToOneTheEncoderCarries)
{
    struct Case {
        const char* encoder;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        // Opus and Vorbis: their own order; side pairs become back pairs.
        {"libopus", "5.1(side)", "5.1"},
        {"libopus", "5.0(side)", "5.0"},
        {"libopus", "4.0", "5.0"},  // the back centre spread over a back pair
        {"libopus", "2.1", "stereo"},
        {"libopus", "quad(side)", "quad"},
        {"libopus", "7.1", "7.1"},
        {"libopus", "7.1(wide)", "5.1"},
        {"libopus", "6.0", "6.1"},
        {"libopus", "octagonal", "7.1"},
        {"libopus", "hexadecagonal", "7.1"},
        {"libvorbis", "5.1(side)", "5.1"},
        {"libvorbis", "mono", "mono"},
        // AC3: its own set up to 5.1.
        {"ac3", "5.1(side)", "5.1(side)"},
        {"ac3", "2.1", "2.1"},
        {"ac3", "7.1", "5.1(side)"},
        {"ac3", "6.1", "5.1(side)"},
        // AAC: the configurations every player reads.
        {"aac", "5.1(side)", "5.1"},
        {"aac", "7.1", "5.1"},
        {"aac", "quad", "5.0"},
        {"aac", "stereo", "stereo"},
        // One or two channels.
        {"libmp3lame", "5.1(side)", "stereo"},
        {"mp2", "mono", "mono"},
        {"wmav2", "7.1", "stereo"},
        {"wmav1", "3.0", "stereo"},
        // PCM takes what comes.
        {"pcm_s16le", "7.1", "7.1"},
    };
    // The channel count is given as 0, so the layout name is the only thing that differs between
    // cases.
    for (const Case& c : cases)
        EXPECT_EQ(carriedLayout(c.encoder, describedLayout(c.from, 0)).name, c.to) << c.encoder << " " << c.from;
}

// allowedBitrate moves the asked kbit/s into what the encoder takes for that channel count and
// sample rate. For mp2, 200 becomes 192 from its table, and at 22050 Hz a request of 192 becomes
// 160. AC3 with 6 channels lifts 64 to 128, but with 2 channels 64 stays.
TEST(SoundSteps, KeepsTheBitrateWithinTheEncodersRange)
{
    struct Case {
        const char* encoder;
        int asked, channels, rate, allowed;
    };
    const Case cases[] = {
        {"libvorbis", 256, 1, 48000, 240},  // 7.Best, mono
        {"libvorbis", 160, 8, 48000, 256},  // 7.1 below 256
        {"libvorbis", 96, 6, 48000, 96},
        {"libvorbis", 96, 4, 48000, 128},
        {"libvorbis", 160, 2, 48000, 160},
        {"libopus", 256, 1, 48000, 256},
        {"libopus", 512, 1, 48000, 256},
        {"libopus", 96, 8, 48000, 96},
        {"ac3", 64, 6, 44100, 128},  // AVI's AC3 at its lowest preset
        {"ac3", 64, 2, 44100, 64},
        {"ac3", 224, 6, 48000, 224},
        {"ac3", 1000, 6, 48000, 640},
        {"mp2", 224, 1, 48000, 192},
        {"mp2", 32, 2, 44100, 64},
        {"mp2", 200, 2, 44100, 192},  // on its table
        {"mp2", 192, 2, 22050, 160},  // MPEG-2's table below 32 kHz
        {"libmp3lame", 448, 2, 44100, 320},
        {"aac", 256, 1, 48000, 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allowedBitrate(c.encoder, c.asked, c.channels, c.rate), c.allowed)
            << c.encoder << " " << c.asked << " kbit/s, " << c.channels << " channels";
}

// Each case checks the filter list's order and the bitrate planSound settles on. An empty list
// means the source already matches what the encoder writes.
TEST(SoundSteps, FiltersInOrder)
{
    struct Case {
        const char* name;
        std::string options;
        SourceInfo source;
        std::vector<std::string> filters;
        std::optional<int> bitrate;
    };
    // Two WebM option strings that differ only in codec and asked bitrate.
    const std::string webm = " -ovc vp9 -oac lavc -lavcopts acodec=opus:abitrate=160 -of lavf -lavfopts format=webm";
    const std::string vorbis = " -ovc vp9 -oac lavc -lavcopts acodec=vorbis:abitrate=256 -of lavf -lavfopts format=webm";
    // A neutral volume=+0db:0 adds no filter, while -6db adds one ahead of aformat. Unknown
    // layouts get a pan that keeps each channel in place, capped at 7.1's eight channels. A
    // requested channels=6 from stereo pans only the two existing channels.
    const Case cases[] = {
        {"a film's AC3 track to WebM", webm + " -af volume=+0db:0 -srate 48000", withSound("5.1(side)", 6),
         {"aformat=channel_layouts=5.1"}, 160},
        {"volume first", webm + " -af volume=-6db:0 -srate 48000", withSound("4.0", 4),
         {"volume=-6dB", "aformat=channel_layouts=5.0"}, 160},
        {"unknown order is taken as MEncoder's", webm + " -srate 48000", withSound("10 channels", 10),
         {"pan=7.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5|c6=c6|c7=c7"}, 160},
        {"unknown three", webm, withSound("3 channels", 3), {"pan=3.0|c0=c0|c1=c1|c2=c2"}, 160},
        {"Vorbis mono at 7.Best", vorbis + " -srate 48000", withSound("mono", 1), {}, 240},
        {"MEncoder's channels first, then what AC3 takes", " -ovc lavc -oac lavc -lavcopts acodec=ac3:abitrate=64 -af channels=6 -srate 44100",
         withSound("stereo", 2, 44100), {"pan=5.1|c0=c0|c1=c1"}, 128},
        {"DVD's MP2 from 5.1", " -ovc lavc -oac lavc -lavcopts acodec=mp2:abitrate=224 -of mpeg -af volume=+0db:0:lavcresample=48000 -srate 48000",
         withSound("5.1(side)", 6), {"aformat=channel_layouts=stereo"}, 224},
        {"DVD's MP2 from mono", " -ovc lavc -oac lavc -lavcopts acodec=mp2:abitrate=224 -of mpeg -srate 48000",
         withSound("mono", 1), {}, 192},
        {"LAME's mono mode leaves it to -ac", " -ovc lavc -oac mp3lame -lameopts vbr=3:br=128:mode=3 -af channels=2",
         withSound("5.1(side)", 6), {"pan=stereo|c0=c0|c1=c1"}, 128},
        {"PCM keeps everything", " -ovc lavc -oac pcm", withSound("7 channels", 7), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const EncoderJob j = job(c.options);
        SoundRequest request;
        // mp3lame becomes libmp3lame with LAME's bitrate, and its third field is 1 whenever
        // lame.mode is non-zero. pcm becomes pcm_s16le with no bitrate. Any lavc codec is passed
        // on, with opus and vorbis renamed to their library encoders.
        if (j.audioEncoder == "mp3lame") {
            request = {"libmp3lame", j.lame.bitrate, j.lame.mode ? std::optional<int>(1) : std::nullopt};
        } else if (j.audioEncoder == "pcm") {
            request = {"pcm_s16le", std::nullopt, std::nullopt};
        } else {
            const std::string codec = j.lavc.audioCodec;
            request = {codec == "opus" ? "libopus" : codec == "vorbis" ? "libvorbis" : codec, j.lavc.audioBitrate,
                       std::nullopt};
        }
        // The job itself is passed as well, so its -af and -srate options take part in the plan.
        const SoundPlan plan = planSound(j, c.source, request);
        EXPECT_EQ(plan.filters, c.filters) << c.name;
        EXPECT_EQ(plan.bitrate, c.bitrate) << c.name;
    }
}
