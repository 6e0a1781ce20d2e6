#pragma once
// An add runs on the window's event loop and ends by itself: a test waits
// for it with the loop running, as the user does.

#include <QTest>

#include "sources/SourceListPanel.h"

namespace quelvo::test {

// True once no add runs (at once when none began), its messages shown;
// false when one is still going after a minute.
inline bool addEnded(const SourceListPanel& panel)
{
    return QTest::qWaitFor([&] { return !panel.busy(); }, 60000);
}

}  // namespace quelvo::test
