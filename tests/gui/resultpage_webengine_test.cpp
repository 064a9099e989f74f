// Loads generated result pages into a real QWebEngineView: the page must load as GBK, its
// script must reach every item's link, and no hostile row text may run a script.

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "safetycorpus.h"
#include "service/records.h"
#include "view/htmlloadbytes.h"
#include "view/resultpage.h"

namespace {

using velmora::service::Tbk_Items_Info;
using velmora::view::PageLayout;

constexpr int kLoadTimeoutMs = 60000;
constexpr int kScriptTimeoutMs = 20000;
// Pictures and icons point at a port nothing listens on: the page must work without them.
constexpr const char* kDeadServer = "http://127.0.0.1:1/";

// The short-lived page that window.open creates: it records where it was sent and
// refuses to go there.
class PopupPage final : public QWebEnginePage {
    Q_OBJECT
public:
    PopupPage(QWebEngineProfile* profile, std::vector<QUrl>* opened, QObject* parent)
        : QWebEnginePage(profile, parent), m_opened(opened) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        m_opened->push_back(url);
        return false;
    }

private:
    std::vector<QUrl>* m_opened;
};

class RecordingPage final : public QWebEnginePage {
    Q_OBJECT
public:
    explicit RecordingPage(QObject* parent) : QWebEnginePage(parent) {}

    std::vector<QUrl> opened;
    QStringList consoleMessages;

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return new PopupPage(profile(), &opened, this); }

    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // Only the content the test sets itself; a link that navigates the page is recorded.
        if (type == NavigationTypeTyped || type == NavigationTypeOther) {
            return true;
        }
        Q_UNUSED(isMainFrame);
        opened.push_back(url);
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
        consoleMessages << message;
    }
};

Tbk_Items_Info ItemRow(int i) {
    Tbk_Items_Info row;
    row.nick = "小店铺" + std::to_string(i);
    row.title = "<span class=h>连衣裙</span> 夏季新款 " + std::to_string(i) + " \xF0\x9F\x98\x80";
    row.price = "12.50";
    row.pic_url = std::string(kDeadServer) + "pic/" + std::to_string(i) + ".jpg";
    row.click_url = std::string(kDeadServer) + "click?e=item" + std::to_string(i) + "&pid=mm_1_2_3";
    row.shop_click_url = std::string(kDeadServer) + "shop?e=" + std::to_string(i) + "&pid=mm_1_2_3";
    row.seller_credit_score = std::to_string(1 + i % 20);
    row.item_location = "浙江 杭州";
    row.volume = std::to_string(100 + i);
    return row;
}

class ResultPageWebEngineTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fortyItemPageLoadsAndItsScriptOpensItems();
    void canaryDetectsAScriptThatRuns();
    void hostileRowTextsRunNoScript_data();
    void hostileRowTextsRunNoScript();

private:
    bool Load(const std::string& gbkPage);
    QVariant RunScript(const QString& script);
    int CanaryCount() { return RunScript(QStringLiteral("window.__canaryCount || 0")).toInt(); }

    std::unique_ptr<QWebEngineView> m_view;
    RecordingPage* m_page = nullptr;
};

void ResultPageWebEngineTest::initTestCase() {
    m_view = std::make_unique<QWebEngineView>();
    m_page = new RecordingPage(m_view.get());
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // The canary stands for any script a row might smuggle in: every hostile text tries to
    // call it, and it counts its calls where the test can read them.
    QWebEngineScript canary;
    canary.setName(QStringLiteral("canary"));
    canary.setInjectionPoint(QWebEngineScript::DocumentCreation);
    canary.setWorldId(QWebEngineScript::MainWorld);
    canary.setRunsOnSubFrames(true);
    canary.setSourceCode(
        QStringLiteral("window.__canaryCount = 0;"
                       "window.canary = function() { window.__canaryCount += 1; document.title = 'CANARY'; "
                       "console.log('CANARY'); };"));
    m_page->scripts().insert(canary);
    m_view->setPage(m_page);
    m_view->resize(800, 545);
    m_view->show();
    QVERIFY2(QTest::qWaitForWindowExposed(m_view.get()), "the web view never showed");
}

void ResultPageWebEngineTest::cleanupTestCase() { m_view.reset(); }

bool ResultPageWebEngineTest::Load(const std::string& gbkPage) {
    const std::string bytes = velmora::view::HtmlLoadBytes(gbkPage);
    QSignalSpy finished(m_page, &QWebEnginePage::loadFinished);
    m_page->setContent(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                       QStringLiteral("text/html;charset=gb2312"), QUrl(QString::fromLatin1(kDeadServer)));
    if (!finished.wait(kLoadTimeoutMs)) {
        qWarning("page did not finish loading within %d ms (is the web engine usable here?)", kLoadTimeoutMs);
        return false;
    }
    return finished.constLast().constFirst().toBool();
}

QVariant ResultPageWebEngineTest::RunScript(const QString& script) {
    std::optional<QVariant> result;
    m_page->runJavaScript(script, [&result](const QVariant& value) { result = value; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, kScriptTimeoutMs)) {
        qWarning("script did not answer within %d ms: %s", kScriptTimeoutMs, qPrintable(script));
        return {};
    }
    return *result;
}

void ResultPageWebEngineTest::fortyItemPageLoadsAndItsScriptOpensItems() {
    for (const PageLayout layout : {PageLayout::List, PageLayout::BigPictures}) {
        std::array<Tbk_Items_Info, 40> rows;
        for (int i = 0; i < 40; ++i) {
            rows[static_cast<std::size_t>(i)] = ItemRow(i);
        }
        QVERIFY2(Load(velmora::view::BuildResultPage(layout, rows, kDeadServer)), "result page failed to load");

        QCOMPARE(RunScript(QStringLiteral("click_url.length")).toInt(), 40);
        QCOMPARE(RunScript(QStringLiteral("document.characterSet")).toString().toUpper(), QStringLiteral("GBK"));
        // GBK text and the reference for the character GBK lacks both arrive intact.
        QCOMPARE(RunScript(QStringLiteral("click_url[3].textContent")).toString(),
                 QString::fromUtf8("连衣裙 夏季新款 3 \xF0\x9F\x98\x80"));
        QCOMPARE(RunScript(QStringLiteral("document.querySelectorAll('span.h').length")).toInt(), 40);

        const int viewHeight = m_view->height();
        const int pageHeight = RunScript(QStringLiteral("document.body.scrollHeight")).toInt();
        QVERIFY2(pageHeight > viewHeight,
                 qPrintable(QStringLiteral("page %1 px, view %2 px").arg(pageHeight).arg(viewHeight)));

        m_page->opened.clear();
        RunScript(QStringLiteral("OnPic(39); true"));
        QTRY_COMPARE_WITH_TIMEOUT(m_page->opened.size(), std::size_t{1}, kScriptTimeoutMs);
        QCOMPARE(m_page->opened.front(), QUrl(QString::fromStdString(rows[39].click_url)));
        QCOMPARE(CanaryCount(), 0);
    }
}

void ResultPageWebEngineTest::canaryDetectsAScriptThatRuns() {
    // Without this the hostile-text test could pass because the canary never works.
    const std::string control = "<head></head><body><img src=\"x\" onerror=\"canary()\"></body>";
    QVERIFY(Load(control));
    QTRY_COMPARE_WITH_TIMEOUT(CanaryCount(), 1, kScriptTimeoutMs);
    QVERIFY(m_page->consoleMessages.contains(QStringLiteral("CANARY")));
    m_page->consoleMessages.clear();
}

void ResultPageWebEngineTest::hostileRowTextsRunNoScript_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("layout");
    for (const auto field : velmora::view::test::kAllRowFields) {
        for (const PageLayout layout : {PageLayout::List, PageLayout::BigPictures}) {
            QTest::addRow("%s %s", velmora::view::test::FieldName(field), layout == PageLayout::List ? "list" : "big")
                << static_cast<int>(field) << static_cast<int>(layout);
        }
    }
}

void ResultPageWebEngineTest::hostileRowTextsRunNoScript() {
    QFETCH(int, field);
    QFETCH(int, layout);
    const auto rowField = static_cast<velmora::view::test::RowField>(field);
    const auto& corpus = velmora::view::test::kHostileTexts;
    // One row per hostile text; the icon address is one setting per page, so it is tried
    // with each text in turn on pages of their own.
    m_page->opened.clear();
    m_page->consoleMessages.clear();
    const bool perPage = rowField == velmora::view::test::RowField::IconBase;
    const std::size_t pages = perPage ? corpus.size() : 1;
    for (std::size_t p = 0; p < pages; ++p) {
        std::vector<Tbk_Items_Info> rows;
        std::string iconBase = kDeadServer;
        for (std::size_t i = 0; i < corpus.size(); ++i) {
            if (perPage && i != p) {
                continue;
            }
            Tbk_Items_Info row = ItemRow(static_cast<int>(i));
            velmora::view::test::PutHostile(rowField, corpus[i], row, iconBase);
            if (row.title.empty()) {
                row.title = "t";
            }
            rows.push_back(row);
        }
        QVERIFY(Load(velmora::view::BuildResultPage(static_cast<PageLayout>(layout), rows, iconBase)));
        // Hover handlers only run on an event: give every element one.
        RunScript(QStringLiteral(
            "document.querySelectorAll('*').forEach(function(e) {"
            "  ['mouseover', 'mouseenter', 'focus'].forEach(function(t) { e.dispatchEvent(new Event(t)); });"
            "}); true"));
        QTest::qWait(100);
        QCOMPARE(CanaryCount(), 0);
        QCOMPARE(RunScript(QStringLiteral("click_url.length === undefined ? 1 : click_url.length")).toInt(),
                 static_cast<int>(rows.size()));
    }
    QVERIFY(!m_page->consoleMessages.contains(QStringLiteral("CANARY")));
    QVERIFY(m_page->opened.empty());
}

}  // namespace

int main(int argc, char** argv) {
    // As root Chromium refuses to start with its sandbox; without a GPU it must not try one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ResultPageWebEngineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "resultpage_webengine_test.moc"
