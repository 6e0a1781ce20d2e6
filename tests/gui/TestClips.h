#pragma once
// Window tests make their media files with Debian's ffmpeg.

#include <QComboBox>
#include <QProcess>
#include <QStringList>
#include <QtTest>

namespace quelvo::test {

// Runs ffmpeg quietly, overwriting the output; true when it succeeded.
inline bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A program's standard output, trimmed; "<failed: …>" when it did not end well.
inline QString programOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(args.join(' '));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Chooses a combo's item with the keys a user would press: Home, then Down.
inline bool chooseByKeys(QComboBox* c, const QString& text)
{
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < c->count() && c->currentText() != text; ++i)
        QTest::keyClick(c, Qt::Key_Down);
    return c->currentText() == text;
}

}  // namespace quelvo::test
