/*
 * Times two steps of handling a result: converting a UTF-8 result page with GbkWithReferences, and
 * parsing an XML item reply into an XmlDocument. Each input is built once, before its timed loop,
 * so the loop times only the conversion or the parse. The emoji argument chooses whether some page
 * rows also carry a four-byte UTF-8 sequence. Throughput is reported in bytes of input per second.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "platform/textcodec.h"
#include "platform/xmldocument.h"

namespace {

using velmora::platform::Utf8ToGbkWithReferences;

// A result page of 40 rows shaped like the list view: ASCII markup around Chinese titles,
// nicks and locations, about 40 KB.
std::string ResultPage(bool withEmoji) {
    std::string page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
        "<style>td{font-family:\xE5\xAE\x8B\xE4\xBD\x93}</style></head><body scroll=\"no\"><table>\n";
    // Each of the 40 passes adds one item row and one separator row.
    for (int i = 0; i < 40; ++i) {
        page +=
            "<tr><td class=\"pic\"><a href=\"http://s.click.example/t?e=zGU34CA7K%2BPkqB05%2Bm7rfGGjlY60oHcc7bkKOQ"
            "iRddrBvoyoMHs%2FnCm9ZPfR4IJsEIE0TxHdK%2Bzy&amp;pid=mm_10011550_0_0\" target=\"_blank\">"
            "<img src=\"http://img01.example/bao/uploaded/i1/T1abcdefghijklmnop_0123.jpg_80x80.jpg\" "
            "width=\"80\" height=\"80\" border=\"0\"></a></td>\n<td class=\"title\"><a href=\"http://s.click."
            "example/t?e=zGU34CA7K%2BPkqB05%2Bm7rfGGjlY60oHcc7bkKOQ\" target=\"_blank\">"
            "2026\xE6\x96\xB0\xE6\xAC\xBE<span class=H>\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99</span>"
            "\xE5\xA5\xB3\xE5\xA4\x8F\xE5\xAD\xA3\xE9\x9F\xA9\xE7\x89\x88\xE4\xBF\xAE\xE8\xBA\xAB"
            "\xE6\x98\xBE\xE7\x98\xA6\xE7\xA2\x8E\xE8\x8A\xB1\xE9\x9B\xAA\xE7\xBA\xBA\xE9\x95\xBF"
            "\xE8\xA3\x99 \xE5\x8C\x85\xE9\x82\xAE";
        // Rows 0, 4, 8 up to 36 get the four-byte sequence: 10 of the 40.
        if (withEmoji && i % 4 == 0) {
            page += "\xF0\x9F\x98\x80";
        }
        // Price and volume differ per row. For example, row 5 shows 105.00 and a volume of 35.
        page += "</a></td>\n<td class=\"price\">\xEF\xBF\xA5" + std::to_string(100 + i) +
                ".00</td><td class=\"nick\">\xE5\xB0\x8F\xE7\x8C\xAB\xE7\x9A\x84\xE5\xBA\x97</td>"
                "<td class=\"loc\">\xE6\xB5\x99\xE6\xB1\x9F \xE6\x9D\xAD\xE5\xB7\x9E</td><td class=\"credit\">"
                "<img src=\"http://127.0.0.1:8686/icons/s_blue_3.gif\" border=\"0\"></td>"
                "<td class=\"volume\">\xE6\x9C\x80\xE8\xBF\x91\xE6\x88\x90\xE4\xBA\xA4" +
                std::to_string(i * 7) + "\xE7\xAC\x94</td></tr>\n";
        page +=
            "<tr><td colspan=\"6\" class=\"sep\"><div style=\"height:1px;background:#e5e5e5;margin:0 4px\">"
            "</div></td></tr>\n";
    }
    page += "</table></body></html>\n";
    return page;
}

void BM_Utf8ToGbkWithReferences(benchmark::State& state) {
    // Arg 0 builds the page without the four-byte sequences; Arg 1 builds it with them.
    const std::string page = ResultPage(state.range(0) != 0);
    for (auto _ : state) {
        // DoNotOptimize keeps the converted string from being discarded as unused.
        benchmark::DoNotOptimize(Utf8ToGbkWithReferences(page));
    }
    // The rate counts input bytes: iterations times the size of the UTF-8 page.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
}
// ArgName labels the two runs emoji:0 and emoji:1.
BENCHMARK(BM_Utf8ToGbkWithReferences)->Arg(0)->Arg(1)->ArgName("emoji");

void BM_XmlParseReply(benchmark::State& state) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rsp>\n  <total_results>4000</total_results>\n"
        "  <taobaoke_items>\n";
    for (int i = 0; i < 40; ++i) {
        // The title carries its markup as escaped entities, while the click URL sits in CDATA, so
        // its & needs no escaping. The parse meets both forms 40 times.
        xml += "    <taobaoke_item>\n      <num_iid>" + std::to_string(1000 + i) +
               "</num_iid>\n      <title>2026\xE6\x96\xB0\xE6\xAC\xBE&lt;span class=H&gt;\xE8\xBF\x9E"
               "\xE8\xA1\xA3\xE8\xA3\x99&lt;/span&gt;</title>\n      <price>99.00</price>\n"
               "      <click_url><![CDATA[http://s.click.example/t?e=abc&pid=mm_1_0_0]]></click_url>\n"
               "    </taobaoke_item>\n";
    }
    xml += "  </taobaoke_items>\n</rsp>\n";
    for (auto _ : state) {
        // A new document for each iteration, so every parse starts empty and the timing includes
        // building the document.
        velmora::platform::XmlDocument doc;
        benchmark::DoNotOptimize(doc.Parse(xml));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_XmlParseReply);

}  // namespace

BENCHMARK_MAIN();
