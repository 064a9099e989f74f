#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/productimport.h"
#include "catalogue/sqlitehandle.h"

namespace velmora::server::catalogue {

namespace {

constexpr const char* kGenerateUsage = "usage: velmora-service generate [--items N] [--seed S] --db FILE\n";
constexpr const char* kImportUsage = "usage: velmora-service import LIST.xls|LIST.csv --db FILE\n";

// Reads "--name value" or "--name=value" at args[*i]; advances *i past what it used.
bool TakeOption(const std::vector<std::string>& args, std::size_t* i, const std::string& name, std::string* value) {
    const std::string& arg = args[*i];
    if (arg == name) {
        if (*i + 1 >= args.size()) {
            return false;
        }
        *value = args[*i + 1];
        *i += 2;
        return true;
    }
    if (arg.size() > name.size() + 1 && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
        *value = arg.substr(name.size() + 1);
        *i += 1;
        return true;
    }
    return false;
}

template <typename T>
bool ParseNumber(const std::string& text, T* value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

std::size_t FirstArgument(const std::vector<std::string>& args, const char* command) {
    return !args.empty() && args[0] == command ? 1 : 0;
}

}  // namespace

int RunGenerateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    GenerateOptions options;
    std::size_t i = FirstArgument(args, "generate");
    while (i < args.size()) {
        std::string value;
        if (TakeOption(args, &i, "--items", &value)) {
            if (!ParseNumber(value, &options.items)) {
                err << "generate: --items wants a whole number, not \"" << value << "\"\n";
                return 2;
            }
        } else if (TakeOption(args, &i, "--seed", &value)) {
            if (!ParseNumber(value, &options.seed)) {
                err << "generate: --seed wants a whole number, not \"" << value << "\"\n";
                return 2;
            }
        } else if (TakeOption(args, &i, "--db", &value)) {
            options.dbPath = value;
        } else {
            err << "generate: unknown argument \"" << args[i] << "\"\n" << kGenerateUsage;
            return 2;
        }
    }
    if (options.dbPath.empty()) {
        err << kGenerateUsage;
        return 2;
    }
    out << "generating " << options.items << " items (seed " << options.seed << ") into " << options.dbPath << '\n';
    std::int64_t lastTenth = 0;
    const auto progress = [&](std::int64_t done, std::int64_t total) {
        const std::int64_t tenth = done * 10 / total;
        if (tenth > lastTenth || done == total) {
            lastTenth = tenth;
            out << "  " << done << " / " << total << " items\n" << std::flush;
        }
    };
    std::string error;
    if (!GenerateCatalogue(options, progress, &error)) {
        err << "generate: " << error << '\n';
        return 1;
    }
    out << "catalogue written to " << options.dbPath << '\n';
    return 0;
}

int RunImportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string listPath;
    std::string dbPath;
    std::size_t i = FirstArgument(args, "import");
    while (i < args.size()) {
        std::string value;
        if (TakeOption(args, &i, "--db", &value)) {
            dbPath = value;
        } else if (listPath.empty() && !args[i].starts_with("--")) {
            listPath = args[i];
            ++i;
        } else {
            err << "import: unknown argument \"" << args[i] << "\"\n" << kImportUsage;
            return 2;
        }
    }
    if (listPath.empty() || dbPath.empty()) {
        err << kImportUsage;
        return 2;
    }
    Database db;
    std::string error;
    if (!db.Open(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) {
        err << "import: " << error << '\n';
        return 1;
    }
    // A running service may be reading the catalogue; wait for it rather than fail at once.
    sqlite3_busy_timeout(db.Get(), 10000);
    // The whole list goes in as one transaction; a bigger page cache keeps its pages out of
    // the rollback journal until the commit.
    db.Exec("PRAGMA cache_size=-131072", nullptr);
    ImportSummary summary;
    if (!ImportProductList(db.Get(), listPath, err, &summary, &error)) {
        err << "import: " << error << "; nothing was imported\n";
        return 1;
    }
    out << "imported " << summary.imported << " items from " << listPath;
    if (summary.skipped > 0) {
        out << ", skipped " << summary.skipped << " bad row(s)";
    }
    if (summary.newCategories > 0) {
        out << ", added " << summary.newCategories << " new categor" << (summary.newCategories == 1 ? "y" : "ies");
    }
    out << '\n';
    return 0;
}

}  // namespace velmora::server::catalogue
