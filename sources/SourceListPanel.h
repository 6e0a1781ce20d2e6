#pragma once
// The behaviour of list control 1006: its columns and rows kept in step with
// the SourceList tables, the row commands, the context menu, and adding
// files, each probed once by the encoder, from the file dialog or by drops.

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <span>

#include "encoding/ConverterContext.h"
#include "encoding/EncoderProcess.h"
#include "sources/SourceAdd.h"
#include "platform/UiServices.h"

class QTreeWidget;
class QWidget;

namespace quelvo {

class EncoderInterface;

// Menu resource 144, the list's context menu.
const MenuTemplate& sourceListMenu();
// The file dialog's filters, in their order; the first is selected.
std::span<const FileFilter> videoFileFilters();
// The extensions of the first filter: what a folder adds.
std::span<const std::string> videoExtensions();

class SourceListPanel : public QObject {
    Q_OBJECT
public:
    // list: control 1006 as the dialog builder made it; mainWindow owns the
    // messages, the file dialog and the menu.
    SourceListPanel(ConverterContext& context, QTreeWidget* list, EncoderInterface& encoder,
                    QWidget* mainWindow);
    ~SourceListPanel() override;

    // Appends the file in the staging slot as a row; subfolder: where below
    // the output folder its output goes (a file added through a folder).
    void AppendRow(const QString& path, const QString& subfolder = {});
    void RemoveSelected();
    void MoveSelectedUp();
    void MoveSelectedDown();
    // Exchanges rows a (the selected one) and b, their values with them.
    void SwapRows(int a, int b);
    // Shows menu 144 at the cursor, or when asked from the keyboard at the
    // selected row (the list's corner without one); or at a given screen
    // point ((-1, -1) means the main window's corner). Returns the chosen
    // command or 0.
    int ShowListMenu();
    int ShowListMenu(QPoint screenPos);

    // The file dialog, then addPaths with the chosen files.
    void AddFiles();
    // The folder chooser, then addPaths with the chosen folder.
    void AddFolder();
    // What the main window's shortcut for AddFolder is, as the menu shows it.
    static constexpr const char* kAddFolderKeys = "Ctrl+Shift+O";
    // Starts an add (SourceAdd) and returns: folders are walked off the
    // window's thread, the files probed (up to the Simultaneous conversions
    // setting at once) and those that pass appended in the given order, each
    // as soon as the probes before it are done; at the end each refused file
    // is named in that order, and addEnded comes. Dropped files and folders
    // and those named on the command line arrive here too.
    void addPaths(const QStringList& paths);

    // While an add runs; commands that change the list are ignored then.
    bool busy() const { return busy_; }
    // While an add walks its folders.
    bool walking() const;
    // Ends an add in progress after the current probe (whose file is not
    // added) and without messages: the program is closing.
    void stopAdding();
    // Ends an add in progress as the user asks: a walk under way ends and
    // adds nothing; the probes under way finish and their files go in;
    // nothing further is probed, and only the files reached are named.
    void endAdding();

    QTreeWidget* list() const { return list_; }

    // A probe still going after this long is ended and its file refused:
    // a source that never answers (a FIFO, a hung mount) must not hold the
    // list.
    static constexpr int kProbeTimeLimitMs = EncoderProcess::kProbeTimeLimitMs;
    // At most so many files, and so many characters of their paths, go to
    // one probe run.
    static constexpr size_t kProbeRunFiles = SourceAdd::kProbeRunFiles;
    static constexpr qsizetype kProbeRunPathBytes = SourceAdd::kProbeRunPathBytes;

signals:
    // An add has ended and named what it had to, however it was started.
    void addEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool blocked() const;
    int firstSelectedRow() const;
    void renumber(int from);
    void move(int step);
    QPoint keyboardMenuPoint() const;
    void addFinished();

    ConverterContext& context_;
    QTreeWidget* list_;
    EncoderInterface& encoder_;
    QWidget* mainWindow_;
    SourceAdd* add_ = nullptr;
    bool busy_ = false;
    bool keyboardMenu_ = false;
};

}  // namespace quelvo
