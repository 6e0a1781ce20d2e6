// Folders given to the list: dropped, named on the command line, chosen
// through Add Folder... (menu and keys). The real main window with the
// stand-in encoder, whose script is the "video" file itself.

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <fstream>
#include <functional>
#include <memory>

#include "AddEnds.h"
#include "EncoderLog.h"
#include "ScriptedUi.h"
#include "app/CConverterApp.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;
using quelvo::test::ScriptedUi;

namespace {

void writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    std::ofstream(path.toStdString()) << text.toStdString();
}

// The real main window reading an option file that names the output folder.
struct Session {
    std::unique_ptr<CConverterDlg> window;

    Session(const QString& programFolder, const QString& outputFolder, int simultaneous)
    {
        QDir().mkpath(programFolder);
        writeFile(programFolder + "/option.ini",
                  QStringLiteral("[Destinate]\r\nTemporary folder=%1/\r\nSimultaneous conversions=%2\r\n")
                      .arg(outputFolder)
                      .arg(simultaneous));
        window = std::make_unique<CConverterDlg>(nullptr, programFolder.toStdString() + "/");
        window->encoder().setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
    }
    QTreeWidget* list() const { return qobject_cast<QTreeWidget*>(window->control(ids::SourceListView)); }
    QStringList rows() const
    {
        const SourceList& s = window->context().sources;
        QStringList out;
        for (int i = 0; i < s.count; ++i)
            out << QString::fromStdString(s.row(i).path);
        return out;
    }
    // A folder dropped from the file manager onto the list.
    void drop(const QStringList& paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        QWidget* target = list()->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }
};

// Looks at the About box as it shows (still inside the click that opened
// it), then closes it.
class AboutWatch : public QObject {
public:
    std::function<void()> onShow;
    bool shown = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && box && box->windowTitle() == QStringLiteral("About Quelvo")) {
            shown = true;
            onShow();
            QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
};

const char* const kClip = "[probe]\nreport 1 2\nreport 2 160\nreport 3 120\nreport 4 250000000\n"
                          "[convert]\nwrite %1\n";

}  // namespace

class TestFolders : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString dcim;
    QStringList expected;    // the clips in the order the list must show them
    QStringList outputs;     // their outputs, below the output folder
    int sessions = 0;

    QString fresh(const QString& kind)
    {
        const QString path = dir.filePath(QStringLiteral("%1-%2").arg(kind).arg(++sessions));
        QDir().mkpath(path);
        return path;
    }

private slots:
    // A phone's folder: 10 clips at the top, then two months of 70 clips
    // each, numbered again in each month, numbers without leading zeros so
    // that only a natural order puts them right. Around them what must not
    // be added: hidden files and folders, other files, a link back to the top.
    void initTestCase()
    {
        dcim = dir.filePath("DCIM");
        auto clip = [&](const QString& rel, const QString& out) {
            writeFile(dcim + "/" + rel, QString::fromUtf8(kClip).arg(rel));
            expected << dcim + "/" + rel;
            outputs << out;
        };
        for (int i = 1; i <= 10; ++i)
            clip(QStringLiteral("clip%1.%2").arg(i).arg(i % 2 ? "mov" : "MP4"), QStringLiteral("clip%1.avi").arg(i));
        for (const char* month : {"7", "12"})
            for (int i = 1; i <= 70; ++i)
                clip(QStringLiteral("2024/%1/IMG_%2.MOV").arg(month).arg(i),
                     QStringLiteral("2024/%1/IMG_%2.avi").arg(month).arg(i));
        writeFile(dcim + "/.hidden.mov", kClip);
        writeFile(dcim + "/.thumbnails/t1.mov", kClip);
        writeFile(dcim + "/2024/7/notes.txt", "x");
        QVERIFY(QFile::link(dcim, dcim + "/2024/7/back-to-top"));
        QCOMPARE(expected.size(), 150);
    }

    void folderTree_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("convert");
        QTest::addRow("dropped") << "drop" << true;
        QTest::addRow("command line") << "command line" << true;
        QTest::addRow("Add Folder... in the list's menu") << "menu" << false;
        QTest::addRow("Add Folder... by its keys") << "keys" << false;
    }
    void folderTree()
    {
        QFETCH(QString, how);
        QFETCH(bool, convert);
        ScriptedUi ui;
        const QString out = fresh("out");
        Session s(fresh("program"), out, 2);
        CConverterDlg& w = *s.window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        bool ended = false;
        connect(&w.sourceList(), &SourceListPanel::addEnded, this, [&] { ended = true; });
        if (how == "drop") {
            s.drop({dcim});
        } else if (how == "command line") {
            addFilesAtStart(w, {QDir(dir.path()).relativeFilePath(dcim).prepend(dir.path() + "/./")});
        } else if (how == "menu") {
            ui.menuAnswers = {ids::MenuAddFolder};
            ui.folderAnswers = {dcim};
            QWidget* viewport = s.list()->viewport();
            QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), viewport->mapToGlobal(QPoint(10, 10)));
            QCoreApplication::sendEvent(viewport, &menu);
        } else {
            ui.folderAnswers = {dcim};
            s.list()->setFocus();
            QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        QVERIFY(ui.messages.empty());
        QStringList rows = s.rows();
        // The command line's "./" is the user's spelling; the rows are the same files.
        for (QString& r : rows)
            r.replace("/./", "/");
        QCOMPARE(rows, expected);
        QCOMPARE(s.list()->topLevelItemCount(), 150);
        QCOMPARE(s.list()->topLevelItem(149)->text(0), QStringLiteral("          150"));
        if (how == "menu" || how == "keys")
            QCOMPARE(ui.folderRequests.size(), size_t(1));
        if (!convert)
            return;

        QVERIFY(w.onCommand(ids::Convert));
        QCOMPARE(test::comparable(ui.messageTexts()), QStringList{test::kDone});
        for (int i = 0; i < outputs.size(); ++i) {
            QFile f(out + "/" + outputs[i]);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(outputs[i]));
            // The output of that very clip, not of its namesake in another month.
            QCOMPARE(f.readAll().trimmed(), QDir(dcim).relativeFilePath(expected[i]).toUtf8());
        }
        // Nothing else was written: no flat names, no variants.
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        for (; it.hasNext(); it.next())
            ++files;
        QCOMPARE(files, 150);
    }

    // The output folder inside the added folder, and a link to "/": converted
    // once and added again, the folder gives its own two clips and nothing
    // more; the link is named once at the end of each add.
    void outputFolderAndLinksOutAreLeftOut()
    {
        ScriptedUi ui;
        const QString inout = fresh("inout");
        const QString out = inout + "/converted";
        writeFile(inout + "/a.mp4", QString::fromUtf8(kClip).arg("a"));
        writeFile(inout + "/sub/b.mp4", QString::fromUtf8(kClip).arg("b"));
        QVERIFY(QFile::link("/", inout + "/everything"));
        Session s(fresh("program"), out, 2);
        CConverterDlg& w = *s.window;
        w.show();
        bool ended = false;
        connect(&w.sourceList(), &SourceListPanel::addEnded, this, [&] { ended = true; });
        const QString linkNamed =
            QStringLiteral("1 link leads out of the added folder and was not followed:\n%1/everything").arg(inout);
        s.drop({inout});
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QCOMPARE(s.rows(), (QStringList{inout + "/a.mp4", inout + "/sub/b.mp4"}));
        QCOMPARE(ui.messageTexts(), QStringList{linkNamed});
        QVERIFY(w.onCommand(ids::Convert));
        QVERIFY(QFile::exists(out + "/a.avi"));
        QVERIFY(QFile::exists(out + "/sub/b.avi"));
        ui.messages.clear();

        ended = false;
        s.drop({inout});
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QCOMPARE(s.rows(), (QStringList{inout + "/a.mp4", inout + "/sub/b.mp4"}));
        QCOMPARE(ui.messageTexts(), QStringList{linkNamed});
    }

    // A file where an output subfolder belongs: that row fails and says why;
    // the others convert.
    void aSubfolderThatCannotBeMadeSaysWhy()
    {
        ScriptedUi ui;
        const QString tree = fresh("tree");
        const QString out = fresh("out");
        writeFile(tree + "/top.mov", QString::fromUtf8(kClip).arg("top"));
        writeFile(tree + "/sub/clip.mov", QString::fromUtf8(kClip).arg("clip"));
        writeFile(out + "/sub", "not a folder");
        Session s(fresh("program"), out, 1);
        CConverterDlg& w = *s.window;
        w.show();
        bool ended = false;
        connect(&w.sourceList(), &SourceListPanel::addEnded, this, [&] { ended = true; });
        s.drop({tree});
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QCOMPARE(s.rows().size(), 2);
        QVERIFY(w.onCommand(ids::Convert));
        QCOMPARE(test::comparable(ui.messageTexts()),
                 (QStringList{QStringLiteral("Convert file %1/sub/clip.mov failed: the folder %2/sub could not be "
                                             "made: a file has that name.")
                                  .arg(tree, out),
                              test::kDone}));
        QVERIFY(QFile::exists(out + "/top.avi"));
    }

    // Esc in the list while a folder is being added ends the add: the rows
    // probed stay, nothing further is probed, the window stays open.
    void escEndsTheAdd()
    {
        ScriptedUi ui;
        const QString slow = fresh("slow");
        for (int i = 1; i <= 30; ++i)
            writeFile(QStringLiteral("%1/c%2.avi").arg(slow).arg(i), "[probe]\nreport 1 1\nsleep 150\n");
        const QString log = fresh("log") + "/log.txt";
        qputenv("TEST_ENCODER_LOG", log.toUtf8());
        Session s(fresh("program"), fresh("out"), 1);
        CConverterDlg& w = *s.window;
        w.show();
        bool ended = false;
        connect(&w.sourceList(), &SourceListPanel::addEnded, this, [&] { ended = true; });
        // The add runs its own loop: the key comes from within it, as a
        // user's key does.
        bool pressed = false;
        QTimer esc;
        connect(&esc, &QTimer::timeout, &w, [&] {
            if (!pressed && s.rows().size() >= 3) {
                pressed = true;
                QVERIFY(w.busyProbing());
                s.list()->setFocus();
                QTest::keyClick(s.list(), Qt::Key_Escape);
            }
        });
        esc.start(5);
        s.drop({slow});
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        esc.stop();
        qunsetenv("TEST_ENCODER_LOG");
        QVERIFY(pressed);
        QVERIFY(w.isVisible());
        QVERIFY(!w.busyProbing());
        const int rows = s.rows().size();
        QVERIFY2(rows < 10, qPrintable(QString::number(rows)));
        for (int i = 0; i < rows; ++i)
            QCOMPARE(s.rows()[i], QStringLiteral("%1/c%2.avi").arg(slow).arg(i + 1));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The probe under way at Esc finished and went in; none began after it.
        QCOMPARE(test::probesBegun(QString::fromUtf8(f.readAll())), rows);
        QVERIFY(ui.messages.empty());
        // The list takes the next add.
        ended = false;
        s.drop({dcim + "/clip1.mov"});
        QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
        QCOMPARE(s.rows().size(), rows + 1);
    }
    // A folder with a link to "/" and a tree of 10,000 entries (a clip among
    // 99 photos in each of 100 days). The walk runs beside the window: a
    // click on Help that comes right behind the drop is answered, its box
    // shown, while the walk goes on; the add then lists the folder's clips
    // and nothing outside it. Esc right behind a drop ends the walk, and
    // nothing of it goes in.
    void theWindowAnswersWhileAFolderIsWalked()
    {
        ScriptedUi ui;
        const QString big = fresh("big");
        QStringList clips;
        for (int d = 0; d < 100; ++d) {
            const QString day = QStringLiteral("%1/day%2").arg(big).arg(d);
            QDir().mkpath(day);
            for (int i = 0; i < 99; ++i) {
                QFile photo(QStringLiteral("%1/IMG_%2.JPG").arg(day).arg(i));
                QVERIFY(photo.open(QIODevice::WriteOnly));
            }
            writeFile(day + "/clip.mov", QString::fromUtf8(kClip).arg(d));
            clips << day + "/clip.mov";
        }
        QVERIFY(QFile::link("/", big + "/everything"));
        const QString linkNamed =
            QStringLiteral("1 link leads out of the added folder and was not followed:\n%1/everything").arg(big);

        AboutWatch about;
        bool walkingAtHelp = false;
        qApp->installEventFilter(&about);
        {
            Session s(fresh("program"), fresh("out"), 2);
            CConverterDlg& w = *s.window;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            about.onShow = [&] { walkingAtHelp = w.sourceList().walking(); };
            ui.menuAnswers = {ids::HelpAbout};
            s.drop({big});
            QMetaObject::invokeMethod(
                &w, [&] { QTest::mouseClick(w.control(ids::Help), Qt::LeftButton); }, Qt::QueuedConnection);
            QTRY_VERIFY_WITH_TIMEOUT(about.shown, 30000);
            QVERIFY(walkingAtHelp);
            QVERIFY(test::addEnded(w.sourceList()));
            QCOMPARE(s.rows(), clips);
            QCOMPARE(ui.messageTexts(), QStringList{linkNamed});
        }
        qApp->removeEventFilter(&about);

        ui.messages.clear();
        Session s(fresh("program"), fresh("out"), 2);
        CConverterDlg& w = *s.window;
        w.show();
        bool walkingAtEsc = false;
        s.drop({big});
        QMetaObject::invokeMethod(
            &w,
            [&] {
                walkingAtEsc = w.sourceList().walking();
                s.list()->setFocus();
                QTest::keyClick(s.list(), Qt::Key_Escape);
            },
            Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return walkingAtEsc; }, 30000));
        QVERIFY(test::addEnded(w.sourceList()));
        QVERIFY(w.isVisible());
        QCOMPARE(s.rows(), QStringList());
        QVERIFY(ui.messages.empty());
    }
};

QTEST_MAIN(TestFolders)
#include "tst_folders.moc"
