// The main window: command routing, quick settings, output folder, settings
// saved once when it closes.

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <fstream>

#include "AddEnds.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "encoding/CProgressDlg.h"
#include "platform/ProfileFile.h"
#include "platform/Skin.h"
#include "platform/DialogTemplate.h"
#include "settings/COutputSettingsDlg.h"
#include "settings/OutputSettings.h"
#include "sources/SourceListPanel.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {
// The temporary folder doubles as the program folder handed to each window (its path plus "/"), so
// this is the option file the window reads when it is built and writes when it closes.
std::string optionFile(const QTemporaryDir& dir)
{
    return dir.filePath("option.ini").toStdString();
}

// Closes whatever modal dialog opens next, recording its title.
void closeNextModal(QString* title, bool accept = false)
{
    // A zero-delay shot fires once the event loop next runs, which is inside the modal dialog's
    // own loop, so it must be armed before the command that opens the dialog. If no modal widget
    // is up by then, the title is left untouched. The pointer is captured by value, so the
    // caller's string has to outlive the shot.
    QTimer::singleShot(0, [=] {
        if (auto* w = QApplication::activeModalWidget()) {
            *title = w->windowTitle();
            // The title is recorded for any modal widget, but only a QDialog is closed; it is
            // rejected unless accept is true.
            if (auto* d = qobject_cast<QDialog*>(w))
                accept ? d->accept() : d->reject();
        }
    });
}
}  // namespace

// Each test builds its own CConverterDlg over a fresh temporary program folder, with a ScriptedUi
// that answers file, folder, menu and message requests and records them.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Points the per-user configuration location at a folder under the temp path for the whole
    // run, so nothing the program stores there lands in the real home.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/quelvo-mw-config"); }

    // One row per command id, with the effect it must have; ids that share an effect prove that
    // aliases (big button, small button, menu entry) route to the same handler. In the final
    // branch of the test the effect string is also the exact message text expected.
    void commandTableRoutesEveryId_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("effect");
        for (int id : {ids::Add, ids::SmallAdd, ids::MenuAddFiles})
            QTest::addRow("add %d", id) << id << "file dialog";
        for (int id : {ids::Convert, ids::ConvertButton})
            QTest::addRow("convert %d", id) << id << "No file in the list";
        for (int id : {ids::SmallUp, ids::MenuMoveUp, ids::SmallDown, ids::MenuMoveDown})
            QTest::addRow("move %d", id) << id << "No item was selected!";
        for (int id : {ids::SmallRemove, ids::MenuRemove})
            QTest::addRow("remove %d", id) << id << "row removed";
        QTest::addRow("change folder") << int(ids::ChangeFolder) << "folder chooser";
        QTest::addRow("help") << int(ids::Help) << "help popup";
        // The effect for these and the next two rows is the title of the modal dialog that the
        // command opens.
        for (int id : {ids::Settings, ids::SettingsButton})
            QTest::addRow("settings %d", id) << id << "Output Settings";
        QTest::addRow("about") << int(ids::HelpAbout) << "About Quelvo";
        QTest::addRow("tip") << int(ids::HelpTipOfTheDay) << "Tip of the Day";
    }
    void commandTableRoutesEveryId()
    {
        QFETCH(int, id);
        QFETCH(QString, effect);
        QTemporaryDir dir;
        test::ScriptedUi ui;
        // The trailing "/" makes the option file dir/option.ini.
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        auto& ctx = w.context();
        // Two rows, none selected, so the moves warn and a remove has a target.
        for (int i = 0; i < 2; ++i) {
            // The duration is set on the row at index count, the one AppendRow is about to fill,
            // before the path is appended.
            ctx.sources.row(ctx.sources.count).durationSeconds = 10;
            w.sourceList().AppendRow(QStringLiteral("/v/clip%1.avi").arg(i));
        }
        auto* list = qobject_cast<QTreeWidget*>(w.control(ids::SourceListView));
        // Only the remove rows get a current item; every other command runs with no row selected.
        if (effect == "row removed")
            list->setCurrentItem(list->topLevelItem(0));
        // Removing row 0 twice empties the list; the first row is made current again before the
        // second remove because the first remove leaves only one row and it must be current to be
        // removed.
        if (effect == "No file in the list") {
            list->setCurrentItem(list->topLevelItem(0));
            w.onCommand(ids::SmallRemove);
            list->setCurrentItem(list->topLevelItem(0));
            w.onCommand(ids::SmallRemove);
        }
        QString modalTitle;
        // Armed only for the commands that open a modal dialog, since those block inside onCommand
        // until the shot closes them.
        if (effect == "Output Settings" || effect == "About Quelvo" || effect == "Tip of the Day")
            closeNextModal(&modalTitle);

        // Every id in the table must be routed, so onCommand returns true for each one.
        QVERIFY(w.onCommand(id));

        if (effect == "file dialog") {
            QCOMPARE(ui.fileRequests.size(), size_t(1));
        } else if (effect == "folder chooser") {
            QCOMPARE(ui.folderRequests.size(), size_t(1));
        } else if (effect == "help popup") {
            QCOMPARE(ui.popups.size(), size_t(1));
            // The Help popup must list exactly these entries in this order, a 0 entry second.
            QCOMPARE(ui.popupItems[0], (std::vector<int>{ids::HelpContent, 0, ids::HelpAbout,
                                                         ids::HelpHomePage, ids::HelpTipOfTheDay}));
        } else if (effect == "row removed") {
            QCOMPARE(ctx.sources.count, 1);
        } else if (effect == "Output Settings" || effect == "About Quelvo" || effect == "Tip of the Day") {
            QCOMPARE(modalTitle, effect);
        } else {
            // Anything else must produce exactly one message, equal to the effect text.
            QCOMPARE(ui.messageTexts(), QStringList{effect});
        }
    }

    // A row chosen by a click (left on the row, or right to open the list's
    // menu), then each move command: the row goes where the command says.
    void movesTakeTheClickedRow_data()
    {
        // The expected order is the three names after the move. Up on the middle row b swaps with
        // a ("b a c"); down on it b swaps with c ("a c b"); up on the last row c rises above b ("a
        // c b"); down on the first row a drops below b ("b a c").
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("order");
        QTest::addRow("small up, middle row") << int(ids::SmallUp) << 1 << "b a c";
        QTest::addRow("small down, middle row") << int(ids::SmallDown) << 1 << "a c b";
        QTest::addRow("menu up, middle row") << int(ids::MenuMoveUp) << 1 << "b a c";
        QTest::addRow("menu down, middle row") << int(ids::MenuMoveDown) << 1 << "a c b";
        QTest::addRow("menu up, last row") << int(ids::MenuMoveUp) << 2 << "a c b";
        QTest::addRow("menu down, first row") << int(ids::MenuMoveDown) << 0 << "b a c";
    }
    void movesTakeTheClickedRow()
    {
        QFETCH(int, id);
        QFETCH(int, row);
        QFETCH(QString, order);
        QTemporaryDir dir;
        test::ScriptedUi ui;
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        auto& ctx = w.context();
        // Paths are "/v/a", "/v/b", "/v/c"; the test later strips the three-character "/v/" to
        // compare bare names.
        for (const char* name : {"a", "b", "c"}) {
            ctx.sources.row(ctx.sources.count).durationSeconds = 10;
            w.sourceList().AppendRow(QStringLiteral("/v/%1").arg(name));
        }
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = qobject_cast<QTreeWidget*>(w.control(ids::SourceListView));
        // The centre of the row's rectangle is in viewport coordinates and is mapped into the
        // window's, because the click below is sent to the window handle.
        const QPoint at = list->viewport()->mapTo(&w, list->visualItemRect(list->topLevelItem(row)).center());
        // Menu commands reach the window through the list's right-click menu, which ScriptedUi
        // answers with the command id; the small buttons are sent directly after a left click has
        // selected the row.
        const bool fromMenu = id == ids::MenuMoveUp || id == ids::MenuMoveDown;
        if (fromMenu) {
            ui.menuAnswers = {id};
            QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, at);
            // The right click must open exactly one popup, which is where the scripted answer is
            // taken from.
            QCOMPARE(ui.popups.size(), size_t(1));
        } else {
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, at);
            QVERIFY(w.onCommand(id));
        }
        QStringList names;
        for (int i = 0; i < ctx.sources.count; ++i)
            names << QString::fromStdString(ctx.sources.row(i).path).mid(3);
        QCOMPARE(names.join(' '), order);
        // No warning may appear, proving the clicked row counted as the selection.
        QCOMPARE(ui.messageTexts(), QStringList());
    }

    void helpMenuChoiceIsRoutedAsACommand()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        // The Help popup is answered with About, so the About box opening shows the menu choice
        // was sent on as a command.
        ui.menuAnswers = {ids::HelpAbout};
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        QString title;
        closeNextModal(&title);
        w.onCommand(ids::Help);
        QCOMPARE(title, QStringLiteral("About Quelvo"));
    }

    void systemMenuAboutOpensTheAboutBox()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        QString title;
        closeNextModal(&title);
        w.onSysCommand(ids::SysAbout | 0x3);  // low four bits are the system's
        QCOMPARE(title, QStringLiteral("About Quelvo"));
        // Cleared so the next check sees only what the minimise command opens.
        title.clear();
        w.onSysCommand(0xF020);  // minimise: default handling, no About box
        QCOMPARE(title, QString());

        // The window's own menu (right click on its face) carries the entry.
        ui.menuAnswers = {ids::SysAbout};
        closeNextModal(&title);
        // A mouse context event at (5, 5) on the window's face, with its global position mapped
        // from the same point.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), w.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&w, &click);
        QCOMPARE(title, QStringLiteral("About Quelvo"));
        // That window menu holds a single entry, the About command, shown with its mnemonic.
        QCOMPARE(ui.popupItems.back(), std::vector<int>{ids::SysAbout});
        QCOMPARE(QString::fromUtf8(ui.popups.back().menu->items[0].text), QStringLiteral("&About Quelvo..."));
    }

    // Columns: the format index, the aspect list expected for it, the selected aspect, and whether
    // the aspect and TV controls are enabled.
    void quickSettings_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("aspectItems");
        QTest::addColumn<int>("aspectSelection");
        QTest::addColumn<bool>("aspectEnabled");
        QTest::addColumn<bool>("tvEnabled");
        const QStringList four = {"1:1    (PC VAG)", "4:3    (Standard TV)", "16:9   (Wide screen TV)",
                                  "2.21:1 (CinemaScope movie)"};
        const QStringList two = {"4:3    (Standard TV)", "16:9   (Wide screen TV)"};
        // Stored: mpegAspectRatio 3, dvdAspectRatio 0, tvMode 1 (PAL).
        QTest::newRow("AVI") << 0 << two << 0 << false << false;
        // MPEG-1 and MPEG-2 show the four-entry list and select the stored mpegAspectRatio, index
        // 3; every other format shows the two-entry list and selects dvdAspectRatio, index 0. The
        // aspect box is enabled only for MPEG-1, MPEG-2, VCD and DVD, the TV box only for VCD and
        // DVD.
        QTest::newRow("MPEG1") << 1 << four << 3 << true << false;
        QTest::newRow("MPEG2") << 2 << four << 3 << true << false;
        QTest::newRow("VCD") << 5 << two << 0 << true << true;
        QTest::newRow("DVD") << 7 << two << 0 << true << true;
        QTest::newRow("WMV") << 8 << two << 0 << false << false;
        QTest::newRow("ASF") << 9 << two << 0 << false << false;
        QTest::newRow("MP4") << 10 << two << 0 << false << false;
        QTest::newRow("MKV") << 11 << two << 0 << false << false;
        QTest::newRow("WebM") << 12 << two << 0 << false << false;
    }
    void quickSettings()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        test::ScriptedUi ui;
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        w.context().settings.mpegAspectRatio = 3;
        w.context().settings.dvdAspectRatio = 0;
        w.context().settings.tvMode = 1;
        auto* formatCombo = qobject_cast<QComboBox*>(w.control(ids::FormatCombo));
        auto* tv = qobject_cast<QComboBox*>(w.control(ids::TvModeCombo));
        auto* aspect = qobject_cast<QComboBox*>(w.control(ids::AspectCombo));
        // The test sets the index and then sends the combo's command itself, the same path a
        // user's change takes.
        formatCombo->setCurrentIndex(format);
        w.onCommand(ids::FormatCombo);
        QCOMPARE(w.context().settings.outputFormat, format);
        QStringList items;
        for (int i = 0; i < aspect->count(); ++i)
            items << aspect->itemText(i);
        QTEST(items, "aspectItems");
        QTEST(aspect->currentIndex(), "aspectSelection");
        QTEST(aspect->isEnabled(), "aspectEnabled");
        QTEST(tv->isEnabled(), "tvEnabled");
        // tvMode 1 is shown as PAL whether or not the box is enabled.
        QCOMPARE(tv->currentText(), QStringLiteral("PAL"));  // shown even when disabled

        // Choosing an aspect stores it in the family's field.
        aspect->setCurrentIndex(1);
        w.onCommand(ids::AspectCombo);
        // Only formats 1 and 2 store the aspect in mpegAspectRatio; every other format, including
        // those where the box is disabled, stores it in dvdAspectRatio.
        const bool mpeg = format == 1 || format == 2;
        QCOMPARE(mpeg ? w.context().settings.mpegAspectRatio : w.context().settings.dvdAspectRatio, 1);
        tv->setCurrentIndex(0);
        w.onCommand(ids::TvModeCombo);
        // The TV choice is stored as tvMode whatever the format, even where the box is disabled.
        QCOMPARE(w.context().settings.tvMode, 0);
    }

    void startsFromTheOptionFile()
    {
        QTemporaryDir dir;
        // The file exists before the window is built, so the constructor reads it; it uses plain
        // "\n" line ends and a section called Destinate.
        std::ofstream(optionFile(dir)) << "[Destinate]\nOutput format=7\nTV mode=1\nDVD aspect ratio=0\n"
                                          "Temporary folder=/data/out/\n";
        test::ScriptedUi ui;
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        QCOMPARE(qobject_cast<QComboBox*>(w.control(ids::FormatCombo))->currentIndex(), 7);
        QCOMPARE(qobject_cast<QComboBox*>(w.control(ids::TvModeCombo))->currentIndex(), 1);
        QVERIFY(w.control(ids::TvModeCombo)->isEnabled());
        QCOMPARE(qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit))->text(), QStringLiteral("/data/out/"));
        // The constructor also fills the encoding parameters from what it read; for this file the
        // target size comes out as 320 x 240.
        QCOMPARE(w.context().params.targetWidth, 320);
        QCOMPARE(w.context().params.targetHeight, 240);
        // Seventeen formats are offered, spot-checked at indices 9, 12 and 16.
        QCOMPARE(qobject_cast<QComboBox*>(w.control(ids::FormatCombo))->count(), 17);
        QCOMPARE(qobject_cast<QComboBox*>(w.control(ids::FormatCombo))->itemText(9),
                 QStringLiteral("ASF Format (*.ASF)"));
        QCOMPARE(qobject_cast<QComboBox*>(w.control(ids::FormatCombo))->itemText(12),
                 QStringLiteral("WebM Format (*.webm)"));
        QCOMPARE(qobject_cast<QComboBox*>(w.control(ids::FormatCombo))->itemText(16),
                 QStringLiteral("Opus Format (*.opus)"));
    }

    // A user picks WebM in the quick settings, its codecs, size and rate in
    // Output Settings, and finds them all again after a restart.
    void mp4FamilyChoicesSurviveARestart()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        const std::string programDir = dir.path().toStdString() + "/";
        using test::chooseByKeys;
        {
            // The first window lives on the heap so it can be deleted at a known point: its
            // destruction writes the option file that the second window then reads.
            auto* w = new CConverterDlg(nullptr, programDir);
            auto* formatCombo = qobject_cast<QComboBox*>(w->control(ids::FormatCombo));
            QVERIFY(chooseByKeys(formatCombo, "WebM Format (*.webm)"));
            QCOMPARE(w->context().settings.outputFormat, int(FormatWebm));
            QVERIFY(!w->control(ids::TvModeCombo)->isEnabled());
            QVERIFY(!w->control(ids::AspectCombo)->isEnabled());

            bool picked = false;
            // Runs inside the Output Settings dialog's loop. Every combo in the dialog is searched
            // for each wanted text and, where it is found, chosen through the helper; picked is
            // true only if all five choices were made before the dialog is accepted.
            QTimer::singleShot(0, [&] {
                auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!d)
                    return;
                QStringList wanted = {"AV1", "Vorbis", "3.Normal (video quality: CRF 24; audio bitrate:128kbps)",
                                      "1280 x 720", "50.0 fps"};
                int found = 0;
                for (QComboBox* c : d->findChildren<QComboBox*>())
                    for (const QString& text : wanted)
                        if (c->findText(text) >= 0 && chooseByKeys(c, text))
                            ++found;
                picked = found == wanted.size();
                d->accept();
            });
            w->onCommand(ids::Settings);
            QVERIFY(picked);
            // Accepting the dialog must not move the quick format choice away from WebM.
            QCOMPARE(formatCombo->currentIndex(), int(FormatWebm));
            delete w;  // closing writes the option file
        }
        CConverterDlg again(nullptr, programDir);
        const OutputSettings& s = again.context().settings;
        QCOMPARE(qobject_cast<QComboBox*>(again.control(ids::FormatCombo))->currentText(),
                 QStringLiteral("WebM Format (*.webm)"));
        // The restart gives back the stored list indices: codec 1 for AV1 and for Vorbis, quality
        // 2 for the third entry, resolution 21 for 1280 x 720, frame rate 6 for 50 fps.
        QCOMPARE(s.webmVideoCodec, 1);
        QCOMPARE(s.webmAudioCodec, 1);
        QCOMPARE(s.mp4Quality, 2);
        QCOMPARE(s.mp4Resolution, 21);
        QCOMPARE(s.mp4FrameRate, 6);
        // The codec is also checked on disk, under its own key in the Destinate section.
        QCOMPARE(readProfileInt(optionFile(dir), "Destinate", "WebM video codec", -1), 1);
    }

    // A user picks MP3 in the quick settings by keyboard, finds the picture
    // controls of Output Settings at rest there, chooses V0, and finds both
    // again after a restart.
    void soundOnlyChoiceSurvivesARestart()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        const std::string programDir = dir.path().toStdString() + "/";
        using test::chooseByKeys;
        {
            auto* w = new CConverterDlg(nullptr, programDir);
            auto* formatCombo = qobject_cast<QComboBox*>(w->control(ids::FormatCombo));
            QVERIFY(chooseByKeys(formatCombo, "MP3 Format (*.mp3)"));
            QCOMPARE(w->context().settings.outputFormat, int(FormatMp3));
            QVERIFY(!w->control(ids::TvModeCombo)->isEnabled());

            bool picked = false, rested = false;
            QTimer::singleShot(0, [&] {
                auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!d)
                    return;
                // For a sound-only format the letterbox, resolution and frame-rate controls of the
                // dialog must all be disabled when it opens.
                rested = !controlById(d, COutputSettingsDlg::LetterboxCheck)->isEnabled() &&
                         !controlById(d, COutputSettingsDlg::ResolutionCombo)->isEnabled() &&
                         !controlById(d, COutputSettingsDlg::FrameRateCombo)->isEnabled();
                auto* quality = qobject_cast<QComboBox*>(controlById(d, COutputSettingsDlg::QualityCombo));
                picked = quality && chooseByKeys(quality, "V0 (VBR, about 245kbps)");
                d->accept();
            });
            w->onCommand(ids::Settings);
            QVERIFY(picked);
            QVERIFY(rested);
            delete w;  // closing writes the option file
        }
        CConverterDlg again(nullptr, programDir);
        QCOMPARE(qobject_cast<QComboBox*>(again.control(ids::FormatCombo))->currentText(),
                 QStringLiteral("MP3 Format (*.mp3)"));
        // V0 is the first quality entry, so it is stored and reloaded as 0.
        QCOMPARE(again.context().settings.mp3Quality, 0);
        QCOMPARE(readProfileInt(optionFile(dir), "Destinate", "MP3 quality", -1), 0);
    }

    void chosenFolderGetsTrailingSeparator()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        {
            CConverterDlg w(nullptr, dir.path().toStdString() + "/");
            auto* edit = qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit));
            // Two answers queued: a real folder for the first chooser, then nullopt for a
            // cancelled one.
            ui.folderAnswers = {QStringLiteral("/home/u/Videos"), std::nullopt};
            w.onCommand(ids::ChangeFolder);
            // A trailing separator is added both to the box and to the stored setting.
            QCOMPARE(edit->text(), QStringLiteral("/home/u/Videos/"));
            QCOMPARE(w.context().settings.outputFolder, std::string("/home/u/Videos/"));
            QCOMPARE(ui.folderRequests[0].title, QStringLiteral("Select a temporary folder"));
            // Cancelled chooser: nothing changes.
            w.onCommand(ids::ChangeFolder);
            QCOMPARE(edit->text(), QStringLiteral("/home/u/Videos/"));
            // The root stays as it is.
            ui.folderAnswers = {QStringLiteral("/")};
            w.onCommand(ids::ChangeFolder);
            // A folder that already ends in a separator, like the root, is not given a second one.
            QCOMPARE(edit->text(), QStringLiteral("/"));
            // Escape rejects the window; leaving the block destroys it, which writes the option
            // file checked below.
            QTest::keyClick(&w, Qt::Key_Escape);
            QCOMPARE(w.result(), int(QDialog::Rejected));
        }
        QCOMPARE(readProfileString(optionFile(dir), "Destinate", "Temporary folder", "?"), std::string("/"));
    }

    // A folder typed into the box is taken as a chosen one is: Enter there
    // closes nothing (the list stays), and however the window is closed
    // afterwards the typed folder is in the option file.
    void typedFolderIsKept_data()
    {
        // Whether Enter is pressed in the folder box first, and how the window is then closed.
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("close");
        QTest::addRow("Enter, then Esc") << true << "escape";
        QTest::addRow("Enter, then the close box") << true << "close box";
        QTest::addRow("Esc right after typing") << false << "escape";
    }
    void typedFolderIsKept()
    {
        QFETCH(bool, enter);
        QFETCH(QString, close);
        QTemporaryDir dir;
        test::ScriptedUi ui;
        const QString clip = dir.filePath("clip.avi");
        QFile f(clip);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[probe]\nreport 1 10\nreport 2 320\nreport 3 240\nreport 4 250000000\n");
        f.close();
        {
            CConverterDlg w(nullptr, dir.path().toStdString() + "/");
            w.encoder().setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            ui.fileAnswers = {QStringList{clip}};
            QVERIFY(w.onCommand(ids::Add));
            QVERIFY(test::addEnded(w.sourceList()));
            QCOMPARE(w.context().sources.count, 1);
            auto* edit = qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit));
            // Click, select all and type, so the typed path replaces whatever folder the box held.
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, "/typed/folder/");
            // A result of -1 marks that nothing has closed the window yet; any accept or reject
            // would overwrite it.
            w.setResult(-1);
            if (enter) {
                // Both Return and Enter must leave the window open, its row in place and the typed
                // folder already stored in the settings.
                QTest::keyClick(edit, Qt::Key_Return);
                QTest::keyClick(edit, Qt::Key_Enter);
                QCOMPARE(w.result(), -1);
                QVERIFY(w.isVisible());
                QCOMPARE(w.context().sources.count, 1);
                QCOMPARE(w.context().settings.outputFolder, std::string("/typed/folder/"));
            }
            if (close == "escape")
                QTest::keyClick(edit, Qt::Key_Escape);
            else
                QVERIFY(!w.close());  // the close box closes through reject()
            QCOMPARE(w.result(), int(QDialog::Rejected));
            QVERIFY(!w.isVisible());
        }
        // Whichever way the window was closed, the typed folder is what its destruction wrote to
        // the option file.
        QCOMPARE(readProfileString(optionFile(dir), "Destinate", "Temporary folder", "?"),
                 std::string("/typed/folder/"));
    }

    void settingsAreSavedOnceWhenTheWindowCloses()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        // The window is on the heap so the test can check the file both before and after its
        // destruction.
        auto* w = new CConverterDlg(nullptr, dir.path().toStdString() + "/");
        w->context().settings.volume = 33;
        QTest::keyClick(w, Qt::Key_Escape);
        // Escape closed the window, yet no option file exists until settings are saved.
        QVERIFY(!QFile::exists(dir.filePath("option.ini")));  // nothing written while it runs
        w->saveSettings();
        w->saveSettings();
        // The second explicit save does nothing, so only one save is counted.
        QCOMPARE(w->settingsSaves(), 1);
        delete w;
        // The file read after deletion holds the volume set before the close.
        QCOMPARE(readProfileInt(optionFile(dir), "Destinate", "Volume", 0), 33);
    }

    void cancelledSettingsDialogLeavesQuickSettings()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        // A copy of the settings before the dialog; closeNextModal rejects the dialog, so nothing
        // may change.
        const OutputSettings before = w.context().settings;
        QString title;
        closeNextModal(&title);
        w.onCommand(ids::Settings);
        QCOMPARE(title, QStringLiteral("Output Settings"));
        QVERIFY(w.context().settings == before);
        QCOMPARE(qobject_cast<QComboBox*>(w.control(ids::FormatCombo))->currentIndex(), before.outputFormat);
    }

    // Closing while files are being probed ends the add at once: the files
    // being probed are not added, the rest are not probed, nothing is said.
    void closingDuringAnAddStopsIt_data()
    {
        // How many probes the add may run at once.
        QTest::addColumn<int>("simultaneous");
        QTest::addRow("one at a time") << 1;
        QTest::addRow("two at once") << 2;
    }
    void closingDuringAnAddStopsIt()
    {
        QFETCH(int, simultaneous);
        QTemporaryDir dir;
        test::ScriptedUi ui;
        const QString log = dir.filePath("log.txt");
        qputenv("TEST_ENCODER_LOG", log.toUtf8());
        QStringList files;
        for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
            files << dir.filePath(name);
            // Each clip answers its first report and then sleeps for two seconds, so the window
            // can be closed while probes are still running.
            std::ofstream(files.last().toStdString()) << "report 1 60\nsleep 2000\n";
        }
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        w.encoder().setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
        w.context().settings.simultaneousConversions = simultaneous;
        w.show();
        ui.fileAnswers = {files};
        auto logText = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        // Closed once every probe under way has had its first duration answered.
        QTimer closer;
        // Polled every 5 ms; once the log holds as many first answers as probes allowed at once,
        // every running probe is mid-sleep and the window is closed. The window is the
        // connection's context, so the slot cannot outlive it.
        QObject::connect(&closer, &QTimer::timeout, &w, [&] {
            if (logText().count("result 1 ") >= simultaneous) {
                closer.stop();
                w.close();
            }
        });
        closer.start(5);
        QVERIFY(w.onCommand(ids::Add));
        QVERIFY(test::addEnded(w.sourceList()));
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(!w.isVisible());
        // None of the files being probed was added, and no message was shown.
        QCOMPARE(w.context().sources.count, 0);
        QVERIFY(ui.messages.empty());
        // Only the probes under way had started; each was stopped.
        QCOMPARE(logText().count("args "), simultaneous);
        QCOMPARE(logText().count("exit "), 0);
        // Cleared so later tests do not log.
        qunsetenv("TEST_ENCODER_LOG");
    }

    void enterClosesUntilAnImageButtonTakesTheDefault()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        {
            CConverterDlg w(nullptr, dir.path().toStdString() + "/");
            w.show();
            // Return in the list accepts the window while no image button holds the default.
            QTest::keyClick(w.control(ids::SourceListView), Qt::Key_Return);
            QCOMPARE(w.result(), int(QDialog::Accepted));
        }
        {
            CConverterDlg w(nullptr, dir.path().toStdString() + "/");
            w.show();
            // After the window's User + 1 event, Return no longer closes it: the result stays -1
            // and the window stays up.
            QEvent takeDefault(QEvent::Type(QEvent::User + 1));
            QApplication::sendEvent(&w, &takeDefault);
            w.setResult(-1);
            QTest::keyClick(w.control(ids::SourceListView), Qt::Key_Return);
            QCOMPARE(w.result(), -1);
            QVERIFY(w.isVisible());
        }
    }

    // Tabbing through the skinned main window: each of the eight image
    // buttons shows a mark in the skin's accent colour while it has the
    // focus, and none once the focus has moved on or came by a click.
    // QUELVO_DOCS_DIR=<folder> also saves the window with Add focused.
    void imageButtonsShowKeyboardFocus()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        // The skin is loaded and applied to dialogs before the window is built, so the window is
        // created skinned.
        skinInit();
        QVERIFY(skinLoadResource("ZORVAN_SKIN", "SKINMAGIC"));
        skinApplyToDialogs("Dialog");
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The mark's expected colour, checked two pixels in from a button's left edge at half its
        // height.
        const QColor accent(0x2e, 0x78, 0xc7);
        const QList<int> buttons{ids::Add, ids::Convert, ids::Settings, ids::Help,
                                 ids::SmallAdd, ids::SmallRemove, ids::SmallUp, ids::SmallDown};
        // The mark's pixels: the left edge, two pixels in, at half height.
        auto markAt = [](QWidget* b) {
            const QImage img = b->grab().toImage();
            return img.pixelColor(2, img.height() / 2);
        };
        QList<int> marked;
        // Up to 40 Tab presses to reach all eight buttons; other controls and buttons already
        // checked are skipped, and each button's mark is checked when it first gets focus.
        for (int i = 0; i < 40 && marked.size() < buttons.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            const int id = controlId(focused);
            if (!buttons.contains(id) || marked.contains(id))
                continue;
            QCOMPARE(markAt(focused), accent);
            if (id == ids::Add && qEnvironmentVariableIsSet("QUELVO_DOCS_DIR"))
                w.grab().save(qEnvironmentVariable("QUELVO_DOCS_DIR") + "/main-window-focus.png");
            marked << id;
        }
        // Both lists are sorted so the tab order does not matter, only that every button was
        // reached.
        std::sort(marked.begin(), marked.end());
        QList<int> all = buttons;
        std::sort(all.begin(), all.end());
        QCOMPARE(marked, all);
        // Every button that has lost the focus must show no mark.
        for (int id : buttons)
            if (w.control(id) != QApplication::focusWidget())
                QVERIFY2(markAt(w.control(id)) != accent, qPrintable(QString::number(id)));
        // A click gives the focus without the mark.
        ui.menuAnswers = {0};
        QTest::mouseClick(w.control(ids::Help), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), w.control(ids::Help));
        QVERIFY(markAt(w.control(ids::Help)) != accent);
        // The application style sheet is cleared so later tests do not run with this test's
        // styling.
        qApp->setStyleSheet(QString());
    }

    // Every control lies inside the window and no two visible controls of the
    // template overlap; QUELVO_DOCS_DIR=<folder> also saves the picture.
    void layoutFitsTheWindow()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        skinInit();
        QVERIFY(skinLoadResource("ZORVAN_SKIN", "SKINMAGIC"));
        skinApplyToDialogs("Dialog");
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        // Three rows with durations in seconds, given as strings and read with atof.
        const char* rows[][2] = {{"/home/ana/Videos/holiday 2024.avi", "3725"},
                                 {"/home/ana/Videos/birthday.mpg", "95"},
                                 {"/home/ana/Videos/Konzert (live).wmv", "5412"}};
        for (auto& r : rows) {
            w.context().sources.row(w.context().sources.count).durationSeconds = atof(r[1]);
            w.sourceList().AppendRow(QString::fromUtf8(r[0]));
        }
        w.show();
        const QRect inside = w.rect();
        QList<QWidget*> controls;
        // Only direct children that are visible are checked; each must lie inside the window's
        // rectangle.
        for (QWidget* c : w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!c->isVisible())
                continue;
            QVERIFY2(inside.contains(c->geometry()), qPrintable(c->objectName()));
            controls << c;
        }
        // Every pair of those controls is compared once, and no two may overlap.
        for (int i = 0; i < controls.size(); ++i)
            for (int j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                         qPrintable(controls[i]->objectName() + " / " + controls[j]->objectName()));
        const QImage shot = w.grab().toImage();
        // The grabbed picture must have the window's exact size.
        QCOMPARE(shot.size(), w.size());
        if (qEnvironmentVariableIsSet("QUELVO_DOCS_DIR"))
            shot.save(qEnvironmentVariable("QUELVO_DOCS_DIR") + "/main-window.png");
        skinRelease();
    }

    // One program run: a file is added, then the encoder goes missing. Every
    // later conversion and add says why it failed, not only the first.
    void missingEncoderIsNamedOnEveryAddAndConversion()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        const QString encoder = dir.filePath("Brantixenc");
        QVERIFY(QFile::link(QUELVO_TEST_BIN "/test_encoder", encoder));
        const QString clip = dir.filePath("clip.avi");
        // The clip's script answers a probe and writes output when converted, so the first add
        // succeeds.
        std::ofstream(clip.toStdString()) << "[probe]\nreport 1 5\n[convert]\nwrite x\n";
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit))->setText(dir.filePath("out"));
        // Three file answers, one for each add in the test.
        ui.fileAnswers = {QStringList{clip}, QStringList{clip}, QStringList{clip}};
        QVERIFY(w.onCommand(ids::Add));
        QVERIFY(test::addEnded(w.sourceList()));
        QCOMPARE(w.context().sources.count, 1);
        QVERIFY(ui.messages.empty());

        // Removing the link makes every later start of the encoder fail.
        QVERIFY(QFile::remove(encoder));
        QVERIFY(w.onCommand(ids::Convert));
        QVERIFY(w.onCommand(ids::Add));
        QVERIFY(test::addEnded(w.sourceList()));
        QVERIFY(w.onCommand(ids::Convert));
        QVERIFY(w.onCommand(ids::SmallAdd));
        QVERIFY(test::addEnded(w.sourceList()));
        const QString reason = QStringLiteral("The encoder %1 could not be started").arg(encoder);
        const QString convertFailed = QStringLiteral("Convert file %1 failed.").arg(clip);
        const QString loadFailed = QStringLiteral("Load file %1 failed.").arg(clip);
        const QStringList texts = ui.messageTexts();
        // Each conversion gives the reason, a per-file failure and the closing "Mission
        // accomplished!"; each add gives the reason and a load failure. The pattern repeats twice,
        // and only the start of each text is compared.
        const QStringList expected = {reason, convertFailed, "Mission accomplished!", reason, loadFailed,
                                      reason, convertFailed, "Mission accomplished!", reason, loadFailed};
        QCOMPARE(texts.size(), expected.size());
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY2(texts[i].startsWith(expected[i]), qPrintable(texts[i]));
    }

    // The Menu key (or Shift+F10) opens the list's menu where the keyboard
    // works, wherever the pointer is: at the selected row, or at the list's
    // corner when no row is selected.
    void listMenuFromTheKeyboardOpensAtTheList()
    {
        QTemporaryDir dir;
        test::ScriptedUi ui;
        CConverterDlg w(nullptr, dir.path().toStdString() + "/");
        for (int i = 0; i < 3; ++i) {
            w.context().sources.row(w.context().sources.count).durationSeconds = 10;
            w.sourceList().AppendRow(QStringLiteral("/v/clip%1.avi").arg(i));
        }
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* list = qobject_cast<QTreeWidget*>(w.control(ids::SourceListView));
        list->setFocus();
        // The pointer is moved well outside the window so the menu's position cannot come from it.
        QCursor::setPos(w.mapToGlobal(QPoint(w.width() + 300, w.height() + 200)));
        auto pressMenuKey = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            if (key == Qt::Key_Menu) {
                // The platform turns the Menu key into a keyboard menu
                // request for the focused widget (xcb does; offscreen not).
                const QPoint at = QCursor::pos();
                QContextMenuEvent request(QContextMenuEvent::Keyboard, list->mapFromGlobal(at), at);
                QApplication::sendEvent(QApplication::focusWidget(), &request);
            } else {
                QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            }
        };

        QCOMPARE(QApplication::focusWidget(), list);
        pressMenuKey(Qt::Key_Menu, Qt::NoModifier);
        QCOMPARE(ui.popups.size(), size_t(1));
        // With no row selected the menu opens at the list's top-left corner on the screen.
        QCOMPARE(ui.popups[0].screenPos, list->mapToGlobal(QPoint(0, 0)));

        // Row 1 is made current as a click would, and the menu is answered with move down.
        list->setCurrentItem(list->topLevelItem(1));  // as a click does
        ui.menuAnswers = {ids::MenuMoveDown};
        pressMenuKey(Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(ui.popups.size(), size_t(2));
        const QRect row = list->visualItemRect(list->topLevelItem(1));
        // With a selected row the menu opens at that row's bottom-left corner, mapped from the
        // viewport.
        QCOMPARE(ui.popups[1].screenPos, list->viewport()->mapToGlobal(QPoint(row.left(), row.bottom())));
        // The chosen command acts on the selected row.
        QCOMPARE(w.context().sources.row(2).path, std::string("/v/clip1.avi"));

        // The mouse still opens it at the pointer.
        const QPoint at = list->viewport()->mapToGlobal(QPoint(20, 8));
        QCursor::setPos(at);
        // A mouse context request on the viewport opens the menu at the pointer, not at the list
        // or a row.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 8), at);
        QApplication::sendEvent(list->viewport(), &click);
        QCOMPARE(ui.popups.size(), size_t(3));
        QCOMPARE(ui.popups[2].screenPos, QCursor::pos());
    }
};

// Creates the application and runs every private slot of TestMainWindow as a test.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
