#include "encoding/WhenDone.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppInfo.h"
#include "platform/DialogTemplate.h"
#include "platform/UiServices.h"

namespace quelvo {

namespace {

int g_noticeMs = 60000;

QString verb(WhenDone action)
{
    return action == WhenDone::Suspend ? QStringLiteral("suspend") : QStringLiteral("power off");
}

QString caption()
{
    return QString::fromStdString(ApplicationName());
}

}  // namespace

QComboBox* attachWhenDoneChoice(QDialog* progressWindow)
{
    const DialogBase base = dialogBase(progressWindow->font());
    auto* label = new QLabel(QStringLiteral("When done:"), progressWindow);
    label->setGeometry(dialogUnitsToPixels(base, 12, 62, 44, 10));
    auto* combo = new QComboBox(progressWindow);
    combo->setObjectName(QStringLiteral("whenDone"));
    combo->addItems({QStringLiteral("Do nothing"), QStringLiteral("Suspend"), QStringLiteral("Power off")});
    combo->setGeometry(dialogUnitsToPixels(base, 58, 60, 100, 14));
    label->setBuddy(combo);
    return combo;
}

WhenDone whenDoneChoice(const QComboBox* choice)
{
    const int i = choice ? choice->currentIndex() : 0;
    return i == 1 ? WhenDone::Suspend : i == 2 ? WhenDone::PowerOff : WhenDone::Nothing;
}

int PowerNotice::duration()
{
    return g_noticeMs;
}

void PowerNotice::setDuration(int ms)
{
    g_noticeMs = ms;
}

PowerNotice::PowerNotice(WhenDone action, int durationMs, QWidget* owner)
    : QDialog(owner), action_(action), leftMs_(durationMs)
{
    setWindowTitle(caption());
    // The main window is disabled while a batch ends; its notice must not be.
    setEnabled(true);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    layout->addWidget(text_);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A click on the text is a click on the notice.
    text_->installEventFilter(this);
    showLeft();
}

bool PowerNotice::countDown()
{
    QTimer tick;
    tick.setInterval(std::min(1000, std::max(1, leftMs_)));
    connect(&tick, &QTimer::timeout, this, [this, &tick] {
        leftMs_ -= tick.interval();
        if (leftMs_ <= 0)
            accept();
        else
            showLeft();
    });
    tick.start();
    return exec() == QDialog::Accepted;
}

void PowerNotice::showLeft()
{
    text_->setText(QStringLiteral("The computer will %1 in %2 s.\nClick here or press a key to cancel.")
                       .arg(verb(action_))
                       .arg((leftMs_ + 999) / 1000));
}

void PowerNotice::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    reject();
}

void PowerNotice::keyPressEvent(QKeyEvent* e)
{
    e->accept();
    reject();
}

bool PowerNotice::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == text_ && e->type() == QEvent::MouseButtonPress) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void carryOutWhenDone(WhenDone choice, bool stopped, BatchObserver* observer, QWidget* owner)
{
    if (choice == WhenDone::Nothing)
        return;
    if (stopped) {
        showMessageBox(owner, QStringLiteral("The batch was stopped, so the computer does not %1.").arg(verb(choice)),
                       caption());
        return;
    }
    PowerNotice notice(choice, PowerNotice::duration(), owner);
    if (!notice.countDown())
        return;
    const std::string failure = observer ? observer->requestPowerAction(choice == WhenDone::Suspend
                                                                            ? PowerAction::Suspend
                                                                            : PowerAction::PowerOff)
                                         : std::string("no desktop session is known");
    if (!failure.empty())
        showMessageBox(owner,
                       QStringLiteral("The computer could not %1: %2.").arg(verb(choice), QString::fromStdString(failure)),
                       caption(), MessageButtons::Ok, MessageIcon::Warning);
}

}  // namespace quelvo
