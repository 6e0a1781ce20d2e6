#pragma once
// Reading the stand-in encoder's log: which files its runs were started for.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace quelvo::test {

// The files one logged "args" line names, in order: every quoted path before
// -o (a probe may name several).
inline QStringList filesOfArgs(const QString& line)
{
    QStringList files;
    const qsizetype output = line.indexOf(QStringLiteral(" -o \""));
    qsizetype open = line.indexOf('"');
    while (open >= 0 && open < output) {
        const qsizetype close = line.indexOf('"', open + 1);
        files << line.mid(open + 1, close - open - 1);
        open = line.indexOf('"', close + 1);
    }
    return files;
}

inline bool isProbeArgs(const QString& line)
{
    static const QRegularExpression probeTail(QStringLiteral(" -endpos 9:0:0 1 \\d+$"));
    return line.contains(probeTail);
}

// How many files the logged probes began: a run of one file begins it; a
// run of several begins each file whose index report was answered with 0.
inline int probesBegun(const QString& logText)
{
    int begun = 0;
    for (const QString& line : logText.split('\n')) {
        if (line.startsWith(QStringLiteral("args ")) && isProbeArgs(line) && filesOfArgs(line).size() == 1)
            ++begun;
        else if (line.startsWith(QStringLiteral("result 8 ")) && line.endsWith(QStringLiteral(" 0")))
            ++begun;
    }
    return begun;
}

}  // namespace quelvo::test
