#include <QApplication>
#include <QStringList>

#include "app/AppInfo.h"
#include "app/CConverterApp.h"
#include "controls/CTipOfTheDayDlg.h"
#include "platform/DesktopSession.h"
#include "ui/BatchResume.h"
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
    const QStringList files = app.arguments().mid(1);
    quelvo::CConverterApp converter({
        [] { return std::make_unique<quelvo::CTipOfTheDayDlg>(); },
        [files, &desktop] {
            auto main = std::make_unique<quelvo::CConverterDlg>();
            main->setBatchObserver(&desktop);
            desktop.setMainWindow(main.get());
            // A batch cut off last time is offered before anything new is
            // added.
            quelvo::resumeThenAddAtStart(*main, files);
            return main;
        },
    });
    converter.InitInstance();
    return converter.ExitInstance();
}
