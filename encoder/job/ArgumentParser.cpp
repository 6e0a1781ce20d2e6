/*
 * Turns one MEncoder-style argument string into an EncoderJob, or into nullopt with a message in
 * *error. tokenize splits the text into blank-separated tokens, with double quotes around paths.
 * parseArguments then checks the fixed four-token tail and treats unquoted tokens starting with
 * '-' as options and all others as sources. It hands each option's value to a handler from
 * kOptions or to parseEncoderOptions for a video encoder row, while flags from kFlags take no
 * value. The sub-option parsers split their value on ':' into key[=value] items and range-check
 * them through intValue, flagValue and textValue; the first failure ends parsing.
 */
#include "encoder/job/ArgumentParser.h"
#include "encoder/job/DecimalText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "encoder/job/VideoEncoders.h"

namespace brantixenc {

namespace {

// A token of the argument string; quoted marks text that came in double quotes, which may be an
// option's value or a source but never an option name, a flag, or the tail's mode or descriptor.
struct Token {
    std::string text;
    bool quoted = false;
};

// The four blanks that separate tokens; joinArguments uses the same set to decide which argv
// entries need quotes.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Writes message only when error is non-null and always returns false, so callers can return it
// directly or chain it after a check with ||.
bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// Paths come in double quotes and never contain one, so nothing is escaped.
bool tokenize(std::string_view text, std::vector<Token>& tokens, std::string* error)
{
    if (text.find('\0') != std::string_view::npos)
        return fail(error, "the argument string contains a NUL byte");
    size_t i = 0;
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        Token t;
        // A quoted token runs to the next double quote with nothing escaped; the quotes are
        // dropped, so "" yields an empty token, which parseArguments refuses where it stands as a
        // source.
        if (text[i] == '"') {
            size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos)
                return fail(error, "missing closing quote after " + std::string(text.substr(i, 40)));
            t.text = std::string(text.substr(i + 1, close - i - 1));
            t.quoted = true;
            i = close + 1;
            // A quoted token must end at a blank or at the end of the string: "a b"c is refused
            // rather than joined into one token.
            if (i < text.size() && !isBlank(text[i]))
                return fail(error, "no blank after the quoted text \"" + t.text + "\"");
        } else {
            size_t end = i;
            while (end < text.size() && !isBlank(text[end]))
                ++end;
            t.text = std::string(text.substr(i, end - i));
            // An unquoted token may hold no double quote at all, so a quote can only open a token.
            if (t.text.find('"') != std::string::npos)
                return fail(error, "stray quote in " + t.text);
            i = end;
        }
        tokens.push_back(std::move(t));
    }
    return true;
}

// Reads the whole of s as an int. std::from_chars takes no leading '+', so one is dropped first; a
// lone "+", trailing characters as in "12a", or a value outside int's range all return false.
bool parseInt(std::string_view s, int& out)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// Same rules as parseInt; the isfinite check also refuses "inf" and "nan", which from_chars reads
// for a double.
bool parseDouble(std::string_view s, double& out)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(out);
}

// Splits at every sep and keeps empty parts: "a::b" gives "a", "", "b", and "" gives one empty
// part, so parts[0] always exists. The views point into s, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        // With no separator left, npos as the length takes the rest of s.
        parts.push_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos)
            return parts;
        start = pos + 1;
    }
}

// One "key[=value]" item of a sub-option list such as -lavcopts.
struct SubOption {
    std::string_view key;
    std::optional<std::string_view> value;
};

// Splits at the first '=' only, so "o=compression_level=5" gives key "o" and value
// "compression_level=5". An item without '=' has no value at all, unlike "key=", whose value is
// empty.
SubOption splitItem(std::string_view item)
{
    size_t eq = item.find('=');
    if (eq == std::string_view::npos)
        return {item, std::nullopt};
    return {item.substr(0, eq), item.substr(eq + 1)};
}

// Stores the value only when it lies within lo..hi inclusive. A missing or unreadable value fails,
// and the message names the range only when lo was given, as in "-lavcopts: mbd needs a whole
// number from 0 to 2".
bool intValue(const std::string& option, const SubOption& o, std::optional<int>& out,
              std::string* error, int lo = INT32_MIN, int hi = INT32_MAX)
{
    int v = 0;
    if (!o.value || !parseInt(*o.value, v) || v < lo || v > hi)
        return fail(error, option + ": " + std::string(o.key) + " needs a whole number" +
                               (lo != INT32_MIN ? " from " + std::to_string(lo) + " to " +
                                                      std::to_string(hi)
                                                : std::string()));
    out = v;
    return true;
}

// A bare key counts as 1, so "vhq" alone turns the flag on; any other whole number counts as on
// unless it is 0.
bool flagValue(const std::string& option, const SubOption& o, bool& out, std::string* error)
{
    int v = 1;
    if (o.value && !parseInt(*o.value, v))
        return fail(error, option + ": " + std::string(o.key) + " takes 0 or 1");
    out = v != 0;
    return true;
}

// A missing value and "key=" with nothing after it both fail.
bool textValue(const std::string& option, const SubOption& o, std::string& out,
               std::string* error)
{
    if (!o.value || o.value->empty())
        return fail(error, option + ": " + std::string(o.key) + " needs a value");
    out = std::string(*o.value);
    return true;
}

bool unknownSubOption(const std::string& option, const SubOption& o, std::string* error)
{
    return fail(error, option + ": unknown sub-option " + std::string(o.key));
}

// MEncoder reads an aspect as "a/b" or as a decimal and takes it only
// between 0.1 and 10.
bool validAspect(std::string_view text)
{
    double ratio = 0;
    auto slash = text.find('/');
    if (slash != std::string_view::npos) {
        int a = 0, b = 0;
        // When both sides are whole numbers, "16/9" gives about 1.78; a zero denominator is
        // refused.
        if (parseInt(text.substr(0, slash), a) && parseInt(text.substr(slash + 1), b)) {
            if (b == 0)
                return false;
            ratio = double(a) / b;
        } else if (!parseDouble(text.substr(0, slash), ratio)) {
            return false;  // "2.21/1" reads as 2.21, like sscanf("%f") does
        }
    } else if (!parseDouble(text, ratio)) {
        return false;
    }
    // Both bounds are exclusive, so exactly 0.1 and exactly 10 fail, as does any negative ratio.
    return ratio > 0.1 && ratio < 10.0;
}

// Applies each ':'-separated item to job.lavc, except sizelimit, which goes to
// job.soundSizeLimitMb. Empty items are skipped and a later item overrides an earlier one with the
// same key. The first bad item stops the loop, with the items before it already applied.
bool parseLavcopts(EncoderJob& job, const std::string& value, std::string* error)
{
    const std::string opt = "-lavcopts";
    LavcOptions& l = job.lavc;
    for (auto item : split(value, ':')) {
        if (item.empty())
            continue;
        SubOption o = splitItem(item);
        bool ok = true;
        if (o.key == "vcodec") ok = textValue(opt, o, l.videoCodec, error);
        else if (o.key == "acodec") ok = textValue(opt, o, l.audioCodec, error);
        else if (o.key == "vbitrate") ok = intValue(opt, o, l.videoBitrate, error, 4, 24000000);
        else if (o.key == "abitrate") ok = intValue(opt, o, l.audioBitrate, error, 1, 10000);
        else if (o.key == "sizelimit") ok = intValue(opt, o, job.soundSizeLimitMb, error, 1, 100000);
        else if (o.key == "o") {
            // Only the option the program passes: FLAC's compression level.
            const SubOption inner = splitItem(o.value.value_or(""));
            // The value is split again, so o=compression_level=5 stores 5, while a bare o gives an
            // empty inner key and fails.
            if (inner.key != "compression_level")
                ok = fail(error, opt + ": o= takes compression_level=<n> only");
            else
                ok = intValue(opt, inner, l.compressionLevel, error, 0, 12);
        }
        else if (o.key == "vqscale") ok = intValue(opt, o, l.videoQscale, error, 1, 31);
        else if (o.key == "vqmin") ok = intValue(opt, o, l.qmin, error, 1, 31);
        else if (o.key == "vqmax") ok = intValue(opt, o, l.qmax, error, 1, 31);
        else if (o.key == "mbd") ok = intValue(opt, o, l.mbDecision, error, 0, 2);
        else if (o.key == "keyint") ok = intValue(opt, o, l.keyint, error, 0, 100000);
        else if (o.key == "vrc_buf_size") ok = intValue(opt, o, l.bufferSize, error, 0, 2000000);
        else if (o.key == "vrc_minrate") ok = intValue(opt, o, l.minRate, error, 0, 2000000);
        else if (o.key == "vrc_maxrate") ok = intValue(opt, o, l.maxRate, error, 0, 2000000);
        else if (o.key == "vhq") ok = flagValue(opt, o, l.highQuality, error);
        else if (o.key == "autoaspect") {
            // Read through a plain bool and then stored, so a bare autoaspect turns it on.
            bool on = true;
            ok = flagValue(opt, o, on, error);
            l.autoaspect = on;
        } else if (o.key == "aspect") {
            std::string text;
            ok = textValue(opt, o, text, error);
            // The aspect is kept as written; validAspect only checks that it reads as a ratio
            // strictly between 0.1 and 10.
            if (ok && !validAspect(text))
                ok = fail(error, opt + ": cannot read aspect " + text);
            l.aspect = text;
        } else
            ok = unknownSubOption(opt, o, error);
        if (!ok)
            return false;
    }
    return true;
}

// Fills job.lame from the ':'-separated items. cbr and abr are accepted only bare and set vbr to 0
// and 3, the two modes for which soundRequestOf passes a bitrate and lameArguments leaves out -q;
// cbr=1 is an unknown sub-option.
bool parseLameopts(EncoderJob& job, const std::string& value, std::string* error)
{
    const std::string opt = "-lameopts";
    for (auto item : split(value, ':')) {
        if (item.empty())
            continue;
        SubOption o = splitItem(item);
        bool ok = true;
        if (o.key == "vbr") ok = intValue(opt, o, job.lame.vbr, error, 0, 4);
        else if (o.key == "br") ok = intValue(opt, o, job.lame.bitrate, error, 0, 1024);
        else if (o.key == "mode") ok = intValue(opt, o, job.lame.mode, error, 0, 3);
        else if (o.key == "q") ok = intValue(opt, o, job.lame.quality, error, 0, 9);
        else if (o.key == "sizelimit") ok = intValue(opt, o, job.soundSizeLimitMb, error, 1, 100000);
        else if (o.key == "cbr" && !o.value) job.lame.vbr = 0;
        else if (o.key == "abr" && !o.value) job.lame.vbr = 3;
        else ok = unknownSubOption(opt, o, error);
        if (!ok)
            return false;
    }
    return true;
}

// Fills job.xvid, with the same rules for empty items, repeats and failures as parseLavcopts.
bool parseXvidencopts(EncoderJob& job, const std::string& value, std::string* error)
{
    const std::string opt = "-xvidencopts";
    for (auto item : split(value, ':')) {
        if (item.empty())
            continue;
        SubOption o = splitItem(item);
        bool ok = true;
        if (o.key == "bitrate") ok = intValue(opt, o, job.xvid.bitrate, error, 1, 24000000);
        else if (o.key == "fixed_quant") ok = intValue(opt, o, job.xvid.fixedQuant, error, 1, 31);
        else if (o.key == "autoaspect") {
            bool on = true;
            ok = flagValue(opt, o, on, error);
            job.xvid.autoaspect = on;
        } else
            ok = unknownSubOption(opt, o, error);
        if (!ok)
            return false;
    }
    return true;
}

// crf=<n>:preset=<name or number>:keyint=<frames>:sizelimit=<MB>, checked against the
// encoder's row.
bool parseEncoderOptions(EncoderJob& job, const VideoEncoderRow& row, const std::string& value,
                         std::string* error)
{
    const std::string opt(row.option);
    // Options are stored per encoder under the row's name; operator[] creates that entry even when
    // value holds no items.
    QualityOptions& q = job.encoderOptions[std::string(row.name)];
    for (auto item : split(value, ':')) {
        if (item.empty())
            continue;
        SubOption o = splitItem(item);
        bool ok = true;
        // The crf range comes from the encoder's row, so the same crf number can pass for one
        // encoder and fail for another.
        if (o.key == "crf") ok = intValue(opt, o, q.crf, error, row.crfMin, row.crfMax);
        else if (o.key == "keyint") ok = intValue(opt, o, q.keyint, error, 1, 100000);
        else if (o.key == "sizelimit") ok = intValue(opt, o, q.sizeLimitMb, error, 1, 100000);
        else if (o.key == "preset") {
            ok = textValue(opt, o, q.preset, error);
            int n = 0;
            // A row with no preset names takes a whole number within presetMin..presetMax;
            // otherwise the text must match one of the row's names exactly.
            const bool known = row.presetNames.empty()
                                   ? parseInt(q.preset, n) && n >= row.presetMin && n <= row.presetMax
                                   : std::find(row.presetNames.begin(), row.presetNames.end(),
                                               q.preset) != row.presetNames.end();
            // When textValue has already failed, its message stands and this check adds none.
            if (ok && !known)
                ok = fail(error, opt + ": unknown preset " + q.preset);
        } else
            ok = unknownSubOption(opt, o, error);
        if (!ok)
            return false;
    }
    return true;
}

// Only format is stored; the b-frame certification key is accepted only bare and has no effect.
bool parseLavfopts(EncoderJob& job, const std::string& value, std::string* error)
{
    const std::string opt = "-lavfopts";
    for (auto item : split(value, ':')) {
        if (item.empty())
            continue;
        SubOption o = splitItem(item);
        bool ok = true;
        if (o.key == "format") ok = textValue(opt, o, job.lavfFormat, error);
        else if (o.key == "i_certify_that_my_video_stream_does_not_use_b_frames" && !o.value) {
        } else
            ok = unknownSubOption(opt, o, error);
        if (!ok)
            return false;
    }
    return true;
}

// Accepts only format items naming one of the seven listed formats; when several are given, the
// last one wins.
bool parseMpegopts(EncoderJob& job, const std::string& value, std::string* error)
{
    const std::string opt = "-mpegopts";
    static const std::string_view formats[] = {"mpeg1", "mpeg2", "xvcd", "xsvcd", "dvd", "vcd", "svcd"};
    for (auto item : split(value, ':')) {
        if (item.empty())
            continue;
        SubOption o = splitItem(item);
        if (o.key != "format")
            return unknownSubOption(opt, o, error);
        if (!o.value || std::find(std::begin(formats), std::end(formats), *o.value) == std::end(formats))
            return fail(error, opt + ": unknown format " + std::string(o.value.value_or("")));
        job.mpegFormat = std::string(*o.value);
    }
    return true;
}

// Each -af entry is "name=parameters"; the filter alone reads the parameters.
// The volume filter takes "<gain>[:<soft clip>]" and ignores whatever follows,
// so "volume=+5db:0:channels=2" sets +5 dB and nothing else.
bool parseAudioFilters(EncoderJob& job, const std::string& value, std::string* error)
{
    for (auto entry : split(value, ',')) {
        if (entry.empty())
            continue;
        // An entry without '=' gets empty params: a bare volume then reads no gain and sets 0 dB,
        // while a bare channels or resample fails.
        SubOption f = splitItem(entry);
        std::string params(f.value.value_or(""));
        if (f.key == "volume") {
            // volume=<gain>[:<soft clip>], then, in the program's strings, the
            // channel count and resampling chained on with ':'
            // ("+5db:0:channels=2:lavcresample=44100"); they ask for those
            // filters too.
            const auto parts = split(params, ':');
            // An unreadable gain sets 0 dB instead of failing.
            double gain = 0;
            const size_t read = readDecimalPrefix(parts[0], gain);
            if (read == 0 || !std::isfinite(gain))
                gain = 0;
            // "-16lufs": a level to measure each track against, not a gain.
            if (read > 0 && std::isfinite(gain) && parts[0].substr(read) == "lufs") {
                if (gain < -70 || gain > 0)
                    return fail(error, "-af volume: a loudness from -70 to 0 lufs");
                // The gain is zeroed, so the volumeDb written below is 0 whenever a loudness is
                // asked for.
                job.audioFilters.evenLoudness = gain;
                gain = 0;
            }
            // Gains are clamped rather than refused: a gain read as 90 becomes 60, and one read as
            // -300 becomes -200.
            job.audioFilters.volumeDb = std::clamp(gain, -200.0, 60.0);
            // A soft-clip part that is not a whole number is ignored, and softClip keeps its
            // earlier value.
            if (parts.size() > 1) {
                int soft = 0;
                if (parseInt(parts[1], soft))
                    job.audioFilters.softClip = soft != 0;
            }
            // Each part after the first two must be a key=value filter, parsed by a recursive call
            // as its own -af entry, so "channels=2" sets the channel count and
            // "lavcresample=44100" the rate.
            for (size_t i = 2; i < parts.size(); ++i) {
                if (parts[i].find('=') == std::string_view::npos)
                    return fail(error, "-af volume: unexpected parameter " + std::string(parts[i]));
                if (!parseAudioFilters(job, std::string(parts[i]), error))
                    return false;
            }
        } else if (f.key == "channels") {
            auto parts = split(params, ':');
            int n = 0;
            if (!parseInt(parts[0], n) || n < 1 || n > 8)
                return fail(error, "-af channels needs a channel count from 1 to 8");
            // Only the count is taken; any further ':' part, such as a routing list, fails.
            if (parts.size() > 1)
                return fail(error, "-af channels: channel routing is not supported");
            job.audioFilters.channels = n;
        } else if (f.key == "lavcresample" || f.key == "resample") {
            int rate = 0;
            // Only the first ':' part is read and the rest is ignored; both filter names set the
            // same resampleRate.
            if (!parseInt(split(params, ':')[0], rate) || rate < 1000 || rate > 768000)
                return fail(error, "-af " + std::string(f.key) + " needs a sample rate");
            job.audioFilters.resampleRate = rate;
        } else {
            return fail(error, "-af: unknown audio filter " + std::string(f.key));
        }
    }
    return true;
}

// Appends one VideoFilter per comma entry, in order. Every parameter must be a whole number within
// ±100000 before the filter name is checked, so "scale=" fails as a bad number, because its one
// empty part cannot be read.
bool parseVideoFilters(EncoderJob& job, const std::string& value, std::string* error)
{
    for (auto entry : split(value, ',')) {
        if (entry.empty())
            continue;
        SubOption f = splitItem(entry);
        VideoFilter vf;
        std::vector<std::string_view> params;
        if (f.value)
            params = split(*f.value, ':');
        std::vector<int> numbers;
        for (auto p : params) {
            int n = 0;
            if (!parseInt(p, n) || n < -100000 || n > 100000)
                return fail(error, "-vf " + std::string(f.key) + ": bad number " + std::string(p));
            numbers.push_back(n);
        }
        if (f.key == "scale") {
            if (numbers.size() > 2)
                return fail(error, "-vf scale takes width and height only");
            vf.kind = VideoFilter::Kind::Scale;
            if (numbers.size() > 0) vf.width = numbers[0];
            if (numbers.size() > 1) vf.height = numbers[1];
            // Sizes below -3 are refused; -3 to -1 and all non-negative values pass.
            if (vf.width < -3 || vf.height < -3)
                return fail(error, "-vf scale: unsupported size " + std::string(*f.value));
        } else if (f.key == "expand") {
            if (numbers.size() > 4)
                return fail(error, "-vf expand takes width, height, x and y only");
            vf.kind = VideoFilter::Kind::Expand;
            if (numbers.size() > 0) vf.width = numbers[0];
            if (numbers.size() > 1) vf.height = numbers[1];
            if (numbers.size() > 2) vf.x = numbers[2];
            if (numbers.size() > 3) vf.y = numbers[3];
        } else if (f.key == "harddup") {
            if (!numbers.empty())
                return fail(error, "-vf harddup takes no parameters");
            vf.kind = VideoFilter::Kind::HardDup;
        } else {
            return fail(error, "-vf: unknown video filter " + std::string(f.key));
        }
        job.videoFilters.push_back(vf);
    }
    return true;
}

bool parseFrameRate(EncoderJob& job, const std::string& value, std::string* error)
{
    // A fraction keeps num and den besides the value: "30000/1001" stores 30000, 1001 and about
    // 29.97. A decimal such as "25" sets only value, which must be above 0 and at most 100000, and
    // leaves num and den as FrameRate starts them.
    FrameRate r;
    auto slash = value.find('/');
    if (slash != std::string::npos) {
        int num = 0, den = 0;
        if (!parseInt(std::string_view(value).substr(0, slash), num) ||
            !parseInt(std::string_view(value).substr(slash + 1), den) || num <= 0 || den <= 0)
            return fail(error, "-ofps: cannot read frame rate " + value);
        r.num = num;
        r.den = den;
        r.value = double(num) / den;
    } else if (!parseDouble(value, r.value) || r.value <= 0 || r.value > 100000) {
        return fail(error, "-ofps: cannot read frame rate " + value);
    }
    job.outputFrameRate = r;
    return true;
}

// "[[hh:]mm:]ss[.ms]" or a size "<n>b", "<n>kb", "<n>mb".
bool parseEndPosition(EncoderJob& job, const std::string& value, std::string* error)
{
    // The lowercased copy is used only for the size suffixes, so "700MB" counts as a size; the
    // time form below reads the original value.
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    EndPosition e;
    // kb and mb come before b, because "5kb" also ends in "b" and would otherwise reach parseInt
    // as "5k" and fail.
    static const std::pair<std::string_view, int64_t> units[] = {
        {"kb", 1024}, {"mb", 1024 * 1024}, {"b", 1}};
    for (auto [suffix, factor] : units) {
        // A suffix with no number before it, such as "b", is not a size; it goes on to the time
        // form, where it fails.
        if (lower.size() > suffix.size() && lower.ends_with(suffix)) {
            int n = 0;
            if (!parseInt(std::string_view(lower).substr(0, lower.size() - suffix.size()), n) || n <= 0)
                return fail(error, "-endpos: cannot read size " + value);
            // Widened to int64_t before multiplying: "700mb" is 700 × 1048576 = 734003200 bytes,
            // and even the largest int times 1048576 fits.
            e.bytes = int64_t(n) * factor;
            job.endPosition = e;
            return true;
        }
    }
    auto parts = split(value, ':');
    if (parts.size() > 3)
        return fail(error, "-endpos: cannot read time " + value);
    double total = 0;
    // Parts before the last must be whole numbers, and only the last may have a fraction:
    // "1:30:15.5" adds up as (1 × 60 + 30) × 60 + 15.5 = 5415.5 seconds.
    for (size_t i = 0; i < parts.size(); ++i) {
        double part = 0;
        bool last = i + 1 == parts.size();
        int whole = 0;
        bool ok = last ? parseDouble(parts[i], part) : parseInt(parts[i], whole);
        if (!last)
            part = whole;
        if (!ok || part < 0)
            return fail(error, "-endpos: cannot read time " + value);
        total = total * 60 + part;
    }
    // "0", "0:00" and "0.0" all fail here.
    if (total <= 0)
        return fail(error, "-endpos: the limit must be above zero");
    e.seconds = total;
    job.endPosition = e;
    return true;
}

bool oneOf(const std::string& value, std::initializer_list<std::string_view> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// "copy,<encoder>", in the way of MPlayer's codec lists: the first that
// fits. The encoder after the comma, or nullopt for any other value.
std::optional<std::string> copyFallback(const std::string& value)
{
    // "copy,lavc" gives "lavc", and "copy," gives an empty string, which the -oac handler then
    // refuses; plain "copy" has no comma and gives nullopt.
    constexpr std::string_view kCopy = "copy,";
    if (!value.starts_with(kCopy))
        return std::nullopt;
    return value.substr(kCopy.size());
}

using Handler = bool (*)(EncoderJob&, const std::string&, std::string*);

// Options that take no value.
struct FlagSpec {
    std::string_view name;
    // The bool member of EncoderJob that the flag sets to true.
    bool EncoderJob::*flag;
};
const FlagSpec kFlags[] = {
    {"-novideo", &EncoderJob::noVideo},
};

// A quoted token is never a flag, so a quoted "-novideo" stays a source path.
const FlagSpec* findFlag(const Token& t)
{
    if (t.quoted)
        return nullptr;
    for (const FlagSpec& f : kFlags)
        if (f.name == t.text)
            return &f;
    return nullptr;
}

struct OptionSpec {
    std::string_view name;
    Handler handler;
};

// Searched by exact name; each handler gets the raw value text and, on failure, writes its message
// and returns false, after which parseArguments returns nullopt, whatever the handler stored.
const OptionSpec kOptions[] = {
    {"-o", [](EncoderJob& j, const std::string& v, std::string*) {
         j.outputPath = v;
         return true;
     }},
    {"-oac", [](EncoderJob& j, const std::string& v, std::string* e) {
         // copy,<encoder> sets copyAudioWhenItFits and keeps the encoder to fall back on; a plain
         // value clears the flag, so a later -oac replaces an earlier one entirely.
         if (const auto fallback = copyFallback(v)) {
             j.audioEncoder = *fallback;
             j.copyAudioWhenItFits = true;
             return oneOf(j.audioEncoder, {"mp3lame", "lavc"}) ||
                    fail(e, "-oac copy,<encoder>: copy falls back to lavc or mp3lame, not " + j.audioEncoder);
         }
         j.audioEncoder = v;
         j.copyAudioWhenItFits = false;
         return oneOf(v, {"mp3lame", "lavc", "copy", "pcm"}) || fail(e, "-oac: unknown audio encoder " + v);
     }},
    {"-ovc", [](EncoderJob& j, const std::string& v, std::string* e) {
         if (const auto fallback = copyFallback(v)) {
             j.videoEncoder = *fallback;
             j.copyVideoWhenItFits = true;
             // The fallback must be one of the video encoder rows; lavc, xvid and copy are
             // accepted only as plain values.
             return findVideoEncoder(j.videoEncoder) != nullptr ||
                    fail(e, "-ovc copy,<encoder>: copy falls back to x264, x265, svtav1 or vp9, not " +
                                j.videoEncoder);
         }
         j.videoEncoder = v;
         j.copyVideoWhenItFits = false;
         return oneOf(v, {"lavc", "xvid", "copy"}) || findVideoEncoder(v) ||
                fail(e, "-ovc: unknown video encoder " + v);
     }},
    {"-aid", [](EncoderJob& j, const std::string& v, std::string* e) {
         // MEncoder chose one track by its number; every track is ours.
         j.everySoundTrack = v == "all";
         return j.everySoundTrack || fail(e, "-aid takes all: each sound track to a file of its own");
     }},
    {"-lavcopts", parseLavcopts},
    {"-lameopts", parseLameopts},
    {"-xvidencopts", parseXvidencopts},
    {"-ffourcc", [](EncoderJob& j, const std::string& v, std::string* e) {
         j.fourcc = v;
         return (v.size() >= 1 && v.size() <= 4) || fail(e, "-ffourcc takes up to four characters");
     }},
    {"-of", [](EncoderJob& j, const std::string& v, std::string* e) {
         j.muxer = v;
         return oneOf(v, {"lavf", "mpeg", "avi"}) || fail(e, "-of: unknown container " + v);
     }},
    {"-lavfopts", parseLavfopts},
    {"-mpegopts", parseMpegopts},
    {"-sws", [](EncoderJob& j, const std::string& v, std::string* e) {
         int n = 0;
         if (!parseInt(v, n) || n < 0 || n > 10)
             return fail(e, "-sws takes a scaler number from 0 to 10");
         j.scaler = n;
         return true;
     }},
    {"-af", parseAudioFilters},
    {"-srate", [](EncoderJob& j, const std::string& v, std::string* e) {
         int n = 0;
         if (!parseInt(v, n) || n < 1000 || n > 768000)
             return fail(e, "-srate takes a sample rate in Hz");
         j.sampleRate = n;
         return true;
     }},
    {"-ofps", parseFrameRate},
    {"-vf", parseVideoFilters},
    {"-endpos", parseEndPosition},
};

}  // namespace

// Tokenizes text, checks the tail, then walks every token before the tail's mode and descriptor.
// Success needs exactly one source path, or one or more in probe mode, and a non-empty -o.
std::optional<EncoderJob> parseArguments(std::string_view text, std::string* error)
{
    std::vector<Token> tokens;
    if (!tokenize(text, tokens, error))
        return std::nullopt;

    // The tail: -endpos <limit> <mode> <descriptor>, always the last four.
    const size_t n = tokens.size();
    // The tail's -endpos and its limit are read by the main loop like any other option; only the
    // mode and descriptor, the last two tokens, are checked here.
    if (n < 4 || tokens[n - 4].quoted || tokens[n - 4].text != "-endpos") {
        fail(error, "missing tail: -endpos <limit> <mode> <descriptor>");
        return std::nullopt;
    }
    EncoderJob job;
    int mode = 0, descriptor = 0;
    if (tokens[n - 2].quoted || !parseInt(tokens[n - 2].text, mode) ||
        (mode != kModeConvert && mode != kModeProbe)) {
        fail(error, "bad mode " + tokens[n - 2].text + " (0 converts, 1 probes)");
        return std::nullopt;
    }
    // A quoted or negative descriptor is refused; 0 and above pass.
    if (tokens[n - 1].quoted || !parseInt(tokens[n - 1].text, descriptor) || descriptor < 0) {
        fail(error, "bad report descriptor " + tokens[n - 1].text);
        return std::nullopt;
    }
    job.mode = mode;
    job.reportDescriptor = descriptor;

    bool haveOutput = false;
    // i + 2 < n stops before the mode and descriptor, so they are never read as sources or
    // options.
    for (size_t i = 0; i + 2 < n; ++i) {
        const Token& t = tokens[i];
        // Quoted tokens, empty ones and anything not starting with '-' are source paths. In probe
        // mode several are allowed: the first becomes sourcePath and the rest go to moreSources,
        // in order.
        if (t.quoted || t.text.empty() || t.text[0] != '-') {
            if (!job.sourcePath.empty() && job.mode != kModeProbe) {
                fail(error, "more than one source: \"" + job.sourcePath + "\" and \"" + t.text + "\"");
                return std::nullopt;
            }
            if (t.text.empty()) {
                fail(error, "empty source path");
                return std::nullopt;
            }
            if (job.sourcePath.empty())
                job.sourcePath = t.text;
            else
                job.moreSources.push_back(t.text);
            continue;
        }
        if (const FlagSpec* flag = findFlag(t)) {
            job.*flag->flag = true;
            continue;
        }
        auto spec = std::find_if(std::begin(kOptions), std::end(kOptions),
                                 [&](const OptionSpec& s) { return s.name == t.text; });
        // A name can match both tables; the encoder row then wins, because it is handled before
        // any kOptions handler.
        const VideoEncoderRow* encoderRow = findVideoEncoderOption(t.text);
        if (spec == std::end(kOptions) && !encoderRow) {
            fail(error, "unknown option " + t.text);
            return std::nullopt;
        }
        // The tail's mode and descriptor, or the next option, are never an
        // option's value.
        auto isOption = [](const Token& v) {
            return !v.quoted && (findVideoEncoderOption(v.text) || findFlag(v) ||
                                 std::any_of(std::begin(kOptions), std::end(kOptions),
                                             [&](const OptionSpec& s) { return s.name == v.text; }));
        };
        // An option directly before the mode has no value of its own. A following token that names
        // a known option or flag also counts as a missing value, so "-o -of lavf" fails instead of
        // writing to a file named -of, while unknown dash words such as "-5" are taken as values.
        if (i + 1 >= n - 2 || isOption(tokens[i + 1])) {
            fail(error, "option " + t.text + " needs a value");
            return std::nullopt;
        }
        const Token& value = tokens[++i];
        if (encoderRow) {
            if (!parseEncoderOptions(job, *encoderRow, value.text, error))
                return std::nullopt;
            continue;
        }
        if (!spec->handler(job, value.text, error))
            return std::nullopt;
        // -o is checked after its handler, which accepts any text; an empty path fails, and a
        // later -o replaces an earlier one.
        if (spec->name == "-o") {
            if (value.text.empty()) {
                fail(error, "empty output path");
                return std::nullopt;
            }
            haveOutput = true;
        }
    }
    if (job.sourcePath.empty()) {
        fail(error, "no source path");
        return std::nullopt;
    }
    if (!haveOutput) {
        fail(error, "no output path (-o)");
        return std::nullopt;
    }
    return job;
}

std::string joinArguments(int argc, const char* const* argv)
{
    // A single argv entry is taken as the complete argument string, quotes and all.
    if (argc == 2)
        return argv[1];
    // By hand the shell has already taken the quotes off; put them back
    // around the entries that hold blanks.
    std::string joined;
    // With no arguments the loop does not run and the result is empty, which parseArguments
    // refuses for lacking its tail.
    for (int i = 1; i < argc; ++i) {
        std::string_view entry = argv[i];
        if (i > 1)
            joined += ' ';
        bool blank = std::any_of(entry.begin(), entry.end(), isBlank);
        // An entry holding both a blank and a double quote is appended bare, so tokenize will
        // split it at the blank or refuse the quote.
        if (blank && entry.find('"') == std::string_view::npos)
            joined.append("\"").append(entry).append("\"");
        else
            joined.append(entry);
    }
    return joined;
}

}  // namespace brantixenc
