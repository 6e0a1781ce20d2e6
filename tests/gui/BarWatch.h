#pragma once
// Every bar position the progress window shows while a batch runs, as a
// user watching it would see them.

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "encoding/CProgressDlg.h"

namespace quelvo::test {

class BarWatch {
public:
    explicit BarWatch(const CProgressDlg& progress)
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this, &progress] {
            const int now = progress.barPosition();
            if (progress.isVisible() && (positions.isEmpty() || positions.last() != now))
                positions << now;
        });
        timer_.start();
    }
    void stop() { timer_.stop(); }

    // "" while the bar never went back; else where it did.
    QString stepBack() const
    {
        for (int i = 1; i < positions.size(); ++i)
            if (positions[i] < positions[i - 1])
                return QStringLiteral("%1 after %2").arg(positions[i]).arg(positions[i - 1]);
        return {};
    }

    QList<int> positions;

private:
    QTimer timer_;
};

}  // namespace quelvo::test
