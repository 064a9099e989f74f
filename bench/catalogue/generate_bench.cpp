// Times building the demo catalogue. Run by hand:
//   build/bench/catalogue/catalogue_bench --benchmark_filter=Generate/1000000
// The goal is a million items in under two minutes on a two-core machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "catalogue/catalogue.h"

namespace {

namespace catalogue = velmora::server::catalogue;

void BM_Generate(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-catalogue-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    catalogue::GenerateOptions options;
    options.items = state.range(0);
    options.seed = 1;
    options.dbPath = (dir / "catalogue.db").string();
    for (auto _ : state) {
        std::string error;
        if (!catalogue::GenerateCatalogue(options, {}, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::error_code ec;
    state.counters["db_MiB"] =
        static_cast<double>(std::filesystem::file_size(options.dbPath, ec)) / (1024.0 * 1024.0);
    state.counters["items_per_s"] =
        benchmark::Counter(static_cast<double>(options.items), benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_Generate)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
