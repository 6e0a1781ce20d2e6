/*
 * Tests the about box: the title built from a version string, the link labels' ids, targets and
 * styling, where the links sit against the dialog template, how the heavy title font is drawn, and
 * that a link's visited state lasts only as long as its dialog. The rendering checks grab widgets
 * into images and count any pixel that differs from the label's background colour as ink. The skin
 * call log is cleared first, so it holds only the calls made by the dialog built in that test.
 */
#include <QImage>
#include <QPushButton>
#include <QPainter>
#include <QtTest>

#include "app/ProductInfo.h"
#include "controls/CAboutDlg.h"
#include "controls/CLinkLabel.h"
#include "controls/CStyledLabel.h"
#include "platform/Skin.h"

using namespace quelvo;

class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    void title_data();
    void title();
    void titleAndLinks();
    void linksShrinkAroundTheirTemplateCentres();
    void styledTitleKeepsItsLook();
    void titleShowsItsTailsAndDescenders();
    void everyOpeningStartsUnvisited();
};

// Rows pair a version with the expected title; "Quelvo " takes 7 bytes, which leaves 56 bytes of
// version within the 63-byte limit.
void TestAboutBox::title_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("title");
    QTest::newRow("1.00") << QByteArray("1.00") << QByteArray("Quelvo 1.00");
    QTest::newRow("empty") << QByteArray() << QByteArray("Quelvo ");
    // 7 + 56 = 63 bytes, so nothing is cut.
    QTest::newRow("exactly 63 bytes") << QByteArray(56, '9') << "Quelvo " + QByteArray(56, '9');
    // 300 bytes are cut to 56, bringing the total to exactly 63.
    QTest::newRow("cut at 63 bytes") << QByteArray(300, 'x') << "Quelvo " + QByteArray(56, 'x');
    // "é" is two bytes; one would end at byte 64, so it is left out whole.
    QTest::newRow("no half character") << QByteArray(55, 'v') + "\xc3\xa9" + "tail"
                                       << "Quelvo " + QByteArray(55, 'v');
    // 7 + 53 + 3 = 63, so the three-byte character ends exactly on the limit and is kept whole.
    QTest::newRow("three-byte character that fits")
        << QByteArray(53, 'v') + "\xe2\x82\xac" + "tail" << "Quelvo " + QByteArray(53, 'v') + "\xe2\x82\xac";
}

void TestAboutBox::title()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, title);
    const std::string made = aboutTitle(version.toStdString());
    QCOMPARE(QByteArray::fromStdString(made), title);
    // The 63-byte bound is checked on every row, apart from the exact comparison.
    QVERIFY(made.size() <= 63);
}

void TestAboutBox::titleAndLinks()
{
    // Cleared so that the log compared below holds only this dialog's calls.
    clearSkinCallLog();
    CAboutDlg about("1.00");
    QCOMPARE(about.windowTitle(), QString("About Quelvo"));
    QCOMPARE(about.titleLabel()->text(), QString("Quelvo 1.00"));
    QCOMPARE(controlId(about.titleLabel()), kIdAboutTitle);

    struct Link { CLinkLabel* label; int id; const char* text; const char* target; };
    const Link links[] = {
        {about.homePageLink(), kIdHomePageLink, "Home page", kHomePageAddress},
        {about.supportLink(), kIdSupportLink, "Technical support", kSupportAddress},
    };
    for (const Link& l : links) {
        QCOMPARE(controlId(l.label), l.id);
        QCOMPARE(l.label->text(), QString(l.text));
        QCOMPARE(l.label->linkTarget(), QString(l.target));
        QCOMPARE(l.label->toolTip(), QString(l.target));
        QCOMPARE(l.label->underlineMode(), 1);
        QVERIFY(l.label->font().underline());
        QCOMPARE(l.label->textColour(), QColor(0, 0, 238));
    }
    // Each link label is handed to the skin once, home page first.
    QCOMPARE(skinCallLog(), (std::vector<int>{7, 7}));
    QCOMPARE(about.homePageLink()->property("skinned").toBool(), true);

    // Found by its id; it must be the default button, and the click only lands once the window is
    // exposed.
    auto* ok = qobject_cast<QPushButton*>(controlById(&about, kIdOk));
    QVERIFY(ok && ok->isDefault());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

void TestAboutBox::linksShrinkAroundTheirTemplateCentres()
{
    CAboutDlg about("1.00");
    const DialogBase base = dialogBase(about.font());
    // Only the two link controls are checked; every other template control is skipped.
    for (const ControlTemplate& c : aboutTemplate().controls) {
        if (c.id != kIdHomePageLink && c.id != kIdSupportLink)
            continue;
        // The template's dialog units are turned into pixels using the base taken from the
        // dialog's font.
        const QRect templ = dialogUnitsToPixels(base, c.x, c.y, c.width, c.height);
        const QWidget* label = controlById(&about, c.id);
        const QFontMetrics fm(label->font());
        // The width matches the text's advance within a pixel and the centre stays on the template
        // centre, so the label shrinks evenly on both sides; its top comes from the template and
        // its height from the font.
        QVERIFY2(qAbs(label->width() - fm.horizontalAdvance(QString::fromUtf8(c.text))) <= 1,
                 c.text);
        QVERIFY2(qAbs(label->geometry().center().x() - templ.center().x()) <= 1, c.text);
        QCOMPARE(label->y(), templ.y());
        QCOMPARE(label->height(), fm.height());
    }
}

void TestAboutBox::styledTitleKeepsItsLook()
{
    CAboutDlg about("2.5 beta");
    CStyledLabel* title = about.titleLabel();
    // 14 pixels is the cell height: ascent and descent, not the letters' size.
    QVERIFY(QFontMetrics(title->labelFont()).height() <= 14);
    QVERIFY(QFontMetrics(title->labelFont()).height() >= 13);
    QCOMPARE(title->labelFont().weight(), QFont::Black);
    // A pixel size different from the dialog font's shows that the title draws with its own font.
    QVERIFY(title->labelFont().pixelSize() != about.font().pixelSize());

    // Drawn on the button-face colour with its own font: the ink of the text
    // spans the heavy font's width, not the dialog font's.
    auto inkWidth = [&]() -> int {
        // Ink runs from the leftmost to the rightmost pixel that is not background; the lambda
        // returns -1 when the bottom-right corner is not background.
        const QImage image = title->grab().toImage();
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != title->backgroundColour()) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // The corner shows the background, not the dialog's colour.
        if (image.pixelColor(image.width() - 1, image.height() - 1) != title->backgroundColour())
            return -1;
        return right - left + 1;
    };
    const int heavy = QFontMetrics(title->labelFont()).horizontalAdvance("Quelvo 2.5 beta");
    QVERIFY(qAbs(inkWidth() - heavy) <= 3);
    // After the dialog font and the text are set again, the ink must still match the heavy font's
    // width within 3 pixels.
    title->setFont(about.font());
    title->setText("Quelvo 2.5 beta");
    QVERIFY(qAbs(inkWidth() - heavy) <= 3);
    QCOMPARE(title->backgroundColour(), QApplication::palette().color(QPalette::Window));

    // The screenshot for the docs is taken only when QUELVO_DOCS_DIR is set; the skin is loaded
    // before it and released after it.
    if (const QByteArray docs = qgetenv("QUELVO_DOCS_DIR"); !docs.isEmpty()) {
        skinInit();
        skinLoadResource("ZORVAN_SKIN", "SKINMAGIC");
        skinApplyToDialogs("Dialog");
        CAboutDlg shot("1.00");
        shot.grab().save(QString::fromLocal8Bit(docs) + "/about-box.png");
        skinRelease();
    }
}

void TestAboutBox::titleShowsItsTailsAndDescenders()
{
    CAboutDlg about("1.0 jpgy");
    CStyledLabel* title = about.titleLabel();
    const QRect text = title->contentsRect();
    // The same text drawn with room below: the lowest row of its ink must lie
    // inside the label.
    QImage free(title->width(), title->height() + 40, QImage::Format_ARGB32);
    // Filling with the background means any pixel that differs from it is ink.
    free.fill(title->backgroundColour());
    {
        QPainter p(&free);
        p.setFont(title->labelFont());
        p.setPen(title->textColour());
        // The extra 40 pixels of room stop descenders from being clipped, so the scan below finds
        // the text's real lowest row.
        p.drawText(QRect(text.topLeft(), QSize(text.width(), text.height() + 40)),
                   int(title->alignment()) | Qt::TextWordWrap, title->text());
    }
    int lowest = -1;
    for (int y = 0; y < free.height(); ++y)
        for (int x = 0; x < free.width(); ++x)
            if (free.pixelColor(x, y) != title->backgroundColour())
                lowest = y;
    // A positive row shows that some ink was found at all.
    QVERIFY(lowest > 0);
    QVERIFY2(lowest < title->height(), qPrintable(QStringLiteral("ink down to row %1 of a %2-pixel label")
                                                     .arg(lowest).arg(title->height())));
    // And the label itself shows that row.
    const QImage shown = title->grab().toImage();
    bool inkOnLowest = false;
    // The label's own image must show ink on that row, so that descenders are not cut off.
    for (int x = 0; x < shown.width(); ++x)
        inkOnLowest |= shown.pixelColor(x, lowest) != title->backgroundColour();
    QVERIFY(inkOnLowest);
}

void TestAboutBox::everyOpeningStartsUnvisited()
{
    {
        CAboutDlg first("1.00");
        // Marking the link visited switches it to the visited colour in this dialog.
        first.homePageLink()->MarkVisited(true);
        QCOMPARE(first.homePageLink()->textColour(), QColor(85, 26, 139));
    }
    // A new dialog starts unvisited with the unvisited colour, so the state is not carried over
    // from the dialog before it.
    CAboutDlg second("1.00");
    QVERIFY(!second.homePageLink()->isVisited());
    QCOMPARE(second.homePageLink()->textColour(), QColor(0, 0, 238));
}

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
