// The Add dialog as the user meets it: the real file dialog (Qt's own
// widgets, offscreen), opened with Add in the main window, files chosen in
// its list and probed by the real Brantixenc.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "ScriptedUi.h"
#include "TestClips.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;
using test::ffmpeg;

namespace {

// Runs act on the file dialog as soon as it is open and leaves it closed
// whatever act did; what went wrong goes into *problem.
void whenFileDialogOpens(std::function<void(QFileDialog*)> act, QString* problem)
{
    QTimer::singleShot(0, [act = std::move(act), problem] {
        QFileDialog* d = nullptr;
        if (!QTest::qWaitFor([&] { return (d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); },
                             5000)) {
            *problem = "no file dialog opened";
            return;
        }
        act(d);
        if (d->isVisible()) {
            if (problem->isEmpty())
                *problem = "the dialog stayed open; its name field reads: " +
                           d->findChild<QLineEdit*>("fileNameEdit")->text().left(200);
            d->reject();
        }
    });
}

QListView* listOf(QFileDialog* d)
{
    return d->findChild<QListView*>("listView");
}

QStringList shownNames(QFileDialog* d)
{
    QListView* view = listOf(d);
    QStringList names;
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        names << view->model()->index(r, 0, view->rootIndex()).data().toString();
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The user goes to the folder and waits until its files are listed.
bool openFolder(QFileDialog* d, const QString& folder, int entries)
{
    d->setDirectory(folder);
    return QTest::qWaitFor([&] { return shownNames(d).size() == entries; }, 10000);
}

}  // namespace

class TestFileDialog : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString clips;
    QString program;


private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        QVERIFY2(QFile::exists(QUELVO_BIN_DIR "/Brantixenc"), "Brantixenc is not built");
        QVERIFY(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        program = dir.filePath("program/");
        QDir().mkpath(program);
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", program + "Brantixenc"));
        clips = dir.filePath("clips");
        QDir().mkpath(clips);
        const QString first = clips + "/clip01.avi";
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-c:v", "mpeg4", first}));
        for (int i = 2; i <= 17; ++i)
            QVERIFY(QFile::copy(first, clips + QStringLiteral("/clip%1.avi").arg(i, 2, 10, QChar('0'))));
        QVERIFY(QFile::copy(first, clips + "/quote\".avi"));
    }

    // The filter list reads as the descriptions are written; matching
    // ignores the case of the names.
    void filtersReadAsGiven()
    {
        const QString folder = dir.filePath("cases");
        QDir().mkpath(folder);
        for (const char* name : {"UPPER.AVI", "lower.avi", "Mixed.Mpg", "odd.XviD", "show.WMV", "notes.txt"})
            QVERIFY(QFile::copy(clips + "/clip01.avi", folder + "/" + name));
        CConverterDlg window(nullptr, program.toStdString());
        test::ScriptedUi ui;
        ui.realFileDialog = true;
        QStringList filterTexts;
        QList<QStringList> listed;
        QString problem;
        whenFileDialogOpens(
            [&](QFileDialog* d) {
                auto* types = d->findChild<QComboBox*>("fileTypeCombo");
                for (int i = 0; i < types->count(); ++i)
                    filterTexts << types->itemText(i);
                if (!openFolder(d, folder, 5))
                    problem = "listed: " + shownNames(d).join(", ");
                listed << shownNames(d);
                // Down on the closed list picks the next filter, as a user does.
                for (int i = 1; i < types->count(); ++i) {
                    QTest::keyClick(types, Qt::Key_Down);
                    const QStringList before = listed.last();
                    QTest::qWaitFor([&] { return shownNames(d) != before; }, 2000);
                    listed << shownNames(d);
                }
                d->reject();
            },
            &problem);
        QVERIFY(window.onCommand(ids::Add));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(filterTexts, (QStringList{"All support files", "AVI file (*.AVI,*.DivX,*.div,*.Xvid)",
                                           "MPEG file (*.MPEG,*.MPG,*.DAT)", "WMV file (*.WMV,*.ASF,*.ASX)"}));
        QCOMPARE(listed, (QList<QStringList>{{"lower.avi", "Mixed.Mpg", "odd.XviD", "show.WMV", "UPPER.AVI"},
                                             {"lower.avi", "odd.XviD", "UPPER.AVI"},
                                             {"Mixed.Mpg"},
                                             {"show.WMV"}}));
        QCOMPARE(window.context().sources.count, 0);
    }

    // The whole folder selected in the list (Ctrl+A) and opened: every file
    // the program can take goes in, the one it cannot is named with its
    // reason; adds beyond 99 files are counted.
    void wholeFolderSelected()
    {
        CConverterDlg window(nullptr, program.toStdString());
        test::ScriptedUi ui;
        ui.realFileDialog = true;
        const QString quoteRefusal = QStringLiteral("Load file %1/quote\".avi failed. Its path holds a double quote (\").")
                                         .arg(clips);
        for (int add = 1; add <= 6; ++add) {
            ui.messages.clear();
            QStringList shownOrder;
            QString problem;
            whenFileDialogOpens(
                [&](QFileDialog* d) {
                    if (!openFolder(d, clips, 18)) {
                        problem = "listed: " + shownNames(d).join(", ");
                        return;
                    }
                    // Click the first file, Ctrl+A, click Open: through the
                    // window, as the events of a real mouse and keyboard come.
                    QListView* view = listOf(d);
                    QWindow* window = d->windowHandle();
                    const QRect first = view->visualRect(view->model()->index(0, 0, view->rootIndex()));
                    QTest::mouseClick(window, Qt::LeftButton, {}, view->viewport()->mapTo(d, first.center()));
                    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
                    QTest::qWait(50);
                    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                        shownOrder << view->model()->index(r, 0, view->rootIndex()).data().toString();
                    auto* open = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
                    QTest::mouseClick(window, Qt::LeftButton, {}, open->mapTo(d, open->rect().center()));
                },
                &problem);
            QVERIFY(window.onCommand(ids::Add));
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("add %1: %2").arg(add).arg(problem)));
            const SourceList& rows = window.context().sources;
            if (add < 6) {
                QCOMPARE(rows.count, 17 * add);
                QCOMPARE(ui.messageTexts(), QStringList{quoteRefusal});
            } else {
                QCOMPARE(rows.count, 99);
                QCOMPARE(ui.messageTexts(),
                         (QStringList{quoteRefusal, "3 files were not added: the list holds at most 99 files."}));
            }
            // In the order the list showed them.
            QStringList added;
            for (int i = 17 * (add - 1); i < rows.count; ++i)
                added << QFileInfo(QString::fromStdString(rows.path[i])).fileName();
            shownOrder.removeAll("quote\".avi");
            QCOMPARE(added, shownOrder.mid(0, added.size()));
        }
        for (int i = 0; i < 99; ++i)
            QVERIFY(!QString::fromStdString(window.context().sources.path[i]).contains('"'));
    }
};

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
