#pragma once
// Starts the encoder program and answers its reports.
//
// A run is built from the argument string, started as "<program
// dir>Brantixenc" with the report socket inherited, and left to the event
// loop: its reports are answered as they come and its end is a signal of
// its EncoderProcess. Nothing here waits.

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoding/ConverterContext.h"
#include "encoding/EncoderProcess.h"

class QWidget;

namespace quelvo {

// The encoder's exit code for a conversion stopped on request.
constexpr int kEncoderExitStopped = 3;

class EncoderInterface {
public:
    // Takes a progress position (seconds) and returns 1 to stop the encoder.
    using ProgressSinkFn = std::function<int32_t(double position)>;

    EncoderInterface(ConverterContext& context, QWidget* owner);

    void setProgressSink(ProgressSinkFn sink) { progress_ = std::move(sink); }
    // The encoder program to run; defaults to programDirectory + "Brantixenc".
    void setEncoderPath(const std::string& path) { encoderPath_ = path; }
    std::string encoderPath() const;

    // Whether any run started here is still going.
    bool running() const;

    // Starts one run without waiting for it; its reports go to the handler
    // set on it (by default OnEncoderReport). nullptr when it could not be
    // started: then the user is told once, naming the encoder's path.
    // sourceRate is the row's frame rate.
    std::unique_ptr<EncoderProcess> startRun(const std::string& sourcePath,
                                             const std::string& outputPath, int32_t padWidth,
                                             int32_t padHeight, int32_t mode, double sourceRate);

    // Starts a probe of every file in sources (at least one) in one run;
    // with several, each file's reports follow a kReportProbeFile report.
    // nullptr as startRun.
    std::unique_ptr<EncoderProcess> startProbe(const std::vector<std::string>& sources,
                                               const std::string& outputPath);

    // Decodes one report into probe values or progress; returns the result
    // sent back to the encoder.
    int32_t OnEncoderReport(uint32_t code, int32_t value);
    // Codes -1..-4 store a probe value into the staging slot (result 0);
    // code 1 hands a progress position to the progress sink.
    int32_t ReportSink(int32_t code, double value);

    // Asks every running encoder to end (each removes its unfinished output).
    void terminate();
    // The "could not be started" message is shown once until this is called
    // (at the start of each add or conversion).
    void resetStartFailureNotice() { startFailureShown_ = false; }

private:
    std::unique_ptr<EncoderProcess> start(const std::function<std::string(int)>& buildArguments);

    ConverterContext& context_;
    QWidget* owner_;
    ProgressSinkFn progress_;
    std::string encoderPath_;
    bool startFailureShown_ = false;
    std::vector<QPointer<EncoderProcess>> runs_;
};

}  // namespace quelvo
