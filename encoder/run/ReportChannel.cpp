/*
 * Writes one report line and then waits for the program's answer line, while also watching
 * signalFd, buffering any partial input between reads. send tells apart an answer, a signal and a
 * closed channel; stillOpen is for between reports and checks without blocking whether the other
 * side is gone.
 */
#include "encoder/run/ReportChannel.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brantixenc {

// Close-on-exec keeps the channel out of any child started with exec.
ReportChannel::ReportChannel(int fd) : fd_(fd)
{
    int flags = fcntl(fd_, F_GETFD);
    if (flags != -1)
        fcntl(fd_, F_SETFD, flags | FD_CLOEXEC);
}

bool ReportChannel::writeAll(const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed socket peer into an error instead of SIGPIPE.
        ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd_, data, size);  // a terminal or pipe, by hand
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

ReportChannel::Answer ReportChannel::send(uint32_t code, int32_t value, int signalFd,
                                          const std::function<void()>& beforeLongWait, int graceMs)
{
    const std::string line = quelvo::formatReport({code, value});
    if (!writeAll(line.data(), line.size()))
        return {Outcome::Closed, 0};
    // beforeLongWait runs at most once, either at once when graceMs is 0 or less, or after graceMs
    // pass without an answer: with 200, a silence of 200 ms calls it and polling then waits
    // without a timeout.
    bool longWait = !beforeLongWait;
    if (!longWait && graceMs <= 0) {
        beforeLongWait();
        longWait = true;
    }
    while (true) {
        // A line already buffered is answered without polling; an answer that does not parse
        // counts as continue.
        if (auto answer = buffer_.nextLine())
            return {Outcome::Answered, quelvo::parseResult(*answer).value_or(quelvo::kResultContinue)};
        pollfd fds[2] = {{fd_, POLLIN, 0}, {signalFd, POLLIN, 0}};
        int ready = ::poll(fds, signalFd >= 0 ? 2 : 1, longWait ? -1 : graceMs);
        if (ready == 0 && !longWait) {
            beforeLongWait();
            longWait = true;
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return {Outcome::Closed, 0};
        }
        // The signal is checked first, so a stop wins when both are ready.
        if (signalFd >= 0 && (fds[1].revents & POLLIN))
            return {Outcome::Signalled, 0};
        // Hang-up or error flags also lead to a read, whose 0 or failure reports Closed.
        if (fds[0].revents) {
            char chunk[256];
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {Outcome::Closed, 0};
            buffer_.append({chunk, size_t(n)});
        }
    }
}

bool ReportChannel::stillOpen()
{
    char chunk[256];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == ENOTSOCK) {
        pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return true;
        n = ::read(fd_, chunk, sizeof chunk);
    }
    // On a socket, EAGAIN means nothing arrived and the peer is still there.
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0)
        return false;
    // Nothing is asked between reports; whatever arrives is not a result.
    buffer_ = {};
    return true;
}

}  // namespace brantixenc
