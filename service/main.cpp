// biaobai-service: draws greeting pictures and serves them over HTTP.
#include <pthread.h>
#include <sys/resource.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QThreadPool>

#include "service/command_line.h"
#include "service/usable_cpus.h"
#include "service/health_check.h"
#include "service/core/drawing_pool.h"
#include "service/core/freed_memory.h"
#include "service/core/http_server.h"
#include "service/core/log_writer.h"
#include "service/core/metrics.h"
#include "service/core/picture_store.h"
#include "service/core/request_handler.h"
#include "service/core/request_log.h"
#include "service/core/systemd_activation.h"
#include "service/core/web_page.h"
#include "service/designs/design_folder.h"
#include "service/picture/drawing_readiness.h"
#include "service/picture/renderer.h"
#include "service/qt_message_log.h"

namespace {

// A health check gives up after this; probes allow a little more.
constexpr std::chrono::milliseconds kHealthCheckTimeout{3000};
// Enough for a few thousand pictures of about 40 KB.
constexpr std::size_t kCacheBytes = 128u * 1024 * 1024;
// Request lines waiting for a slow log reader; past this they are dropped.
constexpr std::size_t kLogBacklogBytes = 1024 * 1024;

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Waits for one of `awaited` until `deadline` (none: for as long as it takes)
// and returns it, or -1 at the deadline. Each quarter of a second in which
// pictures were drawn it gives back what the drawing freed: at thousands of
// pictures a second, the holes left in a second already come to 15 MB.
int WaitForSignal(const sigset_t& awaited, const PictureStore& pictures, std::uint64_t& drawnBefore,
                  std::optional<std::chrono::steady_clock::time_point> deadline)
{
    using namespace std::chrono;
    for (;;) {
        nanoseconds wait = milliseconds(250);
        if (deadline) {
            const nanoseconds left = *deadline - steady_clock::now();
            if (left <= nanoseconds::zero()) return -1;
            wait = std::min(wait, left);
        }
        const timespec interval{0, static_cast<long>(wait.count())};
        const int signal = sigtimedwait(&awaited, nullptr, &interval);
        if (signal >= 0) return signal;
        if (pictures.Drawn() != drawnBefore) {
            drawnBefore = pictures.Drawn();
            GiveBackFreedMemory();
        }
    }
}

std::string SecondsText(std::chrono::milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000);
    return text;
}

std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint)
{
    const std::string address = endpoint.address().to_string();
    const std::string host = endpoint.address().is_v6() ? "[" + address + "]" : address;
    return host + ":" + std::to_string(endpoint.port());
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Threads beyond the CPUs the process may run on, or its cgroup lets it
    // use, only wait for each other.
    const CpuAllowance cpus = UsableCpus();
    const CommandLine commandLine = ParseCommandLine(arguments, cpus.cpus);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("biaobai-service %s\n", BIAOBAI_VERSION);
        return 0;
    case CommandLine::Action::HealthCheck: {
        const HealthAnswer answer =
            AskHealth(commandLine.settings.address, commandLine.settings.port, kHealthCheckTimeout);
        std::fprintf(answer.healthy ? stdout : stderr, "biaobai-service: /healthz: %s\n", answer.text.c_str());
        return answer.healthy ? 0 : 1;
    }
    case CommandLine::Action::CheckDesigns: {
        const DesignsReading designs = ReadDesigns(commandLine.settings.designs, ArtReading::kEverything);
        if (!designs.fault.empty()) {
            std::fprintf(stderr, "biaobai-service: bad design: %s\n", designs.fault.c_str());
            return 1;
        }
        std::printf("biaobai-service: %zu designs in %s are good\n", designs.designs.size(),
                    commandLine.settings.designs.c_str());
        return 0;
    }
    case CommandLine::Action::Fail:
        std::fprintf(stderr, "biaobai-service: %s\n%s", commandLine.error.c_str(), UsageText().c_str());
        return 2;
    case CommandLine::Action::Run:
        break;
    }

    // A bad design stops the start, named, rather than a service that answers
    // some of its ids with the wrong picture or none. The art's pixels are read
    // by the renderer, beside the faces; here only the PNGs' headers.
    DesignsReading designs = ReadDesigns(commandLine.settings.designs);
    if (!designs.fault.empty()) {
        std::fprintf(stderr, "biaobai-service: bad design: %s\n", designs.fault.c_str());
        return 3;
    }
    LoadGreetings(GreetingsOf(designs.designs));

    // Started by systemd through its socket unit, the service listens where that
    // unit says, on every address it lists. Taking the sockets changes the
    // environment, which is safe only while this is the only thread.
    const SocketHandover handover = TakeHandedOverSockets();
    if (!handover.problem.empty()) {
        std::fprintf(stderr, "biaobai-service: %s\n", handover.problem.c_str());
        return 1;
    }

    // Every connection takes a file descriptor: allow as many as the system lets us.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // The stop signals are taken by sigwait below; every thread started from here
    // on inherits the block, so none of them is interrupted by one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client or a log reader that went away shows as a failed write, never as the end of the process.
    signal(SIGPIPE, SIG_IGN);
    InstallQtMessageHandler();

    // Drawing needs Qt's font database but no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;  // Qt must not take options that are ours
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication application(qtArgc, qtArgv);
    // The drawing threads are Qt's own pool threads: Qt's raster engine splits
    // large fills over that pool unless it already runs on one of its threads,
    // and on a server whose threads keep every core busy the splitting only adds
    // waiting. The pool has room for exactly the drawing threads.
    QThreadPool::globalInstance()->setMaxThreadCount(commandLine.settings.threads);
    // Its threads keep their font caches only while they live.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);

    // Without its faces the service would answer every picture with empty
    // boxes: it refuses to start instead. The check also loads the faces before
    // the first client waits for them.
    Renderer renderer(std::move(designs.designs));
    if (const std::string fault = renderer.LoadArt(); !fault.empty()) {
        std::fprintf(stderr, "biaobai-service: bad design: %s\n", fault.c_str());
        return 3;
    }
    const DrawingReadiness readiness = CheckDrawingReadiness(renderer);
    if (!readiness.missingFaces.empty()) {
        std::fprintf(stderr, "biaobai-service: cannot draw the pictures: the faces %s are not installed (fontconfig finds none of them; Debian: fonts-noto-cjk)\n",
                     Joined(readiness.missingFaces).c_str());
        return 3;
    }
    if (!readiness.drawingProblem.empty()) {
        std::fprintf(stderr, "biaobai-service: the test picture failed: %s\n", readiness.drawingProblem.c_str());
        return 3;
    }
    std::string healthNote;
    if (!readiness.missingOptionalFaces.empty()) {
        const std::string missing = Joined(readiness.missingOptionalFaces);
        std::fprintf(stderr, "biaobai-service: optional faces not installed, names are drawn without what only they have: %s\n",
                     missing.c_str());
        healthNote = "optional faces not installed: " + missing + "\n";
    }

    PictureStore pictures(kCacheBytes, renderer);

    const ServiceSettings& settings = commandLine.settings;
    SetPagePublicUrl(settings.publicUrl);
    DrawingPool drawing(settings.threads, kQueuedDrawMillisecondsPerThread * settings.threads,
                        [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); });
    LogWriter requestLog(2, kLogBacklogBytes);
    const NamePseudonyms names;  // its key lives in this process only
    ServerOptions options;
    options.threads = settings.threads;
    options.endpoint = {boost::asio::ip::make_address(settings.address), settings.port};
    options.listeningSockets = handover.sockets;
    RequestMetrics metrics;
    // Set on SIGTERM when there is a stop delay: /healthz answers 503 from then on.
    std::atomic<bool> stopping{false};
    HttpServer* running = nullptr;
    const MetricsText metricsText = [&] {
        return metrics.Render({pictures.Drawn(), pictures.Hits(), pictures.Cache().Bytes(), pictures.Cache().Count(),
                               running ? running->ActiveConnections() : 0, pictures.DrawnLarge(),
                               pictures.DrawnCards()});
    };
    try {
        HttpServer server(
            options,
            [&pictures, &drawing, &metricsText, &healthNote, &stopping](
                const RequestHead& request, const ParsedRequest& parsed, const Respond& respond) {
                AnswerRequest(request, parsed, pictures, drawing, respond, metricsText,
                              {healthNote, stopping.load(std::memory_order_relaxed)});
            },
            [&metrics, &requestLog, &names](const RequestRecord& record) {
                metrics.Count(record.CountedRoute(), record.status, record.milliseconds);
                requestLog.Write(FormatLogLine(record, names));
            });
        running = &server;
        server.Start();
        std::string endpoints;
        for (const auto& endpoint : server.LocalEndpoints()) {
            endpoints += (endpoints.empty() ? "" : " and ") + EndpointText(endpoint);
            if (handover.sockets.empty() && endpoint.address().is_v4() && options.endpoint.address().is_v6()) {
                endpoints += " (IPv4 only: this kernel has no IPv6)";
            }
        }
        const char* from = handover.sockets.empty()      ? ""
                           : handover.sockets.size() == 1 ? " (socket from the service manager)"
                                                          : " (sockets from the service manager)";
        const std::string why = settings.threadsGiven ? "" : " (" + std::string(ReasonText(cpus.reason)) + ")";
        std::fprintf(stderr, "biaobai-service %s listening on %s%s with %d thread%s%s\n", BIAOBAI_VERSION,
                     endpoints.c_str(), from, settings.threads, settings.threads == 1 ? "" : "s", why.c_str());
        NotifyServiceManager("READY=1");

        std::uint64_t drawnBefore = pictures.Drawn();
        int signal = WaitForSignal(stopSignals, pictures, drawnBefore, std::nullopt);
        NotifyServiceManager("STOPPING=1");
        // A balancer keeps sending new connections here until it sees the
        // health check fail: until then everything is still answered. SIGINT,
        // someone at a terminal, and a second signal stop at once.
        if (signal == SIGTERM && settings.stopDelay.count() > 0) {
            stopping = true;
            requestLog.Write("biaobai-service: SIGTERM, stopping in " + SecondsText(settings.stopDelay) +
                             "; /healthz answers 503 until then\n");
            const int second = WaitForSignal(stopSignals, pictures, drawnBefore,
                                             std::chrono::steady_clock::now() + settings.stopDelay);
            if (second >= 0) signal = second;
        }
        // Through the log's own thread, like the request lines: a stalled reader must not hold up the stop.
        requestLog.Write(std::string("biaobai-service: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ", stopping\n");
        server.Stop();
        server.Wait();
        drawing.Stop();  // before the server goes: drawings under way answer into its loops
    } catch (const boost::system::system_error& error) {
        std::fprintf(stderr, "biaobai-service: cannot listen on %s: %s\n", EndpointText(options.endpoint).c_str(),
                     error.code().message().c_str());
        return 1;
    }
    requestLog.Write("biaobai-service: stopped\n");
    requestLog.Close();
    return 0;
}
