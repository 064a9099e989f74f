// Times the real window from the search click to the scroll range being set (the page laid
// out, its height reported) and on to the document completion (every picture in), over
// searches with varied keywords against an in-process velmora-service with 100,000 items,
// and splits each search into the service's time, the client's (worker, HTTP, XML), the
// window's own (the click's handler; storing the tab, building and handing over the page)
// and the web engine's (parsing and laying out the page; then fetching and decoding its
// pictures). It also reports the CPU time per search of this process and of the engine's
// renderers, which the machine's other work does not change the way it changes the times.
//
//   velmora_window_bench [--catalogue FILE] [--searches N]
// The catalogue file is generated on first use (100,000 items) and reused afterwards.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "shell/tform1.h"
#include "testservice.h"
#include "ui/keywordbox.h"
#include "ui/numberbox.h"
#include "ui/skin.h"
#include "ui/webview.h"
#include "ui/windowmessage.h"

namespace {

// Times the window's handling of the worker's message: storing the tab, building the page
// and handing it to the web view all happen inside it.
class TimingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    QElapsedTimer clock;
    qint64 messageAt = -1;
    qint64 handledAt = -1;

    bool notify(QObject* receiver, QEvent* event) override {
        if (static_cast<int>(event->type()) != velmora::shell::WM_SEARCH_DONE) {
            return QApplication::notify(receiver, event);
        }
        messageAt = clock.nsecsElapsed();
        const bool result = QApplication::notify(receiver, event);
        handledAt = clock.nsecsElapsed();
        return result;
    }
};

struct Sample {
    double total, service, client, window, engine, complete, pictures;  // milliseconds
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

void Report(const char* name, const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& s : samples) {
        values.push_back(s.*field);
    }
    std::printf("%-32s p50 %8.2f ms   p95 %8.2f ms   max %8.2f ms\n", name, Percentile(values, 0.5),
                Percentile(values, 0.95), *std::max_element(values.begin(), values.end()));
}

constexpr velmora::bench::BenchUsage kUsage = {
    "velmora_window_bench",
    "Times searches in the real window, from the click to the scroll range and to the page's completion.", "--searches",
    "How many searches to time"};

}  // namespace

int main(int argc, char** argv) {
    velmora::bench::BenchOptions options;
    options.count = 50;
    if (const auto exit = velmora::bench::ReadBenchOptions(argc, argv, kUsage, options)) {
        return *exit;
    }
    velmora::bench::UseHeadlessWebEngine();
    TimingApplication app(argc, argv);
    velmora::ui::ApplySkin(app);

    std::printf("catalogue: %s (generated on first use)\n", options.catalogue.c_str());
    velmora::testing::TestService service(100000, options.catalogue);
    const velmora::shell::Settings settings = velmora::bench::SettingsFor(service.BaseUrl());
    const QTemporaryDir dataFolder;  // the window's user data, thrown away at the end
    velmora::shell::TForm1 form(settings, velmora::bench::BenchHooks(dataFolder.path().toStdString()));
    form.FormCreate();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form) ||
        !velmora::bench::RunUntil(
            form.WebBrowser, &velmora::ui::WebView::DocumentCompleted,
            [&form] { return form.WebBrowser->CompletedLoads() >= 1; }, 30000)) {
        std::fprintf(stderr, "the window or its start page never came up\n");
        return 1;
    }

    QElapsedTimer& clock = app.clock;
    clock.start();
    qint64 completed = -1;
    qint64 laidOut = -1;
    QObject::connect(form.WebBrowser, &velmora::ui::WebView::DocumentCompleted, &form,
                     [&] { completed = clock.nsecsElapsed(); });
    // The first layout report after the page was handed over is the one that set the range.
    QObject::connect(form.WebBrowser, &velmora::ui::WebView::LayoutReady, &form, [&] {
        if (app.handledAt >= 0 && laidOut < 0) laidOut = clock.nsecsElapsed();
    });

    const char* const keywords[] = {"手机",   "连衣裙", "女装",   "T恤",  "羽绒服", "新款", "苹果", "耳机", "牛仔裤",
                                    "运动鞋", "包",     "口红",   "面膜", "零食",   "茶叶", "台灯", "沙发", "儿童",
                                    "夏季",   "正品",   "充电宝", "键盘", "相机",   "手表", "帽子"};
    std::vector<Sample> samples;
    int failures = 0;
    velmora::bench::ProcessTreeCpu cpuAtStart;
    for (int i = 0; i < options.count + 2; ++i) {
        if (i == 2) {
            cpuAtStart = velmora::bench::ReadProcessTreeCpu();
        }
        // Each search a query of its own, so no open tab matches it.
        const std::string keyword = keywords[static_cast<std::size_t>(i) % std::size(keywords)];
        form.bsSkinComboBox1->SetText(QString::fromStdString(keyword));
        // Past the list of keywords a lower price bound keeps each query new.
        form.bsSkinSpinEdit1->SetNumber(i / static_cast<int>(std::size(keywords)));
        form.bsSkinComboBox1->setFocus();
        app.messageAt = app.handledAt = completed = laidOut = -1;
        const int loads = form.WebBrowser->CompletedLoads();
        const qint64 start = clock.nsecsElapsed();
        form.bsSkinLinkImage1Click();
        const qint64 clicked = clock.nsecsElapsed();  // the controls disabled, the worker started
        const bool done = velmora::bench::RunUntil(
            form.WebBrowser, &velmora::ui::WebView::DocumentCompleted,
            [&] { return form.WebBrowser->CompletedLoads() > loads && completed > 0; }, 30000);
        if (!done || app.messageAt < 0 || app.handledAt < 0 || laidOut < 0) {
            ++failures;
            continue;
        }
        if (i < 2) {
            continue;  // warm-up: the first pages pay for the engine's start
        }
        Sample s{};
        s.total = static_cast<double>(laidOut - start) / 1e6;
        s.complete = static_cast<double>(completed - start) / 1e6;
        s.pictures = static_cast<double>(completed - laidOut) / 1e6;
        s.service = static_cast<double>(service.LastItemSearchMicros()) / 1e3;
        s.client = static_cast<double>(app.messageAt - clicked) / 1e6 - s.service;
        // Both of the window's turns: the click's handler, and the handler of the worker's message.
        s.window = static_cast<double>((clicked - start) + (app.handledAt - app.messageAt)) / 1e6;
        s.engine = static_cast<double>(laidOut - app.handledAt) / 1e6;
        samples.push_back(s);
    }
    if (samples.empty()) {
        std::fprintf(stderr, "no search completed (%d failures)\n", failures);
        return 1;
    }
    const velmora::bench::ProcessTreeCpu cpuAtEnd = velmora::bench::ReadProcessTreeCpu();
    std::printf("%zu searches, %d failed\n", samples.size(), failures);
    Report("click to scroll range", samples, &Sample::total);
    Report("  service", samples, &Sample::service);
    Report("  client (worker, HTTP, XML)", samples, &Sample::client);
    Report("  window (click, tab, page)", samples, &Sample::window);
    Report("  web engine (load, layout)", samples, &Sample::engine);
    Report("click to document complete", samples, &Sample::complete);
    Report("  after the range: pictures", samples, &Sample::pictures);
    // Averages over every timed search, failed ones included: they used the CPU too.
    const double timed = options.count;
    std::printf(
        "CPU per search: program (window, engine's browser side, test service) %.1f ms, "
        "engine's renderers %.1f ms\n",
        (cpuAtEnd.program - cpuAtStart.program) / timed, (cpuAtEnd.children - cpuAtStart.children) / timed);
    return 0;
}
