// The source list control and adding files, with the stand-in encoder whose
// script is the "video" file itself, and scripted dialogs.

#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <fstream>
#include <memory>

#include "AddEnds.h"
#include "EncoderLog.h"
#include "ScriptedUi.h"
#include "app/AppInfo.h"
#include "encoding/CProgressDlg.h"
#include "encoding/ConversionRun.h"
#include "encoding/EncoderInterface.h"
#include "platform/DialogTemplate.h"
#include "platform/Skin.h"
#include "sources/SourceListPanel.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

namespace {

// Only two controls are built: the list view the panel is handed, and the output folder edit that
// rowCommands moves focus to. Both use the ids the main window uses.
const ControlTemplate kControls[] = {
    {ids::SourceListView, ControlKind::ListView, nullptr, 15, 55, 384, 163,
     StyleTabStop | StyleBorder | StyleSingleSelect},
    {ids::OutputFolderEdit, ControlKind::Edit, nullptr, 78, 228, 263, 12, StyleTabStop},
};
// Built into Harness::window by buildDialog.
const DialogTemplate kTemplate = {1, "Quelvo", 429, 285, "MS Sans Serif", 8, DialogNone, kControls};

// What a probe of a clip reports.
struct Clip {
    // The path shown in the file column, and the value rowCommands matches rows against.
    QString name;
    int seconds;
    int width;
    int height;
    // Frame rate times 10^7 as an integer. Rows get it back by multiplying by 0.0000001, so
    // 250000000 becomes 25.0 fps.
    int rateTimes1e7;
};

// Text written into a clip file for the test encoder to act on: under [probe], report 1 to 4 carry
// duration seconds, width, height and the scaled rate. For example, {60, 640, 480, 250000000}
// gives "report 1 60" through "report 4 250000000".
QString probeScript(const Clip& c)
{
    return QStringLiteral("[probe]\nreport 1 %1\nreport 2 %2\nreport 3 %3\nreport 4 %4\n")
        .arg(c.seconds)
        .arg(c.width)
        .arg(c.height)
        .arg(c.rateTimes1e7);
}

// A main window stand-in holding list control 1006, the panel and an
// encoder interface that runs the stand-in encoder.
struct Harness {
    // Shared by the encoder and the panel. Checks read sources and settings straight from it.
    ConverterContext ctx;
    QDialog window;
    QTreeWidget* list = nullptr;
    QLineEdit* edit = nullptr;
    // Declared before panel, so panel is destroyed first and never outlives the encoder it holds a
    // reference to.
    std::unique_ptr<EncoderInterface> encoder;
    std::unique_ptr<SourceListPanel> panel;

    // One probe at a time unless a case asks for more.
    explicit Harness(const QString& outputFolder, int simultaneous = 1)
    {
        // Set first, before anything that reads the settings is constructed.
        ctx.settings.simultaneousConversions = simultaneous;
        buildDialog(&window, kTemplate);
        list = control<QTreeWidget>(&window, ids::SourceListView);
        edit = control<QLineEdit>(&window, ids::OutputFolderEdit);
        // Stored with a trailing slash, the same form the converter tests pass as their program
        // directory.
        ctx.settings.outputFolder = outputFolder.toStdString() + "/";
        encoder = std::make_unique<EncoderInterface>(ctx, &window);
        // The path comes from a build macro. The log each run writes goes to the path in
        // TEST_ENCODER_LOG, which init sets.
        encoder->setEncoderPath(QUELVO_TEST_BIN "/test_encoder");
        panel = std::make_unique<SourceListPanel>(ctx, list, *encoder, &window);
    }

    // Starts an add and returns once it has ended.
    void add(const QStringList& paths)
    {
        // addPaths only starts the probes. addEnded waits for the panel to report the end; if it
        // fails, QVERIFY returns from add alone, not from the calling test.
        panel->addPaths(paths);
        QVERIFY(test::addEnded(*panel));
    }

    // A row whose probe reported these values, without an encoder run.
    void addRow(const Clip& c)
    {
        // The row at index count (one past the last) is the staging slot. AppendRow takes the path
        // from its argument and the other values from that slot, so the slot is filled first.
        SourceList& s = ctx.sources;
        s.row(s.count).durationSeconds = c.seconds;
        s.row(s.count).frameWidth = c.width;
        s.row(s.count).frameHeight = c.height;
        // For example, 100000000 * 0.0000001 = 10.0 fps.
        s.row(s.count).frameRate = c.rateTimes1e7 * 0.0000001;
        panel->AppendRow(c.name);
    }

    // Texts of column c, from top to bottom.
    QStringList column(int c) const
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(c);
        return out;
    }
    // Returns the selected row index, -1 when nothing is selected, and -2 when more than one row
    // is selected.
    int selectedRow() const
    {
        const auto items = list->selectedItems();
        return items.size() == 1 ? list->indexOfTopLevelItem(items.first()) : (items.isEmpty() ? -1 : -2);
    }

    // Every row's control texts agree with the tables, and the sum holds.
    void verifyConsistent() const
    {
        // Checks each row's number (1-based, after ten spaces), path and truncated duration text,
        // and checks that totalDuration equals the sum of the row durations.
        const SourceList& s = ctx.sources;
        QCOMPARE(list->topLevelItemCount(), s.count);
        double sum = 0;
        for (int i = 0; i < s.count; ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            QCOMPARE(item->text(0), QStringLiteral("          %1").arg(i + 1));
            QCOMPARE(item->text(1), QString::fromStdString(s.row(i).path));
            QCOMPARE(item->text(2),
                     QString::fromStdString(TimeText(static_cast<long long>(s.row(i).durationSeconds))));
            sum += s.row(i).durationSeconds;
        }
        QCOMPARE(s.totalDuration, sum);
    }
};

// Rows A..D with values that tell them apart.
const Clip kRows[] = {
    {"/v/a.avi", 10, 100, 110, 100000000},
    {"/v/b.avi", 20, 200, 220, 200000000},
    {"/v/c.avi", 30, 300, 330, 300000000},
    {"/v/d.avi", 40, 400, 440, 400000000},
};

}  // namespace

// One temporary dir lives for all cases, so clip files pile up across them; each case builds its
// own Harness, and init resets the encoder log.
class TestSourceList : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Log of encoder starts; its path is exported before each case.
    QString logPath;

    // Writes probeScript(c) into a file named c.name inside the temporary dir and returns its full
    // path.
    QString clipFile(const Clip& c)
    {
        const QString path = dir.filePath(c.name);
        std::ofstream(path.toStdString()) << probeScript(c).toStdString();
        return path;
    }
    // Writes arbitrary text. It is used for files whose probe should fail, wait on a mark, or
    // report nothing.
    QString scriptFile(const QString& name, const QString& text)
    {
        const QString path = dir.filePath(name);
        std::ofstream(path.toStdString()) << text.toStdString();
        return path;
    }
    // The files the stand-in encoder was started for, in order.
    QStringList probedFiles()
    {
        // Returns an empty list when no encoder run has written the log yet.
        QFile f(logPath);
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
            // Only "args" lines record a start. Every file in the arguments is listed, and files
            // from a run that is not a probe are tagged, so an unintended conversion shows up in
            // the comparison.
            if (!line.startsWith("args \""))
                continue;
            for (const QString& file : test::filesOfArgs(line))
                out << (test::isProbeArgs(line) ? file : file + " (not a probe)");
        }
        return out;
    }

private slots:
    // Removing the old log means probedFiles sees only this case's runs. The exported path reaches
    // every encoder process started afterwards.
    void init()
    {
        logPath = dir.filePath("log.txt");
        QFile::remove(logPath);
        qputenv("TEST_ENCODER_LOG", logPath.toUtf8());
    }

    // Header texts carry leading spaces, and the duration column alone is centred. Selection is
    // one whole row at a time.
    void columnsAndModes()
    {
        Harness h(dir.path());
        const QTreeWidgetItem* header = h.list->headerItem();
        QCOMPARE(h.list->columnCount(), 3);
        const QString texts[] = {" Number", "  File path", "   Duration"};
        const int widths[] = {90, 360, 122};
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(header->text(c), texts[c]);
            QCOMPARE(h.list->columnWidth(c), widths[c]);
            QCOMPARE(header->textAlignment(c) & Qt::AlignHorizontal_Mask,
                     c == 2 ? int(Qt::AlignHCenter) : int(Qt::AlignLeft));
        }
        QCOMPARE(h.list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(h.list->selectionBehavior(), QAbstractItemView::SelectRows);
    }

    // Durations show as hh:mm:ss with fractions dropped and the hours not capped at two digits.
    // For example, 3725 s is 1 h 2 min 5 s, shown as 01:02:05, and 59.9 is shown as 00:00:59.
    void appendedRowTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addRow("zero") << 0.0 << "00:00:00";
        QTest::addRow("3725 s") << 3725.0 << "01:02:05";
        QTest::addRow("100 hours") << 360000.0 << "100:00:00";
        QTest::addRow("truncated") << 59.9 << "00:00:59";
    }
    // Row A goes in through the staging slot first, then the second row's duration is placed in
    // slot 1 before AppendRow reads it.
    void appendedRowTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        Harness h(dir.path());
        h.addRow(kRows[0]);
        h.ctx.sources.row(1).durationSeconds = seconds;
        h.panel->AppendRow("/v/x y.avi");
        // Row numbers are padded with ten spaces so they line up.
        QCOMPARE(h.column(0), (QStringList{"          1", "          2"}));
        QCOMPARE(h.column(1), (QStringList{"/v/a.avi", "/v/x y.avi"}));
        QCOMPARE(h.column(2)[1], text);
        QCOMPARE(h.list->topLevelItem(1)->textAlignment(2) & Qt::AlignHorizontal_Mask, int(Qt::AlignHCenter));
        // totalDuration grows by each appended row's duration, on top of row A's 10 seconds.
        QCOMPARE(h.ctx.sources.totalDuration, 10.0 + seconds);
        QCOMPARE(h.selectedRow(), -1);  // a new row is not selected
    }

    // Columns: rows to add from kRows, the row clicked beforehand, the command, the letters of the
    // rows afterwards, the selected row afterwards, whether the list then has focus, and the
    // expected warning text.
    void rowCommands_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("selected");  // -1: none
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("order");  // rows by letter afterwards
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<bool>("listFocused");
        QTest::addColumn<QString>("warning");

        // After a middle row is removed, the row that slides into its place becomes selected.
        // Removing the last row leaves nothing selected and focus stays in the edit.
        QTest::addRow("remove 2 of 4") << 4 << 1 << "remove" << "acd" << 1 << true << "";
        QTest::addRow("remove first") << 4 << 0 << "remove" << "bcd" << 0 << true << "";
        QTest::addRow("remove last") << 4 << 3 << "remove" << "abc" << -1 << false << "";
        QTest::addRow("remove only row") << 1 << 0 << "remove" << "" << -1 << false << "";
        QTest::addRow("remove unselected") << 4 << -1 << "remove" << "abcd" << -1 << false << "";
        QTest::addRow("up") << 4 << 2 << "up" << "acbd" << 1 << true << "";
        QTest::addRow("up at top") << 4 << 0 << "up" << "abcd" << 0 << true << "";
        QTest::addRow("down") << 4 << 1 << "down" << "acbd" << 2 << true << "";
        QTest::addRow("down at bottom") << 4 << 3 << "down" << "abcd" << 3 << true << "";
        // Moving with nothing selected warns, except with a single row (next cases), where there
        // is nothing to move and no warning appears.
        QTest::addRow("up unselected") << 2 << -1 << "up" << "ab" << -1 << false << "No item was selected!";
        QTest::addRow("down unselected") << 4 << -1 << "down" << "abcd" << -1 << false << "No item was selected!";
        QTest::addRow("up with one row") << 1 << -1 << "up" << "a" << -1 << false << "";
        QTest::addRow("down with one row") << 1 << 0 << "down" << "a" << 0 << false << "";
    }
    // Row A to D values make every field of a row traceable after the command reorders or removes
    // rows.
    void rowCommands()
    {
        QFETCH(int, rows);
        QFETCH(int, selected);
        QFETCH(QString, command);
        QFETCH(QString, order);
        QFETCH(int, selectedAfter);
        QFETCH(bool, listFocused);
        QFETCH(QString, warning);

        test::ScriptedUi ui;
        Harness h(dir.path());
        for (int i = 0; i < rows; ++i)
            h.addRow(kRows[i]);
        // As a click selects: the row becomes selected and current.
        if (selected >= 0)
            h.list->setCurrentItem(h.list->topLevelItem(selected));
        // Focus goes to the edit first, so the later focus check shows whether the command itself
        // gave focus to the list.
        h.edit->setFocus();

        if (command == "remove")
            h.panel->RemoveSelected();
        else if (command == "up")
            h.panel->MoveSelectedUp();
        else
            h.panel->MoveSelectedDown();

        // Each row's path, duration, frame size and rate moved together.
        QCOMPARE(h.ctx.sources.count, order.size());
        for (int i = 0; i < order.size(); ++i) {
            // Each letter picks its kRows entry: 'c' - 'a' = 2.
            const Clip& c = kRows[order[i].toLatin1() - 'a'];
            QCOMPARE(QString::fromStdString(h.ctx.sources.row(i).path), c.name);
            QCOMPARE(h.ctx.sources.row(i).durationSeconds, double(c.seconds));
            QCOMPARE(h.ctx.sources.row(i).frameWidth, c.width);
            QCOMPARE(h.ctx.sources.row(i).frameHeight, c.height);
            QCOMPARE(h.ctx.sources.row(i).frameRate, c.rateTimes1e7 * 0.0000001);
        }
        h.verifyConsistent();
        QCOMPARE(h.selectedRow(), selectedAfter);
        // After a removal that left nothing selected, a second Remove must delete nothing.
        if (command == "remove" && selectedAfter < 0) {
            // Nothing chosen now: a second Remove deletes nothing.
            h.panel->RemoveSelected();
            QCOMPARE(h.ctx.sources.count, order.size());
        }
        // Only when the order really changed must the current item follow the moved row. For
        // example, "up" from row 2 of abcd gives acbd, with row 1 current.
        const bool swapped = command != "remove" && order != QStringLiteral("abcd").left(rows);
        if (swapped)
            QCOMPARE(h.list->currentItem(), h.list->topLevelItem(selectedAfter));
        QCOMPARE(h.window.focusWidget() == h.list, listFocused);
        if (warning.isEmpty()) {
            QCOMPARE(ui.messages.size(), size_t(0));
        } else {
            QCOMPARE(ui.messages.size(), size_t(1));
            QCOMPARE(ui.messages[0].text, warning);
            QCOMPARE(ui.messages[0].caption, QStringLiteral("Warning"));
            // A warning is a single Ok box captioned "Warning", owned by the window.
            QCOMPARE(ui.messages[0].buttons, MessageButtons::Ok);
            QCOMPARE(ui.messages[0].owner, &h.window);
        }
    }

    void listMenu()
    {
        test::ScriptedUi ui;
        Harness h(dir.path());
        clearSkinCallLog();
        // The first popup answers with Move up's id, and the second answers 0, as if dismissed.
        ui.menuAnswers = {ids::MenuMoveUp, 0};
        // The point (-1, -1) places the menu at window point (5, 5) mapped to the screen, while a
        // real point is used as given.
        QCOMPARE(h.panel->ShowListMenu(QPoint(-1, -1)), int(ids::MenuMoveUp));
        QCOMPARE(h.panel->ShowListMenu(QPoint(40, 50)), 0);
        QCOMPARE(ui.popups.size(), size_t(2));
        QCOMPARE(ui.popupItems[0], (std::vector<int>{ids::MenuAddFiles, ids::MenuAddFolder, ids::MenuRemove,
                                                     ids::MenuMoveUp, ids::MenuMoveDown}));
        QCOMPARE(ui.popups[0].menu->id, int(ids::ListMenu));
        QCOMPARE(ui.popups[0].owner, &h.window);
        QCOMPARE(ui.popups[0].screenPos, h.window.mapToGlobal(QPoint(5, 5)));
        QCOMPARE(ui.popups[1].screenPos, QPoint(40, 50));
        // The log was cleared just before the two popups, so both entries come from showing them.
        QCOMPARE(skinCallLog(), (std::vector<int>{13, 13}));
        const QStringList texts = {"Add video files to list", "Add Folder...\tCtrl+Shift+O",
                                   "Remove video file from list", "Move up", "Move down"};
        // Add Folder carries its shortcut after a tab.
        for (size_t i = 0; i < sourceListMenu().items.size(); ++i)
            QCOMPARE(QString::fromUtf8(sourceListMenu().items[i].text), texts[int(i)]);
    }

    void addFilesDialog()
    {
        test::ScriptedUi ui;
        Harness h(dir.path());
        const QString a = clipFile({"one.avi", 60, 640, 480, 250000000});
        const QString b = clipFile({"two.mpg", 0, 320, 240, 250000000});  // duration 0 fails
        const QString c = clipFile({"three.wmv", 3725, 352, 288, 299700300});
        // The first AddFiles gets three files; the second gets nullopt, which acts as a cancel.
        ui.fileAnswers = {QStringList{a, b, c}, std::nullopt};

        h.panel->AddFiles();
        QVERIFY(test::addEnded(*h.panel));

        QCOMPARE(ui.fileRequests.size(), size_t(1));
        const FileOpenRequest& r = ui.fileRequests[0];
        QCOMPARE(r.title, QStringLiteral("Import video files"));
        QVERIFY(r.multiSelect);
        QCOMPARE(r.selectedFilter, 0);
        QCOMPARE(r.owner, &h.window);
        // The four rows of the older sources as they always read (the first
        // takes every family row's patterns), today's families, then every file.
        const QStringList filters[] = {
            {"All support files", "*.avi;*.divx;*.div;*.xvid;*.mpeg;*.mpg;*.dat;*.wmv;*.asf;*.asx;*.mp4;*.m4v;*.mov;"
                                  "*.mkv;*.webm;*.vob;*.m2v;*.ts;*.mts;*.m2ts;*.flv;*.3gp;*.3g2;*.ogv;*.ogg;*.dv;*.mxf"},
            {"AVI file (*.AVI,*.DivX,*.div,*.Xvid)", "*.avi;*.divx;*.div;*.xvid"},
            {"MPEG file (*.MPEG,*.MPG,*.DAT)", "*.mpeg;*.mpg;*.dat"},
            {"WMV file (*.WMV,*.ASF,*.ASX)", "*.wmv;*.asf;*.asx"},
            {"MP4 file (*.MP4,*.M4V,*.MOV)", "*.mp4;*.m4v;*.mov"},
            {"MKV file (*.MKV,*.WebM)", "*.mkv;*.webm"},
            {"DVD file (*.VOB,*.M2V)", "*.vob;*.m2v"},
            {"MPEG-TS file (*.TS,*.MTS,*.M2TS)", "*.ts;*.mts;*.m2ts"},
            {"FLV file (*.FLV)", "*.flv"},
            {"3GP file (*.3GP,*.3G2)", "*.3gp;*.3g2"},
            {"Ogg file (*.OGV,*.OGG)", "*.ogv;*.ogg"},
            {"DV file (*.DV)", "*.dv"},
            {"MXF file (*.MXF)", "*.mxf"},
            {"All files (*)", "*"},
        };
        // Fourteen rows: the combined row, the twelve families, and All files.
        QCOMPARE(ui.fileFilters[0].size(), std::size(filters));
        for (size_t i = 0; i < std::size(filters); ++i) {
            QCOMPARE(ui.fileFilters[0][i].description, filters[i][0]);
            QCOMPARE(ui.fileFilters[0][i].patterns, filters[i][1]);
        }
        // Every pattern a row below shows (but every file's) is in the first
        // row too, as the dialog was given them.
        const std::vector<FileFilter>& shown = ui.fileFilters[0];
        // Every pattern of each family row, excluding the last row, must appear in the combined
        // first row.
        const QStringList all = shown.front().patterns.split(';');
        for (size_t i = 1; i + 1 < shown.size(); ++i)
            for (const QString& pattern : shown[i].patterns.split(';'))
                QVERIFY2(all.contains(pattern), qPrintable(shown[i].description + ": " + pattern));
        QCOMPARE(shown.back().patterns, QStringLiteral("*"));

        // All three files are probed in order, including two.mpg, but it becomes no row; its only
        // trace is one Ok box captioned with the application name.
        QCOMPARE(probedFiles(), (QStringList{a, b, c}));
        QCOMPARE(h.column(1), (QStringList{a, c}));
        QCOMPARE(h.column(2), (QStringList{"00:01:00", "01:02:05"}));
        QCOMPARE(h.ctx.sources.row(1).frameWidth, 352);
        QCOMPARE(h.ctx.sources.row(1).frameHeight, 288);
        // 299700300 * 0.0000001 = 29.97003 fps.
        QCOMPARE(h.ctx.sources.row(1).frameRate, 299700300 * 0.0000001);
        h.verifyConsistent();
        QCOMPARE(ui.messages.size(), size_t(1));
        QCOMPARE(ui.messages[0].text, QStringLiteral("Load file %1 failed.").arg(b));
        QCOMPARE(ui.messages[0].caption, QString::fromStdString(ApplicationName()));
        QCOMPARE(ui.messages[0].buttons, MessageButtons::Ok);
        QCOMPARE(ui.messages[0].owner, &h.window);
        QVERIFY(!h.panel->busy());

        // A cancelled dialog changes and reports nothing.
        h.panel->AddFiles();
        QCOMPARE(ui.fileRequests.size(), size_t(2));
        QCOMPARE(h.ctx.sources.count, 2);
        QCOMPARE(ui.messages.size(), size_t(1));
        QCOMPARE(probedFiles().size(), 3);
    }

    void pathsAndRefusals_data()
    {
        QTest::addColumn<QStringList>("names");    // files chosen, in order
        QTest::addColumn<QStringList>("added");    // of those, the rows made
        QTest::addColumn<QStringList>("reasons");  // per message: "probe", "long", "quote"
        QTest::addColumn<QStringList>("refused");  // the file each message names

        // 240 'l' characters plus ".avi" make 244; under the temporary folder, the refusal check
        // expects the full path to exceed 255 UTF-8 bytes.
        const QString longName = QString(240, 'l') + ".avi";
        // Spaces, accents, quotes, shell characters and leading dashes must all reach the encoder
        // unchanged, and every such file is added.
        QTest::addRow("odd names work")
            << QStringList{"my clip.avi", "été ü ß.avi", "it's.avi", "[a] (b) {c}.avi", "-o evil.avi",
                           "--help", "a;b&c$d`e.avi"}
            << QStringList{"my clip.avi", "été ü ß.avi", "it's.avi", "[a] (b) {c}.avi", "-o evil.avi",
                           "--help", "a;b&c$d`e.avi"}
            << QStringList{} << QStringList{};
        // Choosing the same file twice makes two rows.
        QTest::addRow("same file twice")
            << QStringList{"twice.avi", "twice.avi"} << QStringList{"twice.avi", "twice.avi"}
            << QStringList{} << QStringList{};
        // Refusals come in the order the files were chosen, not grouped by kind: the quote before
        // any probe, fails.avi by its probe, and the long name by its length.
        QTest::addRow("quote and length refused in order")
            << QStringList{"ok1.avi", "say \"hi\" -y.avi", "fails.avi", longName, "ok2.avi"}
            << QStringList{"ok1.avi", "ok2.avi"} << QStringList{"quote", "probe", "long"}
            << QStringList{"say \"hi\" -y.avi", "fails.avi", longName};
    }
    void pathsAndRefusals()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, added);
        QFETCH(QStringList, reasons);
        QFETCH(QStringList, refused);

        test::ScriptedUi ui;
        Harness h(dir.path());
        QStringList paths;
        QMap<QString, int> durationOf;
        for (const QString& name : names) {
            // Each file reports its own duration: a path that reached the
            // encoder mangled would show up as a wrong duration.
            const int duration = name == "fails.avi" ? -1 : int(durationOf.size()) + 1;
            durationOf[name] = duration;
            paths << scriptFile(name, probeScript({name, duration, 64, 48, 250000000}));
        }
        h.add(paths);

        QCOMPARE(h.ctx.sources.count, added.size());
        for (int i = 0; i < added.size(); ++i) {
            QCOMPARE(QString::fromStdString(h.ctx.sources.row(i).path), dir.filePath(added[i]));
            QCOMPARE(h.ctx.sources.row(i).durationSeconds, double(durationOf[added[i]]));
        }
        h.verifyConsistent();
        QStringList probed;
        for (const QString& p : paths)
            if (!p.contains('"') && p.toUtf8().size() <= 255)
                probed << p;
        QCOMPARE(probedFiles(), probed);

        QCOMPARE(ui.messages.size(), size_t(reasons.size()));
        for (int i = 0; i < reasons.size(); ++i) {
            const QString path = dir.filePath(refused[i]);
            const QString head = QStringLiteral("Load file %1 failed.").arg(path);
            const QString& text = ui.messages[i].text;
            // A probe failure gives the bare message. Quote and length refusals append a reason
            // that mentions "double quote" or "255".
            if (reasons[i] == "probe")
                QCOMPARE(text, head);
            else
                QVERIFY2(text.startsWith(head) && text.contains(reasons[i] == "long" ? "255" : "double quote"),
                         qPrintable(text));
            QCOMPARE(ui.messages[i].caption, QString::fromStdString(ApplicationName()));
            QCOMPARE(ui.messages[i].owner, &h.window);
        }
    }

    // No fixed capacity: the 100th file and those after it go in like the
    // first; only the file whose path cannot be handed over is named.
    void hundredthFileIsTaken()
    {
        test::ScriptedUi ui;
        Harness h(dir.path());
        // 97 rows first, so the four good files become indices 97 to 100.
        for (int i = 0; i < 97; ++i)
            h.addRow({QStringLiteral("/v/%1.avi").arg(i), 1, 8, 8, 250000000});
        // The file is left empty: its path holds a double quote, so it is refused before any probe
        // reads it.
        const QString quote = scriptFile("q\"uote.avi", "");
        QStringList paths;
        for (int i = 0; i < 4; ++i)
            paths << clipFile({QStringLiteral("more%1.avi").arg(i), 2, 8, 8, 250000000});
        // The quoted file sits between more2 and more3.
        paths.insert(3, quote);

        h.add(paths);

        QStringList added = paths;
        added.removeAt(3);
        QCOMPARE(h.ctx.sources.count, 101);
        // Rows from index 97 on are the four good paths in the chosen order.
        QCOMPARE(h.column(1).mid(97), added);
        QCOMPARE(probedFiles(), added);
        h.verifyConsistent();
        QCOMPARE(ui.messages.size(), size_t(1));
        QVERIFY(ui.messages[0].text.startsWith(QStringLiteral("Load file %1 failed.").arg(quote)));
    }

    // Files are probed several to a run. A file that ends its run early
    // takes none of the files after it along: they are probed again, each
    // alone, and go in with their own values in the chosen order. A crash
    // refuses the file it hit; an ordinary early exit keeps what it reported.
    void fileThatEndsItsProbeRun_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("refused");
        // The file reports a duration of 7 and then crashes, so it is refused.
        QTest::addRow("crash") << "[probe]\nreport 1 7\ncrash\n" << true;
        // The file reports all four values and then exits with code 4, so it is kept with 7
        // seconds.
        QTest::addRow("exit") << "[probe]\nreport 1 7\nreport 2 64\nreport 3 48\nreport 4 250000000\nexit 4\n"
                              << false;
    }
    void fileThatEndsItsProbeRun()
    {
        QFETCH(QString, script);
        QFETCH(bool, refused);
        test::ScriptedUi ui;
        Harness h(dir.path());
        QStringList paths;
        for (int i = 0; i < 5; ++i)
            paths << clipFile({QStringLiteral("run%1.avi").arg(i), 10 + i, 8, 8, 250000000});
        const QString broken = scriptFile("broken.avi", script);
        // The order becomes run0, run1, broken, run2, run3, run4.
        paths.insert(2, broken);

        h.add(paths);

        QStringList kept = paths;
        if (refused)
            kept.removeAt(2);
        QCOMPARE(h.column(1), kept);
        QStringList durations;
        for (int i = 0; i < 5; ++i)
            durations << QString::fromStdString(TimeText(10 + i));
        // Expected durations: 00:00:10, 00:00:11, 00:00:07, 00:00:12, 00:00:13, 00:00:14, with
        // 00:00:07 dropped when refused.
        durations.insert(2, "00:00:07");
        if (refused)
            durations.removeAt(2);
        QCOMPARE(h.column(2), durations);
        h.verifyConsistent();
        // One run for all six, then one for each file after the broken one.
        QCOMPARE(probedFiles(), paths + paths.mid(3));
        QCOMPARE(ui.messages.size(), size_t(refused ? 1 : 0));
        if (refused)
            QVERIFY(ui.messages[0].text.startsWith(QStringLiteral("Load file %1 failed.").arg(broken)));
    }

    void stagingSlotKeepsUnreportedValues()
    {
        test::ScriptedUi ui;
        Harness h(dir.path());
        // The file has only a [convert] section, so a probe of it reports nothing.
        const QString silent = scriptFile("silent.avi", "[convert]\nexit 0\n");
        const QString known = clipFile({"known.avi", 125, 720, 576, 250000000});
        const QString widthOnly = scriptFile("width.avi", "[probe]\nreport 2 1920\n");

        // Reporting nothing is not a failure, unlike an explicit duration of 0; the row simply
        // takes whatever the slot holds.
        h.add({silent});  // never-used slot: zeros
        QCOMPARE(h.column(2), QStringList{"00:00:00"});
        QCOMPARE(h.ctx.sources.row(0).frameWidth, 0);

        // known.avi leaves 125 s, 720x576 and 25 fps in slot 1, and removing its row brings count
        // back to 1.
        h.add({known});
        h.list->topLevelItem(1)->setSelected(true);
        h.panel->RemoveSelected();
        // The slot still holds the removed row's values.
        h.add({widthOnly, silent});
        QCOMPARE(h.column(1), (QStringList{silent, widthOnly, silent}));
        // widthOnly lands in slot 1 and keeps its 125 s (00:02:05) while taking width 1920. The
        // second silent file uses slot 2, which was never used, and so reads zeros.
        QCOMPARE(h.column(2), (QStringList{"00:00:00", "00:02:05", "00:00:00"}));
        QCOMPARE(h.ctx.sources.row(1).frameWidth, 1920);
        QCOMPARE(h.ctx.sources.row(1).frameHeight, 576);
        QCOMPARE(h.ctx.sources.row(1).frameRate, 25.0);
        h.verifyConsistent();
        QVERIFY(ui.messages.empty());
    }

    void commandsIgnoredWhileProbing()
    {
        test::ScriptedUi ui;
        Harness h(dir.path());
        h.addRow(kRows[0]);
        h.addRow(kRows[1]);
        // Row 1 is selected, so any Remove or Move that ran would visibly change the list.
        h.list->topLevelItem(1)->setSelected(true);
        CProgressDlg progress(&h.window);
        // The lambda supplies the output folder. ConvertAll is called during the probe to show
        // that it starts nothing.
        ConversionRun run(h.ctx, *h.encoder, progress, &h.window, [&] { return QString(dir.path()); });
        // The first report holds the encoder until the program answers, so
        // the commands come while the probe is running.
        const QString slow = clipFile({"slow.avi", 7, 64, 48, 250000000});
        const QString other = clipFile({"other.avi", 9, 64, 48, 250000000});

        bool sawBusy = false;
        Qt::CursorShape cursor = Qt::ArrowCursor;
        QTimer commands;
        // Polls every millisecond until the encoder runs, then sends every command once and stops.
        connect(&commands, &QTimer::timeout, this, [&] {
            if (!h.encoder->running())
                return;
            commands.stop();
            sawBusy = h.panel->busy();
            if (QCursor* c = QGuiApplication::overrideCursor())
                cursor = c->shape();
            h.panel->RemoveSelected();
            h.panel->MoveSelectedUp();
            h.panel->MoveSelectedDown();
            h.panel->AddFiles();
            h.panel->addPaths({other});
            run.ConvertAll();
        });
        commands.start(1);
        // add waits for the end, so the timer's commands run inside that wait.
        h.add({slow});
        QVERIFY(!commands.isActive());

        QVERIFY(sawBusy);
        QCOMPARE(cursor, Qt::WaitCursor);
        QVERIFY(!h.panel->busy());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // None of the commands took effect: the rows are the two old ones plus slow.avi, row 1 is
        // still selected, no dialog or message appeared, and other.avi was never probed.
        QCOMPARE(h.column(1), (QStringList{"/v/a.avi", "/v/b.avi", slow}));
        QCOMPARE(h.ctx.sources.row(2).durationSeconds, 7.0);
        QCOMPARE(h.selectedRow(), 1);
        QVERIFY(ui.fileRequests.empty());
        QVERIFY(ui.messages.empty());
        QVERIFY(!progress.isVisible());
        QCOMPARE(probedFiles(), QStringList{slow});
        h.verifyConsistent();
    }

    void droppedFilesTakeTheSamePath()
    {
        test::ScriptedUi ui;
        Harness h(dir.path());
        const QString good = clipFile({"dropped.avi", 42, 64, 48, 250000000});
        const QString bad = clipFile({"broken.avi", 0, 64, 48, 250000000});
        QMimeData mime;
        // Two local files plus one non-local URL, which is neither added nor reported.
        mime.setUrls({QUrl::fromLocalFile(good), QUrl::fromLocalFile(bad), QUrl("https://example.org/x.avi")});
        QWidget* target = h.list->viewport();

        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(h.ctx.sources.count, 0);  // probing starts once the drop is answered
        // The spy is made after the drop returns; this works only because the add ends later, from
        // the event loop.
        QSignalSpy ended(h.panel.get(), &SourceListPanel::addEnded);
        QVERIFY(ended.wait(60000));

        QCOMPARE(h.column(1), QStringList{good});
        QCOMPARE(h.column(2), QStringList{"00:00:42"});
        // Only the local file that failed its probe is named.
        QCOMPARE(ui.messageTexts(), QStringList{QStringLiteral("Load file %1 failed.").arg(bad)});

        QMimeData text;
        text.setText("not a file");
        QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &plain);
        // A drag that carries text and no URLs is refused.
        QVERIFY(!plain.isAccepted());
    }

    // The real encoder on clips made by ffmpeg.
    void realEncoderFindsDurations()
    {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString encoder = QUELVO_BIN_DIR "/Brantixenc";
        QVERIFY2(QFile::exists(encoder), "Brantixenc is not built");
        struct Made {
            QString name;
            int seconds;
            QString size;
            int rate;
        };
        // The names include a space and non-English words, to be passed to the real encoder
        // unchanged.
        const Made made[] = {{"two s.avi", 2, "320x240", 25}, {"drei sekunden.mpg", 3, "352x288", 30}};
        QStringList paths;
        for (const Made& m : made) {
            const QString path = dir.filePath(m.name);
            QFile::remove(path);
            QProcess p;
            // The sine input adds sound, and -shortest ends both streams at the given length.
            p.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i",
                             QStringLiteral("testsrc=duration=%1:size=%2:rate=%3").arg(m.seconds).arg(m.size).arg(m.rate),
                             "-f", "lavfi", "-i", QStringLiteral("sine=duration=%1").arg(m.seconds), "-shortest",
                             path});
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
            paths << path;
        }
        test::ScriptedUi ui;
        Harness h(dir.path());
        // Replaces the test encoder with the built one for this harness.
        h.encoder->setEncoderPath(encoder.toStdString());
        ui.fileAnswers = {paths};
        h.panel->AddFiles();
        QVERIFY(test::addEnded(*h.panel));

        QVERIFY2(ui.messages.empty(), qPrintable(ui.messageTexts().join('\n')));
        QCOMPARE(h.column(1), paths);
        QCOMPARE(h.column(2), (QStringList{"00:00:02", "00:00:03"}));
        QCOMPARE(h.ctx.sources.row(0).frameWidth, 320);
        QCOMPARE(h.ctx.sources.row(1).frameHeight, 288);
        // A rate read from a real file is compared within 0.01.
        QVERIFY(qAbs(h.ctx.sources.row(1).frameRate - 30.0) < 0.01);
        // 2 + 3 = 5 seconds.
        QCOMPARE(h.ctx.sources.totalDuration, 5.0);
    }

    // Three probes at once that end in another order than the files were
    // chosen: the rows still come in the chosen order, and the refusals
    // after the add in that order too.
    void probesSideBySideKeepTheChosenOrder()
    {
        test::ScriptedUi ui;
        // Up to three probes run at once.
        Harness h(dir.path(), 3);
        const QString m = dir.filePath("marks");
        QDir(m).removeRecursively();
        QDir().mkpath(m);
        // Marks order the ends: c touches marks/c, which frees a and b; b then reports 0 and
        // touches marks/b, which frees d. So c finishes first and d last.
        const QString a = scriptFile("pa.avi", QStringLiteral("[probe]\nawait %1/c\nreport 1 11\nreport 2 64\n").arg(m));
        const QString quote = scriptFile("p\"q.avi", "");
        const QString b = scriptFile("pb.avi", QStringLiteral("[probe]\nawait %1/c\nreport 1 0\ntouch %1/b\n").arg(m));
        const QString c = scriptFile("pc.avi", QStringLiteral("[probe]\nreport 1 33\nreport 2 32\ntouch %1/c\n").arg(m));
        const QString d = scriptFile("pd.avi", QStringLiteral("[probe]\nawait %1/b\nreport 1 44\n").arg(m));
        h.add({a, quote, b, c, d});

        // Rows follow the chosen order even though c finished before a.
        QCOMPARE(h.column(1), (QStringList{a, c, d}));
        QCOMPARE(h.column(2), (QStringList{"00:00:11", "00:00:33", "00:00:44"}));
        QCOMPARE(h.ctx.sources.row(0).frameWidth, 64);
        QCOMPARE(h.ctx.sources.row(1).frameWidth, 32);
        h.verifyConsistent();
        // The quote refusal comes first because its file was chosen before b.
        QCOMPARE(ui.messages.size(), size_t(2));
        QVERIFY(ui.messages[0].text.startsWith(QStringLiteral("Load file %1 failed.").arg(quote)));
        QCOMPARE(ui.messages[1].text, QStringLiteral("Load file %1 failed.").arg(b));
        // Side-by-side runs write the log in no fixed order, so it is sorted before comparing.
        QStringList probed = probedFiles();
        probed.sort();
        QCOMPARE(probed, (QStringList{a, b, c, d}));
        QVERIFY(!h.panel->busy());
    }

    // Past the 99th row with probes side by side: rows still go in in the
    // chosen order, a late failure in front of them holding none back.
    void pastTheHundredthWithProbesSideBySide()
    {
        test::ScriptedUi ui;
        Harness h(dir.path(), 3);
        // 96 rows first, so the five good files fill indices 96 to 100.
        for (int i = 0; i < 96; ++i)
            h.addRow({QStringLiteral("/v/%1.avi").arg(i), 1, 8, 8, 250000000});
        const QString m = dir.filePath("marks");
        QDir(m).removeRecursively();
        QDir().mkpath(m);
        QStringList paths;
        // The first fails after the second and third have finished.
        paths << scriptFile("cap0.avi", QStringLiteral("[probe]\nawait %1/2\nreport 1 0\n").arg(m));
        // cap1 to cap5 each report duration i and touch mark i; cap2's mark releases cap0, which
        // then reports 0 and fails.
        for (int i = 1; i < 6; ++i)
            paths << scriptFile(QStringLiteral("cap%1.avi").arg(i),
                                QStringLiteral("[probe]\nreport 1 %1\ntouch %2/%1\n").arg(i).arg(m));
        h.add(paths);

        QCOMPARE(h.ctx.sources.count, 101);
        // cap0 is refused and holds nothing back: the other five go in, in the chosen order.
        QCOMPARE(h.column(1).mid(96), paths.mid(1));
        QCOMPARE(h.column(2).mid(96), (QStringList{"00:00:01", "00:00:02", "00:00:03", "00:00:04", "00:00:05"}));
        QStringList probed = probedFiles();
        probed.sort();
        QCOMPARE(probed, paths);
        h.verifyConsistent();
        QCOMPARE(ui.messageTexts(), (QStringList{QStringLiteral("Load file %1 failed.").arg(paths[0])}));
    }
};

// Runs each private slot as a test case, with init before every case.
QTEST_MAIN(TestSourceList)
#include "tst_sourcelist.moc"
