#include "sources/SourceAdd.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <utility>

#include "encoding/CommandLine.h"
#include "encoding/ConverterContext.h"
#include "encoding/EncoderInterface.h"
#include "encoding/EncoderProcess.h"
#include "protocol/ReportProtocol.h"

namespace quelvo {

namespace {

QString loadFailed(const QString& path)
{
    return QStringLiteral("Load file %1 failed.").arg(path);
}

// Why a path cannot be handed to the encoder, or empty when it can: the
// argument string quotes it, so a double quote would end it early and let
// the rest of the name pass as options.
QString pathRefusal(const QString& path)
{
    const std::string text = path.toStdString();
    if (text.size() > kMaxPathLength)
        // The limit counts the bytes of the path as the system stores it;
        // a letter outside ASCII takes two or more.
        return loadFailed(path) + QStringLiteral(" Its path is longer than 255 bytes.");
    if (text.find('"') != std::string::npos)
        return loadFailed(path) + QStringLiteral(" Its path holds a double quote (\").");
    return {};
}

}  // namespace

// Files are probed several to a run: the encoder's start (it loads
// libavformat) costs more than the probe of a short clip. A run that ends
// before it reaches all of its files hands the rest back, each to be
// probed alone.
struct SourceAdd::ProbeRun {
    std::unique_ptr<EncoderProcess> process;
    std::vector<int> files;  // probe indices, in order
    int current = -1;        // index into files of the file being probed
};

SourceAdd::SourceAdd(const ConverterContext& context, EncoderInterface& encoder,
                     std::vector<std::string> extensions, QObject* parent)
    : QObject(parent), context_(context), encoder_(encoder), extensions_(std::move(extensions))
{
}

SourceAdd::~SourceAdd()
{
    if (walker_) {
        walkStop_ = true;
        walker_->wait();
        delete walker_;
    }
}

void SourceAdd::start(const QStringList& paths)
{
    paths_ = paths;
    std::vector<std::string> listed;
    for (const SourceRow& r : context_.sources)
        listed.push_back(r.path);
    runSlots_ = static_cast<size_t>(std::max(1, SimultaneousRuns(context_.settings)));

    // A folder's tree can be large, or on a mount that answers slowly (even
    // whether a path is a folder, or which file a listed path is, can take
    // that long): the window's thread only ever waits for its events.
    walker_ = QThread::create(
        [this, listed = std::move(listed), skip = std::vector<std::string>{context_.settings.outputFolder}] {
            collect(listed, skip);
        });
    connect(walker_, &QThread::finished, this, &SourceAdd::walkEnded);
    walker_->start();
}

void SourceAdd::collect(const std::vector<std::string>& listed, const std::vector<std::string>& skip)
{
    for (const std::string& path : listed)
        listed_.add(path);
    for (const QString& path : paths_) {
        if (walkStop_)
            return;
        if (!QFileInfo(path).isDir()) {
            take(path, {}, false);
            continue;
        }
        const FolderWalk walk = WalkFolder(path.toStdString(), extensions_, skip, &walkStop_);
        // A folder that gives nothing is named, as a file that gives nothing is.
        if (walk.files.empty() && walk.unreadable.empty() && walk.outside.empty())
            entries_.push_back(Entry{path, loadFailed(path), {}});
        for (const WalkedFile& f : walk.files)
            take(QString::fromStdString(f.path), QString::fromStdString(f.subfolder), true);
        // What could not be read is named after the add, as a failed probe is.
        for (const std::string& unreadable : walk.unreadable) {
            const QString name = QString::fromStdString(unreadable);
            entries_.push_back(Entry{name, loadFailed(name), {}});
        }
        for (const std::string& link : walk.outside)
            outside_ << QString::fromStdString(link);
    }
}

void SourceAdd::end()
{
    endRequested_ = true;
    walkStop_ = true;
}

void SourceAdd::stop()
{
    stopRequested_ = true;
    walkStop_ = true;
}

void SourceAdd::walkEnded()
{
    walker_->wait();
    delete walker_;
    walker_ = nullptr;
    // A walk cut short is not the folder: nothing of it goes in.
    if (endRequested_ || stopRequested_) {
        entries_.clear();
        probed_.clear();
        outside_.clear();
        finish();
        return;
    }

    const size_t probeCount = probed_.size();
    records_.resize(probeCount);
    done_.assign(probeCount, false);
    alone_.assign(probeCount, false);
    for (size_t p = 0; p < probeCount; ++p)
        waiting_.push_back(static_cast<int>(p));
    startProbes();
    if (running_.empty())
        finish();
}

void SourceAdd::take(const QString& path, const QString& subfolder, bool throughFolder)
{
    // A folder added again adds only what is new in it; a file chosen by
    // itself goes in as often as it is chosen.
    const std::string bytes = path.toStdString();
    if (throughFolder && (listed_.contains(bytes) || chosen_.contains(bytes)))
        return;
    chosen_.add(bytes);
    Entry e{path, pathRefusal(path), subfolder};
    if (e.message.isEmpty())
        probed_.push_back(static_cast<int>(entries_.size()));
    entries_.push_back(std::move(e));
}

const QString& SourceAdd::pathOf(int p) const
{
    return entries_[static_cast<size_t>(probed_[static_cast<size_t>(p)])].path;
}

void SourceAdd::appendReady()
{
    // Rows go in in the chosen order, each as soon as every earlier probe is done.
    while (nextToAppend_ < probed_.size() && done_[nextToAppend_]) {
        const size_t p = nextToAppend_++;
        Entry& e = entries_[static_cast<size_t>(probed_[p])];
        if (records_[p].failed) {
            e.message = loadFailed(e.path);
            continue;
        }
        listed_.add(e.path.toStdString());
        emit rowProbed(e.path, e.subfolder, records_[p]);
    }
}

void SourceAdd::fileDone(int p, bool failed)
{
    if (failed)
        records_[static_cast<size_t>(p)].failed = true;
    done_[static_cast<size_t>(p)] = true;
}

std::vector<int> SourceAdd::takeFiles()
{
    // Split evenly over the slots, so that every slot works and the rows
    // keep coming in order.
    std::vector<int> files{waiting_.front()};
    waiting_.pop_front();
    if (alone_[static_cast<size_t>(files.front())])
        return files;
    const size_t even = (waiting_.size() + 1 + runSlots_ - 1) / runSlots_;
    const size_t wanted = std::min(kProbeRunFiles, even);
    qsizetype bytes = pathOf(files.front()).size();
    while (files.size() < wanted && !waiting_.empty() && !alone_[static_cast<size_t>(waiting_.front())] &&
           bytes + pathOf(waiting_.front()).size() <= kProbeRunPathBytes) {
        bytes += pathOf(waiting_.front()).size();
        files.push_back(waiting_.front());
        waiting_.pop_front();
    }
    return files;
}

void SourceAdd::startProbes()
{
    while (!stopRequested_ && !endRequested_ && !waiting_.empty() && running_.size() < runSlots_) {
        auto run = std::make_unique<ProbeRun>();
        run->files = takeFiles();
        std::vector<std::string> paths;
        for (int p : run->files)
            paths.push_back(pathOf(p).toStdString());
        const Entry& first = entries_[static_cast<size_t>(probed_[static_cast<size_t>(run->files.front())])];
        std::string output =
            MakeOutputPath(SubfolderOf(context_.settings.outputFolder, first.subfolder.toStdString()),
                           context_.settings.outputFormat, paths.front(), listed_);
        // A probe writes nothing, but the encoder wants a name; the row's
        // own name is settled when it is converted.
        if (output.empty())
            output = "probe.avi";
        run->process = encoder_.startProbe(paths, output);
        if (!run->process) {
            for (int p : run->files)
                fileDone(p, true);
            appendReady();
            continue;
        }
        ProbeRun* r = run.get();
        if (run->files.size() == 1)
            run->current = 0;
        r->process->startTimeLimit(EncoderProcess::kProbeTimeLimitMs);
        r->process->setReportHandler(
            [this, r](uint32_t code, int32_t value) { return onProbeReport(r, code, value); });
        connect(r->process.get(), &EncoderProcess::finished, this, [this, r] { runEnded(r); });
        running_.push_back(std::move(run));
    }
}

int32_t SourceAdd::onProbeReport(ProbeRun* r, uint32_t code, int32_t value)
{
    if (code != kReportProbeFile) {
        if (r->current >= 0)
            records_[static_cast<size_t>(r->files[static_cast<size_t>(r->current)])].take(code, value);
        return kResultContinue;
    }
    if (value != r->current + 1 || value >= static_cast<int32_t>(r->files.size())) {
        r->process->terminate();  // not the file expected: nothing more it says counts
        return kResultStop;
    }
    if (r->current >= 0) {
        fileDone(r->files[static_cast<size_t>(r->current)], false);
        appendReady();
    }
    if (endRequested_ || stopRequested_)
        return kResultStop;
    r->current = value;
    // Each file gets the whole time.
    r->process->startTimeLimit(EncoderProcess::kProbeTimeLimitMs);
    return kResultContinue;
}

void SourceAdd::runEnded(ProbeRun* run)
{
    // What the run reached is done, the rest goes back.
    const EncoderRunResult& result = run->process->result();
    const bool several = run->files.size() > 1;
    for (int k = static_cast<int>(run->files.size()) - 1; k >= 0; --k) {
        const int p = run->files[static_cast<size_t>(k)];
        if (k < run->current) {
            continue;  // done when the next one began
        } else if (k == run->current || !several) {
            // Ended by a signal (its time ran out, or it was killed): the
            // file was not read, whatever it reported before.
            fileDone(p, !result.started || !result.exited);
        } else if (!stopRequested_ && !endRequested_) {
            alone_[static_cast<size_t>(p)] = true;
            waiting_.push_front(p);
        }
    }
    const auto it = std::find_if(running_.begin(), running_.end(),
                                 [run](const std::unique_ptr<ProbeRun>& r) { return r.get() == run; });
    ended_.push_back(std::move(*it));
    running_.erase(it);
    if (!stopRequested_) {
        appendReady();
        startProbes();
    }
    if (running_.empty())
        finish();
}

void SourceAdd::finish()
{
    if (finished_)
        return;
    finished_ = true;
    emit finished();
}

QStringList SourceAdd::messages() const
{
    QStringList out;
    if (stopRequested_)
        return out;
    const size_t reached = endRequested_ && nextToAppend_ < probed_.size()
        ? static_cast<size_t>(probed_[nextToAppend_])
        : entries_.size();
    for (size_t i = 0; i < reached; ++i)
        if (!entries_[i].message.isEmpty())
            out << entries_[i].message;
    return out;
}

}  // namespace quelvo
