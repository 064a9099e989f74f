#include "commands/servecommand.h"

#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "catalogue/cataloguefile.h"
#include "catalogue/sqlitehandle.h"
#include "cmdline/commandline.h"
#include "commands/livecatalogue.h"
#include "commands/servicemanagernotice.h"
#include "httpd/httpserver.h"
#include "index/catalogueindex.h"
#include "platform/urltext.h"
#include "replies/catalogueservice.h"
#include "stats/statsstore.h"
#include "store/cataloguesource.h"
#include "store/pgcatalogue.h"
#include "store/pgschema.h"
#include "store/pgstatsstore.h"
#include "text/numbertext.h"
#include "text/requestlog.h"

#ifdef VELMORA_HAVE_CATALOGUE
#include "catalogue/catalogue.h"
#endif

namespace velmora::server {

namespace {

// How often an instance writes the statistics it gathered into a shared store: the most an
// instance that is killed can lose.
constexpr std::chrono::milliseconds kStatsBatchInterval{1000};

struct ServeSettings {
    std::string db;
    std::string host = "127.0.0.1";
    std::uint16_t port = 8686;
    std::string publicUrl;
    unsigned threads = 4;
    std::int64_t stampWindow = 0;
    unsigned timeout = 10;
    unsigned requestTimeout = 5;
    unsigned perAddressLimit = 128;
    std::int64_t replyCache = 4096;
    unsigned refreshInterval = 2;
    std::string store;
    std::string cacheDir;
    std::string statsJournal;
    std::string requestIdHeader;
    std::string releasesDir;
};

// Where copies of a PostgreSQL store's catalogue are kept: the folder systemd gives the
// service (CacheDirectory=), else the user's cache folder.
std::string DefaultCacheDir() {
    if (const char* systemd = std::getenv("CACHE_DIRECTORY"); systemd && *systemd) return systemd;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return std::string(xdg) + "/velmora";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/velmora";
    return "velmora-cache";
}

// Where an instance keeps its statistics journal: the one named, else beside the service's
// other state (systemd's StateDirectory=, or the user's data folder), under a name that holds
// the address it listens on, so that instances on one machine keep journals of their own and
// a restarted instance finds its own again. The folder is made when missing.
std::optional<std::filesystem::path> StatsJournalPath(const ServeSettings& settings, std::string* error) {
    if (!settings.statsJournal.empty()) return settings.statsJournal;
    const auto defaultDb = catalogue::DefaultCatalogueFile();
    if (!defaultDb) {
        *error = "--stats-journal is needed: neither STATE_DIRECTORY, XDG_DATA_HOME nor HOME names a folder";
        return std::nullopt;
    }
    if (!catalogue::MakeCatalogueFolder(defaultDb->string(), error)) return std::nullopt;
    return defaultDb->parent_path() / StatsJournalName(settings.host, settings.port);
}

// "HOST:PORT" with a port from 0 (any free one) to 65535.
bool SplitListenAddress(const std::string& text, std::string* host, std::uint16_t* port) {
    const std::size_t colon = text.rfind(':');
    std::int64_t number = 0;
    if (colon == std::string::npos || colon == 0 || !ParseInt64(text.substr(colon + 1), &number) || number < 0 ||
        number > 65535) {
        return false;
    }
    *host = text.substr(0, colon);
    *port = static_cast<std::uint16_t>(number);
    return true;
}

// A range check whose bounds the option's help states in words.
CLI::Validator Between(std::int64_t lo, std::int64_t hi) { return CLI::Range(lo, hi).description(""); }

void AddServeOptions(CLI::App& app, ServeSettings& s) {
    catalogue::AddCatalogueOption(app, s.db, "The catalogue database; generated first when missing");
    app.add_option_function<std::string>(
           "--listen", [&s](const std::string& text) { SplitListenAddress(text, &s.host, &s.port); },
           "The address to listen on (default 127.0.0.1:8686); port 0 picks a free one")
        ->type_name("HOST:PORT")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::string host;
                std::uint16_t port = 0;
                return SplitListenAddress(text, &host, &port) ? std::string()
                                                              : std::string("takes HOST:PORT, e.g. 127.0.0.1:8686");
            },
            ""));
    app.add_option("--public-url", s.publicUrl,
                   "The http or https root of the addresses handed out (default http://HOST:PORT/)")
        ->type_name("URL")
        ->check(CLI::Validator(
            [](std::string& url) {
                return platform::IsWebAddress(url) ? std::string() : std::string("must be an http or https address");
            },
            ""));
    app.add_option("--threads", s.threads, "Worker threads, 1 to 256 (default 4)")
        ->type_name("N")
        ->check(Between(1, 256));
    app.add_option("--stamp-window", s.stampWindow,
                   "Refuse requests whose stamp is further than this from the clock; 0 (default) is off")
        ->type_name("SECONDS")
        ->check(Between(0, 100LL * 365 * 86400));
    app.add_option("--timeout", s.timeout, "Close idle and slow connections after this, 1 to 3600 (default 10)")
        ->type_name("SECONDS")
        ->check(Between(1, 3600));
    app.add_option("--request-timeout", s.requestTimeout,
                   "A connection must send a whole request within this, 0 (off) to 3600 (default 5)")
        ->type_name("SECONDS")
        ->check(Between(0, 3600));
    app.add_option("--per-address-limit", s.perAddressLimit,
                   "Connections one address may hold, 0 (no own limit) to 1000 (default 128)")
        ->type_name("N")
        ->check(Between(0, 1000));
    app.add_option("--reply-cache", s.replyCache, "Recent search replies kept, 0 (off) to 1000000 (default 4096)")
        ->type_name("N")
        ->check(Between(0, 1000000));
    app.add_option("--store", s.store,
                   "A PostgreSQL store (postgresql://...) holding the catalogue and the statistics, shared by"
                   " several instances; without it, the SQLite file of --db")
        ->type_name("URL")
        ->check(CLI::Validator(
            [](std::string& url) {
                return IsPostgresAddress(url) ? std::string() : std::string("must be a postgresql:// address");
            },
            ""));
    app.add_option("--cache-dir", s.cacheDir,
                   "With --store: where the catalogue's copy and index are kept (default the user's cache folder)")
        ->type_name("DIR");
    app.add_option("--stats-journal", s.statsJournal,
                   "With --store: the file where this instance keeps its statistics until they are in the store,"
                   " one per running instance (default statistics-HOST-PORT.journal beside the default database)")
        ->type_name("FILE");
    app.add_option("--request-id-header", s.requestIdHeader,
                   "With --store: count a click whose request carries an id in this header once, however many"
                   " instances it is sent to; only for a balancer that sets the header on every request (off by"
                   " default)")
        ->type_name("NAME")
        ->check(CLI::Validator(
            [](std::string& name) {
                const bool token = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                });
                return token ? std::string() : std::string("must be a header name such as X-Request-ID");
            },
            ""));
    app.add_option("--releases-dir", s.releasesDir,
                   "The folder of published packages (default releases/ beside the database)")
        ->type_name("DIR");
    app.add_option("--refresh-interval", s.refreshInterval,
                   "How often to look for a new catalogue, 0 (only on SIGHUP) to 3600 (default 2)")
        ->type_name("SECONDS")
        ->check(Between(0, 3600));
}

// Makes the demo catalogue at `db` when no file is there, showing its progress. False (the
// reason on `err`) when it cannot.
bool EnsureCatalogue(const std::string& db, std::ostream& err) {
    std::error_code ec;
    if (std::filesystem::exists(db, ec)) return true;
#ifdef VELMORA_HAVE_CATALOGUE
    catalogue::GenerateOptions options;
    options.dbPath = db;
    err << "velmora-service: " << db << " does not exist; generating the demo catalogue (" << options.items
        << " items)\n";
    std::int64_t lastPercent = -1;
    std::string error;
    const bool ok = catalogue::GenerateCatalogue(
        options,
        [&](std::int64_t done, std::int64_t total) {
            const std::int64_t percent = total > 0 ? done * 100 / total : 100;
            if (percent != lastPercent) {
                lastPercent = percent;
                err << "\rgenerating: " << done << " / " << total << " items (" << percent << "%)" << std::flush;
            }
        },
        &error);
    err << "\n";
    if (!ok) err << "velmora-service: cannot generate the catalogue: " << error << "\n";
    return ok;
#else
    err << "velmora-service: " << db << " does not exist and this build cannot generate one\n";
    return false;
#endif
}

httpd::HttpServerOptions ServerOptionsOf(const ServeSettings& settings) {
    httpd::HttpServerOptions options;
    options.bindAddress = settings.host;
    options.port = settings.port;
    options.threads = settings.threads;
    options.connectionTimeoutSeconds = settings.timeout;
    options.requestTimeoutSeconds = settings.requestTimeout;
    options.perAddressConnectionLimit = settings.perAddressLimit;
    options.onRequest = [](const httpd::HttpRequest& request, int status, std::chrono::microseconds elapsed) {
        const std::string line = RequestLogLine(request.method, request.path, status, elapsed.count());
        std::fputs(line.c_str(), stderr);
    };
    return options;
}

void TellServiceManager(std::string_view notice, std::ostream& err) {
    if (const auto problem = NotifyServiceManager(notice)) err << "velmora-service: " << *problem << "\n";
}

}  // namespace

int RunServeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ServeSettings settings;
    CLI::App app{"Loads the catalogue and serves it until SIGINT or SIGTERM.", "velmora-service serve"};
    cmdline::ApplyConventions(app);
    AddServeOptions(app, settings);
    if (const auto code = cmdline::Parse(app, args, out, err)) {
        return *code;
    }
    if (std::string error;
        settings.store.empty() && app.count("--db") == 0 && !catalogue::MakeCatalogueFolder(settings.db, &error)) {
        err << "velmora-service: " << error << "\n";
        return 1;
    }
    // SIGINT and SIGTERM (stop) and SIGHUP (look for a new catalogue now) are blocked before
    // any thread starts (the statistics start one), so every thread inherits the mask and the
    // signals wait for sigwait below instead of killing a thread mid-reply.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<CatalogueSource> source;
    std::unique_ptr<Statistics> stats;
    std::string error;
    if (settings.store.empty()) {
        if (!EnsureCatalogue(settings.db, err)) return 1;
        source = std::make_unique<SqliteCatalogueSource>(settings.db);
    } else {
        PgConnection store;
        if (!store.Open(settings.store, &error) || !MigratePostgresStore(store, &error)) {
            err << "velmora-service: " << error << "\n";
            return 1;
        }
        source = std::make_unique<PgCatalogueSource>(settings.store,
                                                     settings.cacheDir.empty() ? DefaultCacheDir() : settings.cacheDir);
    }
    const auto loadStart = std::chrono::steady_clock::now();
    std::optional<LoadedCatalogue> loaded = LoadFirstCatalogue(*source, signals);
    if (!loaded) {
        out << "velmora-service: stopped while loading the catalogue" << std::endl;
        return 0;
    }
    LoadedCatalogue first = std::move(*loaded);
    if (!first.index) {
        err << "velmora-service: " << first.error << "\n";
        return 1;
    }
    const auto loadMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loadStart).count();

    if (settings.store.empty()) {
        auto local = std::make_unique<StatsStore>();
        if (!local->Open(settings.db, &error)) {
            err << "velmora-service: " << error << "\n";
            return 1;
        }
        stats = std::move(local);
    } else {
        const auto journal = StatsJournalPath(settings, &error);
        auto shared = std::make_unique<PgStatsStore>();
        if (!journal || !shared->Open(settings.store, *journal, kStatsBatchInterval, &error)) {
            err << "velmora-service: " << error << "\n";
            return 1;
        }
        stats = std::move(shared);
    }

    // The catalogue must outlive the server whose pool threads read it, on every way out of
    // this function: declared before the server, it is destroyed after the server has
    // stopped and joined those threads. The first is served once the server's port is known.
    LiveCatalogue live;
    httpd::HttpServer server;
    const bool started = server.Start(
        ServerOptionsOf(settings), [&live](const httpd::HttpRequest& request) { return live.Handle(request); }, &error);
    if (!started) {
        err << "velmora-service: " << error << "\n";
        return 1;
    }

    ServiceOptions serviceOptions;
    serviceOptions.publicUrl = settings.publicUrl.empty()
                                   ? "http://" + settings.host + ":" + std::to_string(server.Port()) + "/"
                                   : settings.publicUrl;
    std::error_code ec;
    serviceOptions.releasesDir = settings.releasesDir.empty()
                                     ? std::filesystem::absolute(settings.db, ec).parent_path() / "releases"
                                     : std::filesystem::absolute(settings.releasesDir, ec);
    serviceOptions.stampWindowSeconds = settings.stampWindow;
    serviceOptions.replyCacheEntries = static_cast<std::size_t>(settings.replyCache);
    // Only a shared store has copies to tell apart; the SQLite file stores each click once.
    if (!settings.store.empty()) {
        serviceOptions.requestIdHeader = settings.requestIdHeader;
    } else if (!settings.requestIdHeader.empty()) {
        err << "velmora-service: --request-id-header has no effect without --store\n";
    }
    const auto makeServed = [&stats = *stats, serviceOptions](LoadedCatalogue loaded) {
        return std::make_shared<const ServedCatalogue>(std::move(loaded.version), std::move(loaded.index), stats,
                                                       serviceOptions);
    };
    const std::size_t items = first.index->ItemCount();
    live.Serve(makeServed(std::move(first)));

    const std::string listening = "http://" + settings.host + ":" + std::to_string(server.Port()) + "/";
    out << "velmora-service: " << items << " items loaded in " << loadMs << " ms (catalogue version "
        << live.Current()->Version() << "); listening on " << listening << " (public address "
        << serviceOptions.publicUrl << ")" << std::endl;

    // Polling rather than only a signal: instances on several machines sharing one store all
    // notice a new catalogue without an operator signalling each, for one small read each time.
    CatalogueRefresher refresher(live, *source, makeServed, [](const std::string& line) {
        std::fputs(("velmora-service: " + line + "\n").c_str(), stderr);
    });
    // Without polling, a wait of a year: SIGHUP wakes it.
    refresher.Start(settings.refreshInterval > 0 ? std::chrono::milliseconds(settings.refreshInterval * 1000LL)
                                                 : std::chrono::hours(24 * 365));

    // Only now, with the catalogue answering, may a service manager count the service as
    // started. A notice that cannot be sent is logged and the service goes on: the manager
    // then gives up waiting by its own time-out, which is its call to make.
    TellServiceManager("READY=1\nSTATUS=listening on " + listening, err);

    int signal = 0;
    while (sigwait(&signals, &signal) == 0 && signal == SIGHUP) refresher.Wake();
    out << "velmora-service: stopping" << std::endl;
    TellServiceManager("STOPPING=1", err);
    refresher.Stop();
    server.Stop();
    live.Serve(nullptr);
    return 0;
}

}  // namespace velmora::server
