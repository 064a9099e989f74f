// The web view wrapper on the real engine: loading GBK bytes, the document-complete report
// with the page height, the old engine's behaviour it emulates, and where addresses the
// page tries to open end up.

#include "ui/webview.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QtTest>
#include <memory>
#include <optional>
#include <vector>

#include "ui/itemactions.h"
#include "ui/webengineflags.h"
#include "widgettests.h"

namespace {

using velmora::ui::WebView;

constexpr int kLoadTimeoutMs = 60000;
constexpr int kScriptTimeoutMs = 20000;
constexpr const char* kGbkMime = "text/html;charset=gb2312";

// Nothing listens on the discard port: an address that the view wrongly followed would
// fail to load instead of reaching anything.
QUrl DeadUrl(const char* path) { return QUrl(QStringLiteral("http://127.0.0.1:9/") + QLatin1String(path)); }

// A picture the page can load without any server, so its box has a real size to check.
QByteArray PictureDataUrl(int size) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + png.toBase64();
}

class WebViewTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void gbkPageReportsCompletionWithBodyHeight();
    void documentWithoutBodyHasNoHeight();
    void layoutIsReportedWhilePicturesAreOnTheirWay();
    void viewDeletedWithAReportPendingRunsNoHandler();
    void scrollNoHidesOverflow_data();
    void scrollNoHidesOverflow();
    void pictureBoxesGetCompatStyle_data();
    void pictureBoxesGetCompatStyle();
    void songTiMapsToTheCjkSansFace();
    void linksAndOpenGoToOpener();
    void pageScriptsOpenNothingByThemselves();
    void unattendedViewOnlyLoadsItsPage();
    void itemActionsReportOnlyTheUsersClicks();
    void onlyWebAddressesGoToOpener_data();
    void onlyWebAddressesGoToOpener();
    void navigateAboutBlankCompletes();
    void onlyTheCurrentPageIsServed();
    void pageCannotNavigateItself_data();
    void pageCannotNavigateItself();
    void programFlagsJoinTheUsersOnce_data();
    void programFlagsJoinTheUsersOnce();
    void sandboxRefusedOnlyAsRootWithoutTheSwitch_data();
    void sandboxRefusedOnlyAsRootWithoutTheSwitch();

private:
    bool Load(const QByteArray& bytes, const QString& mime = QString::fromLatin1(kGbkMime));
    QVariant Run(const QString& script);
    QPoint CentreOf(const QString& id);

    std::unique_ptr<WebView> m_view;
    std::vector<QUrl> m_opened;
    int m_completions = 0;  // runs of the document-complete handler
};

void WebViewTest::initTestCase() {
    m_view = std::make_unique<WebView>();
    m_view->SetOpener([this](const QUrl& url) { m_opened.push_back(url); });
    m_view->SetOnDocumentComplete([this] { ++m_completions; });
    m_view->resize(770, 519);
    m_view->show();
    QVERIFY2(QTest::qWaitForWindowExposed(m_view.get()), "the web view never showed");
    QVERIFY(!m_view->HasDocument());
}

void WebViewTest::cleanupTestCase() { m_view.reset(); }

void WebViewTest::init() { m_opened.clear(); }

bool WebViewTest::Load(const QByteArray& bytes, const QString& mime) {
    const int before = m_view->CompletedLoads();
    m_view->LoadPageBytes(bytes, mime);
    if (!QTest::qWaitFor([&] { return m_view->CompletedLoads() > before; }, kLoadTimeoutMs)) {
        qWarning("page did not complete within %d ms (is the web engine usable here?)", kLoadTimeoutMs);
        return false;
    }
    // One report per load, and the handler sees every one of them.
    return m_view->CompletedLoads() == before + 1 && m_completions == m_view->CompletedLoads();
}

QVariant WebViewTest::Run(const QString& script) {
    // Shared, because an answer that comes after the wait gave up must still have a place to go.
    auto result = std::make_shared<std::optional<QVariant>>();
    m_view->RunScript(script, [result](const QVariant& value) { *result = value; });
    if (!QTest::qWaitFor([&result] { return result->has_value(); }, kScriptTimeoutMs)) {
        qWarning("script did not answer within %d ms: %s", kScriptTimeoutMs, qPrintable(script));
        return {};
    }
    return **result;
}

void WebViewTest::gbkPageReportsCompletionWithBodyHeight() {
    // "中文" in GBK; read as anything else it would not come back as these two characters.
    const QByteArray page =
        "<html><head><title>t</title></head><body>"
        "<div id=\"t\" style=\"height:2000px\">\xD6\xD0\xCE\xC4</div></body></html>";
    QVERIFY(Load(page));
    QVERIFY(m_view->HasDocument());
    QCOMPARE(Run(QStringLiteral("document.characterSet")).toString().toUpper(), QStringLiteral("GBK"));
    QCOMPARE(Run(QStringLiteral("document.getElementById('t').textContent")).toString(), QStringLiteral("中文"));

    const int bodyHeight = Run(QStringLiteral("document.body.scrollHeight")).toInt();
    QVERIFY2(bodyHeight >= 2000, qPrintable(QString::number(bodyHeight)));
    QCOMPARE(m_view->ScrollHeight(), std::optional<int>(bodyHeight));

    // A short page must report its own height, not keep the last one.
    QVERIFY(Load("<html><body><div style=\"height:120px\">x</div></body></html>"));
    const int shortHeight = Run(QStringLiteral("document.body.scrollHeight")).toInt();
    QVERIFY(shortHeight < bodyHeight);
    QCOMPARE(m_view->ScrollHeight(), std::optional<int>(shortHeight));
}

void WebViewTest::layoutIsReportedWhilePicturesAreOnTheirWay() {
    // A picture server that takes the request and never answers: the load cannot finish,
    // but the layout of boxes of fixed size is known without the pictures.
    QTcpServer stalling;
    QVERIFY(stalling.listen(QHostAddress::LocalHost));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    connect(&stalling, &QTcpServer::newConnection, this, [&] {
        while (stalling.hasPendingConnections()) held.emplace_back(stalling.nextPendingConnection());
    });
    const QByteArray picture = "http://127.0.0.1:" + QByteArray::number(stalling.serverPort()) + "/p.png";
    const QByteArray page =
        "<html><body style=\"margin:0\"><div style=\"height:1234px\">"
        "<img src=\"" +
        picture +
        "\" width=\"80\" height=\"80\"></div>"
        // A page that knows the report's form but not the view's marker.
        "<script>console.debug('velmora-layout:x:99');</script></body></html>";
    int layouts = 0;
    QObject watch;
    connect(m_view.get(), &WebView::LayoutReady, &watch, [&layouts] { ++layouts; });
    const int completed = m_view->CompletedLoads();
    m_view->LoadPageBytes(page, QString::fromLatin1(kGbkMime));
    QTRY_VERIFY_WITH_TIMEOUT(layouts == 1, kLoadTimeoutMs);
    QCOMPARE(m_view->ScrollHeight(), std::optional<int>(1234));
    // The picture was asked for and is still outstanding. The report and the picture's
    // connection travel separate ways (the page's message, and the engine's network thread
    // connecting to a server that this thread accepts from in its own time), so the
    // connection may be taken only after the report has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(!held.empty(), kLoadTimeoutMs);
    QCOMPARE(layouts, 1);
    QCOMPARE(m_view->CompletedLoads(), completed);

    // The next document reports its own layout, and the stalled load ends with it.
    QVERIFY(Load("<html><body style=\"margin:0\"><div style=\"height:2345px\">x</div></body></html>"));
    QCOMPARE(layouts, 2);
    QCOMPARE(m_view->ScrollHeight(), std::optional<int>(2345));
}

void WebViewTest::documentWithoutBodyHasNoHeight() {
    QVERIFY(Load("<html><body><div style=\"height:1500px\">x</div></body></html>"));
    QVERIFY(m_view->ScrollHeight().has_value());
    QVERIFY(Load("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>",
                 QStringLiteral("image/svg+xml")));
    QCOMPARE(Run(QStringLiteral("document.body === null")).toBool(), true);
    QVERIFY(!m_view->ScrollHeight().has_value());
}

void WebViewTest::viewDeletedWithAReportPendingRunsNoHandler() {
    // The owner's handler reaches into the owner, which is going away with the view; the
    // page still holds the completion's height request then and answers it as it is deleted.
    auto view = std::make_unique<WebView>();
    int reports = 0;
    view->SetOnDocumentComplete([&reports] { ++reports; });
    bool loaded = false;
    // Connected after the view's own handler, so the height request is already pending.
    connect(view->page(), &QWebEnginePage::loadFinished, this, [&loaded] { loaded = true; });
    // The page keeps its thread busy for a while after loading, so the request is still
    // unanswered when the view goes.
    view->LoadPageBytes(
        "<html><body onload=\"setTimeout(function () {"
        " var t = Date.now(); while (Date.now() - t < 3000) {} }, 0)\">x</body></html>",
        QString::fromLatin1(kGbkMime));
    QVERIFY(QTest::qWaitFor([&loaded] { return loaded; }, kLoadTimeoutMs));
    view.reset();
    QCOMPARE(reports, 0);
}

void WebViewTest::scrollNoHidesOverflow_data() {
    QTest::addColumn<QByteArray>("bodyAttributes");
    QTest::addColumn<bool>("scrollBarShown");

    QTest::newRow("scroll no") << QByteArray("leftMargin=0 topMargin=10 scroll=\"no\"") << false;
    QTest::newRow("upper case") << QByteArray("SCROLL=\"NO\"") << false;
    QTest::newRow("scroll yes") << QByteArray("scroll=\"yes\"") << true;
    QTest::newRow("no attribute") << QByteArray() << true;
}

void WebViewTest::scrollNoHidesOverflow() {
    QFETCH(QByteArray, bodyAttributes);
    QFETCH(bool, scrollBarShown);

    QVERIFY(Load("<html><head></head><body " + bodyAttributes + "><div style=\"height:3000px\">x</div></body></html>"));
    // A page's own scroll bar takes its width from the viewport's.
    const int scrollBarWidth = Run(QStringLiteral("window.innerWidth - document.documentElement.clientWidth")).toInt();
    QCOMPARE(scrollBarWidth > 0, scrollBarShown);

    // The window's scroll bar scrolls the page through the view, whatever the page allows.
    m_view->ScrollBy(0, 300);
    QTRY_COMPARE_WITH_TIMEOUT(Run(QStringLiteral("window.scrollY")).toInt(), 300, kScriptTimeoutMs);
    m_view->ScrollBy(0, -120);
    QTRY_COMPARE_WITH_TIMEOUT(Run(QStringLiteral("window.scrollY")).toInt(), 180, kScriptTimeoutMs);
}

void WebViewTest::pictureBoxesGetCompatStyle_data() {
    QTest::addColumn<int>("boxSize");
    QTest::addColumn<int>("pictureSize");
    QTest::addColumn<QByteArray>("itemAttributes");
    QTest::addColumn<QString>("itemDisplay");
    // The big picture layout's boxes and the list layout's; the pictures are smaller. Only
    // the big pictures' items, which have no mouse-over handler, line up as a grid.
    QTest::newRow("big pictures") << 230 << 200 << QByteArray() << QStringLiteral("inline-block");
    QTest::newRow("list") << 80 << 60 << QByteArray(" onMouseOver=\"over(this)\"") << QStringLiteral("block");
}

void WebViewTest::pictureBoxesGetCompatStyle() {
    QFETCH(int, boxSize);
    QFETCH(int, pictureSize);
    QFETCH(QByteArray, itemAttributes);
    QFETCH(QString, itemDisplay);

    // The pages' own centring rules, which the old engine read differently.
    const QByteArray size = QByteArray::number(boxSize);
    const QByteArray item = "<div class=\"li\"" + itemAttributes + "><div class=\"div_pic\"><p><img src=\"" +
                            PictureDataUrl(pictureSize) + "\"></p></div><div class=\"div_title\">t</div></div>";
    const QByteArray page =
        "<html><head><style>"
        ".li{float:left;}"
        ".div_pic{width:" +
        size + "px;height:" + size + "px;line-height:" + size +
        "px;border:1px solid #dddddd;overflow:hidden;position:relative;text-align:center;float:left;}"
        " .div_pic p { position:static; position:absolute; top:50%; vertical-align:middle }"
        " .div_pic img { position:static; position:relative; top:-50%;left:-50%; vertical-align:middle }"
        "</style></head><body scroll=\"no\">" +
        item + item + "</body></html>";
    QVERIFY(Load(page));
    QCOMPARE(Run(QStringLiteral("document.querySelectorAll('img').length")).toInt(), 2);
    QCOMPARE(Run(QStringLiteral("getComputedStyle(document.querySelector('.li')).display")).toString(), itemDisplay);
    const QString insideAll = QStringLiteral(
        "Array.from(document.querySelectorAll('.div_pic')).every(function (box) {"
        "  var b = box.getBoundingClientRect();"
        "  var r = box.querySelector('img').getBoundingClientRect();"
        "  return r.width > 0 && r.left >= b.left && r.right <= b.right && r.top >= b.top && r.bottom <= b.bottom;"
        "})");
    QVERIFY2(Run(insideAll).toBool(), "a picture lies outside its box");
    // Without the style sheet the same page must show the fault, or the check above proves nothing.
    Run(QStringLiteral("document.adoptedStyleSheets = []; true"));
    QVERIFY2(!Run(insideAll).toBool(), "the page's own rules kept the pictures inside");
}

void WebViewTest::songTiMapsToTheCjkSansFace() {
    // The pages' 宋体 is missing here; its fallback would be a serif face with wider digits.
    QVERIFY(
        Load("<html><body>"
             "<span id=\"page\" style=\"font-family: 宋体; font-size: 12px\">￥1234567890 手机</span><br>"
             "<span id=\"sans\" style=\"font-family: 'Noto Sans CJK SC'; font-size: 12px\">￥1234567890 手机</span>"
             "</body></html>",
             QStringLiteral("text/html;charset=utf-8")));
    const QString sameWidth = QStringLiteral(
        "document.getElementById('page').getBoundingClientRect().width === "
        "document.getElementById('sans').getBoundingClientRect().width");
    QVERIFY2(Run(sameWidth).toBool(), "宋体 is not drawn in the CJK sans face");
    Run(QStringLiteral("document.adoptedStyleSheets = []; true"));
    QVERIFY2(!Run(sameWidth).toBool(), "the fallback face measures the same; the check above proves nothing");
}

// Where an element of the page is drawn, in the coordinates of the widget that takes the clicks.
QPoint WebViewTest::CentreOf(const QString& id) {
    const QVariantList box =
        Run(QStringLiteral("(function(){var r=document.getElementById('%1')"
                           ".getBoundingClientRect();return [r.left+r.width/2, r.top+r.height/2];})()")
                .arg(id))
            .toList();
    return box.size() == 2 ? QPoint(box[0].toInt(), box[1].toInt()) : QPoint();
}

void WebViewTest::linksAndOpenGoToOpener() {
    QVERIFY(
        Load("<html><body>"
             "<a id=\"a\" href=\"http://127.0.0.1:9/x\">xxxxxxxx</a><br>"
             "<a id=\"b\" href=\"https://127.0.0.1:9/z\" target=\"_blank\">zzzzzzzz</a><br>"
             "<div id=\"c\" onclick=\"Go('http://127.0.0.1:9/y')\">yyyyyyyy</div>"
             // As the result pages do it: in an inline handler `open` would be document.open.
             "<script>function Go(address) { open(address); }</script>"
             "</body></html>"));
    const QUrl before = m_view->url();
    const QString pageBefore = Run(QStringLiteral("location.href")).toString();
    const int loads = m_view->CompletedLoads();
    QWidget* proxy = m_view->focusProxy();
    QVERIFY(proxy != nullptr);

    // The user's own clicks: a link, a link to a new window, and a picture's open().
    QTest::mouseClick(proxy, Qt::LeftButton, {}, CentreOf(QStringLiteral("a")));
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, std::vector<QUrl>{DeadUrl("x")}, kScriptTimeoutMs);
    QTest::mouseClick(proxy, Qt::LeftButton, {}, CentreOf(QStringLiteral("b")));
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), std::size_t{2}, kScriptTimeoutMs);
    QCOMPARE(m_opened[1], QUrl(QStringLiteral("https://127.0.0.1:9/z")));
    QTest::mouseClick(proxy, Qt::LeftButton, {}, CentreOf(QStringLiteral("c")));
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), std::size_t{3}, kScriptTimeoutMs);
    QCOMPARE(m_opened[2], DeadUrl("y"));

    // The opener was asked while the navigation was decided, so by now a followed link
    // would show in the page's address.
    QCOMPARE(m_view->url(), before);
    QCOMPARE(Run(QStringLiteral("location.href")).toString(), pageBefore);
    // The engine reports the refused navigation as a failed load; it completes no document.
    QCOMPARE(m_view->CompletedLoads(), loads);
}

void WebViewTest::pageScriptsOpenNothingByThemselves() {
    QVERIFY(
        Load("<html><body><a id=\"a\" href=\"http://127.0.0.1:9/x\">xxxxxxxx</a>"
             "<div id=\"c\" onclick=\"Burst()\">yyyyyyyy</div><script>function Burst() {"
             " for (var i = 0; i < 5; ++i) open('http://127.0.0.1:9/burst' + i); }</script></body></html>"));
    // Whatever a script starts without the user: a scripted click, open(), location.
    Run(QStringLiteral("document.getElementById('a').click(); true"));
    Run(QStringLiteral("window.open('http://127.0.0.1:9/y'); true"));
    Run(QStringLiteral("location.href = 'http://127.0.0.1:9/l'; true"));
    Run(QStringLiteral("setTimeout(function(){ open('http://127.0.0.1:9/t'); }, 0); true"));
    QTest::qWait(500);
    QVERIFY(m_opened.empty());

    // One click of the user's opens one address, however many the page asks for with it.
    QTest::mouseClick(m_view->focusProxy(), Qt::LeftButton, {}, CentreOf(QStringLiteral("c")));
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), std::size_t{1}, kScriptTimeoutMs);
    QTest::qWait(500);
    QCOMPARE(m_opened, std::vector<QUrl>{DeadUrl("burst0")});
    // And a page's timer after the click finds it used up.
    Run(QStringLiteral("window.open('http://127.0.0.1:9/late'); true"));
    QTest::qWait(300);
    QCOMPARE(m_opened.size(), std::size_t{1});
}

void WebViewTest::unattendedViewOnlyLoadsItsPage() {
    WebView hidden(nullptr, WebView::Role::Unattended);
    std::vector<QUrl> opened;
    hidden.SetOpener([&opened](const QUrl& url) { opened.push_back(url); });
    hidden.resize(10, 10);
    hidden.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hidden));
    const int before = hidden.CompletedLoads();
    hidden.LoadPageBytes("<html><body><a id=\"a\" href=\"http://127.0.0.1:9/x\">xxxxxxxx</a></body></html>",
                         QString::fromLatin1(kGbkMime));
    QTRY_VERIFY_WITH_TIMEOUT(hidden.CompletedLoads() > before, kLoadTimeoutMs);
    const QUrl url = hidden.url();
    auto run = [&hidden](const QString& script) {
        auto result = std::make_shared<std::optional<QVariant>>();
        hidden.RunScript(script, [result](const QVariant& value) { *result = value; });
        if (!QTest::qWaitFor([&result] { return result->has_value(); }, kScriptTimeoutMs)) {
            qWarning("script did not answer: %s", qPrintable(script));
            return QVariant();
        }
        return **result;
    };

    // No window is made, however often one is asked for.
    QCOMPARE(run(QStringLiteral("var made = 0; for (var i = 0; i < 200; ++i) { if (window.open('')) ++made; } made"))
                 .toInt(),
             0);
    QCOMPARE(run(QStringLiteral("window.open('http://127.0.0.1:9/y') === null")).toBool(), true);
    // No dialog: each call returns at once (a shown box would hold the script, and this wait).
    QCOMPARE(run(QStringLiteral("alert('x'); confirm('y') === false && prompt('z') === null")).toBool(), true);
    // No leaving the page, even after a real click.
    run(QStringLiteral("location.href = 'http://127.0.0.1:9/l'; true"));
    if (QWidget* proxy = hidden.focusProxy()) {
        QTest::mouseClick(proxy, Qt::LeftButton, {}, QPoint(3, 3));
    }
    run(QStringLiteral("document.getElementById('a').click(); true"));
    QTest::qWait(500);
    QVERIFY(opened.empty());
    QCOMPARE(hidden.url(), url);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        QVERIFY2(!window->isVisible() || window == &hidden || window == m_view.get(), qPrintable(window->objectName()));
    }
}

void WebViewTest::itemActionsReportOnlyTheUsersClicks() {
    velmora::ui::ItemActions actions(*m_view);
    std::vector<std::pair<QString, int>> requested;
    connect(&actions, &velmora::ui::ItemActions::Requested, this,
            [&requested](const QString& action, int index) { requested.emplace_back(action, index); });
    actions.SetPage(
        {{QStringLiteral("link"), QStringLiteral("复制链接")}, {QStringLiteral("pick"), QStringLiteral("加入选品库")}},
        {{QStringLiteral("佣金 ¥3.20 (8.00%)"), {}, {}},
         {QString(), {QStringLiteral("pick")}, QStringLiteral("已在选品库")}});
    // Two items, and a page script that keeps clicking every bar it finds.
    QVERIFY(
        Load("<html><body>"
             "<div class=\"li\" id=\"i0\" style=\"width:300px;height:80px\">one</div>"
             "<div class=\"li\" id=\"i1\" style=\"width:300px;height:80px\">two</div>"
             "<script>var tries = 0; var t = setInterval(function () {"
             " document.querySelectorAll('.velmora-actions span').forEach(function (s) {"
             "  s.click(); s.dispatchEvent(new MouseEvent('click', {bubbles: true})); });"
             " if (++tries > 20) clearInterval(t); }, 50);</script>"
             "</body></html>"));
    QTRY_COMPARE_WITH_TIMEOUT(Run(QStringLiteral("document.querySelectorAll('.velmora-actions').length")).toInt(), 2,
                              kScriptTimeoutMs);
    QCOMPARE(Run(QStringLiteral("document.querySelector('#i0 .velmora-actions').textContent")).toString(),
             QStringLiteral("佣金 ¥3.20 (8.00%)复制链接加入选品库"));
    QCOMPARE(Run(QStringLiteral("document.querySelector('#i1 .velmora-actions').textContent")).toString(),
             QStringLiteral("复制链接已在选品库"));
    QTest::qWait(1300);  // the page's script has clicked all it could
    QVERIFY(requested.empty());

    // The user rests the pointer on the second item, then clicks its first action.
    QWidget* proxy = m_view->focusProxy();
    QTest::mouseMove(proxy, CentreOf(QStringLiteral("i1")));
    QTRY_VERIFY_WITH_TIMEOUT(
        Run(QStringLiteral("getComputedStyle(document.querySelector('#i1 .velmora-actions')).display")).toString() ==
            QStringLiteral("flex"),
        kScriptTimeoutMs);
    const QVariantList at =
        Run(QStringLiteral("(function(){var r=document.querySelector('#i1 .velmora-actions span')"
                           ".getBoundingClientRect();return [r.left+r.width/2, r.top+r.height/2];})()"))
            .toList();
    QCOMPARE(at.size(), 2);
    QTest::mouseClick(proxy, Qt::LeftButton, {}, QPoint(at[0].toInt(), at[1].toInt()));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), std::size_t{1}, kScriptTimeoutMs);
    QCOMPARE(requested[0], std::make_pair(QStringLiteral("link"), 1));
    // Clicking an action is not a click on the item: nothing was opened.
    QVERIFY(m_opened.empty());
}

void WebViewTest::onlyWebAddressesGoToOpener_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("handedOver");

    QTest::newRow("http") << QStringLiteral("http://127.0.0.1:9/click?e=1&pid=mm_1_2_3") << true;
    QTest::newRow("https") << QStringLiteral("https://127.0.0.1:9/shop") << true;
    QTest::newRow("upper case scheme") << QStringLiteral("HTTP://127.0.0.1:9/a") << true;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:9/a") << false;
    QTest::newRow("data") << QStringLiteral("data:text/html,<b>x</b>") << false;
    QTest::newRow("about") << QStringLiteral("about:blank") << false;
    QTest::newRow("relative") << QStringLiteral("click?e=1") << false;
    QTest::newRow("empty") << QString() << false;
}

void WebViewTest::onlyWebAddressesGoToOpener() {
    QFETCH(QString, address);
    QFETCH(bool, handedOver);

    const QUrl url(address);
    QCOMPARE(m_view->OpenOutside(url), handedOver);
    QCOMPARE(m_opened, handedOver ? std::vector<QUrl>{url} : std::vector<QUrl>{});
}

void WebViewTest::navigateAboutBlankCompletes() {
    QVERIFY(Load("<html><body><div style=\"height:2000px\">x</div></body></html>"));
    const int before = m_view->CompletedLoads();
    m_view->Navigate(QUrl(QStringLiteral("about:blank")));
    QTRY_COMPARE_WITH_TIMEOUT(m_view->CompletedLoads(), before + 1, kLoadTimeoutMs);
    QCOMPARE(m_completions, before + 1);
    QCOMPARE(m_view->url(), QUrl(QStringLiteral("about:blank")));
    QCOMPARE(Run(QStringLiteral("document.body.children.length")).toInt(), 0);
}

void WebViewTest::onlyTheCurrentPageIsServed() {
    QVERIFY(Load("<html><body>first page</body></html>"));
    const QUrl first = m_view->url();
    QVERIFY(Load("<html><body>second page</body></html>"));
    QVERIFY(m_view->url() != first);

    // A replaced page is no longer kept: its address now leads nowhere.
    const int before = m_view->CompletedLoads();
    m_view->Navigate(first);
    QTRY_COMPARE_WITH_TIMEOUT(m_view->CompletedLoads(), before + 1, kLoadTimeoutMs);
    const QString text = Run(QStringLiteral("document.body ? document.body.textContent : ''")).toString();
    QVERIFY2(!text.contains(QStringLiteral("first page")), qPrintable(text));
}

void WebViewTest::pageCannotNavigateItself_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("script");

    const QString submit = QStringLiteral("document.getElementById('f').submit(); true");
    const QString replace = QStringLiteral("location.replace('http://127.0.0.1:9/r'); true");
    QTest::newRow("form after a load") << QString() << submit;
    // A load replaced by the next before its request went out, and about:blank, never ask
    // the page whether they may go ahead.
    QTest::newRow("form after quick reloads") << QStringLiteral("reloads") << submit;
    QTest::newRow("form after about blank") << QStringLiteral("blank") << submit;
    QTest::newRow("location after quick reloads") << QStringLiteral("reloads") << replace;
}

void WebViewTest::pageCannotNavigateItself() {
    QFETCH(QString, before);
    QFETCH(QString, script);

    if (before == QLatin1String("reloads")) {
        m_view->LoadPageBytes("<html><body>first</body></html>", QString::fromLatin1(kGbkMime));
        m_view->LoadPageBytes("<html><body>second</body></html>", QString::fromLatin1(kGbkMime));
    } else if (before == QLatin1String("blank")) {
        const int loads = m_view->CompletedLoads();
        m_view->Navigate(QUrl(QStringLiteral("about:blank")));
        QTRY_COMPARE_WITH_TIMEOUT(m_view->CompletedLoads(), loads + 1, kLoadTimeoutMs);
    }
    QVERIFY(
        Load("<html><body><form id=\"f\" method=\"get\" action=\"http://127.0.0.1:9/f\">"
             "<input name=\"q\" value=\"1\"></form></body></html>"));
    const QUrl url = m_view->url();

    // The page's attempt ends either refused (stopped) or followed (failed at the dead port).
    bool settled = false;
    QObject watch;  // ends the connection however the test leaves
    connect(m_view->page(), &QWebEnginePage::loadingChanged, &watch, [&settled](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
            settled = true;
        }
    });
    Run(script);
    QTRY_VERIFY_WITH_TIMEOUT(settled, kLoadTimeoutMs);
    QCOMPARE(m_view->url(), url);
    QVERIFY(m_opened.empty());
}

void WebViewTest::programFlagsJoinTheUsersOnce_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("none") << QByteArray() << QByteArray("--enable-low-end-device-mode");
    QTest::newRow("user's kept") << QByteArray("--no-sandbox --disable-gpu")
                                 << QByteArray("--no-sandbox --disable-gpu --enable-low-end-device-mode");
    QTest::newRow("already given") << QByteArray(" --enable-low-end-device-mode  --no-sandbox ")
                                   << QByteArray("--enable-low-end-device-mode  --no-sandbox");
    QTest::newRow("a longer switch is another")
        << QByteArray("--enable-low-end-device-mode-x")
        << QByteArray("--enable-low-end-device-mode-x --enable-low-end-device-mode");
}

void WebViewTest::programFlagsJoinTheUsersOnce() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, expected);
    QCOMPARE(velmora::ui::WithWebEngineFlags(user), expected);
    QCOMPARE(velmora::ui::WithWebEngineFlags(expected), expected);
}

void WebViewTest::sandboxRefusedOnlyAsRootWithoutTheSwitch_data() {
    QTest::addColumn<bool>("root");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<bool>("disabledByVariable");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("refused");

    const QStringList bare{QStringLiteral("velmora")};
    QTest::newRow("ordinary user") << false << QByteArray() << false << bare << false;
    QTest::newRow("root, nothing given") << true << QByteArray() << false << bare << true;
    QTest::newRow("root, other switches")
        << true << QByteArray("--disable-gpu --enable-logging") << false << bare << true;
    QTest::newRow("root, the switch") << true << QByteArray("--disable-gpu --no-sandbox") << false << bare << false;
    QTest::newRow("root, one dash and a value") << true << QByteArray("-no-sandbox=1") << false << bare << false;
    QTest::newRow("root, the switch after tabs")
        << true << QByteArray("--disable-gpu\t--no-sandbox") << false << bare << false;
    QTest::newRow("root, a longer switch is another")
        << true << QByteArray("--no-sandbox-and-more --no-sandboxed") << false << bare << true;
    QTest::newRow("root, the switch after the end of switches")
        << true << QByteArray("-- --no-sandbox") << false << bare << true;
    QTest::newRow("root, the variable") << true << QByteArray() << true << bare << false;
    QTest::newRow("root, the switch for the engine on the command line")
        << true << QByteArray() << false
        << QStringList{QStringLiteral("velmora"), QStringLiteral("--webEngineArgs"), QStringLiteral("--no-sandbox")}
        << false;
    QTest::newRow("root, the switch on the command line but not for the engine")
        << true << QByteArray() << false << QStringList{QStringLiteral("velmora"), QStringLiteral("--no-sandbox")}
        << true;
}

void WebViewTest::sandboxRefusedOnlyAsRootWithoutTheSwitch() {
    QFETCH(bool, root);
    QFETCH(QByteArray, flags);
    QFETCH(bool, disabledByVariable);
    QFETCH(QStringList, arguments);
    QFETCH(bool, refused);

    const std::optional<QString> line = velmora::ui::SandboxRefusal({root, flags, disabledByVariable, arguments});
    QCOMPARE(line.has_value(), refused);
    if (line) {
        // One line that names both ways out.
        QVERIFY(!line->contains(u'\n'));
        QVERIFY(line->contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));
        QVERIFY(line->contains(QStringLiteral("--no-sandbox")));
        QVERIFY(line->contains(QStringLiteral("ordinary user")));
    }
}

}  // namespace

namespace velmora::ui::test {

void AddWebViewTests(std::vector<TestClass>& classes) { classes.push_back(Make<WebViewTest>("WebViewTest")); }

}  // namespace velmora::ui::test

#include "webview_test.moc"
