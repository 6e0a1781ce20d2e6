#include "app/CConverterApp.h"

#include <QDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include "app/AppInfo.h"
#include "controls/CTipOfTheDayDlg.h"
#include "platform/SettingsLocation.h"
#include "platform/Skin.h"
#include "platform/UiServices.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"

namespace quelvo {

namespace {
QPointer<QWidget> g_mainWindow;
}

CConverterApp::CConverterApp(Windows windows) : windows_(std::move(windows)) {}

bool CConverterApp::InitInstance()
{
    // No player control to register on this platform, and no window hosts one.

    skinInit();
    skinLoadResource(QStringLiteral("ZORVAN_SKIN"), QStringLiteral("SKINMAGIC"));
    skinApplyToDialogs(QStringLiteral("Dialog"));

    // The program takes no command-line options, so the tip is never
    // suppressed for an embedding or automation start. Constructing and
    // destroying it moves the stored tip position even when it is not shown.
    {
        std::unique_ptr<CTipOfTheDayDlg> tip = windows_.tipOfTheDay();
        if (tip->showAtStartup())
            tip->exec();
    }

    std::unique_ptr<QDialog> main = windows_.mainWindow();
    g_mainWindow = main.get();
    main->exec();
    g_mainWindow = nullptr;
    // Destroying the main window saves the settings.
    main.reset();
    // Whatever could not be written is named once, now that nothing more is.
    const std::string failed = writeFailureText(writeFailures());
    if (!failed.empty())
        showMessageBox(nullptr, QString::fromStdString(failed),
                       QString::fromStdString(ApplicationName()), MessageButtons::Ok,
                       MessageIcon::Warning);
    return false;
}

int CConverterApp::ExitInstance()
{
    skinRelease();
    return 0;
}

void addFilesAtStart(CConverterDlg& window, const QStringList& arguments)
{
    QStringList files;
    for (const QString& arg : arguments)
        files << QFileInfo(arg).absoluteFilePath();
    if (files.isEmpty())
        return;
    // Probing needs the window's loop running: it starts with it.
    QPointer<CConverterDlg> target = &window;
    QMetaObject::invokeMethod(
        &window,
        [target, files] {
            if (target)
                target->sourceList().addPaths(files);
        },
        Qt::QueuedConnection);
}

QWidget* applicationMainWindow()
{
    return g_mainWindow;
}

}  // namespace quelvo
