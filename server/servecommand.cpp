/*
 * Runs the serve command. It parses the options, generates a demo catalogue when the database file
 * is missing and the build allows it, loads the catalogue into an index through a read-only
 * connection, and opens the statistics store on the same file. It then blocks the stop signals,
 * starts the HTTP server, builds the CatalogueService and waits for SIGINT or SIGTERM. The server
 * has to start before the service exists because the default public address needs the port the
 * server reports. Until the atomic `current` pointer is set, requests get a 503.
 */
#include "servecommand.h"

#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "catalogue/sqlitehandle.h"
#include "catalogueindex.h"
#include "catalogueservice.h"
#include "httpd/httpserver.h"
#include "statsstore.h"
#include "textutil.h"

#ifdef VELMORA_HAVE_CATALOGUE
#include "catalogue/catalogue.h"
#endif

namespace velmora::server {

namespace {

// Defaults used when an option is not given. A repeated option overwrites the value set by the
// earlier one.
struct ServeSettings {
    std::string db = "velmora-catalogue.db";
    std::string host = "127.0.0.1";
    std::uint16_t port = 8686;
    std::string publicUrl;
    unsigned threads = 4;
    std::int64_t stampWindow = 0;
    unsigned timeout = 10;
    std::int64_t replyCache = 4096;
};

// Walks the arguments in order and stops at the first bad one with `problem` set. Settings parsed
// before that point stay changed in `s`.
bool ParseServeArgs(const std::vector<std::string>& args, ServeSettings* s, std::string* problem) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as this option's value and moves `i` past it, so the loop's own
        // increment lands on the next option.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *problem = arg + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        // Both bounds are inclusive: "--threads 0" and "--threads 257" are refused, while 1 and
        // 256 are accepted.
        auto number = [&](std::int64_t lo, std::int64_t hi, std::int64_t* out) {
            std::string text;
            if (!value(&text)) return false;
            if (!ParseInt64(text, out) || *out < lo || *out > hi) {
                *problem = arg + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi);
                return false;
            }
            return true;
        };
        std::int64_t n = 0;
        if (arg == "--db") {
            if (!value(&s->db)) return false;
        } else if (arg == "--listen") {
            std::string listen;
            if (!value(&listen)) return false;
            // The last colon splits host from port, so "::1:8686" gives host "::1" and port 8686.
            // A leading colon (empty host) is refused, and port 0 passes the range check.
            const std::size_t colon = listen.rfind(':');
            std::int64_t port = 0;
            if (colon == std::string::npos || colon == 0 || !ParseInt64(listen.substr(colon + 1), &port) || port < 0 ||
                port > 65535) {
                *problem = "--listen takes HOST:PORT, e.g. 127.0.0.1:8686";
                return false;
            }
            s->host = listen.substr(0, colon);
            s->port = static_cast<std::uint16_t>(port);
        } else if (arg == "--public-url") {
            if (!value(&s->publicUrl)) return false;
            // rfind with a start position of 0 is a prefix test.
            if (s->publicUrl.rfind("http://", 0) != 0 && s->publicUrl.rfind("https://", 0) != 0) {
                *problem = "--public-url must be an http or https address";
                return false;
            }
        } else if (arg == "--threads") {
            if (!number(1, 256, &n)) return false;
            s->threads = static_cast<unsigned>(n);
        } else if (arg == "--stamp-window") {
            // The upper bound is 100 × 365 × 86400 = 3,153,600,000 seconds.
            if (!number(0, 100LL * 365 * 86400, &n)) return false;
            s->stampWindow = n;
        } else if (arg == "--timeout") {
            if (!number(1, 3600, &n)) return false;
            s->timeout = static_cast<unsigned>(n);
        } else if (arg == "--reply-cache") {
            if (!number(0, 1000000, &n)) return false;
            s->replyCache = n;
        } else {
            *problem = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace

std::string UsageText() {
    return "usage:\n"
           "  velmora-service serve [--db FILE] [--listen HOST:PORT] [--public-url URL] [--threads N]\n"
           "                        [--stamp-window SECONDS] [--timeout SECONDS] [--reply-cache N]\n"
           "  velmora-service generate --items N --seed S --db FILE\n"
           "  velmora-service import FILE --db FILE\n"
           "  velmora-service publish --version V --package NAME --file PACKAGE.zip [--db FILE] [--public-key HEX]\n";
}

// Returns 2 for an option error (after printing the usage), 1 for a failure to generate, load,
// open or listen, and 0 after a stop signal.
int RunServeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ServeSettings settings;
    std::string problem;
    if (!ParseServeArgs(args, &settings, &problem)) {
        err << "velmora-service: " << problem << "\n" << UsageText();
        return 2;
    }

    std::error_code ec;
    // If the check itself fails, exists() with an error code returns false, so the file is treated
    // as missing.
    if (!std::filesystem::exists(settings.db, ec)) {
#ifdef VELMORA_HAVE_CATALOGUE
        catalogue::GenerateOptions options;
        options.dbPath = settings.db;
        err << "velmora-service: " << settings.db << " does not exist; generating the demo catalogue (" << options.items
            << " items)\n";
        std::int64_t lastPercent = -1;
        std::string error;
        const bool ok = catalogue::GenerateCatalogue(
            options,
            [&](std::int64_t done, std::int64_t total) {
                // The line is redrawn only when the whole percentage changes: 150 of 1000 gives
                // 15, and a total of 0 shows 100.
                const std::int64_t percent = total > 0 ? done * 100 / total : 100;
                if (percent != lastPercent) {
                    lastPercent = percent;
                    err << "\rgenerating: " << done << " / " << total << " items (" << percent << "%)" << std::flush;
                }
            },
            &error);
        // Ends the progress line that the carriage returns kept rewriting.
        err << "\n";
        if (!ok) {
            err << "velmora-service: cannot generate the catalogue: " << error << "\n";
            return 1;
        }
#else
        err << "velmora-service: " << settings.db << " does not exist and this build cannot generate one\n";
        return 1;
#endif
    }

    // The load time covers opening the database and building the index.
    const auto loadStart = std::chrono::steady_clock::now();
    std::unique_ptr<CatalogueIndex> index;
    {
        // The read-only connection lives only inside this block and is closed before the
        // statistics store opens the same file.
        catalogue::Database source;
        std::string error;
        if (!source.Open(settings.db, SQLITE_OPEN_READONLY, &error)) {
            err << "velmora-service: " << error << "\n";
            return 1;
        }
        index = CatalogueIndex::Load(source.Get(), &error);
        if (!index) {
            err << "velmora-service: " << error << "\n";
            return 1;
        }
    }
    const auto loadMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loadStart).count();

    StatsStore stats;
    {
        std::string error;
        if (!stats.Open(settings.db, &error)) {
            err << "velmora-service: " << error << "\n";
            return 1;
        }
    }

    // SIGINT and SIGTERM are blocked before any thread starts, so every server thread inherits
    // the mask and the signals wait for sigwait below instead of killing a thread mid-reply.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The service must outlive the server whose pool threads call it, on every way out of
    // this function: declared before the server, it is destroyed after the server has
    // stopped and joined those threads. It is made once the server's port is known.
    std::optional<CatalogueService> service;
    // Null until the service is built, and handlers that see null answer 503. The release store
    // below pairs with the acquire load in the handler, so a thread that sees the pointer also
    // sees the finished service.
    std::atomic<const CatalogueService*> current{nullptr};
    httpd::HttpServerOptions options;
    options.bindAddress = settings.host;
    options.port = settings.port;
    options.threads = settings.threads;
    options.connectionTimeoutSeconds = settings.timeout;
    // Logs every request line to stderr, not to the `err` stream this function was given.
    options.onRequest = [](const httpd::HttpRequest& request, int status, std::chrono::microseconds elapsed) {
        const std::string line = RequestLogLine(request.method, request.path, status, elapsed.count());
        std::fputs(line.c_str(), stderr);
    };
    httpd::HttpServer server;
    std::string error;
    const bool started = server.Start(
        options,
        [&current](const httpd::HttpRequest& request) {
            const CatalogueService* service = current.load(std::memory_order_acquire);
            if (!service) {
                httpd::HttpResponse busy;
                busy.status = 503;
                busy.body = "starting\n";
                return busy;
            }
            return service->Handle(request);
        },
        &error);
    if (!started) {
        err << "velmora-service: cannot listen on " << settings.host << ":" << settings.port << ": " << error << "\n";
        return 1;
    }

    ServiceOptions serviceOptions;
    serviceOptions.publicUrl = settings.publicUrl.empty()
                                   ? "http://" + settings.host + ":" + std::to_string(server.Port()) + "/"
                                   : settings.publicUrl;
    // The releases directory sits beside the database: for "/data/velmora-catalogue.db" it is
    // "/data/releases".
    serviceOptions.releasesDir = std::filesystem::absolute(settings.db, ec).parent_path() / "releases";
    serviceOptions.stampWindowSeconds = settings.stampWindow;
    serviceOptions.replyCacheEntries = static_cast<std::size_t>(settings.replyCache);
    // emplace returns a reference to the new service, whose address is published to the pool
    // threads.
    current.store(&service.emplace(*index, stats, serviceOptions), std::memory_order_release);

    out << "velmora-service: " << index->ItemCount() << " items loaded in " << loadMs << " ms; listening on http://"
        << settings.host << ":" << server.Port() << "/ (public address " << serviceOptions.publicUrl << ")"
        << std::endl;

    int signal = 0;
    // Blocks this thread until one of the blocked stop signals arrives.
    sigwait(&stopSignals, &signal);
    out << "velmora-service: stopping" << std::endl;
    // The server is stopped before the pointer is cleared, so no handler is still reading it when
    // it becomes null.
    server.Stop();
    current.store(nullptr);
    return 0;
}

}  // namespace velmora::server
