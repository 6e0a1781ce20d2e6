#pragma once
// One add of files and folders to the list, as an object that the window's
// own event loop drives: the folders are walked on a worker thread, then
// the files are probed by encoder runs side by side. Each file that passes
// is handed over by rowProbed in the chosen order, as soon as the probes
// before it are done; finished comes once, at the end.

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "encoding/OutputPaths.h"
#include "sources/FolderWalk.h"
#include "sources/SourceList.h"

class QThread;

namespace quelvo {

class EncoderInterface;
class EncoderProcess;
struct ConverterContext;

class SourceAdd : public QObject {
    Q_OBJECT
public:
    // extensions: what a folder adds. The list and the settings are read
    // when the add starts and when each probe run starts.
    SourceAdd(const ConverterContext& context, EncoderInterface& encoder,
              std::vector<std::string> extensions, QObject* parent = nullptr);
    // A walk under way is told to stop and waited for; probe runs still
    // going are ended with their processes.
    ~SourceAdd() override;

    // A folder stands for every video file in its tree (in walk order), each
    // to be written to the same subfolder below the output folder. finished
    // may come before this returns (nothing to walk or probe).
    void start(const QStringList& paths);
    // As the user asks (Esc): a walk under way ends and nothing of it is
    // added; probes under way finish and their files go in; nothing further
    // is probed.
    void end();
    // The window is closing: as end, but the files of the probes under way
    // are not added and nothing is named.
    void stop();

    bool walking() const { return walker_ != nullptr; }
    bool stopped() const { return stopRequested_; }
    // After finished: what the user is told, in the chosen order; an add
    // ended early names only what it reached.
    QStringList messages() const;
    // After finished: links that lead out of an added folder, not followed.
    const QStringList& outside() const { return outside_; }

    // At most so many files, and so many characters of their paths, go to
    // one probe run.
    static constexpr size_t kProbeRunFiles = 16;
    static constexpr qsizetype kProbeRunPathBytes = 16384;

signals:
    void rowProbed(const QString& path, const QString& subfolder, const quelvo::ProbeRecord& record);
    void finished();

private:
    // Every chosen file in the chosen order, a folder's files in its place:
    // refused by its path, or probed.
    struct Entry {
        QString path;
        QString message;    // what the user is told afterwards, if anything
        QString subfolder;  // below the folder it was added through
    };
    struct ProbeRun;
    // On the worker: the chosen paths as entries, a folder's walked files
    // in its place.
    void collect(const std::vector<std::string>& listed, const std::vector<std::string>& skip);
    void walkEnded();
    void take(const QString& path, const QString& subfolder, bool throughFolder);
    void startProbes();
    std::vector<int> takeFiles();
    void runEnded(ProbeRun* run);
    int32_t onProbeReport(ProbeRun* run, uint32_t code, int32_t value);
    void appendReady();
    void fileDone(int p, bool failed);
    const QString& pathOf(int p) const;
    void finish();

    const ConverterContext& context_;
    EncoderInterface& encoder_;
    std::vector<std::string> extensions_;
    QStringList paths_;

    QThread* walker_ = nullptr;
    std::atomic<bool> walkStop_{false};

    // Written by the worker only, until it has ended.
    std::vector<Entry> entries_;
    std::vector<int> probed_;  // entry of each probe, in order
    // Probe names are made against the list as it stands and grows, looked
    // up in one set: a list of thousands must not be compared name by name.
    // The same set keeps a folder's file from going in twice.
    ProtectedPaths listed_;
    ProtectedPaths chosen_;
    QStringList outside_;
    // Worker's until here.

    std::vector<ProbeRecord> records_;
    std::vector<bool> done_;
    std::vector<bool> alone_;
    std::deque<int> waiting_;
    std::vector<std::unique_ptr<ProbeRun>> running_;
    std::vector<std::unique_ptr<ProbeRun>> ended_;  // kept: a run ends inside its own signal
    size_t runSlots_ = 1;
    size_t nextToAppend_ = 0;

    bool endRequested_ = false;
    bool stopRequested_ = false;
    bool finished_ = false;
};

}  // namespace quelvo
