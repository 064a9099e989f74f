// The result view's pages prepared ahead, on the real engine: loaded below without a word to
// the window, shown later without a load, only while nothing else loads, and the first view
// to go when a page the user asks for needs one.

#include "ui/resultview.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <optional>
#include <vector>

#include "widgettests.h"

namespace {

using velmora::ui::ResultView;
using velmora::ui::WebView;

constexpr int kLoadTimeoutMs = 60000;
constexpr int kScriptTimeoutMs = 20000;
const QString kMime = QStringLiteral("text/html;charset=utf-8");

// A page of its own for each tab, taller than the view so that it can be scrolled.
QByteArray PageOf(ResultView::Owner owner) {
    return QByteArrayLiteral("<html><body><div style='height:3000px'>tab ") + QByteArray::number(owner) +
           QByteArrayLiteral("</div></body></html>");
}

class ResultViewTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void preparedPageIsShownLaterWithoutALoad();
    void nothingIsPreparedWhileAPageLoads();
    void preparedPageIsTheFirstToGo();

private:
    // Shows tab `owner`'s page and waits until it is reported complete.
    bool Show(ResultView::Owner owner);
    // The web view holding tab `owner`'s page, if any.
    WebView* ViewHolding(ResultView::Owner owner) const;
    static QVariant Run(WebView& view, const QString& script);

    std::unique_ptr<ResultView> m_view;
};

void ResultViewTest::init() {
    m_view = std::make_unique<ResultView>();
    m_view->resize(600, 400);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void ResultViewTest::cleanup() { m_view.reset(); }

bool ResultViewTest::Show(ResultView::Owner owner) {
    const int before = m_view->CompletedLoads();
    m_view->LoadPageBytes(owner, PageOf(owner), kMime);
    return QTest::qWaitFor([&] { return m_view->CompletedLoads() > before; }, kLoadTimeoutMs) &&
           m_view->ShownView()->LastPageBytes() == PageOf(owner);
}

WebView* ResultViewTest::ViewHolding(ResultView::Owner owner) const {
    for (WebView* view : m_view->findChildren<WebView*>()) {
        if (view->isVisible() && view->LastPageBytes() == PageOf(owner)) {
            return view;
        }
    }
    return nullptr;
}

QVariant ResultViewTest::Run(WebView& view, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view.RunScript(script, [result](const QVariant& value) { *result = value; });
    if (!QTest::qWaitFor([&result] { return result->has_value(); }, kScriptTimeoutMs)) {
        qWarning("script did not answer: %s", qPrintable(script));
        return {};
    }
    return **result;
}

void ResultViewTest::preparedPageIsShownLaterWithoutALoad() {
    QVERIFY(Show(1));
    WebView* shown = m_view->ShownView();
    const QSignalSpy layouts(m_view.get(), &ResultView::LayoutReady);
    const QSignalSpy completions(m_view.get(), &ResultView::DocumentCompleted);

    m_view->PreparePageBytes(2, PageOf(2), kMime);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->HasReadyPage(2), kLoadTimeoutMs);
    // Below, unannounced: the page shown and the window's reports are as they were.
    QCOMPARE(m_view->ShownView(), shown);
    const QWidget* atCentre = m_view->childAt(m_view->rect().center());
    QVERIFY(atCentre != nullptr && (atCentre == shown || shown->isAncestorOf(atCentre)));
    QCOMPARE(layouts.count(), 0);
    QCOMPARE(completions.count(), 0);

    // Marked and scrolled while below, so that its show tells a kept document from a new load.
    WebView* prepared = ViewHolding(2);
    QVERIFY(prepared != nullptr && prepared != shown);
    QCOMPARE(
        Run(*prepared, QStringLiteral("window.__prepared = 'yes'; window.scrollTo(0, 500); window.scrollY")).toInt(),
        500);

    QVERIFY(Show(2));
    QCOMPARE(m_view->ShownView(), prepared);
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(Run(*prepared, QStringLiteral("window.__prepared")).toString(), QStringLiteral("yes"));
    QCOMPARE(Run(*prepared, QStringLiteral("window.scrollY")).toInt(), 0);
    QVERIFY(m_view->ScrollHeight().value_or(0) >= 3000);
}

void ResultViewTest::nothingIsPreparedWhileAPageLoads() {
    QVERIFY(Show(1));
    m_view->LoadPageBytes(2, PageOf(2), kMime);
    m_view->PreparePageBytes(3, PageOf(3), kMime);
    QCOMPARE(ViewHolding(3), nullptr);
    QVERIFY(!m_view->HasReadyPage(3));

    // Once the page asked for is in, the same call prepares.
    QTRY_VERIFY_WITH_TIMEOUT(m_view->CompletedLoads() >= 2, kLoadTimeoutMs);
    m_view->PreparePageBytes(3, PageOf(3), kMime);
    QVERIFY(ViewHolding(3) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->HasReadyPage(3), kLoadTimeoutMs);
}

// Every view in use: a page prepared ahead takes the least recently shown tab's, and a page the
// user asks for then takes the prepared one's, so the tabs shown last keep theirs.
void ResultViewTest::preparedPageIsTheFirstToGo() {
    for (const ResultView::Owner owner : {1, 2, 3, 4, 5, 1}) {
        QVERIFY(Show(owner));
    }
    QCOMPARE(m_view->ViewCount(), ResultView::kMaxViews);

    m_view->PreparePageBytes(6, PageOf(6), kMime);
    QTRY_VERIFY_WITH_TIMEOUT(m_view->HasReadyPage(6), kLoadTimeoutMs);
    QVERIFY(!m_view->HasReadyPage(2));
    QCOMPARE(m_view->ViewCount(), ResultView::kMaxViews);

    QVERIFY(Show(7));
    QVERIFY(!m_view->HasReadyPage(6));
    for (const ResultView::Owner owner : {1, 3, 4, 5, 7}) {
        QVERIFY2(m_view->HasReadyPage(owner), qPrintable(QStringLiteral("tab %1").arg(owner)));
    }
    QCOMPARE(m_view->ViewCount(), ResultView::kMaxViews);
}

}  // namespace

namespace velmora::ui::test {

void AddResultViewTests(std::vector<TestClass>& classes) { classes.push_back(Make<ResultViewTest>("ResultViewTest")); }

}  // namespace velmora::ui::test

#include "resultview_test.moc"
