// Texts on screen are shown whole: combo boxes show their items, message
// boxes keep long paths inside and on the screen, and a sentence's last
// word does not end up alone on a line. QUELVO_SHOTS=<folder> saves what
// each case looked like.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "platform/UiServices.h"
#include "settings/COutputSettingsDlg.h"
#include "settings/OutputSettings.h"

using namespace quelvo;

namespace {

void saveShot(QWidget* w, const QString& name)
{
    if (const QByteArray folder = qgetenv("QUELVO_SHOTS"); !folder.isEmpty())
        w->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

// The lines a label shows its text in at its width.
QStringList shownLines(const QLabel* label)
{
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        lines << label->text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// Shows text in the real message box and hands the box to look at.
void inRealMessageBox(const QString& text, const std::function<void(QMessageBox*)>& look)
{
    QWidget owner;
    owner.setGeometry(100, 100, 640, 480);
    owner.show();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        look(box);
        box->accept();
    });
    platformDialogs().messageBox(MessageBoxRequest{&owner, text, "Quelvo", MessageButtons::Ok,
                                                   MessageIcon::None});
    QVERIFY(seen);
}

}  // namespace

class TestTextFit : public QObject {
    Q_OBJECT
private slots:
    // Every item of every drop-down list in Output Settings, for every
    // format, fits the closed box's text field.
    void outputSettingsCombosShowWholeItems()
    {
        QStringList clipped;
        for (int format = 0; format <= FormatAsf; ++format) {
            OutputSettings s;
            s.outputFormat = format;
            COutputSettingsDlg dlg(s);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            for (QComboBox* combo : dlg.findChildren<QComboBox*>()) {
                if (!combo->isVisible())
                    continue;
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.editable = false;
                const QRect field =
                    combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                const QFontMetrics fm(combo->font());
                for (int i = 0; i < combo->count(); ++i)
                    if (fm.horizontalAdvance(combo->itemText(i)) > field.width())
                        clipped << QStringLiteral("format %1, \"%2\": %3 pixels in a %4-pixel field")
                                       .arg(format)
                                       .arg(combo->itemText(i))
                                       .arg(fm.horizontalAdvance(combo->itemText(i)))
                                       .arg(field.width());
                // Widened boxes stay in the dialog and off their neighbours.
                QVERIFY(dlg.rect().contains(combo->geometry()));
                for (QWidget* other : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (other != combo && other->isVisible() && qobject_cast<QLabel*>(other))
                        QVERIFY2(!other->geometry().intersects(combo->geometry()), qPrintable(qobject_cast<QLabel*>(other)->text()));
            }
            if (format == FormatDvd)
                saveShot(&dlg, "output-settings-dvd");
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join('\n')));
    }

    // A path of 244 characters: wrapped inside the box, the box on the screen.
    void longPathStaysInsideTheBox_data()
    {
        QTest::addColumn<QString>("path");
        QString folders = "/home/user";
        while (folders.size() < 260)
            folders += "/Holiday videos 2026";
        const QString deep = (folders + "/").left(240 - 4) + ".avi";
        QTest::addRow("folders") << deep;
        QTest::addRow("one long name") << "/v/" + QString(237, 'n') + ".avi";
    }
    void longPathStaysInsideTheBox()
    {
        QFETCH(QString, path);
        QVERIFY(path.size() >= 240);
        const QString text = QStringLiteral("Load file %1 failed.").arg(path);
        inRealMessageBox(text, [&](QMessageBox* box) {
            saveShot(box, "long-path-" + QString::number(path.count('/')));
            const QRect screen = box->screen()->availableGeometry();
            QVERIFY2(screen.contains(box->frameGeometry()),
                     qPrintable(QStringLiteral("box %1 x %2 at %3,%4")
                                    .arg(box->width())
                                    .arg(box->height())
                                    .arg(box->x())
                                    .arg(box->y())));
            auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            QVERIFY(label);
            QVERIFY(box->rect().contains(label->geometry()));
            // Every line fits the label, and together they hold the whole name.
            const QStringList lines = shownLines(label);
            const QFontMetrics fm(label->font());
            for (const QString& line : lines)
                QVERIFY2(fm.horizontalAdvance(line.trimmed()) <= label->contentsRect().width(), qPrintable(line));
            QVERIFY(lines.size() * fm.lineSpacing() <= label->contentsRect().height() + fm.leading() + 1);
            QString joined = lines.join(QString());
            joined.remove(QChar(0x200B));
            QVERIFY(joined.contains(path.section('/', -1)));
            // Ctrl+C copies the path as written, without the break chances.
            QGuiApplication::clipboard()->clear();
            QTest::keySequence(box, QKeySequence::Copy);
            const QString copied = QGuiApplication::clipboard()->text();
            QVERIFY2(copied.contains(text), qPrintable(copied));
            QVERIFY(!copied.contains(QChar(0x200B)));
        });
    }

    // The quote refusal keeps its last words together, at any width the
    // box may give its text.
    void refusalEndsWithWords()
    {
        QLabel label;
        label.setWordWrap(true);
        const QString text = QStringLiteral("Load file /home/user/Videos/say \"cheese\".avi failed. Its path holds a double quote (\").");
        label.setText(wrapFriendlyText(text));
        for (int width = 120; width <= 600; ++width) {
            label.resize(width, 200);
            const QStringList lines = shownLines(&label);
            QVERIFY2(!lines.last().startsWith("(\")"), qPrintable(QStringLiteral("%1 pixels: ").arg(width) + lines.join(" | ")));
        }
        // Folders of every length up to 60 characters move the line breaks
        // through every position.
        for (const QString& name : {QStringLiteral("say \"cheese\".avi"), QStringLiteral("Holiday \"best of\" 2026.avi")}) {
            for (int length = 1; length <= 60; ++length) {
                const QString folder = "/" + QString(length, 'f');
                const QString text = QStringLiteral("Load file %1/%2 failed. Its path holds a double quote (\").")
                                         .arg(folder, name);
                inRealMessageBox(text, [&](QMessageBox* box) {
                    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
                    const QStringList lines = shownLines(label);
                    if (length == 30)
                        saveShot(box, "quote-refusal");
                    QVERIFY2(lines.last().trimmed() != "(\").", qPrintable(lines.join(" | ")));
                });
            }
        }
    }
};

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
