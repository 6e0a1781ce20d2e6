#include "platform/AppProfile.h"

#include "app/AppInfo.h"
#include "platform/ProfileFile.h"
#include "platform/SettingsLocation.h"

namespace quelvo {

std::string appProfilePath()
{
    return userConfigFolder() + "/" + ApplicationName() + ".INI";
}

int32_t appProfileInt(std::string_view section, std::string_view key, int32_t defaultValue)
{
    return readProfileInt(appProfilePath(), section, key, defaultValue);
}

std::string appProfileString(std::string_view section, std::string_view key,
                             std::string_view defaultValue)
{
    return readProfileString(appProfilePath(), section, key, defaultValue);
}

bool writeAppProfileInt(std::string_view section, std::string_view key, int32_t value)
{
    return writeAppProfileString(section, key, std::to_string(value));
}

bool writeAppProfileString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string path = appProfilePath();
    if (ensureFolder(userConfigFolder()) && writeProfileString(path, section, key, value))
        return true;
    noteWriteFailure(path);
    return false;
}

}  // namespace quelvo
