#include "encoding/LeftOutMessage.h"

#include <cstring>

#include "settings/OutputSettings.h"

namespace quelvo {

namespace {

std::string formatName(int32_t format)
{
    const FormatInfo* info = formatInfo(format);
    if (!info)
        return "this format";
    if (std::strcmp(info->extension, "webm") == 0)
        return "WebM";
    if (std::strcmp(info->extension, "opus") == 0)
        return "Opus";
    std::string name = info->extension;
    for (char& c : name)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name;
}

std::string itemText(const LeftOutItem& item, const std::string& format)
{
    // Tracks counted from 1, as players list them.
    const std::string track = "track " + std::to_string(item.stream + 1);
    switch (item.kind) {
    case LeftOutKind::PictureSubtitles: return "the picture subtitles of " + track + ", which " + format + " cannot hold";
    case LeftOutKind::Subtitles: return "the subtitles of " + track + ", of a kind " + format + " cannot hold";
    case LeftOutKind::Font: return "the font attached as " + track + ", which " + format + " cannot hold";
    case LeftOutKind::Attachment: return "the file attached as " + track + ", which " + format + " cannot hold";
    case LeftOutKind::Cover: return "the cover picture of " + track + ", which is not carried into " + format;
    case LeftOutKind::CommentMark: return "the commentary mark of " + track + ", which " + format + " has no flag for";
    case LeftOutKind::NotLevelled: return "the sound of " + track + ", too short to measure, which is not levelled";
    case LeftOutKind::OtherSoundTrack:
        return "the sound of " + track + ": " + format + " keeps one track (Every sound track as its own file keeps each)";
    case LeftOutKind::SoundTrack: break;
    }
    return "the sound of " + track + ", which no decoder reads";
}

}  // namespace

LeftOutText LeftOutMessage(const std::vector<LeftOutFile>& files, int32_t format)
{
    const std::string name = formatName(format);
    LeftOutText text;
    // Matroska keeps everything but the sound no decoder reads, the cover
    // pictures and what no format changes (a sound too short to level).
    bool mkvKeeps = false;
    size_t count = 0;
    for (const LeftOutFile& f : files) {
        count += !f.items.empty();
        for (const LeftOutItem& item : f.items) {
            text.lines.push_back(f.sourcePath + ": " + itemText(item, name) + ".");
            mkvKeeps = mkvKeeps || (item.kind != LeftOutKind::SoundTrack && item.kind != LeftOutKind::Cover &&
                                    item.kind != LeftOutKind::NotLevelled &&
                                    item.kind != LeftOutKind::OtherSoundTrack);
        }
    }
    if (text.lines.empty())
        return {};
    text.summary = count == 1 ? "1 file could not keep everything:"
                              : std::to_string(count) + " files could not keep everything:";
    // A sound-only format is chosen for its sound, not for what MKV keeps.
    if (mkvKeeps && format != FormatMkv && !soundOnly(format))
        text.hint = "Convert to MKV to keep everything.";
    return text;
}

}  // namespace quelvo
