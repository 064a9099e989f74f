// Start-up figures of the catalogue index over a large catalogue: a build from the database
// and a read of the snapshot saved beside it. The catalogue is VELMORA_BENCH_DB, or a
// 1,000,000-item demo catalogue generated once into the temp folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "benchcatalogue.h"
#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"
#include "index/catalogueindex.h"

namespace {

using velmora::server::CatalogueIndex;

std::string DatabasePath() { return velmora::bench::BenchDatabasePath(); }

std::unique_ptr<CatalogueIndex> LoadOnce(const std::string& path, std::string* error) {
    velmora::server::catalogue::Database db;
    if (!db.Open(path, SQLITE_OPEN_READONLY, error)) return nullptr;
    return CatalogueIndex::Load(db.Get(), error);
}

// CPU time includes the rankings thread; the wall time is what start-up waits.
void BM_BuildIndexFromCatalogue(benchmark::State& state) {
    const std::string path = DatabasePath();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path + ".index");
        state.ResumeTiming();
        std::string error;
        auto index = LoadOnce(path, &error);
        if (!index) return state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildIndexFromCatalogue)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadIndexFromSnapshot(benchmark::State& state) {
    const std::string path = DatabasePath();
    std::string error;
    if (!LoadOnce(path, &error) || !std::filesystem::exists(path + ".index")) {
        return state.SkipWithError(("no snapshot: " + error).c_str());
    }
    for (auto _ : state) {
        auto index = LoadOnce(path, &error);
        if (!index) return state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_LoadIndexFromSnapshot)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
