#include <QApplication>
#include <QStringList>

#include "app/AppInfo.h"
#include "app/CConverterApp.h"
#include "controls/CTipOfTheDayDlg.h"
#include "ui/CConverterDlg.h"

int main(int argc, char** argv)
{
    quelvo::setInvocationPath(argc > 0 ? argv[0] : "");
    QApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    quelvo::CConverterApp converter({
        [] { return std::make_unique<quelvo::CTipOfTheDayDlg>(); },
        [files] {
            auto main = std::make_unique<quelvo::CConverterDlg>();
            quelvo::addFilesAtStart(*main, files);
            return main;
        },
    });
    converter.InitInstance();
    return converter.ExitInstance();
}
