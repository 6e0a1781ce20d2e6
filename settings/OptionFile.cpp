/*
 * Reads, lists, applies and writes the output settings as key-value text in one profile section,
 * all driven by the single kOptionKeys table. Each row maps a key name to an int32_t member of
 * OutputSettings, or to the folder string where the member pointer is null. LoadOptions reads the
 * version text and every key, with a default-constructed record's value as the fallback.
 * OptionEntries and SaveOptions walk the table in the same order to turn a record into text pairs,
 * and ApplyOptionEntry sets one field by key name.
 */
#include "settings/OutputSettings.h"

#include <iterator>
#include <string>
#include <vector>

#include "platform/ProfileFile.h"

namespace quelvo {

namespace {

// Every key below is read from and written to this one section of option.ini; kFolderKey doubles
// as the folder row's key in kOptionKeys.
constexpr const char* kOptionSection = "Destinate";
constexpr const char* kFolderKey = "Temporary folder";

// The option file's keys in file order. The folder row has no integer field.
struct OptionKey {
    const char* key;
    // The int32_t member this key loads and saves; null only for the folder row, which every loop
    // below tests before dereferencing.
    int32_t OutputSettings::*field;
};
// SaveOptions and OptionEntries emit rows in this order, and ApplyOptionEntry takes the first row
// whose key matches, so each key text must appear once.
constexpr OptionKey kOptionKeys[] = {
    {"Letterbox", &OutputSettings::letterbox},
    {kFolderKey, nullptr},
    {"Output format", &OutputSettings::outputFormat},
    {"TV mode", &OutputSettings::tvMode},
    {"MPEG aspect ratio", &OutputSettings::mpegAspectRatio},
    {"DVD aspect ratio", &OutputSettings::dvdAspectRatio},
    {"AVI quality", &OutputSettings::aviQuality},
    {"MPEG1 quality", &OutputSettings::mpeg1Quality},
    {"MPEG2 quality", &OutputSettings::mpeg2Quality},
    {"SVCD quality", &OutputSettings::svcdQuality},
    {"DVD quality", &OutputSettings::dvdQuality},
    {"WMV quality", &OutputSettings::wmvQuality},
    {"AVI video codec", &OutputSettings::aviVideoCodec},
    {"ASF video codec", &OutputSettings::asfVideoCodec},
    {"AVI audio codec", &OutputSettings::aviAudioCodec},
    {"Divx audio codec", &OutputSettings::divxAudioCodec},
    {"Xvid audio codec", &OutputSettings::xvidAudioCodec},
    {"DVD audio codec", &OutputSettings::dvdAudioCodec},
    {"WMV audio codec", &OutputSettings::wmvAudioCodec},
    {"ASF audio codec", &OutputSettings::asfAudioCodec},
    {"AVI resolution", &OutputSettings::aviResolution},
    {"MPEG resolution", &OutputSettings::mpegResolution},
    {"AVI frame rate", &OutputSettings::aviFrameRate},
    {"MPEG frame rate", &OutputSettings::mpegFrameRate},
    {"Volume", &OutputSettings::volume},
    // The MP4 family's, appended so that older versions read their 25 as before.
    {"MP4 quality", &OutputSettings::mp4Quality},
    {"MP4 video codec", &OutputSettings::mp4VideoCodec},
    {"MP4 audio codec", &OutputSettings::mp4AudioCodec},
    {"MKV video codec", &OutputSettings::mkvVideoCodec},
    {"MKV audio codec", &OutputSettings::mkvAudioCodec},
    {"WebM video codec", &OutputSettings::webmVideoCodec},
    {"WebM audio codec", &OutputSettings::webmAudioCodec},
    {"MP4 resolution", &OutputSettings::mp4Resolution},
    {"MP4 frame rate", &OutputSettings::mp4FrameRate},
    {"Simultaneous conversions", &OutputSettings::simultaneousConversions},
    {"MP4 copy video", &OutputSettings::mp4CopyVideo},
    {"MP4 copy audio", &OutputSettings::mp4CopyAudio},
    {"MP4 size limit", &OutputSettings::mp4SizeLimit},
    {"Even loudness", &OutputSettings::evenLoudness},
    // The sound-only formats'.
    {"M4A quality", &OutputSettings::m4aQuality},
    {"MP3 quality", &OutputSettings::mp3Quality},
    {"FLAC compression level", &OutputSettings::flacLevel},
    {"Opus quality", &OutputSettings::opusQuality},
    {"Every sound track", &OutputSettings::everySoundTrack},
};
// Ties the row count, folder row included, to this number, so adding or removing a key also means
// changing the assertion.
static_assert(std::size(kOptionKeys) == 44);

// The original reads into 256-character buffers: at most 255 characters
// arrive. The cut backs off to the start of a UTF-8 sequence.
std::string bounded(std::string text)
{
    // Example: for a 300-byte text, if byte 255 is a continuation byte (10xxxxxx), cut steps back
    // to that character's lead byte and resize drops the whole character instead of splitting it.
    constexpr size_t kMax = 255;
    if (text.size() <= kMax)
        return text;
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

}  // namespace

// programDirectory is joined to the file names as is, so it must end in a separator. The version
// falls back to "1.00" when version.ini lacks it.
void LoadOptions(const std::string& programDirectory, OutputSettings& s, std::string& versionText)
{
    versionText = bounded(
        readProfileString(programDirectory + "version.ini", "General", "Version", "1.00"));

    const std::string optionFile = programDirectory + "option.ini";
    // A fresh record supplies each fallback, so a key missing from the file keeps the
    // constructor's value, including the computed output folder.
    const OutputSettings defaults;
    for (const OptionKey& k : kOptionKeys) {
        if (k.field == nullptr) {
            s.outputFolder =
                bounded(readProfileString(optionFile, kOptionSection, k.key, defaults.outputFolder));
            continue;
        }
        // The default goes in as text and comes back through atoiValue, so a missing key yields
        // the same integer as the default record.
        const std::string defaultText = std::to_string(defaults.*k.field);
        s.*k.field = atoiValue(
            bounded(readProfileString(optionFile, kOptionSection, k.key, defaultText)));
    }
}

// One pair per table row in file order; integers as decimal text, the folder unchanged.
std::vector<std::pair<std::string, std::string>> OptionEntries(const OutputSettings& s)
{
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(std::size(kOptionKeys));
    for (const OptionKey& k : kOptionKeys)
        entries.emplace_back(k.key, k.field ? std::to_string(s.*k.field) : s.outputFolder);
    return entries;
}

// Compares key names exactly, so case matters; an unknown key returns false and leaves s
// untouched. Integer values go through atoiValue like loaded ones.
bool ApplyOptionEntry(OutputSettings& s, std::string_view key, std::string_view value)
{
    for (const OptionKey& k : kOptionKeys) {
        if (key != k.key)
            continue;
        if (k.field)
            s.*k.field = atoiValue(value);
        else
            s.outputFolder = std::string(value);
        return true;
    }
    return false;
}

// All 44 rows are written in one call, in table order; the result is writeProfileStrings' result.
bool SaveOptions(const std::string& programDirectory, const OutputSettings& s)
{
    std::vector<ProfileEntry> entries;
    entries.reserve(std::size(kOptionKeys));
    for (const OptionKey& k : kOptionKeys)
        entries.push_back({k.key, k.field ? std::to_string(s.*k.field) : s.outputFolder});
    return writeProfileStrings(programDirectory + "option.ini", kOptionSection, entries);
}

}  // namespace quelvo
