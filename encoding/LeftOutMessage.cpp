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
    case LeftOutKind::SoundTrack: break;
    }
    return "the sound of " + track + ", which no decoder reads";
}

}  // namespace

std::string LeftOutMessage(const std::vector<LeftOutFile>& files, int32_t format)
{
    const std::string name = formatName(format);
    std::string text;
    // Matroska keeps everything but the sound no decoder reads and, for
    // now, the cover pictures.
    bool mkvKeeps = false;
    for (const LeftOutFile& f : files) {
        for (const LeftOutItem& item : f.items) {
            text += f.sourcePath + ": " + itemText(item, name) + ".\n";
            mkvKeeps = mkvKeeps || (item.kind != LeftOutKind::SoundTrack && item.kind != LeftOutKind::Cover &&
                                    item.kind != LeftOutKind::NotLevelled);
        }
    }
    if (text.empty())
        return {};
    text = "Not everything could be kept:\n" + text;
    if (mkvKeeps && format != FormatMkv)
        text += "Convert to MKV to keep everything.";
    else
        text.pop_back();
    return text;
}

}  // namespace quelvo
