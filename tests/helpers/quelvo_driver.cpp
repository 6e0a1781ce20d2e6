// A user at the keyboard for a Quelvo process that a test starts as a
// program of its own (the installed one). Qt loads it into that process as
// a generic plugin (QT_PLUGIN_PATH naming the folder above generic/,
// QT_QPA_GENERIC_PLUGINS=quelvodriver); the program holds no hook for it.
//
// It writes what it sees, one line each, to the file QUELVO_DRIVER_LOG
// names: "tip" when it closes the Tip of the Day; "message: <text>" for each
// message box, which it answers with OK; once the main window is idle
// (nothing being probed, nothing changing), "row: <path> | <duration>" for
// each row and "format: <format>"; with QUELVO_DRIVER_CHANGE=format it then
// presses Down on the format box ("changed format: <format>"); then Esc
// closes the window ("closed").

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

class Driver : public QObject {
public:
    Driver()
    {
        log_.setFileName(qEnvironmentVariable("QUELVO_DRIVER_LOG"));
        log_.open(QIODevice::WriteOnly | QIODevice::Append);
        change_ = qEnvironmentVariable("QUELVO_DRIVER_CHANGE");
        connect(&timer_, &QTimer::timeout, this, &Driver::look);
        timer_.start(40);
    }

private:
    void note(QString line)
    {
        line.replace('\\', "\\\\").replace('\n', "\\n");
        log_.write(line.toUtf8() + '\n');
        log_.flush();
    }

    static bool is(const QWidget* w, const char* className)
    {
        return qstrcmp(w->metaObject()->className(), className) == 0;
    }

    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            idleTicks_ = 0;
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            idleTicks_ = 0;
            note("message: " + box->property("plainText").toString());
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        if (is(modal, "quelvo::CTipOfTheDayDlg")) {
            note("tip");
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        if (!is(modal, "quelvo::CConverterDlg") || closed_)
            return;
        auto* list = modal->findChild<QTreeWidget*>("ctl1006");
        auto* format = modal->findChild<QComboBox*>("ctl1066");
        if (!list || !format)
            return;
        // Idle: no busy cursor and the same rows for a while.
        const int rows = list->topLevelItemCount();
        if (QGuiApplication::overrideCursor() || rows != lastRows_) {
            lastRows_ = rows;
            idleTicks_ = 0;
            return;
        }
        if (++idleTicks_ < 5)
            return;
        for (int r = 0; r < rows; ++r) {
            const QTreeWidgetItem* item = list->topLevelItem(r);
            note("row: " + item->text(1).trimmed() + " | " + item->text(2).trimmed());
        }
        note("format: " + format->currentText());
        if (change_ == "format") {
            QTest::keyClick(format, Qt::Key_Down);
            note("changed format: " + format->currentText());
        }
        closed_ = true;
        note("closed");
        QTest::keyClick(modal, Qt::Key_Escape);
    }

    QFile log_;
    QString change_;
    QTimer timer_;
    int lastRows_ = -1;
    int idleTicks_ = 0;
    bool closed_ = false;
};

}  // namespace

class DriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "quelvo_driver.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        return key.compare("quelvodriver", Qt::CaseInsensitive) == 0 ? new Driver : nullptr;
    }
};

#include "quelvo_driver.moc"
