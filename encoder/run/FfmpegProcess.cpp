/*
 * Starts ffmpeg with fork and execvp, with its stdin and stdout on /dev/null and its stderr and
 * progress descriptor on two pipes whose read ends the parent keeps. pause, resume and kill signal
 * the child's whole process group, wait reaps it, and the destructor kills and reaps a child still
 * running and then closes both read ends. start sets the pid and descriptors only once the fork
 * has succeeded.
 */
#include "encoder/run/FfmpegProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brantixenc {

namespace {

// Setting the descriptor to -1 makes a second call harmless, as when closeProgress runs before the
// destructor does.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool fail(std::string* error, const char* what)
{
    if (error)
        *error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void execChild(char* const* argv, pid_t parent, int progressWrite, int errorWrite)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);  // Brantixenc died before the death signal was armed
    // A blocked mask and an ignored SIGPIPE both survive exec, so both are reset here for ffmpeg
    // to receive signals normally.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);

    // Lift both pipe ends above the standard numbers before placing them.
    int progress = ::fcntl(progressWrite, F_DUPFD_CLOEXEC, 10);
    // If a pipe end sat at 2 or 3, dup2 onto that number would close it, so both ends are first
    // copied to 10 or above. dup2 clears close-on-exec on 0 to 3, so only those four survive exec.
    int errors = ::fcntl(errorWrite, F_DUPFD_CLOEXEC, 10);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (progress < 0 || errors < 0 || null < 0)
        ::_exit(127);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(errors, 2);
    ::dup2(progress, FfmpegProcess::kChildProgressFd);
    ::execvp(argv[0], argv);
    // Reached only when execvp fails; fd 2 is now the error pipe, so the parent reads this reason
    // from errorFd.
    const char* msg = "cannot start ffmpeg: ";
    ::write(2, msg, std::strlen(msg));
    const char* why = std::strerror(errno);
    ::write(2, why, std::strlen(why));
    ::write(2, "\n", 1);
    ::_exit(127);
}

}  // namespace

FfmpegProcess::~FfmpegProcess()
{
    if (pid_ > 0) {
        kill();
        wait();
    }
    closeProgress();
    closeErrors();
}

bool FfmpegProcess::start(const std::vector<std::string>& args, std::string* error)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int progress[2], errors[2];
    // Close-on-exec on all four ends keeps the pipes out of ffmpeg apart from the copies placed on
    // 2 and 3.
    if (::pipe2(progress, O_CLOEXEC) != 0)
        return fail(error, "cannot make a pipe");
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        ::close(progress[0]);
        ::close(progress[1]);
        return fail(error, "cannot make a pipe");
    }
    // Taken before fork so the child can tell whether its parent has already gone.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0)
        execChild(argv.data(), parent, progress[1], errors[1]);
    ::close(progress[1]);
    ::close(errors[1]);
    // On a failed fork both read ends are closed and pid_ is left unchanged.
    if (pid < 0) {
        ::close(progress[0]);
        ::close(errors[0]);
        return fail(error, "cannot start ffmpeg");
    }
    // Also from here, so that a signal sent before the child ran setpgid
    // already reaches its group.
    ::setpgid(pid, pid);
    pid_ = pid;
    progressFd_ = progress[0];
    errorFd_ = errors[0];
    return true;
}

void FfmpegProcess::pause()
{
    // The guard matters: with pid_ at -1, -pid_ would be 1, and with 0 the signal would reach
    // Brantixenc's own group.
    if (pid_ > 0)
        ::kill(-pid_, SIGSTOP);
}

void FfmpegProcess::resume()
{
    if (pid_ > 0)
        ::kill(-pid_, SIGCONT);
}

void FfmpegProcess::kill()
{
    if (pid_ > 0)
        ::kill(-pid_, SIGKILL);
}

int FfmpegProcess::wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    // Retries when interrupted; any other error gives -1 and still forgets the pid.
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    // Cleared so that later signals never go to a reaped pid that may have been reused.
    pid_ = -1;
    return status;
}

void FfmpegProcess::closeProgress()
{
    closeFd(progressFd_);
}

void FfmpegProcess::closeErrors()
{
    closeFd(errorFd_);
}

}  // namespace brantixenc
