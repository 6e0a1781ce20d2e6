#pragma once
// Going on with a batch that the last run of the program did not end (a
// crash, a kill, a power loss, a logout).

namespace quelvo {

class CConverterDlg;

// Asks whether to go on when the saved state names a batch that did not
// end. Yes: whatever the batch's running rows left is removed, the list
// takes the rows not yet converted with their values, the batch's settings
// come back, and the conversion starts. No: the batch is forgotten. True
// when the batch went on.
bool offerToResumeBatch(CConverterDlg& window);

// Queues offerToResumeBatch for when the window's loop runs.
void offerToResumeAtStart(CConverterDlg& window);

}  // namespace quelvo
