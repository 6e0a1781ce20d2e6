/*
 * Expected argument strings for the encoder's MEncoder-style command line, one row per output
 * format and codec choice, each holding only the options between the quoted paths and the -endpos
 * tail. A full test input is head(source, output), then a row's options, then tail(mode,
 * descriptor). Each row begins with a space so the pieces join without extra separators. Repeated
 * pieces such as the lavf container options and the 44.1 kHz stereo audio are shared strings
 * concatenated into the rows. Being inline variables and functions in a header, every test file
 * that includes it uses the same definitions without linker clashes.
 */
#pragma once
// Argument strings as the program builds them, one per format row and codec
// choice, without the head (paths) and the tail. Shared by the parser,
// translation and end-to-end tests.

#include <string>

namespace encodertest {

// A named test case: name labels failures, and options is the argument text that goes between head
// and tail.
struct FormatRow {
    const char* name;
    // A std::string rather than a literal, because most rows are built by concatenating literals
    // with the shared strings below.
    std::string options;
};

// The AVI container spelled through lavf, followed by -sws 2; the four AVI rows splice it between
// their codec options and their -af volume filter.
inline const std::string kAviLavf =
    " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=avi -sws 2";
// The mpg format through lavf, with the format and the B-frame flag in the opposite order to
// kAviLavf; used by the Mpeg1 and Mpeg2 rows.
inline const std::string kMpgLavf =
    " -of lavf -lavfopts format=mpg:i_certify_that_my_video_stream_does_not_use_b_frames";
// Stereo at 44100 Hz, pairing lavcresample with a matching -srate. The Mpeg1 row opens with it,
// Mpeg2 places it after kMpgLavf, and the VCD and SVCD rows put it after -mpegopts, so the same
// piece is tested at several positions.
inline const std::string kStereo44 = " -af volume=+0db:0:channels=2:lavcresample=44100 -srate 44100";

// Every row ends with its frame rate and scaling pieces.
inline const FormatRow kFormatRows[] = {
    {"AviDivxMp3",
     " -oac mp3lame -ovc lavc -lameopts vbr=3:br=128:mode=3"
     " -lavcopts vcodec=mpeg4:vbitrate=1000:vhq:vqmin=1:vqmax=31:autoaspect=1 -ffourcc DX50" +
         kAviLavf + " -af volume=+0db:0:channels=2 -ofps 30000/1001 -vf scale=320:240,harddup"},
    {"AviDivxAc3",
     " -oac lavc -ovc lavc"
     " -lavcopts acodec=ac3:abitrate=128:vcodec=mpeg4:vbitrate=1000:vhq:vqmin=1:vqmax=31:autoaspect=1"
     " -ffourcc DX50" +
         kAviLavf + " -af volume=+0db:0:channels=6:lavcresample=44100 -srate 44100 -ofps 25.000000"},
    {"AviXvidMp3",
     " -oac mp3lame -ovc xvid -lameopts vbr=3:br=96:mode=3 -xvidencopts bitrate=640:autoaspect=1" +
         kAviLavf + " -af volume=+5db:0:channels=2 -ofps 15000/1001 -vf scale=176:144,harddup"},
    {"AviXvidAc3",
     " -oac lavc -ovc xvid -lavcopts acodec=ac3:abitrate=224 -xvidencopts bitrate=2500:autoaspect=1" +
         kAviLavf + " -af volume=-3db:0:channels=6:lavcresample=44100 -srate 44100 -ofps 24.000000"},
    {"Mpeg1",
     kStereo44 +
         " -oac lavc -ovc lavc -lavcopts vcodec=mpeg1video:keyint=18:vrc_buf_size=327:vrc_minrate=1000"
         ":vbitrate=1000:vrc_maxrate=1000:acodec=mp2:abitrate=192:autoaspect=1:aspect=4/3" +
         kMpgLavf + " -ofps 25.000000 -vf scale=320:240,harddup"},
    {"Mpeg2",
     " -oac lavc -ovc lavc -lavcopts vcodec=mpeg2video:keyint=18:vrc_buf_size=1835:vrc_maxrate=9400"
     ":vbitrate=2000:acodec=mp2:abitrate=160:autoaspect=1:aspect=16/9" +
         kMpgLavf + kStereo44 + " -ofps 30000/1001 -vf scale=352:288,harddup"},
    {"VcdNtsc",
     " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg1video:keyint=18:vrc_buf_size=327"
     ":vrc_minrate=1152:vbitrate=1152:vrc_maxrate=1152:acodec=mp2:abitrate=192:autoaspect=1:aspect=4/3"
     " -mpegopts format=xvcd" +
         kStereo44 + " -ofps 24000/1001 -vf scale=352:240,harddup"},
    {"VcdPal",
     " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg1video:keyint=15:vrc_buf_size=327"
     ":vrc_minrate=1152:vbitrate=1152:vrc_maxrate=1152:acodec=mp2:abitrate=192:autoaspect=1:aspect=16/9"
     " -mpegopts format=xvcd" +
         kStereo44 + " -ofps 25.000000 -vf scale=352:288,harddup"},
    {"SvcdNtsc",
     " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg2video:keyint=18:vrc_buf_size=917"
     ":vrc_minrate=600:vrc_maxrate=1650:vbitrate=800:acodec=mp2:abitrate=128:autoaspect=1:aspect=4/3"
     " -mpegopts format=xsvcd" +
         kStereo44 + " -ofps 30000/1001 -vf scale=480:480,harddup"},
    {"DvdPalAc3",
     " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg2video:keyint=15:vrc_buf_size=1835"
     ":vrc_maxrate=9400:vbitrate=5000:acodec=ac3:abitrate=224:autoaspect=1:aspect=16/9"
     " -mpegopts format=dvd -af volume=+0db:0:lavcresample=48000 -srate 48000"
     " -ofps 25.000000 -vf scale=720:576,harddup"},
    {"DvdNtscMp2",
     " -oac lavc -ovc lavc -of mpeg -lavcopts vcodec=mpeg2video:keyint=18:vrc_buf_size=1835"
     ":vrc_maxrate=9400:vbitrate=800:acodec=mp2:abitrate=112:autoaspect=1:aspect=4/3"
     " -mpegopts format=dvd -af volume=+20db:0:lavcresample=48000 -srate 48000"
     " -ofps 30000/1001 -vf scale=720:480,harddup"},
    {"WmvWmav2",
     " -oac lavc -ovc lavc -lavcopts vcodec=wmv2:acodec=wmav2:vqscale=16:abitrate=128:autoaspect=1"
     " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=wmv -sws 2"
     " -af volume=+0db:0:channels=2 -srate 44100 -ofps 1000.000000 -vf scale=320:240,harddup"},
    {"WmvWmav1",
     " -oac lavc -ovc lavc -lavcopts vcodec=wmv2:acodec=wmav1:vqscale=29:abitrate=64:autoaspect=1"
     " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=wmv -sws 2"
     " -af volume=-20db:0:channels=2 -srate 44100 -ofps 1000.000000"},
    {"AsfMsmpeg4Wmav1",
     " -oac lavc -ovc lavc -lavcopts vcodec=msmpeg4:acodec=wmav1:vqscale=9:abitrate=224:autoaspect=1"
     " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=asf -sws 2"
     " -af volume=+0db:0:channels=2 -srate 44100 -ofps 1000.000000 -vf scale=320:240,harddup"},
    {"AsfMsmpeg4v2Wmav2",
     " -oac lavc -ovc lavc -lavcopts vcodec=msmpeg4v2:acodec=wmav2:vqscale=21:abitrate=96:autoaspect=1"
     " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=asf -sws 2"
     " -af volume=+0db:0:channels=2 -srate 44100 -ofps 1000.000000 -vf scale=320:240,harddup"},
    {"AsfWmv2Wmav2",
     " -oac lavc -ovc lavc -lavcopts vcodec=wmv2:acodec=wmav2:vqscale=26:abitrate=64:autoaspect=1"
     " -of lavf -lavfopts i_certify_that_my_video_stream_does_not_use_b_frames:format=asf -sws 2"
     " -af volume=+0db:0:channels=2 -srate 44100 -ofps 1000.000000 -vf scale=160:120,harddup"},
};

// The MP4 family (MP4, MKV, WebM), one row per codec at least. A kept
// ("Original") size and rate write no -vf and no -ofps.
inline const std::string kMp4Lavf = " -of lavf -lavfopts format=mp4";
// Volume with no channels= part and a 48 kHz rate; every row below uses it except Mp4Av1Aac, which
// writes its own -6 dB version.
inline const std::string kAudio48 = " -af volume=+0db:0 -srate 48000";
// Rows differ in which optional pieces they carry: Mp4H264Aac has neither -ofps nor -vf, Mp4Av1Aac
// and MkvVp9Ac3 have only -ofps, and MkvAv1Opus scales with scale=-3:480 and then pads with
// expand=854:480.
inline const FormatRow kMp4FamilyRows[] = {
    {"Mp4H264Aac",
     " -ovc x264 -x264encopts crf=22:preset=veryfast -oac lavc -lavcopts acodec=aac:abitrate=160" + kMp4Lavf +
         kAudio48},
    {"Mp4H265Mp3",
     " -ovc x265 -x265encopts crf=24:preset=superfast -oac mp3lame -lameopts cbr:br=160" + kMp4Lavf + kAudio48 +
         " -ofps 24000/1001 -vf scale=320:240,harddup"},
    {"Mp4Av1Aac",
     " -ovc svtav1 -svtav1encopts crf=48:preset=11 -oac lavc -lavcopts acodec=aac:abitrate=96" + kMp4Lavf +
         " -af volume=-6db:0 -srate 48000 -ofps 50"},
    {"MkvAv1Opus",
     " -ovc svtav1 -svtav1encopts crf=35:preset=11 -oac lavc -lavcopts acodec=opus:abitrate=160"
     " -of lavf -lavfopts format=mkv" +
         kAudio48 + " -ofps 60000/1001 -vf scale=-3:480,harddup,expand=854:480"},
    {"MkvVp9Ac3",
     " -ovc vp9 -vp9encopts crf=28:preset=5 -oac lavc -lavcopts acodec=ac3:abitrate=192"
     " -of lavf -lavfopts format=mkv" +
         kAudio48 + " -ofps 30000/1001"},
    {"WebmVp9Vorbis",
     " -ovc vp9 -vp9encopts crf=35:preset=5 -oac lavc -lavcopts acodec=vorbis:abitrate=160"
     " -of lavf -lavfopts format=webm" +
         kAudio48 + " -ofps 25 -vf scale=1280:720,harddup"},
};

// The sound alone (M4A, MP3, FLAC, Opus), as the program writes them.
inline const FormatRow kSoundOnlyRows[] = {
    {"M4aAac", " -novideo -oac lavc -lavcopts acodec=aac:abitrate=192 -of lavf -lavfopts format=m4a"
               " -af volume=+0db:0"},
    {"Mp3V2", " -novideo -oac mp3lame -lameopts vbr=2:q=2 -of lavf -lavfopts format=mp3 -af volume=+0db:0"},
    {"FlacLevel8", " -novideo -oac lavc -lavcopts acodec=flac:o=compression_level=8 -of lavf -lavfopts format=flac"
                   " -af volume=+0db:0"},
    {"OpusLouder", " -novideo -oac lavc -lavcopts acodec=opus:abitrate=96 -of lavf -lavfopts format=opus"
                   " -af volume=+5db:0 -srate 48000"},
};

// Quotes both paths and joins them with -o, so head("/in.mkv", "/out") gives "/in.mkv" -o "/out"
// with the quotes kept, the same opening the loudness tests write out by hand.
inline std::string head(const std::string& source, const std::string& output)
{
    return "\"" + source + "\" -o \"" + output + "\"";
}

// Starts with a space so it can follow a row directly, and always writes -endpos 9:0:0 followed by
// mode and descriptor as plain integers; tail(0, 3) gives " -endpos 9:0:0 0 3".
inline std::string tail(int mode, int descriptor)
{
    return " -endpos 9:0:0 " + std::to_string(mode) + " " + std::to_string(descriptor);
}

}  // namespace encodertest
