#pragma once

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#ifdef VELMORA_HAVE_CATALOGUE
#include "catalogue/catalogue.h"
#endif

namespace velmora::bench {

// The catalogue the server benchmarks run on: VELMORA_BENCH_DB, or a 1,000,000-item demo
// catalogue in the temporary folder, generated on first use.
inline std::string BenchDatabasePath() {
    if (const char* path = std::getenv("VELMORA_BENCH_DB")) return path;
    const auto path = std::filesystem::temp_directory_path() / "velmora-bench-1m.db";
    if (!std::filesystem::exists(path)) {
#ifdef VELMORA_HAVE_CATALOGUE
        server::catalogue::GenerateOptions options;
        options.items = 1000000;
        options.dbPath = path.string();
        std::string error;
        std::cerr << "generating " << path << " ...\n";
        if (!server::catalogue::GenerateCatalogue(options, {}, &error)) {
            std::cerr << "cannot generate: " << error << "\n";
            std::exit(1);
        }
#else
        std::cerr << "set VELMORA_BENCH_DB to a catalogue database\n";
        std::exit(1);
#endif
    }
    return path.string();
}

}  // namespace velmora::bench
