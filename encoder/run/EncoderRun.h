#pragma once
// The two kinds of run: a probe reports the source's media values, a
// conversion writes the output and reports its position.

#include <signal.h>

#include "encoder/job/EncoderJob.h"
#include "encoder/run/ReportChannel.h"

namespace brantixenc {

// SIGTERM, SIGINT, SIGHUP and SIGQUIT: blocked for the whole run and read
// from a signalfd, so that a conversion cleans up before it exits; only
// while the source is probed do they end the process at once.
sigset_t terminationSignals();

// Both return Brantixenc's exit code and print a one-line reason on stderr
// for anything but success. signalFd: a signalfd for the termination signals.
int runProbe(const EncoderJob& job, ReportChannel& channel, int signalFd);
int runConversion(const EncoderJob& job, ReportChannel& channel, int signalFd);

}  // namespace brantixenc
