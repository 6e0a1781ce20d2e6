#pragma once
// One run of the encoder program: started with its own report channel, its
// reports answered and its end noticed from the event loop, so that several
// runs can go on side by side. The caller's event loop does the waiting.

#include <QObject>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "protocol/ReportProtocol.h"

class QSocketNotifier;
class QTimer;

namespace quelvo {

struct EncoderRunResult {
    bool started = false;   // false: the encoder could not be started
    bool exited = false;    // ended by exit() (else by a signal)
    int exitCode = -1;      // exit status when exited
    int signal = 0;         // terminating signal otherwise
    bool succeeded() const { return started && exited && exitCode == 0; }
};

class EncoderProcess : public QObject {
    Q_OBJECT
public:
    // Decodes one report and returns the result sent back to the encoder.
    using ReportHandler = std::function<int32_t(uint32_t code, int32_t value)>;

    explicit EncoderProcess(QObject* parent = nullptr);
    // A run still going is ended (SIGTERM, then SIGKILL) and reaped.
    ~EncoderProcess() override;

    // buildArguments receives the channel's descriptor number in the child.
    // False, with error saying why, when the program cannot be started.
    bool start(const std::string& program, const std::function<std::string(int)>& buildArguments,
               std::string* error);
    void setReportHandler(ReportHandler handler) { handler_ = std::move(handler); }
    // For a conversion: the output whose temporary file a killed encoder
    // leaves behind, so that it is removed.
    void setOutputPath(std::string outputPath) { outputPath_ = std::move(outputPath); }

    // While held nothing of the run is handled: a report waits unanswered
    // (the encoder pauses its encoding after a moment) and its end is
    // noticed when it is let go again.
    void setHeld(bool held);
    bool held() const { return held_; }
    // Asks the encoder to end (it removes its unfinished output); one that
    // has not ended after kStopGraceMs is killed.
    void terminate();
    static constexpr int kStopGraceMs = 2000;
    // How long a run may take to read its source before its first report:
    // a source that never answers (a FIFO, a hung mount) must not hold the
    // program.
    static constexpr int kProbeTimeLimitMs = 20000;
    // The run is ended (as terminate) unless stopTimeLimit comes within ms;
    // started again, it counts from now. A held run may have reported
    // unheard: its time runs on until it is let go.
    void startTimeLimit(int ms);
    void stopTimeLimit();

    bool running() const { return running_; }
    pid_t pid() const { return pid_; }
    const EncoderRunResult& result() const { return result_; }

signals:
    // Once, when the process has ended and been reaped.
    void finished();

private:
    void onReadable();
    void checkExit();
    void updateNotifiers();
    void closeChannel();

    ReportHandler handler_;
    std::string outputPath_;
    EncoderRunResult result_;
    pid_t pid_ = -1;
    int socket_ = -1;
    int exitFd_ = -1;
    bool running_ = false;
    bool channelOpen_ = false;
    bool held_ = false;
    bool handling_ = false;
    LineBuffer lines_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* exitNotifier_ = nullptr;
    QTimer* reaper_ = nullptr;
    QTimer* killTimer_ = nullptr;
    QTimer* timeLimit_ = nullptr;
};

}  // namespace quelvo
