// Start-up of the real window against an in-process velmora-service: the time from creating
// the window to its first show, split into the check-in, the category request and the rest
// (mostly the web engine's start), and the memory of the program with its web engine
// processes after twenty tabs of results.
//
//   velmora_startup_bench [--catalogue FILE] [--runs N]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "service/records.h"
#include "shell/searchquery.h"
#include "shell/settings.h"
#include "shell/tform1.h"
#include "testservice.h"
#include "ui/keywordbox.h"
#include "ui/skin.h"
#include "ui/webview.h"
#include "update/checkin.h"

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

constexpr velmora::bench::BenchUsage kUsage = {
    "velmora_startup_bench",
    "Times the real window's start-up to its first show, and measures its memory after twenty tabs.", "--runs",
    "How many start-ups to time"};

}  // namespace

int main(int argc, char** argv) {
    velmora::bench::BenchOptions options;
    options.count = 5;
    if (const auto exit = velmora::bench::ReadBenchOptions(argc, argv, kUsage, options)) {
        return *exit;
    }
    velmora::bench::UseHeadlessWebEngine();
    QApplication app(argc, argv);
    velmora::ui::ApplySkin(app);
    velmora::testing::TestService service(100000, options.catalogue);
    const velmora::shell::Settings settings = velmora::bench::SettingsFor(service.BaseUrl());
    const QTemporaryDir dataFolder;  // the window's user data, thrown away at the end

    auto memoryKb = [] {
        long kb = 0;
        for (const QString& pid : ProcessTree()) {
            kb += PssKb(pid);
        }
        return kb;
    };
    auto showWindow = [](velmora::shell::TForm1& form) {
        QElapsedTimer timer;
        timer.start();
        form.FormCreate();
        form.show();
        return QTest::qWaitForWindowExposed(&form) ? Ms(timer.nsecsElapsed()) : -1.0;
    };

    // First the window that pays for the web engine's start, then twenty tabs of results in
    // it, and the memory of every process of the program. The service shares this process:
    // what the process holds before any window exists is the service's, not the program's.
    const long serviceKb = memoryKb();
    double firstRun = 0;
    {
        velmora::shell::TForm1 form(settings, velmora::bench::BenchHooks(dataFolder.path().toStdString()));
        firstRun = showWindow(form);
        const char* const keywords[] = {"手机", "连衣裙", "女装",   "T恤",  "羽绒服", "新款", "苹果",
                                        "耳机", "牛仔裤", "运动鞋", "包",   "口红",   "面膜", "零食",
                                        "茶叶", "台灯",   "沙发",   "儿童", "夏季",   "正品"};
        for (const char* keyword : keywords) {
            form.bsSkinComboBox1->SetText(QString::fromUtf8(keyword));
            const int loads = form.WebBrowser->CompletedLoads();
            form.bsSkinLinkImage1Click();
            if (!velmora::bench::RunUntil(
                    form.WebBrowser, &velmora::ui::WebView::DocumentCompleted,
                    [&] { return form.WebBrowser->CompletedLoads() > loads; }, 60000)) {
                std::fprintf(stderr, "a search did not complete\n");
                return 1;
            }
            // How the memory grows with the tabs, though only one page is shown at a time.
            if (form.TabCount() == 1 || form.TabCount() == 10) {
                std::printf("after %d tab(s): %.1f MB\n", form.TabCount(),
                            static_cast<double>(memoryKb() - serviceKb) / 1024.0);
            }
        }
        const long totalKb = memoryKb();
        for (const QString& pid : ProcessTree()) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            QByteArray kind = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
            const int type = kind.indexOf("--type=");
            kind = type >= 0 ? kind.mid(type + 7).split('\0').front() : QByteArray("program");
            std::printf("  %-10s %7.1f MB\n", kind.constData(), static_cast<double>(PssKb(pid)) / 1024.0);
        }
        std::printf(
            "after %d tabs: %zu processes; the window and its web engine %.1f MB proportional set size "
            "(the in-process service's %.1f MB not counted)\n",
            form.TabCount(), ProcessTree().size(), static_cast<double>(totalKb - serviceKb) / 1024.0,
            static_cast<double>(serviceKb) / 1024.0);
    }

    // Later starts, with the requests of start-up timed on their own as start-up makes them.
    std::vector<double> checkIns;
    std::vector<double> categories;
    std::vector<double> shows;
    for (int run = 0; run < options.count; ++run) {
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
        velmora::shell::TForm1 form(settings, velmora::bench::BenchHooks(dataFolder.path().toStdString()));
        shows.push_back(showWindow(form));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("start-up to first show:\n");
    std::printf("  first window (starts the web engine) %8.1f ms\n", firstRun);
    std::printf("  later windows, median of %d         %8.1f ms\n", options.count, median(shows));
    std::printf("  check-in                             %8.2f ms\n", median(checkIns));
    std::printf("  category request                     %8.2f ms\n", median(categories));
    return 0;
}
