// Times building the demo catalogue and importing a product list. Run by hand:
//   build/bench/catalogue/catalogue_bench --benchmark_filter=Generate/1000000
// The goal is a million items in under two minutes on a two-core machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"

namespace {

namespace catalogue = velmora::server::catalogue;

// The folder name carries the process id, so two runs at once never share a database. Everything
// in it is removed at the end.
void BM_Generate(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-catalogue-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    catalogue::GenerateOptions options;
    // The size comes from the registered Arg: 100000 or 1000000 items.
    options.items = state.range(0);
    // A fixed seed makes each run generate the same catalogue, so runs can be compared.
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
    // This is the size of the database the generation left behind, in MiB. For example, 104857600
    // bytes gives 100.
    state.counters["db_MiB"] = static_cast<double>(std::filesystem::file_size(options.dbPath, ec)) / (1024.0 * 1024.0);
    // An iteration-invariant rate multiplies the count by the iterations and divides by the time.
    // For example, 1000000 items in 50 s reports 20000 per second.
    state.counters["items_per_s"] =
        benchmark::Counter(static_cast<double>(options.items), benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove_all(dir, ec);
}

// A back-office list of `rows` items in UTF-8, every tenth row replacing an earlier item.
void BM_ImportCsv(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-import-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string list = (dir / "list.csv").string();
    {
        std::ofstream out(list, std::ios::binary);
        out << "商品id,商品名称,商品主图,商品详情页链接地址,商品一级类目,淘宝客链接,商品价格(单位：元),商品月销量,"
               "收入比率(%),佣金,卖家旺旺,店铺名称\n";
        // Rows take the four categories in turn by i % 4.
        const char* categories[] = {"女装/女士精品", "手机", "零食/坚果/特产", "新类目"};
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            // When i % 10 is 9, the row reuses the id of row i - 5. For example, row 9 gets
            // 700000000004, the id of row 4.
            const std::int64_t id = 700000000000 + (i % 10 == 9 ? i - 5 : i);
            // The title is quoted because it contains a comma.
            out << id << ",\"2026新款 韩版修身连衣裙, 编号" << i << "\",http://img.alicdn.com/i/" << id
                << ".jpg,http://item.taobao.com/item.htm?id=" << id << ',' << categories[i % 4]
                << ",https://s.click.taobao.com/t?e=" << id << ',' << (i % 900) + 9.9 << ',' << i % 300 << ",5.60,"
                << "1.23,卖家" << i % 500 << ",店铺" << i % 500 << '\n';
        }
    }
    const std::string dbPath = (dir / "catalogue.db").string();
    for (auto _ : state) {
        // Removing the database is left out of the timing, and it makes every import start with
        // none.
        state.PauseTiming();
        std::filesystem::remove(dbPath);
        std::ostringstream out;
        std::ostringstream err;
        state.ResumeTiming();
        // The import gets its arguments as a command line would give them. Any nonzero result
        // stops the run with the error text.
        if (velmora::server::catalogue::RunImportCommand({"import", list, "--db", dbPath}, out, err) != 0) {
            state.SkipWithError(err.str().c_str());
            break;
        }
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_ImportCsv)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One iteration per size, timed by the wall clock and shown in seconds.
BENCHMARK(BM_Generate)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
