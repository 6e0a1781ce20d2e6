/*
 * Starts encoder runs and routes their reports. start builds each EncoderProcess from an argument
 * builder, tells the user of a start failure only once until resetStartFailureNotice, makes
 * OnEncoderReport the run's handler and keeps a QPointer to it in runs_, which running() and
 * terminate() consult. OnEncoderReport maps probe codes 1..4 to ReportSink codes -1..-4 and code 6
 * to ReportSink code 1, so ReportSink is the one place probe values are stored and progress
 * reaches the sink.
 */
#include "encoding/EncoderInterface.h"

#include <algorithm>
#include <climits>

#include "app/AppInfo.h"
#include "encoding/CommandLine.h"
#include "platform/UiServices.h"

namespace quelvo {

EncoderInterface::EncoderInterface(ConverterContext& context, QWidget* owner)
    : context_(context), owner_(owner)
{
}

std::string EncoderInterface::encoderPath() const
{
    // An empty override means none was set; the default is formed by plain concatenation, so
    // programDirectory has to end with a path separator.
    if (!encoderPath_.empty())
        return encoderPath_;
#ifdef _WIN32
    return context_.programDirectory + "Brantixenc.exe";
#else
    return context_.programDirectory + "Brantixenc";
#endif
}

std::unique_ptr<EncoderProcess> EncoderInterface::start(const std::function<std::string(int)>& buildArguments)
{
    const std::string program = encoderPath();
    auto run = std::make_unique<EncoderProcess>();
    std::string error;
    // The caller gets nullptr on every failure, but only the first failure since the last reset
    // shows a message.
    if (!run->start(program, buildArguments, &error)) {
        if (!startFailureShown_) {
            startFailureShown_ = true;
            showMessageBox(owner_,
                           QStringLiteral("The encoder %1 could not be started: %2")
                               .arg(QString::fromStdString(program), QString::fromStdString(error)),
                           QString::fromStdString(ApplicationName()), MessageButtons::Ok,
                           MessageIcon::Error);
        }
        return nullptr;
    }
    run->setReportHandler([this](uint32_t code, int32_t value) { return OnEncoderReport(code, value); });
    // Runs that ended or were deleted by their owner (whose QPointer is then null) are pruned
    // before adding, so runs_ does not grow over a long batch.
    std::erase_if(runs_, [](const QPointer<EncoderProcess>& p) { return p.isNull() || !p->running(); });
    runs_.emplace_back(run.get());
    return run;
}

std::unique_ptr<EncoderProcess> EncoderInterface::startRun(const std::string& sourcePath,
                                                            const std::string& outputPath,
                                                            int32_t padWidth, int32_t padHeight,
                                                            int32_t mode, double sourceRate)
{
    std::unique_ptr<EncoderProcess> run = start([&](int fd) {
        return BuildEncoderCommandLine(context_.settings, context_.params, sourcePath, outputPath, padWidth,
                                       padHeight, mode, sourceRate, fd);
    });
    // Only a conversion records its output path, which lets the run remove the temporary file a
    // killed encoder leaves.
    if (run && mode == kModeConvert)
        run->setOutputPath(outputPath);
    return run;
}

std::unique_ptr<EncoderProcess> EncoderInterface::startProbe(const std::vector<std::string>& sources,
                                                              const std::string& outputPath)
{
    return start([&](int fd) {
        return BuildProbeCommandLine(context_.settings, context_.params, sources, outputPath, fd);
    });
}

bool EncoderInterface::running() const
{
    return std::any_of(runs_.begin(), runs_.end(),
                       [](const QPointer<EncoderProcess>& p) { return !p.isNull() && p->running(); });
}

void EncoderInterface::terminate()
{
    for (const QPointer<EncoderProcess>& p : runs_)
        if (!p.isNull())
            p->terminate();
}

int32_t EncoderInterface::OnEncoderReport(uint32_t code, int32_t value)
{
    // A value ProbeReportValue rejects marks the whole probe as failed and is answered with 0; an
    // accepted one, say code 3, goes on as ReportSink(-3, value).
    if (code >= 1 && code <= 4) {
        const std::optional<double> stored = ProbeReportValue(code, value);
        if (!stored) {
            context_.sources.probeFailed = true;
            return 0;
        }
        return ReportSink(-static_cast<int32_t>(code), *stored);
    }
    // The sink's answer (1 to stop) is sent back to the encoder unchanged.
    if (code == 6)
        return ReportSink(1, static_cast<double>(value));
    return 0;
}

int32_t EncoderInterface::ReportSink(int32_t code, double value)
{
    if (code < 0 && code >= -4) {
        // A full list has no staging slot; the add path refuses such files.
        StoreProbeValue(context_.sources, static_cast<uint32_t>(-code), value);
        return 0;
    }
    // Without a sink, and for any other code, the encoder is answered 0.
    if (code == 1 && progress_)
        return progress_(value);
    return 0;
}

}  // namespace quelvo
