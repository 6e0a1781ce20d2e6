#include "encoding/EncoderProcess.h"

#include <QSocketNotifier>
#include <QTimer>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "protocol/EncoderFiles.h"
#include "platform/ChildProcess.h"

namespace quelvo {

namespace {
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

EncoderProcess::EncoderProcess(QObject* parent) : QObject(parent) {}

EncoderProcess::~EncoderProcess()
{
    if (running_) {
        // A child may not outlive its run's owner unreaped.
        terminateAndReap(pid_, 2000);
        if (!outputPath_.empty())
            std::remove(encoderTemporaryPath(outputPath_, pid_).c_str());
    }
    closeChannel();
    if (exitFd_ >= 0)
        ::close(exitFd_);
}

bool EncoderProcess::start(const std::string& program,
                           const std::function<std::string(int)>& buildArguments, std::string* error)
{
    auto child = startWithChannel(program, buildArguments, error);
    if (!child)
        return false;
    result_.started = true;
    running_ = true;
    channelOpen_ = true;
    pid_ = child->pid;
    socket_ = child->socket;

    readNotifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read);
    connect(readNotifier_, &QSocketNotifier::activated, this, &EncoderProcess::onReadable);
    // The process's exit descriptor tells at once when the encoder has ended;
    // without one, a timer looks now and then.
    exitFd_ = processExitDescriptor(pid_);
    if (exitFd_ >= 0) {
        exitNotifier_ = new QSocketNotifier(exitFd_, QSocketNotifier::Read);
        connect(exitNotifier_, &QSocketNotifier::activated, this, &EncoderProcess::checkExit);
    } else {
        reaper_ = new QTimer;
        connect(reaper_, &QTimer::timeout, this, &EncoderProcess::checkExit);
        reaper_->start(50);
    }
    return true;
}

void EncoderProcess::setHeld(bool held)
{
    if (held_ == held)
        return;
    held_ = held;
    updateNotifiers();
}

void EncoderProcess::updateNotifiers()
{
    // Level-triggered: whatever arrived while a notifier was off is seen as
    // soon as it is on again.
    const bool listen = running_ && !held_ && !handling_;
    if (readNotifier_)
        readNotifier_->setEnabled(listen && channelOpen_);
    if (exitNotifier_)
        exitNotifier_->setEnabled(listen);
    if (reaper_) {
        if (listen && !reaper_->isActive())
            reaper_->start(50);
        else if (!listen)
            reaper_->stop();
    }
}

void EncoderProcess::terminate()
{
    if (!running_ || pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    // A run stuck where no signal but SIGKILL reaches it (a read from a hung
    // mount) must not keep the window from closing.
    if (!killTimer_) {
        killTimer_ = new QTimer(this);
        killTimer_->setSingleShot(true);
        connect(killTimer_, &QTimer::timeout, this, [this] {
            if (running_)
                ::kill(pid_, SIGKILL);
        });
        killTimer_->start(kStopGraceMs);
    }
}

void EncoderProcess::startTimeLimit(int ms)
{
    if (!timeLimit_) {
        timeLimit_ = new QTimer(this);
        timeLimit_->setSingleShot(true);
        // A coarse timer may fire a second early; a slow source gets its whole time.
        timeLimit_->setTimerType(Qt::PreciseTimer);
        connect(timeLimit_, &QTimer::timeout, this, [this] {
            if (held_)
                timeLimit_->start(kStopGraceMs);
            else
                terminate();
        });
    }
    timeLimit_->start(ms);
}

void EncoderProcess::stopTimeLimit()
{
    if (timeLimit_)
        timeLimit_->stop();
}

void EncoderProcess::onReadable()
{
    // A report may open a modal question: no re-entry while it is answered,
    // and the end of the run is noticed after the answer.
    handling_ = true;
    updateNotifiers();
    char buf[4096];
    ssize_t n;
    do {
        n = ::recv(socket_, buf, sizeof buf, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        lines_.append(std::string_view(buf, static_cast<size_t>(n)));
        while (auto line = lines_.nextLine()) {
            int32_t result = kResultContinue;
            if (auto report = parseReport(*line); report && handler_)
                result = handler_(report->code, report->value);
            if (!writeAll(socket_, formatResult(result))) {
                channelOpen_ = false;
                break;
            }
        }
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        channelOpen_ = false;
    }
    handling_ = false;
    updateNotifiers();
    if (!held_)
        checkExit();
}

void EncoderProcess::checkExit()
{
    if (!running_ || handling_ || held_)
        return;
    const std::optional<ExitStatus> status = pollExit(pid_);
    if (!status)
        return;
    running_ = false;
    stopTimeLimit();
    updateNotifiers();
    closeChannel();
    if (exitFd_ >= 0) {
        ::close(exitFd_);
        exitFd_ = -1;
    }
    // An encoder killed by a signal had no chance to remove its unfinished file.
    if (!status->exited && !outputPath_.empty())
        std::remove(encoderTemporaryPath(outputPath_, pid_).c_str());
    result_.exited = status->exited;
    result_.exitCode = status->exitCode;
    result_.signal = status->signal;
    emit finished();
}

void EncoderProcess::closeChannel()
{
    // Called from a notifier's own signal: they go once it has returned.
    for (QObject* o : {static_cast<QObject*>(readNotifier_), static_cast<QObject*>(exitNotifier_),
                       static_cast<QObject*>(reaper_)}) {
        if (!o)
            continue;
        if (auto* n = qobject_cast<QSocketNotifier*>(o))
            n->setEnabled(false);
        if (auto* t = qobject_cast<QTimer*>(o))
            t->stop();
        o->disconnect(this);
        o->deleteLater();
    }
    readNotifier_ = nullptr;
    exitNotifier_ = nullptr;
    reaper_ = nullptr;
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    channelOpen_ = false;
}

}  // namespace quelvo
