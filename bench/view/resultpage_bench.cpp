/*
 * Times, with Google Benchmark, the building of one result page from forty fixed rows: the whole
 * page in both layouts, the text alone in the list layout, and the page passed through
 * HtmlLoadBytes. Each benchmark builds its rows once, before its timed loop, so only the page work
 * is measured. The first one also labels its result with the layout and the page's size and
 * reports throughput from that size.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "service/records.h"
#include "view/htmlloadbytes.h"
#include "view/resultpage.h"

namespace {

using velmora::service::Tbk_Items_Info;
using velmora::view::PageLayout;

// A full tab of typical rows: Chinese titles with a highlight span, Chinese nick and
// location, affiliate addresses with query strings.
std::array<Tbk_Items_Info, 40> TypicalRows() {
    std::array<Tbk_Items_Info, 40> rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Tbk_Items_Info& row = rows[i];
        row.nick = "品牌旗舰店" + std::to_string(i);
        row.title = "<span class=h>连衣裙</span> 2024夏季新款韩版修身显瘦雪纺碎花长裙 " + std::to_string(i);
        row.price = "128.00";
        row.pic_url = "http://img01.example.com/bao/uploaded/i1/T1abcdefghijk_" + std::to_string(i) + ".jpg";
        row.click_url =
            "http://s.click.example.com/t_8?e=7HZ6jHSTbIQ2Xx8dCA%3D%3D&p=mm_10011550_0_0&n=" + std::to_string(i);
        row.shop_click_url = "http://s.click.example.com/t_12?e=shop" + std::to_string(i) + "&p=mm_10011550_0_0";
        // The credit score cycles from 1 to 20: row 19 gets 20, row 20 starts again at 1.
        row.seller_credit_score = std::to_string(1 + i % 20);
        row.item_location = "浙江 杭州";
        row.volume = std::to_string(100 + i * 7);
    }
    return rows;
}

void BM_BuildResultPage(benchmark::State& state) {
    const auto rows = TypicalRows();
    // Arg 0 selects the list layout and Arg 1 the big pictures, so the registration below runs
    // each layout as its own benchmark.
    const auto layout = state.range(0) == 0 ? PageLayout::List : PageLayout::BigPictures;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string page = velmora::view::BuildResultPage(layout, rows, "http://img.example.com/");
        // Kept outside the loop so the label and throughput can use the size of the last page
        // built.
        bytes = page.size();
        // Stops the compiler from dropping the page as unused, which would leave nothing to time.
        benchmark::DoNotOptimize(page);
    }
    state.SetLabel(std::string(layout == PageLayout::List ? "list" : "big pictures") + ", " + std::to_string(bytes) +
                   " bytes");
    // Throughput is the iteration count times the last page's size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BuildResultPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The page text alone, before the GBK conversion.
void BM_BuildResultPageText(benchmark::State& state) {
    const auto rows = TypicalRows();
    for (auto _ : state) {
        std::string page = velmora::view::BuildResultPageText(PageLayout::List, rows, "http://img.example.com/");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_BuildResultPageText)->Unit(benchmark::kMicrosecond);

// What the window hands to the web view: the page plus the line-break preparation.
void BM_PageLoadBytes(benchmark::State& state) {
    const auto rows = TypicalRows();
    for (auto _ : state) {
        std::string bytes = velmora::view::HtmlLoadBytes(
            velmora::view::BuildResultPage(PageLayout::List, rows, "http://img.example.com/"));
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_PageLoadBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
