// Start-up of the real window against an in-process velmora-service: the time from creating
// the window to its first show, split into the check-in, the category request and the rest
// (mostly the web engine's start), and the memory of the program with its web engine
// processes after twenty tabs of results.
//
//   startup_bench [--catalogue FILE] [--runs N]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/records.h"
#include "shell/searchquery.h"
#include "shell/settings.h"
#include "shell/tform1.h"
#include "testservice.h"
#include "ui/keywordbox.h"
#include "ui/skin.h"
#include "ui/webview.h"
#include "update/ok.h"

namespace {

// Proportional set size of a process in kB (its share of pages it shares with others), so
// the sum over the program and its helper processes counts every page once.
long PssKb(const QString& pid) {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:")) {
            return line.mid(4).trimmed().split(' ').front().toLong();
        }
    }
    return 0;
}

// This process and every process below it.
std::vector<QString> ProcessTree() {
    const QString self = QString::number(QCoreApplication::applicationPid());
    std::vector<QString> tree{self};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(tree[i]));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray& child : children.readAll().split(' ')) {
                if (!child.trimmed().isEmpty()) {
                    tree.push_back(QString::fromLatin1(child.trimmed()));
                }
            }
        }
    }
    return tree;
}

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

// Runs the event loop until `done` holds or `timeoutMs` passes. A real event loop, not
// QTest's polling wait: the web engine's tasks reach the main thread through it, and a wait
// that sleeps between polls makes every page load take a second longer than it does.
template <typename Predicate>
bool RunUntil(Predicate done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(1);
    if (!done()) {
        loop.exec();
    }
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path catalogue = std::filesystem::temp_directory_path() / "velmora-bench-100k.db";
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--catalogue") {
            catalogue = argv[i + 1];
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    velmora::ui::ApplySkin(app);
    velmora::testing::TestService service(100000, catalogue);
    velmora::shell::Settings settings;
    settings.service_base_url = service.BaseUrl();
    settings.fallback_base_url = service.BaseUrl();
    settings.publisher_id = "mm_10011550_0_0";
    settings.credit_icon_base_url = service.BaseUrl() + "icons/";

    // The two requests of start-up on their own, as start-up makes them.
    std::vector<double> checkIns;
    std::vector<double> categories;
    std::vector<double> firstShows;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        velmora::update::TOK ok;
        velmora::update::SOFT_INFO info;
        ok.CheckIn(settings.service_base_url + velmora::shell::kCheckInPath, settings.publisher_id, info);
        checkIns.push_back(Ms(timer.nsecsElapsed()));
        timer.restart();
        velmora::service::TTaobao_Itemcats client;
        const velmora::service::ATb_Itemcats_Info* rows = nullptr;
        client.GetItemcats(velmora::shell::CategoryCondition(settings.service_base_url, settings.publisher_id), {},
                           rows);
        categories.push_back(Ms(timer.nsecsElapsed()));

        // The whole start: construction, FormCreate, show, the window on screen.
        timer.restart();
        auto form = std::make_unique<velmora::shell::TForm1>(settings, velmora::shell::TForm1::Hooks{
                                                                           [] { return false; }, [] {}, {}});
        form->FormCreate();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) {
            std::fprintf(stderr, "the window never showed\n");
            return 1;
        }
        firstShows.push_back(Ms(timer.nsecsElapsed()));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("start-up to first show, median of %d (the first run pays for the web engine's start):\n", runs);
    std::printf("  first run                 %8.1f ms\n", firstShows.front());
    std::printf("  later runs                %8.1f ms\n",
                median(std::vector<double>(firstShows.begin() + (runs > 1 ? 1 : 0), firstShows.end())));
    std::printf("  check-in                  %8.2f ms\n", median(checkIns));
    std::printf("  category request          %8.2f ms\n", median(categories));

    // Twenty tabs of results, then the memory of every process of the program.
    velmora::shell::TForm1 form(settings, {[] { return false; }, [] {}, {}});
    form.FormCreate();
    form.show();
    const char* const keywords[] = {"手机", "连衣裙", "女装", "T恤", "羽绒服", "新款", "苹果", "耳机", "牛仔裤", "运动鞋",
                                    "包",   "口红",   "面膜", "零食", "茶叶",   "台灯", "沙发", "儿童", "夏季",   "正品"};
    for (const char* keyword : keywords) {
        form.bsSkinComboBox1->SetText(QString::fromUtf8(keyword));
        const int loads = form.WebBrowser->CompletedLoads();
        form.bsSkinLinkImage1Click();
        if (!RunUntil([&] { return form.WebBrowser->CompletedLoads() > loads; }, 60000)) {
            std::fprintf(stderr, "a search did not complete\n");
            return 1;
        }
    }
    long total = 0;
    const std::vector<QString> tree = ProcessTree();
    for (const QString& pid : tree) {
        total += PssKb(pid);
    }
    std::printf("after %d tabs: %zu processes, %.1f MB proportional set size in all\n", form.TabCount(), tree.size(),
                static_cast<double>(total) / 1024.0);
    return 0;
}
