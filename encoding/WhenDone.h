#pragma once
// What the machine does once a batch is over, as chosen in the progress
// window: nothing, suspend or power off. The choice is carried out after a
// notice that a click or a key cancels, through the desktop's session
// services; a batch that was stopped carries out nothing.

#include <QDialog>
#include <QString>

#include "encoding/BatchObserver.h"

class QComboBox;
class QLabel;

namespace quelvo {

enum class WhenDone { Nothing = 0, Suspend = 1, PowerOff = 2 };

// Puts "When done:" and its choice into the progress window, left of
// Cancel. The choice starts at Nothing.
QComboBox* attachWhenDoneChoice(QDialog* progressWindow);
WhenDone whenDoneChoice(const QComboBox* choice);

// The countdown before the machine goes down. A click anywhere on it, a key
// or Cancel ends it without the action.
class PowerNotice : public QDialog {
    Q_OBJECT
public:
    PowerNotice(WhenDone action, int durationMs, QWidget* owner);
    // True when the time ran out; false when cancelled.
    bool countDown();

    // How long the notice stands: a minute, shorter in tests.
    static int duration();
    static void setDuration(int ms);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void showLeft();

    WhenDone action_;
    int leftMs_;
    QLabel* text_ = nullptr;
};

// After a batch: carries out the choice through the observer (the desktop's
// session), or says why it does not.
void carryOutWhenDone(WhenDone choice, bool stopped, BatchObserver* observer, QWidget* owner);

}  // namespace quelvo
