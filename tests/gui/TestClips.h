#pragma once
// Window tests make their media files with Debian's ffmpeg.

#include <QProcess>
#include <QStringList>

namespace quelvo::test {

// Runs ffmpeg quietly, overwriting the output; true when it succeeded.
inline bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace quelvo::test
