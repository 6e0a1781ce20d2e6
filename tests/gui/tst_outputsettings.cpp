/*
 * Drives the output-settings dialog through Qt Test: each slot builds a COutputSettingsDlg over an
 * OutputSettings record, changes its combos, slider and check boxes by calls, mouse or keys, then
 * checks the visible lists and the dialog's workingCopy(). The helpers in the anonymous namespace
 * fetch controls by id and read them as text, so data rows can give a whole combo as one
 * '|'-joined string. The rule most slots hold is that edits land only in the working copy, the
 * caller's record changes once OK is taken, and Cancel or Escape leaves it as it was.
 * distinctSettings gives a record with several fields set, so a stray write shows in the
 * whole-record equality checks. Several slots also check layout: each control inside the dialog,
 * overlapping no sibling and wide enough for its text.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "platform/DialogTemplate.h"
#include "platform/Resources.h"
#include "settings/COutputSettingsDlg.h"
#include "settings/ChoiceLists.h"

using namespace quelvo;
using D = COutputSettingsDlg;

namespace {

// Looks a combo up by its control id; a missing one ends the whole run through qFatal instead of
// failing one row, so the other helpers can use the pointer without checks.
QComboBox* combo(const QWidget* dlg, int id)
{
    auto* c = control<QComboBox>(dlg, id);
    if (!c)
        qFatal("no combo %d", id);
    return c;
}

// Collects every item's text in order and joins them with '|': a combo holding MP3 then AC3 gives
// "MP3|AC3", the form used in listsPerFormat_data. An empty combo gives an empty string.
QString joined(const QWidget* dlg, int id)
{
    QStringList items;
    // combo() is looked up again on each pass, both in the condition and the body.
    for (int i = 0; i < combo(dlg, id)->count(); ++i)
        items << combo(dlg, id)->itemText(i);
    return items.join('|');
}

// With no current item (index -1) QComboBox gives an empty string here.
QString current(const QWidget* dlg, int id)
{
    return combo(dlg, id)->currentText();
}

// Only the combo's own enabled state; a disabled parent is not looked at.
bool enabled(const QWidget* dlg, int id)
{
    return combo(dlg, id)->isEnabled();
}

// Picks an item the way a keyboard user does: Home, then Down until it shows.
// Returns whether the combo got there (a disabled combo ignores the keys).
bool chooseByKeys(const QWidget* dlg, int id, const QString& text)
{
    QComboBox* c = combo(dlg, id);
    // Home first, so the walk starts from the first item whatever the combo showed before.
    QTest::keyClick(c, Qt::Key_Home);
    // Bounded by count(), so a text that is not in the list stops after count Down presses instead
    // of looping forever; in a nine-item list a text at index 3 is reached after three presses.
    for (int i = 0; i < c->count() && c->currentText() != text; ++i)
        QTest::keyClick(c, Qt::Key_Down);
    // A disabled combo never moves, so this is true for it only if it already showed the text.
    return c->currentText() == text;
}

// Starts from a default record and sets the folder, the letter box, AVI quality 2, WMV audio 0,
// ASF audio 1 and volume 25. Tests compare records against a fresh call, so two calls must give
// equal records.
OutputSettings distinctSettings()
{
    OutputSettings s;
    s.outputFolder = "/videos/out/";
    s.letterbox = 1;
    s.aviQuality = 2;
    s.wmvAudioCodec = 0;
    s.asfAudioCodec = 1;
    s.volume = 25;
    return s;
}

}  // namespace

// Q_OBJECT lets moc build the slot table; QTest runs each private slot as a test, and a slot named
// X_data supplies the rows for slot X.
class OutputSettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void listsPerFormat_data();
    void listsPerFormat();
    void switchingFormatKeepsEachFamilysChoices();
    void mp4FamilyCodecsPerFormatSharedQualitySizeRate();
    void dvdTvModeRefillsSizeAndRate();
    void windowsMediaAudioFields_data();
    void windowsMediaAudioFields();
    void volumeLabel_data();
    void volumeLabel();
    void okWritesTheWorkingCopyBack();
    void cancelLeavesTheSettingsAlone();
    void valuesOutsideTheListsShowNothingAndSurviveOk();
    void templateLayout();
    void skinAppliesWithoutTouchingFonts();
    void simultaneousConversions_data();
    void simultaneousConversions();
    void copyChecksApplyToTheMp4Family_data();
    void copyChecksApplyToTheMp4Family();
    void copyChecksByKeyboardTakenOnOk_data();
    void copyChecksByKeyboardTakenOnOk();
    void soundOnlyRestsThePictureControls_data();
    void soundOnlyRestsThePictureControls();
    void evenLoudnessRestsTheVolume_data();
    void evenLoudnessRestsTheVolume();
};

// Starting from the defaults, choosing each format in the dialog's first combo.
void OutputSettingsDialogTest::listsPerFormat_data()
{
    // For most combos a row gives the joined items (or the item count), the current text ("…Now")
    // and whether it is enabled ("…On").
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("qualityCount");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("videoNow");
    QTest::addColumn<bool>("videoOn");
    QTest::addColumn<QString>("audio");
    QTest::addColumn<QString>("audioNow");
    QTest::addColumn<bool>("audioOn");
    QTest::addColumn<QString>("tv");
    QTest::addColumn<bool>("tvOn");
    QTest::addColumn<int>("sizeCount");
    QTest::addColumn<QString>("sizeNow");
    QTest::addColumn<bool>("sizeOn");
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QString>("rateNow");
    QTest::addColumn<bool>("rateOn");
    QTest::addColumn<QString>("aspects");
    QTest::addColumn<QString>("aspectNow");
    QTest::addColumn<bool>("aspectOn");

    // Rate and aspect lists shared by several rows; they must match the dialog's items character
    // for character, spacing included.
    const QString aviRates = "Original|14.985 fps|20.0 fps|23.976 fps|24.0 fps|25.0 fps|29.97 fps|30.0 fps";
    const QString mpegRates = "Original|23.976 fps|24.0 fps|25.0 fps|29.97 fps|30.0 fps";
    const QString mpegAspects =
        "1:1    (PC VAG)|4:3    (Standard TV)|16:9   (Wide screen TV)|2.21:1 (CinemaScope movie)";
    const QString discAspects = "4:3    (Standard TV)|16:9   (Wide screen TV)";
    const QString aviMedium = "5.Medium (video bitrate:1000kbps; audio bitrate:128kbps)";
    const QString wide = "16:9   (Wide screen TV)";

    // AVI: nine qualities on "5.Medium", both codec lists open, TV mode and aspect a lone disabled
    // "None", 20 sizes and the full AVI rates.
    QTest::newRow("AVI") << 0 << 9 << aviMedium << "Divx|Xvid" << "Divx" << true << "MP3|AC3" << "MP3" << true
                         << "None" << false << 20 << "Original" << true << aviRates << "Original" << true
                         << "None" << "None" << false;
    // MPEG1 and MPEG2: the codecs are fixed and disabled, 18 sizes instead of 20, and the aspect
    // list opens with the wide-screen item current.
    QTest::newRow("MPEG1") << 1 << 5 << "4.Good   (video bitrate:1000kbps; audio bitrate:192kbps)" << "MPEG1"
                           << "MPEG1" << false << "MP2" << "MP2" << false << "None" << false << 18 << "Original"
                           << true << mpegRates << "Original" << true << mpegAspects << wide << true;
    QTest::newRow("MPEG2") << 2 << 6 << "4.Medium (video bitrate:2000kbps; audio bitrate:160kbps)" << "MPEG2"
                           << "MPEG2" << false << "MP2" << "MP2" << false << "None" << false << 18 << "Original"
                           << true << mpegRates << "Original" << true << mpegAspects << wide << true;
    // DivX and Xvid narrow the video list to one disabled item while the audio choice stays open.
    QTest::newRow("DivX") << 3 << 9 << aviMedium << "Divx" << "Divx" << false << "MP3|AC3" << "MP3" << true
                          << "None" << false << 20 << "Original" << true << aviRates << "Original" << true
                          << "None" << "None" << false;
    QTest::newRow("Xvid") << 4 << 9 << aviMedium << "Xvid" << "Xvid" << false << "MP3|AC3" << "MP3" << true
                          << "None" << false << 20 << "Original" << true << aviRates << "Original" << true
                          << "None" << "None" << false;
    // The disc formats open TV mode; size and rate become two disabled items fixed by it, and only
    // DVD keeps a choice of audio codec.
    QTest::newRow("VCD") << 5 << 5 << "4.Good   (video bitrate:1000kbps; audio bitrate:192kbps)" << "MPEG1"
                         << "MPEG1" << false << "MP2" << "MP2" << false << "NTSC|PAL" << true << 2 << "352 x 240"
                         << false << "23.976 fps|25.0 fps" << "23.976 fps" << false << discAspects << wide << true;
    QTest::newRow("SVCD") << 6 << 5 << "5.Best   (video bitrate:2500kbps; audio bitrate:224kbps)" << "MPEG2"
                          << "MPEG2" << false << "MP2" << "MP2" << false << "NTSC|PAL" << true << 2
                          << "480 x 480" << false << "29.97 fps|25.0 fps" << "29.97 fps" << false << discAspects
                          << wide << true;
    QTest::newRow("DVD") << 7 << 6 << "6.Best   (video bitrate:5000kbps; audio bitrate:224kbps)" << "MPEG2"
                         << "MPEG2" << false << "AC3|MP2" << "AC3" << true << "NTSC|PAL" << true << 2
                         << "720 x 480" << false << "29.97 fps|25.0 fps" << "29.97 fps" << false << discAspects
                         << wide << true;
    // WMV and ASF show a disabled "Auto" rate; ASF alone offers three video codecs to pick from.
    QTest::newRow("WMV") << 8 << 9 << "6.Good   (video bitrate:1000kbps; audio bitrate:128kbps)" << "WMV8"
                         << "WMV8" << false << "WMAv1|WMAv2" << "WMAv2" << true << "None" << false << 20
                         << "Original" << true << "Auto" << "Auto" << false << "None" << "None" << false;
    QTest::newRow("ASF") << 9 << 9 << "6.Good   (video bitrate:1000kbps; audio bitrate:128kbps)"
                         << "msmpeg4|msmpeg4v2|WMV8" << "WMV8" << true << "WMAv1|WMAv2" << "WMAv2" << true << "None"
                         << false << 20 << "Original" << true << "Auto" << "Auto" << false << "None" << "None"
                         << false;
    // MP4, MKV and WebM share the quality labels, 25 sizes and a rate list that adds 50, 59.94 and
    // 60 fps.
    const QString mp4Medium = "4.Medium (video quality: CRF 22; audio bitrate:160kbps)";
    const QString mp4Rates = "Original|23.976 fps|24.0 fps|25.0 fps|29.97 fps|30.0 fps|50.0 fps|59.94 fps|60.0 fps";
    QTest::newRow("MP4") << 10 << 7 << mp4Medium << "H.264|H.265|AV1" << "H.264" << true << "AAC|MP3" << "AAC"
                         << true << "None" << false << 25 << "Original" << true << mp4Rates << "Original" << true
                         << "None" << "None" << false;
    QTest::newRow("MKV") << 11 << 7 << mp4Medium << "H.265|H.264|AV1|VP9" << "H.265" << true << "AAC|Opus|AC3"
                         << "AAC" << true << "None" << false << 25 << "Original" << true << mp4Rates << "Original"
                         << true << "None" << "None" << false;
    QTest::newRow("WebM") << 12 << 7 << mp4Medium << "VP9|AV1" << "VP9" << true << "Opus|Vorbis" << "Opus" << true
                          << "None" << false << 25 << "Original" << true << mp4Rates << "Original" << true
                          << "None" << "None" << false;
    // The sound alone: every picture list shows "None", disabled.
    QTest::newRow("M4A") << 13 << 6 << "4.Good   (audio bitrate:192kbps)" << "None" << "None" << false << "AAC"
                         << "AAC" << false << "None" << false << 1 << "None" << false << "None" << "None" << false
                         << "None" << "None" << false;
    // The sound-only rows keep the same shape: one disabled "None" size and "None" in every
    // picture list, with a quality list of their own.
    QTest::newRow("MP3") << 14 << 10 << "V2 (VBR, about 190kbps)" << "None" << "None" << false << "MP3" << "MP3"
                         << false << "None" << false << 1 << "None" << false << "None" << "None" << false << "None"
                         << "None" << false;
    QTest::newRow("FLAC") << 15 << 9 << "Compression level 5" << "None" << "None" << false << "FLAC" << "FLAC"
                          << false << "None" << false << 1 << "None" << false << "None" << "None" << false << "None"
                          << "None" << false;
    QTest::newRow("Opus") << 16 << 7 << "4.Normal (audio bitrate:128kbps)" << "None" << "None" << false << "Opus"
                          << "Opus" << false << "None" << false << 1 << "None" << false << "None" << "None" << false
                          << "None" << "None" << false;
}

void OutputSettingsDialogTest::listsPerFormat()
{
    // Each row builds a fresh dialog on a default record, so the lists show only what the chosen
    // format puts there.
    QFETCH(int, format);
    OutputSettings settings;
    D dlg(settings);
    // 17 formats, indexes 0 to 16, one per data row.
    QCOMPARE(combo(&dlg, D::FormatCombo)->count(), 17);
    // Changing the index emits currentIndexChanged before returning, so the dialog has refilled
    // the other lists by the next line.
    combo(&dlg, D::FormatCombo)->setCurrentIndex(format);
    QCOMPARE(dlg.workingCopy().outputFormat, format);

    QTEST(combo(&dlg, D::QualityCombo)->count(), "qualityCount");
    QTEST(current(&dlg, D::QualityCombo), "quality");
    QVERIFY(enabled(&dlg, D::QualityCombo));
    QTEST(joined(&dlg, D::VideoCodecCombo), "video");
    QTEST(current(&dlg, D::VideoCodecCombo), "videoNow");
    QTEST(enabled(&dlg, D::VideoCodecCombo), "videoOn");
    QTEST(joined(&dlg, D::AudioCodecCombo), "audio");
    QTEST(current(&dlg, D::AudioCodecCombo), "audioNow");
    QTEST(enabled(&dlg, D::AudioCodecCombo), "audioOn");
    QTEST(joined(&dlg, D::TvModeCombo), "tv");
    // TV mode rests on its first item for every format when the record is a default one.
    QCOMPARE(combo(&dlg, D::TvModeCombo)->currentIndex(), 0);
    QTEST(enabled(&dlg, D::TvModeCombo), "tvOn");
    QTEST(combo(&dlg, D::ResolutionCombo)->count(), "sizeCount");
    QTEST(current(&dlg, D::ResolutionCombo), "sizeNow");
    QTEST(enabled(&dlg, D::ResolutionCombo), "sizeOn");
    QTEST(joined(&dlg, D::FrameRateCombo), "rates");
    QTEST(current(&dlg, D::FrameRateCombo), "rateNow");
    QTEST(enabled(&dlg, D::FrameRateCombo), "rateOn");
    QTEST(joined(&dlg, D::AspectCombo), "aspects");
    QTEST(current(&dlg, D::AspectCombo), "aspectNow");
    QTEST(enabled(&dlg, D::AspectCombo), "aspectOn");

    // MPEG1 and MPEG2 leave out the two sizes that are not in their table.
    const QString sizes = joined(&dlg, D::ResolutionCombo);
    const bool mpeg = format == 1 || format == 2;
    // Only lists with more than two sizes are checked, which leaves out the disc formats' two
    // items and the sound formats' lone "None". In rows 1 and 2 neither size may appear; in every
    // other checked row at least one must.
    if (combo(&dlg, D::ResolutionCombo)->count() > 2)
        QCOMPARE(sizes.contains("480 x 272") || sizes.contains("624 x 352"), !mpeg);
    // Changing the format touches nothing but the format.
    OutputSettings expected = settings;
    // The whole-record comparison proves that refilling the lists writes no field but the format.
    expected.outputFormat = format;
    QVERIFY(dlg.workingCopy() == expected);
}

void OutputSettingsDialogTest::switchingFormatKeepsEachFamilysChoices()
{
    OutputSettings settings;
    D dlg(settings);
    // On a default record these indexes land in the avi* fields checked below.
    combo(&dlg, D::QualityCombo)->setCurrentIndex(7);
    combo(&dlg, D::VideoCodecCombo)->setCurrentIndex(1);
    combo(&dlg, D::AudioCodecCombo)->setCurrentIndex(1);
    combo(&dlg, D::ResolutionCombo)->setCurrentIndex(13);
    combo(&dlg, D::FrameRateCombo)->setCurrentIndex(3);
    const OutputSettings aviChoices = dlg.workingCopy();
    QCOMPARE(aviChoices.aviQuality, 7);
    QCOMPARE(aviChoices.aviVideoCodec, 1);
    QCOMPARE(aviChoices.aviAudioCodec, 1);
    QCOMPARE(aviChoices.aviResolution, 13);
    QCOMPARE(aviChoices.aviFrameRate, 3);

    // DVD opens on its own stored quality, not on AVI's 7.
    combo(&dlg, D::FormatCombo)->setCurrentIndex(FormatDvd);
    QCOMPARE(current(&dlg, D::QualityCombo), "6.Best   (video bitrate:5000kbps; audio bitrate:224kbps)");
    combo(&dlg, D::QualityCombo)->setCurrentIndex(1);
    QCOMPARE(dlg.workingCopy().dvdQuality, 1);
    // The DVD change went to dvdQuality; AVI's field still holds 7.
    QCOMPARE(dlg.workingCopy().aviQuality, 7);

    combo(&dlg, D::FormatCombo)->setCurrentIndex(FormatAvi);
    // Back on AVI the stored indexes come back: quality 7 shows "8.High" since the labels count
    // from 1, codec 1 is Xvid in "Divx|Xvid", audio 1 is AC3, and rate 3 is "23.976 fps" in the
    // AVI list (Original, 14.985, 20.0, 23.976).
    QCOMPARE(current(&dlg, D::QualityCombo), "8.High   (video bitrate:2000kbps; audio bitrate:192kbps)");
    QCOMPARE(current(&dlg, D::VideoCodecCombo), "Xvid");
    QCOMPARE(current(&dlg, D::AudioCodecCombo), "AC3");
    QCOMPARE(current(&dlg, D::ResolutionCombo), "480 x 272");
    QCOMPARE(current(&dlg, D::FrameRateCombo), "23.976 fps");
    QCOMPARE(dlg.workingCopy().dvdQuality, 1);
}

// Each of MP4, MKV and WebM keeps its own codecs; the three share quality,
// size and rate. Chosen with the keyboard, stored on OK.
void OutputSettingsDialogTest::mp4FamilyCodecsPerFormatSharedQualitySizeRate()
{
    OutputSettings settings = distinctSettings();
    D dlg(settings);
    QVERIFY(chooseByKeys(&dlg, D::FormatCombo, "MP4 Format (*.mp4)"));
    QVERIFY(chooseByKeys(&dlg, D::VideoCodecCombo, "H.265"));
    QVERIFY(chooseByKeys(&dlg, D::AudioCodecCombo, "MP3"));
    QVERIFY(chooseByKeys(&dlg, D::QualityCombo, "6.High   (video quality: CRF 18; audio bitrate:224kbps)"));
    QVERIFY(chooseByKeys(&dlg, D::ResolutionCombo, "1920 x 1080"));
    QVERIFY(chooseByKeys(&dlg, D::FrameRateCombo, "59.94 fps"));
    // TV mode and aspect are disabled for MP4, so the keys do nothing and the helper returns
    // false.
    QVERIFY(!chooseByKeys(&dlg, D::TvModeCombo, "PAL"));   // disabled
    QVERIFY(!chooseByKeys(&dlg, D::AspectCombo, "16:9   (Wide screen TV)"));

    QVERIFY(chooseByKeys(&dlg, D::FormatCombo, "MKV Format (*.mkv)"));
    QCOMPARE(current(&dlg, D::VideoCodecCombo), "H.265");  // MKV's own default
    QCOMPARE(current(&dlg, D::AudioCodecCombo), "AAC");
    // Quality, size and rate chosen under MP4 show unchanged under MKV, since the family shares
    // them.
    QCOMPARE(current(&dlg, D::QualityCombo), "6.High   (video quality: CRF 18; audio bitrate:224kbps)");
    QCOMPARE(current(&dlg, D::ResolutionCombo), "1920 x 1080");
    QCOMPARE(current(&dlg, D::FrameRateCombo), "59.94 fps");
    QVERIFY(chooseByKeys(&dlg, D::VideoCodecCombo, "VP9"));
    QVERIFY(chooseByKeys(&dlg, D::AudioCodecCombo, "AC3"));

    QVERIFY(chooseByKeys(&dlg, D::FormatCombo, "WebM Format (*.webm)"));
    QVERIFY(chooseByKeys(&dlg, D::VideoCodecCombo, "AV1"));
    QVERIFY(chooseByKeys(&dlg, D::AudioCodecCombo, "Vorbis"));
    // The rate is shared too, so this choice under WebM also becomes MP4's rate.
    QVERIFY(chooseByKeys(&dlg, D::FrameRateCombo, "Original"));

    // Back to MP4: its choices are still there.
    QVERIFY(chooseByKeys(&dlg, D::FormatCombo, "MP4 Format (*.mp4)"));
    QCOMPARE(current(&dlg, D::VideoCodecCombo), "H.265");
    QCOMPARE(current(&dlg, D::AudioCodecCombo), "MP3");
    QCOMPARE(current(&dlg, D::FrameRateCombo), "Original");
    // All the choosing so far touched only the working copy.
    QVERIFY(settings == distinctSettings());

    QTest::mouseClick(control<QPushButton>(&dlg, kIdOk), Qt::LeftButton);
    OutputSettings expected = distinctSettings();
    // Indexes traced from the lists: MP4 H.265 is 1 in "H.264|H.265|AV1" and MP3 is 1 in
    // "AAC|MP3"; MKV VP9 is 3 and AC3 is 2; WebM AV1 and Vorbis are both 1; quality 5 is the label
    // "6.High"; the rate is 0 because WebM last set it to Original.
    expected.outputFormat = FormatMp4;
    expected.mp4VideoCodec = 1;
    expected.mp4AudioCodec = 1;
    expected.mkvVideoCodec = 3;
    expected.mkvAudioCodec = 2;
    expected.webmVideoCodec = 1;
    expected.webmAudioCodec = 1;
    expected.mp4Quality = 5;
    expected.mp4Resolution = 22;
    expected.mp4FrameRate = 0;
    QVERIFY(settings == expected);
}

void OutputSettingsDialogTest::dvdTvModeRefillsSizeAndRate()
{
    OutputSettings settings;
    settings.outputFormat = FormatDvd;
    D dlg(settings);
    QCOMPARE(current(&dlg, D::TvModeCombo), "NTSC");
    QCOMPARE(current(&dlg, D::ResolutionCombo), "720 x 480");
    QCOMPARE(current(&dlg, D::FrameRateCombo), "29.97 fps");

    // Choosing PAL (index 1) refills size and rate with the PAL values; both stay disabled and
    // only the working copy's tvMode changes.
    combo(&dlg, D::TvModeCombo)->setCurrentIndex(1);
    QCOMPARE(dlg.workingCopy().tvMode, 1);
    QCOMPARE(current(&dlg, D::ResolutionCombo), "720 x 576");
    QCOMPARE(current(&dlg, D::FrameRateCombo), "25.0 fps");
    QVERIFY(!enabled(&dlg, D::ResolutionCombo));
    QVERIFY(!enabled(&dlg, D::FrameRateCombo));
    QCOMPARE(settings.tvMode, 0);
}

void OutputSettingsDialogTest::windowsMediaAudioFields_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("shown");      // distinctSettings: WMV audio 0, ASF audio 1
    QTest::addColumn<int>("wmvAfter");
    QTest::addColumn<int>("asfAfter");
    // Each Windows Media format writes its own audio field: under ASF the shown 1 becomes 0 in
    // asfAudioCodec alone, and under WMV the shown 0 becomes 1 in wmvAudioCodec alone.
    QTest::newRow("ASF") << int(FormatAsf) << 1 << 0 << 0;
    QTest::newRow("WMV") << int(FormatWmv) << 0 << 1 << 1;
}

void OutputSettingsDialogTest::windowsMediaAudioFields()
{
    QFETCH(int, format);
    QFETCH(int, shown);
    OutputSettings settings = distinctSettings();
    settings.outputFormat = format;
    D dlg(settings);
    QCOMPARE(combo(&dlg, D::AudioCodecCombo)->currentIndex(), shown);
    // 1 - shown picks the other item of the two-item list.
    combo(&dlg, D::AudioCodecCombo)->setCurrentIndex(1 - shown);
    QTEST(dlg.workingCopy().wmvAudioCodec, "wmvAfter");
    QTEST(dlg.workingCopy().asfAudioCodec, "asfAfter");
}

void OutputSettingsDialogTest::volumeLabel_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<QString>("label");
    // The label is volume minus 20 in decibels with a sign: 0 gives -20db, 20 gives +0db, 7 gives
    // -13db.
    QTest::newRow("0") << 0 << "-20db";
    QTest::newRow("20") << 20 << "+0db";
    QTest::newRow("40") << 40 << "+20db";
    QTest::newRow("7") << 7 << "-13db";
}

void OutputSettingsDialogTest::volumeLabel()
{
    QFETCH(int, volume);
    QFETCH(QString, label);
    auto slider = [](const QWidget* d) { return control<QSlider>(d, D::VolumeSlider); };
    auto text = [](const QWidget* d) { return control<QLabel>(d, D::VolumeLabel)->text(); };

    OutputSettings settings;
    settings.volume = volume;
    // The label must be right straight after construction, not only after the slider moves.
    D shownAtStart(settings);
    QCOMPARE(slider(&shownAtStart)->minimum(), 0);
    QCOMPARE(slider(&shownAtStart)->maximum(), 40);
    QCOMPARE(slider(&shownAtStart)->value(), volume);
    QCOMPARE(text(&shownAtStart), label);

    // Starting from another value makes setValue a real change, since QSlider emits valueChanged
    // only when the value differs; 33 stands in when the row's value is 20.
    settings.volume = volume == 20 ? 33 : 20;
    D moved(settings);
    slider(&moved)->setValue(volume);
    QCOMPARE(moved.workingCopy().volume, volume);
    QCOMPARE(text(&moved), label);
}

void OutputSettingsDialogTest::okWritesTheWorkingCopyBack()
{
    OutputSettings settings = distinctSettings();
    D dlg(settings);
    // A stored letterbox of 1 shows as a checked box.
    QVERIFY(control<QCheckBox>(&dlg, D::LetterboxCheck)->isChecked());
    // Under MPEG2 quality goes to mpeg2Quality, while aspect and size go to the mpeg fields shared
    // with MPEG1.
    combo(&dlg, D::FormatCombo)->setCurrentIndex(FormatMpeg2);
    combo(&dlg, D::QualityCombo)->setCurrentIndex(5);
    combo(&dlg, D::AspectCombo)->setCurrentIndex(3);
    combo(&dlg, D::ResolutionCombo)->setCurrentIndex(15);
    control<QSlider>(&dlg, D::VolumeSlider)->setValue(31);
    control<QCheckBox>(&dlg, D::LetterboxCheck)->setChecked(false);
    // Nothing reaches the record before OK, not even the check box.
    QVERIFY(settings == distinctSettings());

    // click() runs the handler before returning, so the record is already written back when
    // result() is read.
    control<QPushButton>(&dlg, kIdOk)->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    OutputSettings expected = distinctSettings();
    expected.outputFormat = FormatMpeg2;
    expected.mpeg2Quality = 5;
    expected.mpegAspectRatio = 3;
    expected.mpegResolution = 15;
    expected.volume = 31;
    expected.letterbox = 0;
    QVERIFY(settings == expected);
    // The folder has no control in this dialog and must pass through OK untouched.
    QCOMPARE(settings.outputFolder, std::string("/videos/out/"));
}

void OutputSettingsDialogTest::cancelLeavesTheSettingsAlone()
{
    OutputSettings settings = distinctSettings();
    D dlg(settings);
    combo(&dlg, D::FormatCombo)->setCurrentIndex(FormatSvcd);
    combo(&dlg, D::TvModeCombo)->setCurrentIndex(1);
    control<QSlider>(&dlg, D::VolumeSlider)->setValue(3);
    control<QCheckBox>(&dlg, D::LetterboxCheck)->setChecked(false);
    // Proves the edits did reach the working copy, so the check after Cancel is not trivially
    // true.
    QVERIFY(!(dlg.workingCopy() == settings));

    control<QPushButton>(&dlg, kIdCancel)->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(settings == distinctSettings());
}

// A hand-edited option file: the dialog shows no item for such values and
// hands them back as they were.
void OutputSettingsDialogTest::valuesOutsideTheListsShowNothingAndSurviveOk()
{
    OutputSettings settings;
    // Quality 42 and size -3 lie outside the AVI lists; volume 55 lies past the slider's maximum
    // of 40.
    settings.aviQuality = 42;
    settings.aviResolution = -3;
    settings.volume = 55;
    settings.letterbox = 1;
    {
        OutputSettings copy = settings;
        D dlg(copy);
        // Values outside a list leave the combo with no current item.
        QCOMPARE(combo(&dlg, D::QualityCombo)->currentIndex(), -1);
        QCOMPARE(combo(&dlg, D::ResolutionCombo)->currentIndex(), -1);
        // The label follows the same formula past the slider's range: 55 - 20 gives "+35db".
        QCOMPARE(control<QLabel>(&dlg, D::VolumeLabel)->text(), QString("+35db"));
        control<QPushButton>(&dlg, kIdOk)->click();
        // Taking OK without touching anything leaves these out-of-list fields exactly as stored.
        QVERIFY(copy == settings);
    }
    settings.outputFormat = 17;  // just past Opus
    OutputSettings copy = settings;
    D dlg(copy);
    // An unknown format shows no format item, an empty quality list and a disabled aspect list,
    // and OK still returns the record unchanged.
    QCOMPARE(combo(&dlg, D::FormatCombo)->currentIndex(), -1);
    QCOMPARE(combo(&dlg, D::QualityCombo)->count(), 0);
    QVERIFY(!enabled(&dlg, D::AspectCombo));
    control<QPushButton>(&dlg, kIdOk)->click();
    QVERIFY(copy == settings);
}

void OutputSettingsDialogTest::templateLayout()
{
    OutputSettings settings;
    D dlg(settings);
    QCOMPARE(dlg.windowTitle(), QString("Output Settings"));
    const DialogTemplate& t = D::dialogTemplate();
    QCOMPARE(t.id, 166);
    // The template's height; wider only as far as the lists' items need
    // (tst_textfit checks that they show whole).
    const QSize templ = dialogUnitsToPixels(dialogBase(dlg.font()), 0, 0, 279, 192).size();
    QCOMPARE(dlg.height(), templ.height());
    QVERIFY(dlg.width() >= templ.width());
    // Width may grow by at most a quarter: a template 400 pixels wide allows the dialog up to 500.
    QVERIFY(dlg.width() <= templ.width() * 5 / 4);
    QCOMPARE(control<QPushButton>(&dlg, kIdOk)->text(), QString("Ok"));
    // isDefault makes Return in the dialog press OK, which the keyboard tests below lean on.
    QVERIFY(control<QPushButton>(&dlg, kIdOk)->isDefault());
    QCOMPARE(control<QCheckBox>(&dlg, D::LetterboxCheck)->text(), QString("Add letter box to keep aspect ratio"));
}

// The skin restyles the dialog but must leave the template fonts alone: the
// controls are placed for them.
void OutputSettingsDialogTest::skinAppliesWithoutTouchingFonts()
{
    // The skin's style sheet is read from the program's resources.
    const QString sheet = QString::fromUtf8(namedResource("SKINMAGIC", "ZORVAN_SKIN"));
    QVERIFY(!sheet.isEmpty());
    // Every url(...) in the sheet must name an existing file; the captured path is tested as
    // written, so quotes inside the parentheses would count as part of it.
    const QRegularExpression url("url\\(([^)]*)\\)");
    for (auto it = url.globalMatch(sheet); it.hasNext();) {
        const QString path = it.next().captured(1);
        QVERIFY2(QFile::exists(path), qPrintable(path));
    }

    OutputSettings settings;
    D plain(settings);
    // One pixel near the corner samples the unstyled background, to tell whether the skin took
    // effect.
    const QColor plainBackground = plain.grab().toImage().pixelColor(2, 2);
    QMap<int, QFont> fonts;
    for (int id : {int(D::FormatCombo), int(D::VolumeLabel), int(D::LetterboxCheck), kIdOk})
        fonts[id] = controlById(&plain, id)->font();

    // Any warning mentioning a style sheet fails the slot, so a sheet that is rejected cannot pass
    // silently.
    QTest::failOnWarning(QRegularExpression("style ?sheet", QRegularExpression::CaseInsensitiveOption));
    // The sheet is set on the whole application, so the dialog built next picks it up.
    qApp->setStyleSheet(sheet);
    D skinned(settings);
    const QImage look = skinned.grab().toImage();
    QMap<int, QFont> skinnedFonts;
    for (auto it = fonts.begin(); it != fonts.end(); ++it)
        skinnedFonts[it.key()] = controlById(&skinned, it.key())->font();
    const QFont dialogFont = skinned.font();
    // Cleared before any check, so a failing comparison, which returns from the slot, does not
    // leave later slots styled.
    qApp->setStyleSheet(QString());

    QVERIFY(look.pixelColor(2, 2) != plainBackground);
    QCOMPARE(dialogFont, plain.font());
    QCOMPARE(skinnedFonts, fonts);
    // Placed alike; only the width that the lists' items need follows the
    // skin's box frames.
    QCOMPARE(skinned.height(), plain.height());
    for (int id : {int(D::VolumeLabel), int(D::LetterboxCheck), int(D::VolumeSlider)})
        QCOMPARE(controlById(&skinned, id)->geometry(), controlById(&plain, id)->geometry());
    // When the environment variable is set, the skinned look is saved as an image in that folder.
    if (const QByteArray docs = qgetenv("QUELVO_DOCS_DIR"); !docs.isEmpty())
        look.save(QString::fromLocal8Bit(docs) + "/output-settings.png");
}

// The number of encoder runs side by side: one combo beside the check box,
// inside the dialog and over no other control, taken only on OK.
void OutputSettingsDialogTest::simultaneousConversions_data()
{
    // choose is the item index to pick; -1 picks index 6 then cancels, and -2 picks nothing and
    // takes OK.
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("choose");  // item index; -1: Cancel
    QTest::addColumn<int>("after");
    QTest::addRow("4, choose 1") << 4 << "4 files at once" << 0 << 1;
    QTest::addRow("1, choose 8") << 1 << "1 file at a time" << 7 << 8;
    QTest::addRow("cancelled") << 2 << "2 files at once" << -1 << 2;
    // Stored 0 shows the first item and 12 the last, yet with nothing picked OK keeps the stored
    // number.
    QTest::addRow("hand-edited 0 shows 1, kept") << 0 << "1 file at a time" << -2 << 0;
    QTest::addRow("hand-edited 12 shows 8") << 12 << "8 files at once" << -2 << 12;
}

void OutputSettingsDialogTest::simultaneousConversions()
{
    QFETCH(int, stored);
    QFETCH(int, choose);
    OutputSettings settings = distinctSettings();
    settings.simultaneousConversions = stored;
    OutputSettings before = settings;
    D dlg(settings);
    QCOMPARE(joined(&dlg, D::SimultaneousCombo),
             QString("1 file at a time|2 files at once|3 files at once|4 files at once|5 files at once|6 files at once|7 files at once|8 files at once"));
    QTEST(current(&dlg, D::SimultaneousCombo), "shown");
    QCOMPARE(combo(&dlg, D::SimultaneousCombo)->toolTip(), QString("Simultaneous conversions"));
    // Tab order runs from the letter box straight to this combo.
    QCOMPARE(control<QCheckBox>(&dlg, D::LetterboxCheck)->nextInFocusChain(), combo(&dlg, D::SimultaneousCombo));

    // Shown first, so the layout has given every child its final geometry.
    dlg.show();
    const QRect mine = combo(&dlg, D::SimultaneousCombo)->geometry();
    QVERIFY(dlg.rect().contains(mine));
    // Only direct children are compared, among them the visible ones only.
    for (QWidget* other : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (other != combo(&dlg, D::SimultaneousCombo) && other->isVisible())
            QVERIFY2(!other->geometry().intersects(mine), qPrintable(other->objectName()));

    // Rows with -2 skip both the pick and the Cancel branch and go straight to OK.
    if (choose >= 0)
        combo(&dlg, D::SimultaneousCombo)->setCurrentIndex(choose);
    if (choose == -1) {
        combo(&dlg, D::SimultaneousCombo)->setCurrentIndex(6);
        control<QPushButton>(&dlg, kIdCancel)->click();
    } else {
        control<QPushButton>(&dlg, kIdOk)->click();
    }
    QTEST(settings.simultaneousConversions, "after");
    // The one field allowed to differ is copied over, so the comparison proves nothing else
    // changed.
    before.simultaneousConversions = settings.simultaneousConversions;
    QVERIFY(settings == before);  // nothing else changed
}

// The two copy check boxes: enabled for MP4, MKV and WebM only, showing the
// stored state for every format, each text whole, over no other control.
void OutputSettingsDialogTest::copyChecksApplyToTheMp4Family_data()
{
    QTest::addColumn<int>("format");
    // One row per format, from 0 up to kFormatCount - 1.
    for (int format = 0; format < kFormatCount; ++format)
        QTest::addRow("%d", format) << format;
}

void OutputSettingsDialogTest::copyChecksApplyToTheMp4Family()
{
    QFETCH(int, format);
    OutputSettings settings = distinctSettings();
    settings.outputFormat = format;
    // Only the audio copy is stored on; copy video keeps the default, which the data expects to
    // show unchecked.
    settings.mp4CopyAudio = 1;
    D dlg(settings);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Both ranges follow the format order: MP4 to WebM are neighbours, and every format from M4A
    // onward is sound only.
    const bool mp4Family = format >= FormatMp4 && format <= FormatWebm;
    const bool sound = format >= FormatM4a;
    struct Box {
        int id;
        const char* text;
        bool checked;
        bool on;
    };
    for (const Box& b : {Box{D::CopyVideoCheck, "Copy video when it fits", false, mp4Family},
                         Box{D::CopyAudioCheck, "Copy audio when it fits", true, mp4Family || sound}}) {
        auto* box = control<QCheckBox>(&dlg, b.id);
        QVERIFY(box);
        QCOMPARE(box->text(), QString(b.text));
        QCOMPARE(box->isEnabled(), b.on);
        QCOMPARE(box->isChecked(), b.checked);
        QVERIFY(!box->toolTip().isEmpty());
        QVERIFY(dlg.rect().contains(box->geometry()));
        // The box must be at least as wide as its size hint, so its text is not cut off.
        QVERIFY2(box->sizeHint().width() <= box->width(),
                 qPrintable(QStringLiteral("%1 needs %2 pixels, has %3").arg(b.text).arg(box->sizeHint().width()).arg(box->width())));
        for (QWidget* other : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (other != box && other->isVisible())
                QVERIFY2(!other->geometry().intersects(box->geometry()), qPrintable(other->objectName()));
    }
    // Switching to another format in the dialog follows the same rule.
    combo(&dlg, D::FormatCombo)->setCurrentIndex(mp4Family || sound ? FormatAvi : FormatWebm);
    QCOMPARE(control<QCheckBox>(&dlg, D::CopyVideoCheck)->isEnabled(), !mp4Family && !sound);
    QCOMPARE(control<QCheckBox>(&dlg, D::CopyAudioCheck)->isEnabled(), !mp4Family && !sound);
}

void OutputSettingsDialogTest::soundOnlyRestsThePictureControls_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("quality");  // chosen by keys
    QTest::addColumn<bool>("limitOn");
    // quality is chosen by keys later; limitOn is false for FLAC alone.
    QTest::newRow("M4A") << int(FormatM4a) << "6.Best   (audio bitrate:320kbps)" << true;
    QTest::newRow("MP3") << int(FormatMp3) << "V0 (VBR, about 245kbps)" << true;
    QTest::newRow("FLAC") << int(FormatFlac) << "Compression level 8 (smallest)" << false;
    QTest::newRow("Opus") << int(FormatOpus) << "1.Lowest (audio bitrate: 48kbps)" << true;
}

// A sound-only format chosen by keys from AVI: the letter box, the
// picture's lists and the video copy rest; the sound's copy, the volume and
// even loudness stay; the size limit stays but for FLAC, which says why.
// Back on AVI everything is as it was; OK keeps the letter box as it stood
// and the quality in the format's own key.
void OutputSettingsDialogTest::soundOnlyRestsThePictureControls()
{
    QFETCH(int, format);
    QFETCH(QString, quality);
    QFETCH(bool, limitOn);
    OutputSettings settings = distinctSettings();
    D dlg(settings);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // The format is found by the text of its own item in the format combo.
    QVERIFY(chooseByKeys(&dlg, D::FormatCombo, QString::fromUtf8(formatInfo(format)->comboText)));
    QCOMPARE(dlg.workingCopy().outputFormat, format);
    for (int id : {int(D::LetterboxCheck), int(D::CopyVideoCheck), int(D::VideoCodecCombo), int(D::ResolutionCombo),
                   int(D::FrameRateCombo), int(D::TvModeCombo), int(D::AspectCombo)})
        QVERIFY2(!control<QWidget>(&dlg, id)->isEnabled(), qPrintable(QString::number(id)));
    for (int id : {int(D::QualityCombo), int(D::CopyAudioCheck), int(D::VolumeSlider), int(D::EvenLoudnessCheck)})
        QVERIFY2(control<QWidget>(&dlg, id)->isEnabled(), qPrintable(QString::number(id)));
    auto* limit = control<QCheckBox>(&dlg, D::SizeLimitCheck);
    QCOMPARE(limit->isEnabled(), limitOn);
    // The size limit's tool tip says "cannot be limited" exactly when the box is disabled.
    QCOMPARE(limit->toolTip().contains("cannot be limited"), !limitOn);
    QVERIFY(chooseByKeys(&dlg, D::QualityCombo, quality));

    QVERIFY(chooseByKeys(&dlg, D::FormatCombo, "AVI Format (*.avi)"));
    QVERIFY(control<QWidget>(&dlg, D::LetterboxCheck)->isEnabled());
    QVERIFY(enabled(&dlg, D::ResolutionCombo));
    // AVI also shows the size limit box disabled, so the sound formats are not the only case of
    // it.
    QVERIFY(!limit->isEnabled());
    QVERIFY(chooseByKeys(&dlg, D::FormatCombo, QString::fromUtf8(formatInfo(format)->comboText)));
    // The quality chosen before the round trip is still shown.
    QCOMPARE(current(&dlg, D::QualityCombo), quality);
    // Space on the OK button presses it, as a keyboard user would.
    QTest::keyClick(control<QPushButton>(&dlg, kIdOk), Qt::Key_Space);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));

    OutputSettings want = distinctSettings();
    want.outputFormat = format;
    // The index is read back from the combo so the expected value does not depend on the list's
    // order.
    const int index = combo(&dlg, D::QualityCombo)->currentIndex();
    (format == FormatM4a   ? want.m4aQuality
     : format == FormatMp3 ? want.mp3Quality
     : format == FormatFlac ? want.flacLevel
                            : want.opusQuality) = index;
    QVERIFY(settings == want);
}

// Tab from the simultaneous list reaches the video box, then the sound box;
// Space toggles each. OK takes them, Cancel does not; nothing else changes.
void OutputSettingsDialogTest::copyChecksByKeyboardTakenOnOk_data()
{
    QTest::addColumn<int>("video");  // stored before
    QTest::addColumn<int>("audio");
    QTest::addColumn<bool>("toggleVideo");
    QTest::addColumn<bool>("toggleAudio");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("videoAfter");
    QTest::addColumn<int>("audioAfter");
    QTest::addRow("both on") << 0 << 0 << true << true << true << 1 << 1;
    QTest::addRow("video off") << 1 << 1 << true << false << true << 0 << 1;
    QTest::addRow("sound on, cancelled") << 0 << 0 << false << true << false << 0 << 0;
    // A stored 5 shows as checked and, left untoggled, comes back as 5 and not 1.
    QTest::addRow("hand-edited 5 kept untouched") << 5 << 0 << false << false << true << 5 << 0;
}

void OutputSettingsDialogTest::copyChecksByKeyboardTakenOnOk()
{
    QFETCH(int, video);
    QFETCH(int, audio);
    QFETCH(bool, toggleVideo);
    QFETCH(bool, toggleAudio);
    QFETCH(bool, ok);
    OutputSettings settings = distinctSettings();
    // MKV belongs to the MP4 family, so both copy boxes are enabled.
    settings.outputFormat = FormatMkv;
    settings.mp4CopyVideo = video;
    settings.mp4CopyAudio = audio;
    const OutputSettings before = settings;
    D dlg(settings);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Any non-zero stored value shows as a checked box.
    QCOMPARE(control<QCheckBox>(&dlg, D::CopyVideoCheck)->isChecked(), video != 0);

    // Focus starts on the simultaneous list so the Tab order after it can be checked step by step.
    combo(&dlg, D::SimultaneousCombo)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control<QWidget>(&dlg, D::CopyVideoCheck));
    if (toggleVideo)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control<QWidget>(&dlg, D::CopyAudioCheck));
    if (toggleAudio)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(settings == before);  // nothing before OK

    if (ok) {
        // The size limit's box next; its number is off while the box is.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control<QWidget>(&dlg, D::SizeLimitCheck));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // With the size limit off, the next Tab passes its number and reaches OK.
        QCOMPARE(QApplication::focusWidget(), control<QWidget>(&dlg, kIdOk));
        // Return on the focused OK button accepts the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    } else {
        // Escape rejects a QDialog, so nothing is written back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }
    QTEST(settings.mp4CopyVideo, "videoAfter");
    QTEST(settings.mp4CopyAudio, "audioAfter");
    // The two copy fields are put back, so the whole-record check proves nothing else changed.
    OutputSettings rest = settings;
    rest.mp4CopyVideo = before.mp4CopyVideo;
    rest.mp4CopyAudio = before.mp4CopyAudio;
    QVERIFY(rest == before);
}

// The even-loudness box beside the volume: there for every format, reached
// with Tab from the slider and toggled with Space. While it is on the slider
// and its label rest; OK takes it, Cancel does not.
void OutputSettingsDialogTest::evenLoudnessRestsTheVolume_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("after");
    for (int format = 0; format < kFormatCount; ++format)
        QTest::addRow("format %d on", format) << format << 0 << true << 1;
    // Stored 4 counts as on; Space turns it off and OK writes 0.
    QTest::addRow("off again") << int(FormatDvd) << 1 << true << 0;
    QTest::addRow("cancelled") << int(FormatWebm) << 0 << false << 0;
    QTest::addRow("hand-edited 4 is on") << int(FormatAvi) << 4 << true << 0;
}

void OutputSettingsDialogTest::evenLoudnessRestsTheVolume()
{
    QFETCH(int, format);
    QFETCH(int, stored);
    QFETCH(bool, ok);
    OutputSettings settings = distinctSettings();
    settings.outputFormat = format;
    settings.evenLoudness = stored;
    const OutputSettings before = settings;
    D dlg(settings);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* box = control<QCheckBox>(&dlg, D::EvenLoudnessCheck);
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Even loudness"));
    QVERIFY(box->isEnabled());
    QVERIFY(!box->toolTip().isEmpty());
    QVERIFY(dlg.rect().contains(box->geometry()));
    QVERIFY2(box->sizeHint().width() <= box->width(),
             qPrintable(QStringLiteral("needs %1 pixels, has %2").arg(box->sizeHint().width()).arg(box->width())));
    for (QWidget* other : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (other != box && other->isVisible())
            QVERIFY2(!other->geometry().intersects(box->geometry()), qPrintable(other->objectName()));
    auto* slider = control<QSlider>(&dlg, D::VolumeSlider);
    auto* label = control<QLabel>(&dlg, D::VolumeLabel);
    QCOMPARE(box->isChecked(), stored != 0);
    // While the box is on, the slider and its label are disabled.
    QCOMPARE(slider->isEnabled(), stored == 0);
    QCOMPARE(label->isEnabled(), stored == 0);

    // Tab from the first list reaches the box right after the slider, or,
    // with the slider resting, passes it by.
    control<QWidget>(&dlg, D::FormatCombo)->setFocus();
    QWidget* previous = nullptr;
    // The 40-press bound stops a focus chain that never reaches the box from looping forever.
    for (int tabs = 0; tabs < 40 && QApplication::focusWidget() != box; ++tabs) {
        previous = QApplication::focusWidget();
        // The slider may take focus only while it is enabled.
        QVERIFY(previous != slider || slider->isEnabled());
        QTest::keyClick(previous, Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), box);
    // With the slider enabled the box comes right after it in Tab order.
    if (stored == 0)
        QCOMPARE(previous, slider);
    QTest::keyClick(box, Qt::Key_Space);
    // Space flips the box, and the slider and label follow it at once.
    QCOMPARE(box->isChecked(), stored == 0);
    QCOMPARE(slider->isEnabled(), stored != 0);
    QCOMPARE(label->isEnabled(), stored != 0);
    // The slider's text stays what it was: only the choice rests.
    QCOMPARE(label->text(), QString::fromStdString(quelvo::volumeLabel(before.volume)));
    QVERIFY(settings == before);  // nothing before OK

    // Return goes to the dialog, whose default button is OK; Escape rejects.
    QTest::keyClick(QApplication::focusWidget(), ok ? Qt::Key_Return : Qt::Key_Escape);
    QCOMPARE(dlg.result(), int(ok ? QDialog::Accepted : QDialog::Rejected));
    // Fetched late; QFETCH may come anywhere in the slot before the value is used.
    QFETCH(int, after);
    QCOMPARE(settings.evenLoudness, after);
    OutputSettings rest = settings;
    rest.evenLoudness = before.evenLoudness;
    QVERIFY(rest == before);
}

// QTEST_MAIN creates the QApplication and runs every slot; the moc include supplies the
// meta-object for a class declared in this .cpp.
QTEST_MAIN(OutputSettingsDialogTest)
#include "tst_outputsettings.moc"
