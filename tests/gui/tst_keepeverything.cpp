// Keeping what a file holds, through the real window: a batch of a DVD film
// with picture subtitles and a phone clip converts to MP4 with the real
// Brantixenc and ffmpeg. The end of the batch names what MP4 could not
// keep, before the usual message; the phone clip keeps its date and time.

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include "AddEnds.h"
#include "BarWatch.h"
#include "ScriptedUi.h"
#include "TestClips.h"
#include "encoding/CProgressDlg.h"
#include "ui/CConverterDlg.h"
#include "ui/MainWindowIds.h"

using namespace quelvo;

// Builds two real sources, a DVD-style film with a picture subtitle track and a tagged phone clip,
// converts both to MP4 through the window, then checks the closing messages, the progress bar and
// what each output kept.
class TestKeepEverything : public QObject {
    Q_OBJECT

private slots:
    // Every step below runs these external programs, so the whole case is skipped as soon as any
    // one of the three cannot be found on the path.
    void initTestCase()
    {
        for (const char* tool : {"ffmpeg", "ffprobe", "spumux"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP("ffmpeg or spumux is not installed");
        // The config home points at a temporary subfolder, so the window reads and writes its
        // settings there rather than in the user's own config.
        qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/quelvo-keep-config");
    }

    void whatCannotBeKeptIsNamedAtTheEnd()
    {
        QTemporaryDir dir;
        const std::string programDir = dir.path().toStdString() + "/";
        // The temporary folder serves as the window's program folder, so the encoder is linked in
        // beside it where the window will look.
        QVERIFY(QFile::link(QUELVO_BIN_DIR "/Brantixenc", dir.filePath("Brantixenc")));
        QDir().mkpath(dir.filePath("in"));
        const QString picture = dir.filePath("sub.png"), plain = dir.filePath("plain.mpg");
        const QString film = dir.filePath("in/film.mpg"), phone = dir.filePath("in/IMG_0001.MOV");
        // A single transparent RGBA frame with a filled white box becomes the subtitle picture
        // that spumux will put into the film.
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i",
                              "color=c=black@0.0:s=720x576,format=rgba,drawbox=x=100:y=480:w=300:h=40:color=white@1:t=fill",
                              "-frames:v", "1", picture}));
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i",
                              "sine=duration=2", "-target", "pal-dvd", "-b:v", "1000k", plain}));
        // The subtitle description shows that one picture from 0.20 s to 1.50 s; spumux reads it
        // together with the plain MPEG.
        QFile xml(dir.filePath("sub.xml"));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write(QStringLiteral("<subpictures><stream><spu start=\"00:00:00.20\" end=\"00:00:01.50\" image=\"%1\"/>"
                                 "</stream></subpictures>")
                      .arg(picture)
                      .toUtf8());
        xml.close();
        QProcess spumux;
        spumux.setStandardInputFile(plain);
        spumux.setStandardOutputFile(film);
        // spumux reads the plain MPEG on standard input and writes the film with its subtitle
        // stream on standard output.
        spumux.start("spumux", {"-s", "0", xml.fileName()});
        QVERIFY(spumux.waitForFinished(60000) && spumux.exitCode() == 0);
        // The creation_time tag written here is the value the MP4 output must still carry after
        // conversion.
        QVERIFY(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
                              "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata",
                              "creation_time=2024-07-01T10:11:12.000000Z", "-f", "mov", phone}));
        const timespec filmed[2] = {{1719828672, 0}, {1719828672, 0}};  // 2024-07-01 10:11:12 UTC
        // Access and modification times are both set, so the output's modification time can be
        // compared with this same value afterwards.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(phone).constData(), filmed, 0), 0);

        test::ScriptedUi ui;
        CConverterDlg w(nullptr, programDir);
        QVERIFY(test::chooseByKeys(qobject_cast<QComboBox*>(w.control(ids::FormatCombo)), "MP4 Format (*.mp4)"));
        const QString out = dir.filePath("out");
        qobject_cast<QLineEdit*>(w.control(ids::OutputFolderEdit))->setText(out);
        // The scripted UI answers the Add dialog with both files in one pick.
        ui.fileAnswers = {QStringList{film, phone}};
        QVERIFY(w.onCommand(ids::Add));
        QVERIFY(test::addEnded(w.sourceList()));
        QCOMPARE(w.context().sources.count, 2);

        test::BarWatch bar(w.progressWindow());
        QVERIFY(w.onCommand(ids::Convert));
        // Both checks on the messages come after onCommand returns, so the batch has already ended
        // by the time the bar watch is stopped.
        bar.stop();

        // Exactly two messages arrive: the note about what could not be kept comes first, then the
        // usual completion message.
        QCOMPARE(ui.messages.size(), size_t(2));
        QCOMPARE(ui.messages[0].text,
                 QStringLiteral("1 file could not keep everything:\n%1: the picture subtitles of track 4, which MP4 cannot "
                                "hold.\nConvert to MKV to keep everything.")
                     .arg(film));
        QVERIFY2(ui.messages[1].text.startsWith("Mission accomplished! Total Time:"), qPrintable(ui.messages[1].text));
        QVERIFY(!bar.positions.isEmpty());
        // An empty stepBack() means the bar never moved backwards at any point in the batch.
        QVERIFY2(bar.stepBack().isEmpty(), qPrintable(bar.stepBack()));
        QCOMPARE(bar.positions.last(), 1000);

        const QString phoneOut = out + "/IMG_0001.mp4";
        QCOMPARE(QFileInfo(phoneOut).lastModified().toSecsSinceEpoch(), qint64(1719828672));
        QCOMPARE(test::programOutput("ffprobe", {"-v", "error", "-show_entries", "format_tags=creation_time", "-of",
                                 "default=noprint_wrappers=1:nokey=1", phoneOut}),
                 QStringLiteral("2024-07-01T10:11:12.000000Z"));
        // Selecting only subtitle streams prints nothing, so the film's MP4 has no subtitle track
        // at all.
        QCOMPARE(test::programOutput("ffprobe", {"-v", "error", "-select_streams", "s", "-show_entries", "stream=index", "-of", "csv=p=0",
                                 out + "/film.mp4"}),
                 QString());
    }
};

QTEST_MAIN(TestKeepEverything)
#include "tst_keepeverything.moc"
