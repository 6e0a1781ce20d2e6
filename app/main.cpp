#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "app/AppInfo.h"
#include "app/CConverterApp.h"
#include "controls/CTipOfTheDayDlg.h"
#include "platform/DesktopSession.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"

int main(int argc, char** argv)
{
    quelvo::setInvocationPath(argc > 0 ? argv[0] : "");
    QApplication app(argc, argv);
    // The window carries the desktop entry's id, so that the taskbar puts
    // the batch's progress on the right icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(quelvo::kDesktopEntryId));
    // Keeps the machine awake, shows progress on the taskbar and says when a
    // batch ends, where the desktop offers it.
    quelvo::DesktopSession desktop;
    // Files named on the command line ("Open with") are added as Add adds
    // them. A conversion changes the current folder, so relative names are
    // resolved now.
    QStringList files;
    for (const QString& arg : app.arguments().mid(1))
        files << QFileInfo(arg).absoluteFilePath();
    quelvo::CConverterApp converter({
        [] { return std::make_unique<quelvo::CTipOfTheDayDlg>(); },
        [files, &desktop] {
            auto main = std::make_unique<quelvo::CConverterDlg>();
            main->setBatchObserver(&desktop);
            desktop.setMainWindow(main.get());
            if (!files.isEmpty()) {
                // Probing needs the window's loop running: it starts with it.
                quelvo::CConverterDlg* window = main.get();
                QMetaObject::invokeMethod(
                    window, [window, files] { window->sourceList().addPaths(files); },
                    Qt::QueuedConnection);
            }
            return main;
        },
    });
    converter.InitInstance();
    return converter.ExitInstance();
}
