// Starting the encoder with its report channel: what the child finds at
// start, what a failed start says, and that the caller is left as it was.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "TestFiles.h"
#include "platform/ChildProcess.h"

namespace quelvo {
namespace {

std::string writeScript(const std::string& path, const std::string& body, mode_t mode = 0755)
{
    test::writeText(path, body);
    chmod(path.c_str(), mode);
    return path;
}

std::string readAll(int fd)
{
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

unsigned long long signalMask(const std::string& status, const std::string& name)
{
    const size_t at = status.find(name + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

// The child reports, over the channel itself, what it inherited: the
// argument string, standard input, its blocked signals.
TEST(ChildProcess, ChildGetsTheChannelTheCallersSignalMaskAndNoInput)
{
    test::TempFolder dir;
    // Perl, not a shell: a shell sets up its own signal state.
    const std::string script = writeScript(dir.file("enc"),
                                           "#!/usr/bin/perl\n"
                                           "my ($fd) = $ARGV[0] =~ /(\\d+)$/;\n"
                                           "open(my $out, '>&=', $fd) or die;\n"
                                           "print $out \"arg=$ARGV[0]\\n\";\n"
                                           "print $out 'stdin=', readlink('/proc/self/fd/0'), \"\\n\";\n"
                                           "open(my $st, '<', '/proc/self/status');\n"
                                           "print $out grep { /^SigBlk/ } <$st>;\n");
    // A caller with a signal blocked.
    sigset_t usr2, before, after;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &usr2, &before);

    std::string error;
    auto child = startWithChannel(script, [](int fd) { return "\"a b.avi\" -endpos 9:0:0 1 " + std::to_string(fd); },
                                  &error);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    ASSERT_TRUE(child) << error;
    const std::string said = readAll(child->socket);
    int status = 0;
    const pid_t reaped = waitpid(child->pid, &status, 0);
    ::close(child->socket);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    EXPECT_EQ(reaped, child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(said.find("arg=\"a b.avi\" -endpos 9:0:0 1 "), std::string::npos) << said;
    EXPECT_NE(said.find("stdin=/dev/null"), std::string::npos) << said;
    // Blocked as the caller had it: nothing blocked only for the start.
    EXPECT_EQ(signalMask(said, "SigBlk"), 1ull << (SIGUSR2 - 1)) << said;
    // The caller's own mask is as it was before the start.
    EXPECT_EQ(sigismember(&after, SIGUSR2), 1);
    EXPECT_EQ(sigismember(&after, SIGTERM), 0);
}

TEST(ChildProcess, FailedStartsSayWhyAndLeaveNoChild)
{
    test::TempFolder dir;
    struct Case {
        const char* name;
        std::string program;
        const char* why;
    };
    const Case cases[] = {
        {"missing", dir.file("none"), "No such file or directory"},
        {"not executable", writeScript(dir.file("plain"), "#!/bin/sh\n", 0644), "Permission denied"},
        // Passes the access check, fails in execv: the child must say so.
        {"no program format", writeScript(dir.file("garbage"), "\x01\x02\x03 not a program\n"),
         "Exec format error"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto child = startWithChannel(c.program, [](int fd) { return std::to_string(fd); }, &error);
        EXPECT_FALSE(child) << c.name;
        EXPECT_EQ(error, c.why) << c.name;
    }
    // Every child of a failed start has been reaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace quelvo
