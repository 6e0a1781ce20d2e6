#pragma once
// Going on with a batch that the last run of the program did not end (a
// crash, a kill, a power loss, a logout).

#include <QStringList>

namespace quelvo {

class CConverterDlg;

// Asks whether to go on when a saved state names a batch that did not end
// and that no living window owns. Yes: whatever its running rows left is
// removed, the batch's settings become the window's, the list shows the
// rows not yet converted, and they are converted to the outputs planned
// when the batch started. No: the batch is forgotten. A state that cannot
// be read is named and kept beside it. True when the batch went on.
bool offerToResumeBatch(CConverterDlg& window);

// Queues offerToResumeBatch for when the window's loop runs.
void offerToResumeAtStart(CConverterDlg& window);

// The start with files or folders named on the command line: the question
// first, then (after a resumed batch has ended) the add; the added rows
// wait for Convert.
void resumeThenAddAtStart(CConverterDlg& window, const QStringList& arguments);

}  // namespace quelvo
