// The real main window against a velmora-service in the test's process: the search form,
// searches from the button and the Enter key, page turns, result tabs, the result page with
// its scroll bar and input filter, failures, and closing the window mid-search.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "httpd/httpserver.h"
#include "misbehavingreplies.h"
#include "shell/formtables.h"
#include "shell/resulttabs.h"
#include "shell/settings.h"
#include "shell/tform1.h"
#include "shell/windowgeometry.h"
#include "tempdir.h"
#include "testservice.h"
#include "ui/captionbar.h"
#include "ui/keywordbox.h"
#include "ui/labelbutton.h"
#include "ui/numberbox.h"
#include "ui/picturebutton.h"
#include "ui/qrwindow.h"
#include "ui/resultview.h"
#include "ui/scrollbarwidget.h"
#include "ui/skinmessage.h"
#include "ui/skinpicker.h"
#include "ui/skintabcontrol.h"
#include "ui/tabstrip.h"
#include "ui/webengineflags.h"
#include "ui/webview.h"
#include "ui/windowmessage.h"
#include "update/updatesettings.h"
#include "view/htmlloadbytes.h"
#include "view/htmlsafety.h"
#include "view/resultpage.h"

namespace {

using velmora::shell::TForm1;
using velmora::testing::QueryValue;
using velmora::testing::TestService;

constexpr int kSearchTimeoutMs = 30000;
constexpr int kPageTimeoutMs = 30000;
constexpr const char* kItems = "/taobao/tbk_items.php";
constexpr const char* kItemcats = "/taobao/tb_itemcats.php";
constexpr const char* kPid = "mm_10011550_0_0";

struct Message {
    QString text;
    QString title;
};

// A canned category script: the rows of one fixed reply, or an error status.
class CategoryServer final {
public:
    explicit CategoryServer(std::string body, int status = 200) {
        velmora::httpd::HttpServerOptions options;
        m_server.Start(options, [body = std::move(body), status](const velmora::httpd::HttpRequest&) {
            velmora::httpd::HttpResponse response;
            response.status = status;
            response.contentType = "text/xml; charset=utf-8";
            response.body = body;
            return response;
        });
    }
    std::string BaseUrl() const { return m_server.BaseUrl(); }

private:
    velmora::httpd::HttpServer m_server;
};

// A loopback port where nothing listens: a connection there is refused at once.
std::string RefusedBaseUrl() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

std::string CategoryReply(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><itemcats_get_response><item_cats>";
    for (const auto& [cid, name] : rows) {
        xml += "<item_cat><cid>" + cid + "</cid><name>" + name + "</name><parent_cid>0</parent_cid></item_cat>";
    }
    return xml + "</item_cats></itemcats_get_response>";
}

// Holds back the calls queued to the object it filters: a question queued for the main
// thread stays unanswered however often the loop runs, and the test learns it was queued.
class QueuedCallCatcher final : public QObject {
public:
    bool caught = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) {
            caught = true;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A canned item search script: every search answers `count` items and the total `total`.
// The other scripts answer an empty category list, so nothing else is reported.
class ItemServer final {
public:
    ItemServer(int count, std::string total) {
        velmora::httpd::HttpServerOptions options;
        m_server.Start(options, [count, total = std::move(total)](const velmora::httpd::HttpRequest& request) {
            velmora::httpd::HttpResponse response;
            response.contentType = "text/xml; charset=utf-8";
            if (request.path == kItems) {
                response.body = ItemsReply(count, total);
            } else if (request.path == kItemcats) {
                response.body = CategoryReply({});
            } else {
                response.status = 404;
            }
            return response;
        });
    }
    std::string BaseUrl() const { return m_server.BaseUrl(); }

private:
    static std::string ItemsReply(int count, const std::string& total) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><taobaoke_items_get_response><total_results>" +
                          total + "</total_results><taobaoke_items>";
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            xml += "<taobaoke_item><nick>n" + n + "</nick><title>商品" + n + "</title><price>1.00</price>" +
                   "<click_url>http://127.0.0.1:9/c" + n + "</click_url></taobaoke_item>";
        }
        return xml + "</taobaoke_items></taobaoke_items_get_response>";
    }

    velmora::httpd::HttpServer m_server;
};

class WindowTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startsCollapsedAndCentredWithItsCaption();
    void startUpFallsBackToTheSecondAddressOnce();
    void startUpWithNoServiceStillShowsTheWindow();
    void webEngineStartsOnceTheWindowIsOnScreen();
    void searchEndingBeforeTheWebViewsExistShowsItsPage();
    void webEngineStartsSoonEvenIfTheWindowIsNeverExposed();
    void startPageLaysOutTheListUnseenAndAsksNothing();
    void announcedVersionShowsTheUpdatingCaptionUntilItFails();
    void replaceQuestionIsAskedOnTheMainThread();
    void pendingReplaceQuestionIsAnsweredNoOnClose();
    void categoryChooserTakesRowsOneToSeventy();
    void failedCategoryRequestLeavesOnlyAllCategories();
    void formIsReadIntoTheConditions();
    void newSearchTidiesTheFormAndRecordsTheKeyword();
    void searchButtonOpensATabAndShowsItsPage();
    void enterSearchesAndTheSameQueryMakesNoRequest();
    void secondStartWhileSearchingDoesNothing();
    void pageTurnsRewriteTheTabAndMoveTheLinks();
    void lastPageDisablesNext();
    void sortChangeSearchesOnlyWithTabsOpen();
    void tabsKeepTheirQueryAndViewMode();
    void closingTabsShowsANeighbourAndCollapsesAtTheEnd();
    void recentTabsShowTheirKeptPageAsBuilt();
    void tabsBeyondTheKeptFewShowTheirPageAgain();
    void closingTabsShowTheNeighbourAndReleaseTheirViews();
    void closingShowsTheNeighbourPreparedBelow();
    void closeNeighbourWaitsWhileASearchRuns();
    void failedSearchShowsTheBoxOnceAndKeepsThePage();
    void failedPageTurnLeavesTheTabOnItsPage();
    void scrollBarTakesItsRangeFromThePage();
    void keysAndRightClicksNeverReachThePage();
    void systemMenuFollowsTheWindow();
    void pressEffectsAndCalculator();
    void updateMessagesSetCaptionOrTerminate();
    void closingMidSearchAbortsAndJoins();

    // Faults a user met: what a failure says, empty pages, the keyboard and the wheel.
    void failuresWithoutAnAnswerSayTheServiceWasNotReached();
    void unreachableServiceAtStartUpIsToldOnceShown();
    void escapeCallsOffASearchQuietly();
    void nextPageIsOfferedOnlyWhenTheTotalHasOne();
    void newQueryFromAnotherTabsPageThreeStartsAtPageOne();
    void onlyAVerticalWheelStepsTheBar();
    void enterInThePageStartsNoSearch();
    void tabKeyCyclesThroughTheShownControls();
    void startUpIsBoundedWhateverTheServiceDoes();
    void resultTabsKeepRecordsAndRowInStep();

    // What a publisher does with a found item.
    void itemActionsCopyTheLinkAndTheText();
    void qrCodeWindowSavesAPictureThatScansToTheLink();
    void selectionListCollectsAcrossSearchesAndExports();
    void keywordHistorySurvivesARestartUntilCleared();

private:
    std::unique_ptr<TForm1> MakeForm(const std::string& base, bool runFormCreate = true,
                                     const std::string& fallback = {});
    void WaitIdle();
    void WaitLoadsAfter(int loads);
    void Search(const QString& keyword);
    // A search, until its page has completed.
    void SearchAndShow(const QString& keyword);
    // Runs a user's pick of `index` in a picker through the keyboard, as the user would.
    void UserPick(velmora::ui::SkinPicker* picker, int index);
    // In the page shown, or in `view`.
    QVariant RunScript(const QString& script, velmora::ui::WebView* view = nullptr);
    // The page ShowTabPage builds for `tab`, as the view is given it.
    QByteArray BuiltPageOf(const velmora::shell::TAB& tab) const;
    // The web view, other than the one shown, that holds a completed page of tab `index` as
    // its show would build it now; null when none does.
    velmora::ui::WebView* PreparedViewOf(int index) const;
    // A user's click on tab `index` (not the selected one), until its page is reported shown.
    void ClickTab(int index);
    // The page shown is the one built for the selected tab now, at its top, with its bars,
    // its notice and the scroll bar's range.
    void ExpectShownPageOfSelectedTab();
    int ItemRequests() const { return static_cast<int>(m_service->RequestCount(kItems)); }
    std::string LastItemRequest() const { return m_service->Requests(kItems).back(); }
    static int RowCount(const velmora::shell::TAB& tab);

    std::unique_ptr<TestService> m_service;
    std::unique_ptr<velmora::testing::TempDir> m_data;
    std::unique_ptr<TForm1> m_form;
    std::vector<Message> m_messages;
    int m_calculatorStarts = 0;
    int m_terminations = 0;
};

void WindowTest::initTestCase() {
    m_service = std::make_unique<TestService>();
    velmora::ui::SkinMessage::SetAnswerer([this](const QString& text, const QString& title) {
        m_messages.push_back({text, title});
    });
}

void WindowTest::cleanupTestCase() {
    velmora::ui::SkinMessage::SetAnswerer({});
    m_service.reset();
}

void WindowTest::init() {
    m_data = std::make_unique<velmora::testing::TempDir>();
    m_service->SetItemSearch(TestService::ItemSearch::Answer);
    m_service->ClearRequests();
    m_messages.clear();
    m_calculatorStarts = 0;
    m_terminations = 0;
    m_form = MakeForm(m_service->BaseUrl());
    // The statistics page loads on its own time; wait for it so that no test counts it late.
    QVERIFY(QTest::qWaitFor([this] { return m_service->RequestCount("/taobao/I/count.html") >= 1; }, kPageTimeoutMs));
}

void WindowTest::cleanup() { m_form.reset(); }

std::unique_ptr<TForm1> WindowTest::MakeForm(const std::string& base, bool runFormCreate, const std::string& fallback) {
    velmora::shell::Settings settings;
    settings.service_base_url = base;
    settings.fallback_base_url = fallback.empty() ? base : fallback;
    settings.publisher_id = kPid;
    settings.credit_icon_base_url = base + "icons/";
    TForm1::Hooks hooks;
    hooks.startCalculator = [this] {
        ++m_calculatorStarts;
        return true;
    };
    hooks.terminate = [this] { ++m_terminations; };
    // Never the test program itself: an update that gets far would replace this file.
    velmora::update::UpdateSettings update;
    update.program_file = std::filesystem::temp_directory_path() / "velmora-window-test-program";
    update.temp_folder = std::filesystem::temp_directory_path();
    update.script_folder = std::filesystem::temp_directory_path();
    hooks.update = update;
    // The selection list and the keyword history of each test are its own.
    hooks.dataFolder = m_data->Path();
    auto form = std::make_unique<TForm1>(settings, hooks);
    if (runFormCreate) {
        form->FormCreate();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) {
            qWarning("the window never showed");
        }
        // The start-up navigation to about:blank completes before anything is searched.
        // The web views are built just after the window is first on screen.
        if (!QTest::qWaitFor([&form] { return form->WebBrowser != nullptr && form->WebBrowser->CompletedLoads() >= 1; },
                             kPageTimeoutMs)) {
            qWarning("the start page never completed");
        }
    }
    return form;
}

void WindowTest::WaitIdle() {
    QVERIFY2(QTest::qWaitFor([this] { return m_form->IsSearchIdle() && m_form->bsSkinLinkImage1->isEnabled(); },
                             kSearchTimeoutMs),
             "the search never ended");
}

void WindowTest::WaitLoadsAfter(int loads) {
    QVERIFY2(QTest::qWaitFor([this, loads] { return m_form->WebBrowser->CompletedLoads() > loads; }, kPageTimeoutMs),
             "the result page never completed");
}

void WindowTest::Search(const QString& keyword) {
    m_form->bsSkinComboBox1->SetText(keyword);
    QTest::mouseClick(m_form->bsSkinLinkImage1, Qt::LeftButton);
    WaitIdle();
}

void WindowTest::SearchAndShow(const QString& keyword) {
    const int loads = m_form->WebBrowser->CompletedLoads();
    Search(keyword);
    WaitLoadsAfter(loads);
}

void WindowTest::UserPick(velmora::ui::SkinPicker* picker, int index) {
    picker->setFocus();
    const int steps = index - picker->ItemIndex();
    for (int i = 0; i < std::abs(steps); ++i) {
        QTest::keyClick(picker, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    }
}

QVariant WindowTest::RunScript(const QString& script, velmora::ui::WebView* view) {
    std::optional<QVariant> result;
    const auto keep = [&result](const QVariant& value) { result = value; };
    if (view != nullptr) {
        view->RunScript(script, keep);
    } else {
        m_form->WebBrowser->RunScript(script, keep);
    }
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, kPageTimeoutMs)) {
        qWarning("script did not answer: %s", qPrintable(script));
        return {};
    }
    return *result;
}

void WindowTest::ClickTab(int index) {
    const int loads = m_form->WebBrowser->CompletedLoads();
    velmora::ui::TabStrip* bar = m_form->bsSkinTabControl1->Bar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(index).center());
    QCOMPARE(m_form->bsSkinTabControl1->ItemIndex(), index);
    WaitLoadsAfter(loads);
}

QByteArray WindowTest::BuiltPageOf(const velmora::shell::TAB& tab) const {
    const std::string& icons = m_form->CurrentSettings().credit_icon_base_url;
    return QByteArray::fromStdString(
        velmora::view::HtmlLoadBytes(velmora::shell::LayoutOfViewMode(tab.view_mode) == velmora::view::PageLayout::List
                                         ? velmora::view::BuildListPage(tab.rows, icons)
                                         : velmora::view::BuildBigPicturesPage(tab.rows, icons)));
}

velmora::ui::WebView* WindowTest::PreparedViewOf(int index) const {
    const velmora::ui::ResultView& view = *m_form->WebBrowser;
    if (!view.HasReadyPage(m_form->TabKey(index))) {
        return nullptr;
    }
    const QByteArray built = BuiltPageOf(m_form->TabRecord(index));
    for (velmora::ui::WebView* web : view.findChildren<velmora::ui::WebView*>()) {
        if (web != view.ShownView() && web->isVisible() && web->LastPageBytes() == built) {
            return web;
        }
    }
    return nullptr;
}

void WindowTest::ExpectShownPageOfSelectedTab() {
    TForm1& f = *m_form;
    const velmora::shell::TAB& tab = f.TabRecord(f.bsSkinTabControl1->ItemIndex());
    velmora::ui::WebView* shown = f.WebBrowser->ShownView();
    QCOMPARE(shown->LastPageBytes(), BuiltPageOf(tab));
    // On top, where the user sees it.
    const QWidget* atCentre = f.WebBrowser->childAt(f.WebBrowser->rect().center());
    QVERIFY(atCentre != nullptr && (atCentre == shown || shown->isAncestorOf(atCentre)));
    QCOMPARE(RunScript(QStringLiteral("click_url.length")).toInt(), RowCount(tab));
    QCOMPARE(f.WebBrowser->Notice().isEmpty(), RowCount(tab) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(QStringLiteral("document.querySelectorAll('.velmora-actions').length")).toInt(),
                              RowCount(tab), kPageTimeoutMs);
    const velmora::view::TMyScrollBar& bar = f.ScrollBar();
    const int viewHeight = f.WebBrowser->height();
    const int pageHeight = RunScript(QStringLiteral("document.body.scrollHeight")).toInt();
    QCOMPARE(bar.Enabled(), pageHeight > viewHeight);
    if (pageHeight > viewHeight) {
        QCOMPARE(bar.Max(), pageHeight);
        QCOMPARE(bar.PageSize(), viewHeight);
    }
    QCOMPARE(bar.Position(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(QStringLiteral("window.scrollY")).toInt(), 0, kPageTimeoutMs);
}

int WindowTest::RowCount(const velmora::shell::TAB& tab) {
    int n = 0;
    while (n < velmora::shell::kTabRowCount && !tab.rows[static_cast<std::size_t>(n)].title.empty()) {
        ++n;
    }
    return n;
}

// ---- Start-up and the search form -------------------------------------------------------

void WindowTest::startsCollapsedAndCentredWithItsCaption() {
    QCOMPARE(m_form->Caption(), QStringLiteral("Velmora V1.0"));
    QCOMPARE(m_form->ClientHeight(), velmora::shell::kCollapsedClientHeight);
    // Centred at the full designed size, raised by 10: the top stays where the full window's
    // top would be; then kept inside the screen's free area (this screen is smaller than the
    // full window, which would otherwise stand above its top edge).
    const QRect screen = m_form->screen()->geometry();
    const QRect free = m_form->screen()->availableGeometry();
    const int fullOuterHeight = velmora::shell::kDesignedClientHeight + (m_form->height() - m_form->ClientHeight());
    const int centredLeft = screen.x() + (screen.width() - m_form->width()) / 2;
    const int centredTop = screen.y() + (screen.height() - fullOuterHeight) / 2 - 10;
    const auto clamp = [](int at, int size, int start, int length) {
        return std::max(start, std::min(at, start + length - size));
    };
    QCOMPARE(m_form->x(), clamp(centredLeft, m_form->width(), free.x(), free.width()));
    QCOMPARE(m_form->y(), clamp(centredTop, fullOuterHeight, free.y(), free.height()));
    QVERIFY(m_form->y() >= free.y());
    QCOMPARE(m_form->width() - 2, velmora::shell::kClientWidth);
    // The defaults of the form.
    QCOMPARE(m_form->bsSkinComboBoxEx1->ItemIndex(), 4);
    QCOMPARE(m_form->bsSkinComboBoxEx2->ItemIndex(), 19);
    QCOMPARE(m_form->bsSkinComboBoxEx3->ItemIndex(), 0);
    QCOMPARE(m_form->bsSkinComboBox3->Count(), 63);
    QCOMPARE(m_form->bsSkinComboBox3->Text(), QStringLiteral("所有地区"));
    QCOMPARE(m_form->bsSkinSpinEdit1->Text(), QStringLiteral("0"));
    QCOMPARE(m_form->bsSkinSpinEdit2->Text(), QStringLiteral("999999999"));
    QVERIFY(!m_form->bsSkinLabel1->isEnabled());
    QVERIFY(!m_form->bsSkinLabel2->isEnabled());
    // The blank start page does not fill the view, so the bar is off.
    QVERIFY(!m_form->ScrollBar().Enabled());
    // The service was checked in with, then asked for the categories and the statistics page,
    // each once.
    QCOMPARE(m_service->RequestCount("/taobao/I/ok_vm.php"), std::size_t{1});
    QCOMPARE(m_service->RequestCount(kItemcats), std::size_t{1});
    QCOMPARE(m_service->RequestCount("/taobao/I/count.html"), std::size_t{1});
}

void WindowTest::startUpFallsBackToTheSecondAddressOnce() {
    const std::string primary = RefusedBaseUrl();
    m_form.reset();
    m_service->ClearRequests();
    auto form = MakeForm(primary, true, m_service->BaseUrl());
    // The fallback was asked once, then the categories and the statistics page came from it.
    QCOMPARE(m_service->RequestCount("/taobao/I/ok_vm.php"), std::size_t{1});
    QCOMPARE(m_service->RequestCount(kItemcats), std::size_t{1});
    QTRY_COMPARE_WITH_TIMEOUT(m_service->RequestCount("/taobao/I/count.html"), std::size_t{1}, kPageTimeoutMs);
    QCOMPARE(form->service_base_url(), m_service->BaseUrl());
    QVERIFY(form->bsSkinComboBoxEx4->Count() > 1);
    QCOMPARE(form->Caption(), QStringLiteral("Velmora V1.0"));
    // Searches go there too.
    form->bsSkinComboBox1->SetText(QStringLiteral("手机"));
    form->StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(m_service->RequestCount(kItems), std::size_t{1}, kSearchTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(form->IsSearchIdle() && form->TabCount() == 1, kSearchTimeoutMs);
}

void WindowTest::startUpWithNoServiceStillShowsTheWindow() {
    auto form = MakeForm(RefusedBaseUrl(), true, RefusedBaseUrl());
    QVERIFY(form->isVisible());
    QCOMPARE(form->Caption(), QStringLiteral("Velmora V1.0"));
    QCOMPARE(form->bsSkinComboBoxEx4->Count(), 1);
    QCOMPARE(form->bsSkinComboBoxEx4->Text(), QStringLiteral("所有类目"));
    QCOMPARE(form->ClientHeight(), velmora::shell::kCollapsedClientHeight);
}

// The engine takes a few hundred milliseconds to start: the window is on screen first, then
// the views are built and load their start pages, the statistics page among them.
void WindowTest::webEngineStartsOnceTheWindowIsOnScreen() {
    m_service->ClearRequests();
    auto form = MakeForm(m_service->BaseUrl(), false);
    form->FormCreate();
    QCoreApplication::processEvents();
    QVERIFY(form->WebBrowser == nullptr);
    QVERIFY(form->WebBrowser1 == nullptr);
    QCOMPARE(m_service->RequestCount("/taobao/I/count.html"), std::size_t{0});

    std::optional<bool> exposedWhenBuilt;
    connect(form.get(), &TForm1::WebViewsBuilt, this,
            [&] { exposedWhenBuilt = form->windowHandle() != nullptr && form->windowHandle()->isExposed(); });
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY_WITH_TIMEOUT(exposedWhenBuilt.has_value(), kPageTimeoutMs);
    QVERIFY(*exposedWhenBuilt);
    QVERIFY(form->WebBrowser != nullptr && form->WebBrowser1 != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(form->WebBrowser->CompletedLoads() >= 1, kPageTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->RequestCount("/taobao/I/count.html"), std::size_t{1}, kPageTimeoutMs);
    // The result view fills the page area beside its bar, as it did when built with the window.
    form->bsSkinComboBox1->SetText(QStringLiteral("手机"));
    form->StartSearch();
    QTRY_VERIFY_WITH_TIMEOUT(form->IsSearchIdle() && form->TabCount() == 1, kSearchTimeoutMs);
    const QWidget* page = form->bsSkinTabControl1->PageArea();
    QCOMPARE(form->WebBrowser->geometry().right() + 1, form->MyScrollBar1Widget->geometry().left());
    QCOMPARE(form->MyScrollBar1Widget->geometry().right() + 1, page->width());
    QCOMPARE(form->WebBrowser->height(), form->MyScrollBar1Widget->height());
}

// A window mapped where nothing exposes it (here: shown nowhere on screen) still starts the
// engine and loads the statistics page soon after it is shown.
void WindowTest::webEngineStartsSoonEvenIfTheWindowIsNeverExposed() {
    m_service->ClearRequests();
    auto form = MakeForm(m_service->BaseUrl(), false);
    form->setAttribute(Qt::WA_DontShowOnScreen);
    form->FormCreate();
    form->show();
    QCoreApplication::processEvents();
    QVERIFY(form->WebBrowser == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(form->WebBrowser != nullptr, 5000);
    QVERIFY(form->windowHandle() == nullptr || !form->windowHandle()->isExposed());
    QTRY_COMPARE_WITH_TIMEOUT(m_service->RequestCount("/taobao/I/count.html"), std::size_t{1}, kPageTimeoutMs);
}

// A window that has not been shown yet (or is about to build its views) still shows a search
// that ends: the views are built for it, and the page is the one built for the tab.
void WindowTest::searchEndingBeforeTheWebViewsExistShowsItsPage() {
    auto form = MakeForm(m_service->BaseUrl(), false);
    form->FormCreate();
    QVERIFY(form->WebBrowser == nullptr);
    form->bsSkinComboBox1->SetText(QStringLiteral("手机"));
    form->StartSearch();
    QTRY_VERIFY_WITH_TIMEOUT(form->IsSearchIdle() && form->TabCount() == 1, kSearchTimeoutMs);
    QVERIFY(form->WebBrowser != nullptr);
    const velmora::shell::TAB& tab = form->TabRecord(0);
    QVERIFY(RowCount(tab) > 0);
    const std::string expected =
        velmora::view::HtmlLoadBytes(velmora::view::BuildListPage(tab.rows, m_service->BaseUrl() + "icons/"));
    QCOMPARE(form->WebBrowser->LastPageBytes(), QByteArray::fromStdString(expected));
    QTRY_VERIFY_WITH_TIMEOUT(form->WebBrowser->CompletedLoads() >= 1, kPageTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(form->WebBrowser->ScrollHeight().value_or(0) > form->WebBrowser->height(), kPageTimeoutMs);
    QVERIFY(form->ScrollBar().Enabled());
}

// The result view's start page readies the engine for the first result page: the list layout
// laid out over a page of items, yet it reaches no further than the view, so the bar stays off,
// and it asks the service for nothing (no pictures, no icons).
void WindowTest::startPageLaysOutTheListUnseenAndAsksNothing() {
    TForm1& f = *m_form;
    QCOMPARE(f.TabCount(), 0);
    QCOMPARE(f.ClientHeight(), velmora::shell::kCollapsedClientHeight);
    QCOMPARE(RunScript(QStringLiteral("document.querySelectorAll('.li').length")).toInt(),
             static_cast<int>(velmora::view::kPageItemCount));
    QCOMPARE(RunScript(QStringLiteral("document.fonts.check('12px 宋体')")).toBool(), true);
    QVERIFY(f.WebBrowser->ScrollHeight().has_value());
    QVERIFY(*f.WebBrowser->ScrollHeight() <= f.WebBrowser->height());
    QVERIFY(!f.ScrollBar().Enabled());
    // Check-in, categories and the statistics page; nothing else, however long one waits.
    QTest::qWait(300);
    QCOMPARE(m_service->TotalRequestCount(), std::size_t{3});
    // The first search's page replaces it as the layout builds it.
    Search(QStringLiteral("手机"));
    WaitLoadsAfter(1);
    const velmora::shell::TAB& tab = f.TabRecord(0);
    QCOMPARE(f.WebBrowser->LastPageBytes(),
             QByteArray::fromStdString(velmora::view::HtmlLoadBytes(
                 velmora::view::BuildListPage(tab.rows, m_service->BaseUrl() + "icons/"))));
}

void WindowTest::announcedVersionShowsTheUpdatingCaptionUntilItFails() {
    // A check-in that announces another version whose package cannot be had: the window says
    // it is updating until the worker reports the failure.
    velmora::httpd::HttpServer checkIn;
    velmora::httpd::HttpServerOptions options;
    QVERIFY(checkIn.Start(options, [](const velmora::httpd::HttpRequest& request) {
        velmora::httpd::HttpResponse response;
        if (request.path == "/taobao/I/ok_vm.php") {
            response.body =
                "[velmora]\nextra_c=\nextra_a=\npackage_name=velmora-9.9\nversion=v9.9\n"
                "download_url=http://127.0.0.1:9/none.zip\nextra_b=\n";
        } else {
            response.status = 404;
        }
        return response;
    }));
    auto form = MakeForm(checkIn.BaseUrl(), false);
    std::vector<QString> captions;
    form->FormCreate();
    captions.push_back(form->Caption());
    QCOMPARE(captions.front(), QStringLiteral("正在更新软件。。。"));
    QTRY_COMPARE_WITH_TIMEOUT(form->Caption(), QStringLiteral("Velmora V1.0"), kSearchTimeoutMs);
    QCOMPARE(m_terminations, 0);
    QVERIFY(!form->Updater().FailureReason().empty());

    // A copy built for a package manager never starts an update, whatever is announced.
    velmora::shell::Settings packaged;
    packaged.service_base_url = packaged.fallback_base_url = checkIn.BaseUrl();
    packaged.publisher_id = kPid;
    packaged.self_update = false;
    TForm1::Hooks installedHooks{[] { return false; }, [] {}, {}, m_data->Path(), {}};
    TForm1 installed(packaged, installedHooks);
    installed.FormCreate();
    QCOMPARE(installed.Caption(), QStringLiteral("Velmora V1.0"));
    QVERIFY(installed.Updater().FailureReason().empty());
}

void WindowTest::replaceQuestionIsAskedOnTheMainThread() {
    std::vector<std::pair<QString, QString>> asked;
    bool onMainThread = false;
    velmora::ui::SkinMessage::SetQuestionAnswerer([&](const QString& text, const QString& title) {
        asked.emplace_back(text, title);
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return asked.size() == 1;  // Yes the first time, No the second
    });
    for (const bool expected : {true, false}) {
        std::future<bool> answer = std::async(std::launch::async, [this] {
            return m_form->AskReplace("Replace existing file velmora-1.1.bin?", "File Exists Alert");
        });
        QVERIFY(QTest::qWaitFor(
            [&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        QCOMPARE(answer.get(), expected);
    }
    velmora::ui::SkinMessage::SetQuestionAnswerer({});
    QCOMPARE(asked.size(), std::size_t{2});
    QCOMPARE(asked[0].first, QStringLiteral("Replace existing file velmora-1.1.bin?"));
    QCOMPARE(asked[0].second, QStringLiteral("File Exists Alert"));
    QVERIFY(onMainThread);
}

void WindowTest::pendingReplaceQuestionIsAnsweredNoOnClose() {
    // The question is queued for the main thread, which does not get to it before the window
    // goes: the worker must be released with No rather than wait forever.
    QueuedCallCatcher catcher;
    m_form->installEventFilter(&catcher);
    std::future<bool> answer = std::async(std::launch::async, [form = m_form.get()] {
        return form->AskReplace("Replace existing file a.bin?", "File Exists Alert");
    });
    // Only once the question is queued may the window go; the window is destroyed either way,
    // or a worker still waiting would hold the test in the future's destructor.
    const bool queued = QTest::qWaitFor([&catcher] { return catcher.caught; }, 10000);
    m_form.reset();
    QVERIFY(queued);
    QCOMPARE(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    QCOMPARE(answer.get(), false);
}

void WindowTest::categoryChooserTakesRowsOneToSeventy() {
    // Row 0 is the parent and never listed, 2813 is skipped, an empty cid ends the list.
    CategoryServer categories(CategoryReply(
        {{"0", "所有类目"}, {"16", "女装"}, {"2813", "成人用品"}, {"30", "男装"}, {"", "空"}, {"50", "不再列出"}}));
    auto form = MakeForm(categories.BaseUrl());
    QCOMPARE(form->bsSkinComboBoxEx4->Count(), 3);
    QCOMPARE(form->bsSkinComboBoxEx4->EntryCaption(0), QStringLiteral("所有类目"));
    QCOMPARE(form->bsSkinComboBoxEx4->EntryId(0), 0);
    QCOMPARE(form->bsSkinComboBoxEx4->EntryCaption(1), QStringLiteral("女装"));
    QCOMPARE(form->bsSkinComboBoxEx4->EntryId(1), 16);
    QCOMPARE(form->bsSkinComboBoxEx4->EntryCaption(2), QStringLiteral("男装"));
    QCOMPARE(form->bsSkinComboBoxEx4->ItemIndex(), 0);

    // A long reply: at most 70 entries after the first.
    std::vector<std::pair<std::string, std::string>> many{{"0", "所有类目"}};
    for (int i = 1; i <= 100; ++i) {
        many.emplace_back(std::to_string(1000 + i), "类目" + std::to_string(i));
    }
    CategoryServer longList(CategoryReply(many));
    auto longForm = MakeForm(longList.BaseUrl());
    QCOMPARE(longForm->bsSkinComboBoxEx4->Count(), 71);
    QCOMPARE(longForm->bsSkinComboBoxEx4->EntryCaption(70), QStringLiteral("类目70"));
}

void WindowTest::failedCategoryRequestLeavesOnlyAllCategories() {
    CategoryServer broken("not found", 404);
    auto form = MakeForm(broken.BaseUrl());
    QCOMPARE(form->bsSkinComboBoxEx4->Count(), 1);
    QCOMPARE(form->bsSkinComboBoxEx4->Text(), QStringLiteral("所有类目"));
    QCOMPARE(form->bsSkinComboBoxEx4->ItemIndex(), 0);
}

void WindowTest::formIsReadIntoTheConditions() {
    TForm1& f = *m_form;
    QVERIFY(f.bsSkinComboBoxEx4->Count() > 2);
    f.bsSkinComboBox1->SetText(QStringLiteral("连衣裙"));
    f.bsSkinComboBoxEx4->SetItemIndex(2);
    f.bsSkinSpinEdit1->SetNumber(50);
    f.bsSkinSpinEdit2->SetNumber(300);
    f.bsSkinComboBoxEx3->SetItemIndex(3);
    f.bsSkinComboBoxEx1->SetItemIndex(5);
    f.bsSkinComboBoxEx2->SetItemIndex(14);
    f.bsSkinComboBox3->SetItemIndex(1);
    f.bsSkinCheckRadioBox1->setChecked(true);
    f.cur_page = 7;

    const velmora::service::Tbk_Items_Cond cond = f.CaptureQuery();
    QCOMPARE(cond.cid, std::to_string(f.bsSkinComboBoxEx4->EntryId(2)));
    QCOMPARE(cond.keyword, std::string("连衣裙"));
    QCOMPARE(cond.start_price, std::string("50"));
    QCOMPARE(cond.end_price, std::string("300"));
    QCOMPARE(cond.sort, std::string("credit_desc"));
    QCOMPARE(cond.start_credit, std::string("1diamond"));
    QCOMPARE(cond.end_credit, std::string("5crown"));
    QCOMPARE(cond.area, std::string("江苏,浙江,上海"));
    QCOMPARE(cond.guarantee, std::string("true"));
    QCOMPARE(cond.page_no, std::string("7"));
    QCOMPARE(cond.pid, std::string(kPid));
    QCOMPARE(cond.url, m_service->BaseUrl() + "taobao/tbk_items.php");

    // The fingerprint reads the category's caption and the picker indexes; the view mode is
    // not part of it, the guarantee is.
    const std::string fingerprint = f.QueryFingerprint();
    f.bsSkinComboBox4->SetItemIndex(1);
    QCOMPARE(f.QueryFingerprint(), fingerprint);
    f.bsSkinCheckRadioBox1->setChecked(false);
    QVERIFY(f.QueryFingerprint() != fingerprint);
    f.bsSkinComboBoxEx4->SetItemIndex(0);
    QCOMPARE(f.CaptureQuery().cid, std::string("0"));
    QCOMPARE(f.CaptureQuery().guarantee, std::string());
}

void WindowTest::newSearchTidiesTheFormAndRecordsTheKeyword() {
    TForm1& f = *m_form;
    f.bsSkinComboBox1->SetText(QStringLiteral("  \t手机 "));
    f.bsSkinSpinEdit1->SetNumber(500);
    f.bsSkinSpinEdit2->SetNumber(100);
    f.bsSkinComboBoxEx1->SetItemIndex(14);
    f.bsSkinComboBoxEx2->SetItemIndex(5);
    QTest::mouseClick(f.bsSkinLinkImage1, Qt::LeftButton);
    WaitIdle();
    QCOMPARE(f.bsSkinComboBox1->Text(), QStringLiteral("手机"));
    QCOMPARE(f.bsSkinSpinEdit1->Text(), QStringLiteral("100"));
    QCOMPARE(f.bsSkinSpinEdit2->Text(), QStringLiteral("500"));
    QCOMPARE(f.bsSkinComboBoxEx1->ItemIndex(), 5);
    QCOMPARE(f.bsSkinComboBoxEx2->ItemIndex(), 14);
    const std::string sent = LastItemRequest();
    QCOMPARE(QueryValue(sent, "keyword"), std::string("手机"));
    QCOMPARE(QueryValue(sent, "start_price"), std::string("100"));
    QCOMPARE(QueryValue(sent, "end_price"), std::string("500"));
    QCOMPARE(QueryValue(sent, "start_credit"), std::string("1diamond"));
    QCOMPARE(QueryValue(sent, "end_credit"), std::string("5crown"));

    // The history takes each keyword once, case-sensitively.
    Search(QStringLiteral("abc"));
    f.bsSkinComboBox1->SetText(QStringLiteral("abc"));
    f.bsSkinComboBoxEx3->SetItemIndex(1);  // another query with the same keyword
    QTest::mouseClick(f.bsSkinLinkImage1, Qt::LeftButton);
    WaitIdle();
    Search(QStringLiteral("ABC"));
    QCOMPARE(f.bsSkinComboBox1->Items(),
             (QStringList{QStringLiteral("手机"), QStringLiteral("abc"), QStringLiteral("ABC")}));
    QCOMPARE(f.bsSkinComboBox1->Text(), QStringLiteral("ABC"));
}

// ---- Searching and tabs -----------------------------------------------------------------

void WindowTest::searchButtonOpensATabAndShowsItsPage() {
    TForm1& f = *m_form;
    const int loads = f.WebBrowser->CompletedLoads();
    f.bsSkinComboBox1->SetText(QStringLiteral("手机"));
    QTest::mouseClick(f.bsSkinLinkImage1, Qt::LeftButton);

    // The worker's message has not been handled yet: the window is in its searching state.
    QCOMPARE(f.Caption(), QStringLiteral("正在搜索商品，请稍后......"));
    for (QWidget* control : std::initializer_list<QWidget*>{
             f.Image1, f.bsSkinComboBox1, f.bsSkinComboBox3, f.bsSkinComboBox4, f.bsSkinSpinEdit1, f.bsSkinSpinEdit2,
             f.bsSkinLinkImage1, f.bsSkinTabControl1, f.bsSkinComboBoxEx1, f.bsSkinComboBoxEx2, f.bsSkinComboBoxEx3,
             f.bsSkinComboBoxEx4, f.bsSkinCheckRadioBox1, f.bsSkinLabel1, f.bsSkinLabel2, f.Button1}) {
        QVERIFY2(!control->isEnabled(), qPrintable(control->metaObject()->className()));
    }
    QVERIFY(!f.ScrollBar().Enabled());

    WaitIdle();
    QCOMPARE(f.Caption(), QStringLiteral("Velmora V1.0"));
    QCOMPARE(f.TabCount(), 1);
    QCOMPARE(f.bsSkinTabControl1->TabCaption(0), QStringLiteral("手机"));
    QCOMPARE(f.bsSkinTabControl1->ItemIndex(), 0);
    QCOMPARE(f.ClientHeight(), velmora::shell::kExpandedClientHeight);
    QCOMPARE(f.cur_page, 1);
    QVERIFY(!f.bsSkinLabel1->isEnabled());
    QVERIFY(f.bsSkinLabel2->isEnabled());
    QCOMPARE(ItemRequests(), 1);
    QCOMPARE(QueryValue(LastItemRequest(), "page_no"), std::string("1"));

    // The tab holds the rows the service sent (at most 40) and the page shows them.
    const velmora::shell::TAB& tab = f.TabRecord(0);
    QCOMPARE(tab.page, 1);
    QCOMPARE(tab.fingerprint, f.QueryFingerprint());
    QVERIFY(RowCount(tab) > 0);
    QVERIFY(tab.rows[0].title.find("手机") != std::string::npos);
    // Every field of a row is kept, the ones the page does not show too.
    QVERIFY(!tab.rows[0].num_iid.empty());
    QVERIFY(!tab.rows[0].total_results.empty());
    WaitLoadsAfter(loads);
    const std::string expected =
        velmora::view::HtmlLoadBytes(velmora::view::BuildListPage(tab.rows, m_service->BaseUrl() + "icons/"));
    QCOMPARE(f.WebBrowser->LastPageBytes(), QByteArray::fromStdString(expected));
    QCOMPARE(RunScript(QStringLiteral("click_url.length")).toInt(), RowCount(tab));
}

void WindowTest::enterSearchesAndTheSameQueryMakesNoRequest() {
    TForm1& f = *m_form;
    f.bsSkinComboBox1->setFocus();
    QTest::keyClicks(f.bsSkinComboBox1->lineEdit(), QStringLiteral("iphone"));
    QTest::keyClick(f.bsSkinComboBox1->lineEdit(), Qt::Key_Return);
    WaitIdle();
    QCOMPARE(f.TabCount(), 1);
    QCOMPARE(ItemRequests(), 1);
    QCOMPARE(f.bsSkinComboBox1->Items(), QStringList{QStringLiteral("iphone")});

    // A second tab, then the first query again: its tab is shown, nothing is asked.
    Search(QStringLiteral("女装"));
    QCOMPARE(f.TabCount(), 2);
    QCOMPARE(f.bsSkinTabControl1->ItemIndex(), 1);
    f.bsSkinComboBox1->SetText(QStringLiteral("iphone"));
    QTest::keyClick(f.bsSkinComboBox1->lineEdit(), Qt::Key_Enter);
    QCOMPARE(f.Caption(), QStringLiteral("Velmora V1.0"));
    QCOMPARE(f.bsSkinTabControl1->ItemIndex(), 0);
    QCOMPARE(f.TabCount(), 2);
    QTest::qWait(200);
    QCOMPARE(ItemRequests(), 2);
}

void WindowTest::secondStartWhileSearchingDoesNothing() {
    TForm1& f = *m_form;
    m_service->SetItemSearch(TestService::ItemSearch::Stall);
    f.bsSkinComboBox1->SetText(QStringLiteral("手机"));
    f.StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(ItemRequests(), 1, kSearchTimeoutMs);
    f.bsSkinComboBox1->SetText(QStringLiteral("女装"));
    f.StartSearch();
    f.Button1Click();
    QTest::keyClick(f.bsSkinComboBox1->lineEdit(), Qt::Key_Return);
    QTest::qWait(300);
    QCOMPARE(ItemRequests(), 1);
    QCOMPARE(f.bsSkinComboBox1->Items(), QStringList{QStringLiteral("手机")});
    QCOMPARE(f.Caption(), QStringLiteral("正在搜索商品，请稍后......"));
}

void WindowTest::pageTurnsRewriteTheTabAndMoveTheLinks() {
    TForm1& f = *m_form;
    f.bsSkinComboBox4->SetItemIndex(1);  // the big pictures stay through page turns
    Search(QString());                   // every item: "所有类目" and no keyword
    QCOMPARE(f.bsSkinTabControl1->TabCaption(0), QStringLiteral("所有类目"));
    const velmora::shell::TAB& tab = f.TabRecord(0);
    const std::string firstTitle = tab.rows[0].title;

    struct Step {
        velmora::ui::LabelButton* link;
        int page;
        bool previous;
        bool next;
    };
    const Step steps[] = {{f.bsSkinLabel2, 2, true, true},
                          {f.bsSkinLabel2, 3, true, true},
                          {f.bsSkinLabel1, 2, true, true},
                          {f.bsSkinLabel1, 1, false, true}};
    for (const Step& step : steps) {
        const int loads = f.WebBrowser->CompletedLoads();
        QTest::mouseClick(step.link, Qt::LeftButton);
        WaitIdle();
        WaitLoadsAfter(loads);
        QCOMPARE(QueryValue(LastItemRequest(), "page_no"), std::to_string(step.page));
        QCOMPARE(f.TabCount(), 1);
        QCOMPARE(f.bsSkinTabControl1->TabCaption(0), QStringLiteral("所有类目"));
        QCOMPARE(tab.page, step.page);
        QCOMPARE(f.cur_page, step.page);
        QCOMPARE(tab.view_mode, 1);
        QCOMPARE(tab.fingerprint, f.QueryFingerprint());
        QCOMPARE(RowCount(tab), 40);
        QCOMPARE(tab.rows[0].title == firstTitle, step.page == 1);
        QCOMPARE(f.bsSkinLabel1->isEnabled(), step.previous);
        QCOMPARE(f.bsSkinLabel2->isEnabled(), step.next);
        const std::string expected = velmora::view::HtmlLoadBytes(
            velmora::view::BuildBigPicturesPage(tab.rows, m_service->BaseUrl() + "icons/"));
        QCOMPARE(f.WebBrowser->LastPageBytes(), QByteArray::fromStdString(expected));
    }
    QCOMPARE(ItemRequests(), 5);
}

void WindowTest::lastPageDisablesNext() {
    TForm1& f = *m_form;
    Search(QString());
    f.cur_page = 98;
    QTest::mouseClick(f.bsSkinLabel2, Qt::LeftButton);
    WaitIdle();
    QCOMPARE(QueryValue(LastItemRequest(), "page_no"), std::string("99"));
    QCOMPARE(f.TabRecord(0).page, 99);
    QVERIFY(f.bsSkinLabel1->isEnabled());
    QVERIFY(!f.bsSkinLabel2->isEnabled());
    // Nothing lies that far in this catalogue: an empty page is still a page.
    QCOMPARE(RowCount(f.TabRecord(0)), 0);
    QVERIFY(m_messages.empty());
}

void WindowTest::sortChangeSearchesOnlyWithTabsOpen() {
    TForm1& f = *m_form;
    f.bsSkinComboBox1->SetText(QStringLiteral("手机"));
    UserPick(f.bsSkinComboBoxEx3, 1);
    QCOMPARE(f.bsSkinComboBoxEx3->ItemIndex(), 1);
    QTest::qWait(200);
    QCOMPARE(ItemRequests(), 0);

    Search(QStringLiteral("手机"));
    QCOMPARE(QueryValue(LastItemRequest(), "sort"), std::string("price_asc"));
    UserPick(f.bsSkinComboBoxEx3, 2);
    WaitIdle();
    QCOMPARE(ItemRequests(), 2);
    QCOMPARE(QueryValue(LastItemRequest(), "sort"), std::string("price_desc"));
    QCOMPARE(QueryValue(LastItemRequest(), "page_no"), std::string("1"));
    QCOMPARE(f.TabCount(), 2);
    QCOMPARE(f.TabRecord(1).sort_index, 2);

    // Back to the first sort: that tab is open at the same page, so it is shown again.
    UserPick(f.bsSkinComboBoxEx3, 1);
    QTest::qWait(200);
    QCOMPARE(ItemRequests(), 2);
    QCOMPARE(f.bsSkinTabControl1->ItemIndex(), 0);
}

void WindowTest::tabsKeepTheirQueryAndViewMode() {
    TForm1& f = *m_form;
    f.bsSkinComboBoxEx4->SetItemIndex(1);
    f.bsSkinSpinEdit1->SetNumber(10);
    f.bsSkinComboBox3->SetItemIndex(8);
    f.bsSkinCheckRadioBox1->setChecked(true);
    Search(QStringLiteral("手机"));
    f.bsSkinComboBoxEx4->SetItemIndex(0);
    f.bsSkinSpinEdit1->SetNumber(0);
    f.bsSkinComboBox3->SetItemIndex(0);
    f.bsSkinCheckRadioBox1->setChecked(false);
    Search(QStringLiteral("女装"));
    QCOMPARE(f.TabCount(), 2);

    // Big pictures for the second tab only.
    int loads = f.WebBrowser->CompletedLoads();
    UserPick(f.bsSkinComboBox4, 1);
    WaitLoadsAfter(loads);
    QCOMPARE(f.TabRecord(1).view_mode, 1);
    QCOMPARE(f.TabRecord(0).view_mode, 0);
    const QByteArray bigPage = f.WebBrowser->LastPageBytes();
    QCOMPARE(bigPage, QByteArray::fromStdString(velmora::view::HtmlLoadBytes(
                          velmora::view::BuildBigPicturesPage(f.TabRecord(1).rows, m_service->BaseUrl() + "icons/"))));

    // A click on the first tab brings back every field of its query, its list and links.
    const int requests = ItemRequests();
    loads = f.WebBrowser->CompletedLoads();
    velmora::ui::TabStrip* bar = f.bsSkinTabControl1->Bar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(0).center());
    QCOMPARE(f.bsSkinTabControl1->ItemIndex(), 0);
    QCOMPARE(f.bsSkinComboBox1->Text(), QStringLiteral("手机"));
    QCOMPARE(f.bsSkinComboBoxEx4->ItemIndex(), 1);
    QCOMPARE(f.bsSkinSpinEdit1->Text(), QStringLiteral("10"));
    QCOMPARE(f.bsSkinComboBox3->ItemIndex(), 8);
    QVERIFY(f.bsSkinCheckRadioBox1->isChecked());
    QCOMPARE(f.bsSkinComboBox4->ItemIndex(), 0);
    QCOMPARE(f.cur_page, 1);
    QVERIFY(!f.bsSkinLabel1->isEnabled());
    // This narrow query finds less than a page: there is no next one.
    const std::string& total = f.TabRecord(0).rows[0].total_results;
    QCOMPARE(f.bsSkinLabel2->isEnabled(), !total.empty() && std::stoll(total) > velmora::shell::kTabRowCount);
    WaitLoadsAfter(loads);
    QVERIFY(f.WebBrowser->LastPageBytes() != bigPage);
    // Putting the query back ran no handler: no search started.
    QTest::qWait(200);
    QCOMPARE(ItemRequests(), requests);

    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(1).center());
    QCOMPARE(f.bsSkinComboBox4->ItemIndex(), 1);
    QCOMPARE(f.bsSkinComboBox1->Text(), QStringLiteral("女装"));
}

void WindowTest::closingTabsShowsANeighbourAndCollapsesAtTheEnd() {
    TForm1& f = *m_form;
    for (const char* keyword : {"手机", "女装", "连衣裙"}) {
        Search(QString::fromUtf8(keyword));
    }
    QCOMPARE(f.TabCount(), 3);
    velmora::ui::TabStrip* bar = f.bsSkinTabControl1->Bar();

    // Closing the first shows the former second one.
    f.bsSkinTabControl1->CloseButtonClicked(0);
    QCOMPARE(f.TabCount(), 2);
    QCOMPARE(f.bsSkinTabControl1->ItemIndex(), 0);
    QCOMPARE(f.bsSkinTabControl1->TabCaption(0), QStringLiteral("女装"));
    QCOMPARE(f.bsSkinComboBox1->Text(), QStringLiteral("女装"));
    QCOMPARE(f.TabRecord(0).keyword, std::string("女装"));

    // The context menu's entry closes the selected (last) tab; its left neighbour shows.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(1).center());
    QCOMPARE(f.bsSkinComboBox1->Text(), QStringLiteral("连衣裙"));
    f.N1->trigger();
    QCOMPARE(f.TabCount(), 1);
    QCOMPARE(f.bsSkinComboBox1->Text(), QStringLiteral("女装"));
    QCOMPARE(f.ClientHeight(), velmora::shell::kExpandedClientHeight);

    // The only tab: no tab selected, links off, the window collapses.
    f.bsSkinTabControl1->CloseButtonClicked(0);
    QCOMPARE(f.TabCount(), 0);
    QCOMPARE(f.bsSkinTabControl1->ItemIndex(), -1);
    QVERIFY(!f.bsSkinLabel1->isEnabled());
    QVERIFY(!f.bsSkinLabel2->isEnabled());
    QCOMPARE(f.ClientHeight(), velmora::shell::kCollapsedClientHeight);

    // A new search after that expands the window again.
    Search(QStringLiteral("手机"));
    QCOMPARE(f.ClientHeight(), velmora::shell::kExpandedClientHeight);
    QCOMPARE(f.TabCount(), 1);
}

// A tab shown lately keeps its page: back on it, the very document is there again, from its
// top, as a fresh build of the tab's page would be.
void WindowTest::recentTabsShowTheirKeptPageAsBuilt() {
    TForm1& f = *m_form;
    // The last is every item, a page taller than the view.
    for (const char* keyword : {"手机", "女装", ""}) {
        SearchAndShow(QString::fromUtf8(keyword));
    }
    QCOMPARE(RowCount(f.TabRecord(2)), velmora::shell::kTabRowCount);
    const int views = f.WebBrowser->ViewCount();
    QVERIFY(views <= velmora::ui::ResultView::kKeptViews);
    // The page shown is scrolled and marked; its text is what a fresh build shows.
    RunScript(QStringLiteral("window.__kept = 'third'; true"));
    f.ScrollBar().ScrollDown();
    f.ScrollBar().ScrollDown();
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(QStringLiteral("window.scrollY")).toInt(), 160, kPageTimeoutMs);
    const QString text = RunScript(QStringLiteral("document.body.innerText")).toString();
    QVERIFY(!text.isEmpty());

    ClickTab(0);
    ExpectShownPageOfSelectedTab();
    if (QTest::currentTestFailed()) {
        return;
    }
    ClickTab(2);
    ExpectShownPageOfSelectedTab();
    if (QTest::currentTestFailed()) {
        return;
    }
    // The same document, not a new one, and no view more.
    QCOMPARE(RunScript(QStringLiteral("window.__kept")).toString(), QStringLiteral("third"));
    QCOMPARE(RunScript(QStringLiteral("document.body.innerText")).toString(), text);
    QCOMPARE(f.WebBrowser->ViewCount(), views);

    // A tab whose page changed while it was kept shows the new page: another view mode, and
    // an empty page (with its notice) after a page turn.
    ClickTab(0);
    int loads = f.WebBrowser->CompletedLoads();
    UserPick(f.bsSkinComboBox4, 1);
    WaitLoadsAfter(loads);
    ClickTab(1);
    f.cur_page = 98;
    loads = f.WebBrowser->CompletedLoads();
    QTest::mouseClick(f.bsSkinLabel2, Qt::LeftButton);
    WaitIdle();
    WaitLoadsAfter(loads);
    QCOMPARE(RowCount(f.TabRecord(1)), 0);
    for (const int index : {2, 0, 1, 2}) {
        ClickTab(index);
        ExpectShownPageOfSelectedTab();
        if (QTest::currentTestFailed()) {
            qWarning("after showing tab %d", index);
            return;
        }
    }
    QCOMPARE(f.WebBrowser->ViewCount(), views);
}

// Only the last few tabs keep a page; any other is built and loaded again, and still shows right.
void WindowTest::tabsBeyondTheKeptFewShowTheirPageAgain() {
    TForm1& f = *m_form;
    const char* const keywords[] = {"手机", "女装", "连衣裙", "T恤", "羽绒服", "耳机"};
    for (const char* keyword : keywords) {
        SearchAndShow(QString::fromUtf8(keyword));
    }
    QCOMPARE(f.TabCount(), 6);
    for (const int index : {0, 4, 1, 5, 0, 2, 3, 1}) {
        ClickTab(index);
        ExpectShownPageOfSelectedTab();
        if (QTest::currentTestFailed()) {
            qWarning("after showing tab %d", index);
            return;
        }
        QCOMPARE(f.bsSkinComboBox1->Text(), QString::fromUtf8(keywords[index]));
        QVERIFY(f.WebBrowser->ViewCount() <= velmora::ui::ResultView::kMaxViews);
    }
}

// A closing tab shows its neighbour's page, and its own view goes with it.
void WindowTest::closingTabsShowTheNeighbourAndReleaseTheirViews() {
    TForm1& f = *m_form;
    for (const char* keyword : {"手机", "女装", "连衣裙", "T恤", "羽绒服"}) {
        SearchAndShow(QString::fromUtf8(keyword));
    }
    ClickTab(1);
    const auto viewsAlive = [&f] {
        return static_cast<int>(f.WebBrowser->findChildren<velmora::ui::WebView*>().size());
    };
    while (f.TabCount() > 1) {
        const int loads = f.WebBrowser->CompletedLoads();
        const int neighbour = velmora::shell::TabToShowOnClose(f.TabCount(), f.bsSkinTabControl1->ItemIndex());
        const std::string keyword = f.TabRecord(neighbour).keyword;
        f.bsSkinTabControl1->CloseButtonClicked(f.bsSkinTabControl1->ItemIndex());
        WaitLoadsAfter(loads);
        QCOMPARE(f.TabRecord(f.bsSkinTabControl1->ItemIndex()).keyword, keyword);
        ExpectShownPageOfSelectedTab();
        if (QTest::currentTestFailed()) {
            return;
        }
        // A view for each tab at most, and no view left behind.
        QVERIFY2(f.WebBrowser->ViewCount() <= f.TabCount(),
                 qPrintable(QStringLiteral("%1 views, %2 tabs").arg(f.WebBrowser->ViewCount()).arg(f.TabCount())));
        QTRY_COMPARE_WITH_TIMEOUT(viewsAlive(), f.WebBrowser->ViewCount(), kPageTimeoutMs);
    }
    f.bsSkinTabControl1->CloseButtonClicked(0);
    QCOMPARE(f.TabCount(), 0);
    QCOMPARE(f.WebBrowser->ViewCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(viewsAlive(), 1, kPageTimeoutMs);
}

// While a tab is shown, the page its close would show is prepared below; the close then shows
// that very document, at its top, with its bars, its notice and its range, as a fresh build
// of the tab's page would be: the left neighbour, and the right one when the first closes.
void WindowTest::closingShowsTheNeighbourPreparedBelow() {
    TForm1& f = *m_form;
    for (const char* keyword : {"手机", "女装", "连衣裙", "T恤", "羽绒服", "耳机"}) {
        SearchAndShow(QString::fromUtf8(keyword));
    }
    // Tab 1 turned past its last item: an empty page under the notice.
    ClickTab(1);
    f.cur_page = 98;
    int loads = f.WebBrowser->CompletedLoads();
    QTest::mouseClick(f.bsSkinLabel2, Qt::LeftButton);
    WaitIdle();
    WaitLoadsAfter(loads);
    QCOMPARE(RowCount(f.TabRecord(1)), 0);

    ClickTab(4);
    while (f.TabCount() > 1) {
        const int neighbour = velmora::shell::TabToShowOnClose(f.TabCount(), f.bsSkinTabControl1->ItemIndex());
        QTRY_VERIFY_WITH_TIMEOUT(PreparedViewOf(neighbour) != nullptr, kPageTimeoutMs);
        velmora::ui::WebView* prepared = PreparedViewOf(neighbour);
        // Marked, and scrolled where it can be, so the close tells this document from a new load.
        QVERIFY(
            RunScript(QStringLiteral("window.__prepared = true; window.scrollTo(0, 300); true"), prepared).toBool());
        loads = f.WebBrowser->CompletedLoads();
        f.bsSkinTabControl1->CloseButtonClicked(f.bsSkinTabControl1->ItemIndex());
        WaitLoadsAfter(loads);
        QCOMPARE(f.WebBrowser->ShownView(), prepared);
        QVERIFY(RunScript(QStringLiteral("window.__prepared === true")).toBool());
        ExpectShownPageOfSelectedTab();
        if (QTest::currentTestFailed()) {
            qWarning("%d tabs left", f.TabCount());
            return;
        }
        QVERIFY(f.WebBrowser->ViewCount() <= velmora::ui::ResultView::kMaxViews);
    }
}

// A search has the engine to itself: the page a close would show waits until it has ended.
void WindowTest::closeNeighbourWaitsWhileASearchRuns() {
    TForm1& f = *m_form;
    for (const char* keyword : {"手机", "女装", "连衣裙", "T恤", "羽绒服", "耳机"}) {
        SearchAndShow(QString::fromUtf8(keyword));
    }
    // Tab 0's page is no longer kept. A search starts the moment tab 1's page completes,
    // before the close neighbour could be prepared.
    QCOMPARE(PreparedViewOf(0), nullptr);
    m_service->SetItemSearch(TestService::ItemSearch::Stall);
    auto startSearch = std::make_shared<QMetaObject::Connection>();
    *startSearch = connect(f.WebBrowser, &velmora::ui::ResultView::DocumentCompleted, this, [&f, startSearch] {
        QObject::disconnect(*startSearch);
        f.bsSkinComboBox1->SetText(QStringLiteral("新款"));
        f.bsSkinLinkImage1Click();
    });
    ClickTab(1);
    QTRY_COMPARE_WITH_TIMEOUT(ItemRequests(), 7, kSearchTimeoutMs);
    QVERIFY(!f.IsSearchIdle());
    QTest::qWait(1000);
    QCOMPARE(PreparedViewOf(0), nullptr);
    const QByteArray tab0 = BuiltPageOf(f.TabRecord(0));
    for (const velmora::ui::WebView* web : f.WebBrowser->findChildren<velmora::ui::WebView*>()) {
        QVERIFY(web->LastPageBytes() != tab0);
    }

    // Called off: the page shown stays, and its neighbour is prepared now.
    QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(f.IsSearchIdle() && f.bsSkinLinkImage1->isEnabled(), 5000);
    QCOMPARE(f.TabCount(), 6);
    QTRY_VERIFY_WITH_TIMEOUT(PreparedViewOf(0) != nullptr, kPageTimeoutMs);
}

void WindowTest::failedSearchShowsTheBoxOnceAndKeepsThePage() {
    TForm1& f = *m_form;
    m_service->SetItemSearch(TestService::ItemSearch::ErrorReply);
    Search(QStringLiteral("手机"));
    QCOMPARE(m_messages.size(), std::size_t{1});
    QCOMPARE(m_messages[0].text, QStringLiteral("很抱歉，没有搜索到相关数据  ╮(╯▽╰)╭"));
    QCOMPARE(m_messages[0].title, QStringLiteral("唉..."));
    QCOMPARE(f.Caption(), QStringLiteral("Velmora V1.0"));
    QCOMPARE(f.TabCount(), 0);
    QCOMPARE(f.ClientHeight(), velmora::shell::kCollapsedClientHeight);
    QCOMPARE(f.cur_page, 1);
    QVERIFY(f.bsSkinComboBox1->isEnabled());
    QVERIFY(f.bsSkinTabControl1->isEnabled());
    // No tab is selected, so the links stay off.
    QVERIFY(!f.bsSkinLabel1->isEnabled());
    QVERIFY(!f.bsSkinLabel2->isEnabled());

    // The form kept the query: searching again works once the service answers.
    m_service->SetItemSearch(TestService::ItemSearch::Answer);
    QTest::mouseClick(f.bsSkinLinkImage1, Qt::LeftButton);
    WaitIdle();
    QCOMPARE(f.TabCount(), 1);
    QCOMPARE(m_messages.size(), std::size_t{1});
}

void WindowTest::failedPageTurnLeavesTheTabOnItsPage() {
    TForm1& f = *m_form;
    Search(QString());
    QTest::mouseClick(f.bsSkinLabel2, Qt::LeftButton);
    WaitIdle();
    QCOMPARE(f.TabRecord(0).page, 2);
    const std::string fingerprint = f.TabRecord(0).fingerprint;
    const std::string title = f.TabRecord(0).rows[0].title;

    m_service->SetItemSearch(TestService::ItemSearch::Fail);
    QTest::mouseClick(f.bsSkinLabel2, Qt::LeftButton);
    WaitIdle();
    QCOMPARE(m_messages.size(), std::size_t{1});
    QCOMPARE(f.TabRecord(0).page, 2);
    QCOMPARE(f.TabRecord(0).fingerprint, fingerprint);
    QCOMPARE(f.TabRecord(0).rows[0].title, title);
    QCOMPARE(f.cur_page, 3);
    QVERIFY(f.bsSkinLabel1->isEnabled());
    QVERIFY(f.bsSkinLabel2->isEnabled());
    QVERIFY(f.page_turn);
}

// ---- The result page --------------------------------------------------------------------

void WindowTest::scrollBarTakesItsRangeFromThePage() {
    TForm1& f = *m_form;
    const int loads = f.WebBrowser->CompletedLoads();
    Search(QString());
    WaitLoadsAfter(loads);
    velmora::view::TMyScrollBar& bar = f.ScrollBar();
    const int viewHeight = f.WebBrowser->height();
    const int pageHeight = RunScript(QStringLiteral("document.body.scrollHeight")).toInt();
    QVERIFY2(pageHeight > viewHeight, qPrintable(QStringLiteral("%1 / %2").arg(pageHeight).arg(viewHeight)));
    QVERIFY(bar.Enabled());
    QCOMPARE(bar.Max(), pageHeight);
    QCOMPARE(bar.PageSize(), viewHeight);
    QCOMPARE(bar.MaxPos(), pageHeight - viewHeight + 1);
    QVERIFY(f.MyScrollBar1Widget->isEnabled());
    // The page's own scroll bars are off.
    QCOMPARE(RunScript(QStringLiteral("getComputedStyle(document.body).overflow")).toString(),
             QStringLiteral("hidden"));

    // Each wheel turn over the page steps the bar once, whatever its distance, and the page
    // scrolls with it.
    QWidget* proxy = f.WebBrowser->focusProxy();
    QVERIFY(proxy != nullptr && f.WebBrowser->isAncestorOf(proxy));
    quint64 time = 1000;
    auto wheel = [proxy, &time](int delta) {
        const QPointF at(100, 100);
        QWheelEvent event(at, proxy->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Real wheel events carry their own times; one event climbing to the parents does not.
        event.setTimestamp(time += 16);
        QApplication::sendEvent(proxy, &event);
    };
    wheel(-120);
    QCOMPARE(bar.Position(), 80);
    wheel(-240);
    QCOMPARE(bar.Position(), 160);
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(QStringLiteral("window.scrollY")).toInt(), 160, kPageTimeoutMs);
    wheel(120);
    QCOMPARE(bar.Position(), 80);
    QCOMPARE(f.MyScrollBar1Widget->value(), 80);

    // A new page starts at its top.
    const int again = f.WebBrowser->CompletedLoads();
    UserPick(f.bsSkinComboBox4, 1);
    WaitLoadsAfter(again);
    QCOMPARE(bar.Position(), 0);
    QCOMPARE(bar.LastPos(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(QStringLiteral("window.scrollY")).toInt(), 0, kPageTimeoutMs);

    // While a search runs the bar is off and the wheel does nothing.
    m_service->SetItemSearch(TestService::ItemSearch::Fail);
    QTest::mouseClick(f.bsSkinLabel2, Qt::LeftButton);
    QVERIFY(!bar.Enabled());
    wheel(-120);
    QCOMPARE(bar.Position(), 0);
    WaitIdle();
}

void WindowTest::keysAndRightClicksNeverReachThePage() {
    TForm1& f = *m_form;
    const int loads = f.WebBrowser->CompletedLoads();
    Search(QString());
    WaitLoadsAfter(loads);
    RunScript(QStringLiteral(
        "window.__seen = {key: 0, right: 0, left: 0, menu: 0};"
        "document.addEventListener('keydown', function () { window.__seen.key++; }, true);"
        "document.addEventListener('contextmenu', function () { window.__seen.menu++; }, true);"
        "document.addEventListener('mousedown', function (e) {"
        "  if (e.button === 2) { window.__seen.right++; } else { window.__seen.left++; } }, true); true"));
    QWidget* proxy = f.WebBrowser->focusProxy();
    QVERIFY(proxy != nullptr);
    f.WebBrowser->setFocus();
    const QPoint at(300, 200);
    QTest::keyClick(proxy, Qt::Key_Down);
    QTest::keyClick(proxy, Qt::Key_PageDown);
    QTest::keyClick(proxy, Qt::Key_A);
    QTest::mouseClick(proxy, Qt::RightButton, {}, at);
    // A left click is not filtered: it shows that input sent this way reaches the page.
    QTest::mouseClick(proxy, Qt::LeftButton, {}, at);
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(QStringLiteral("window.__seen.left")).toInt(), 1, kPageTimeoutMs);
    QCOMPARE(RunScript(QStringLiteral("window.__seen.key")).toInt(), 0);
    QCOMPARE(RunScript(QStringLiteral("window.__seen.right")).toInt(), 0);
    QCOMPARE(RunScript(QStringLiteral("window.__seen.menu")).toInt(), 0);
    QCOMPARE(RunScript(QStringLiteral("window.scrollY")).toInt(), 0);
    QCOMPARE(f.ScrollBar().Position(), 0);

    // Keys in the form's own controls still work.
    f.bsSkinComboBox1->SetText(QString());
    QTest::keyClicks(f.bsSkinComboBox1->lineEdit(), QStringLiteral("ok"));
    QCOMPARE(f.bsSkinComboBox1->Text(), QStringLiteral("ok"));
}

// ---- The window -------------------------------------------------------------------------

void WindowTest::systemMenuFollowsTheWindow() {
    TForm1& f = *m_form;
    QVERIFY(!f.N2->isEnabled());
    QVERIFY(f.N3->isEnabled());
    QCOMPARE(f.N2->text(), QStringLiteral("还原"));
    QCOMPARE(f.N3->text(), QStringLiteral("最小化"));
    QCOMPARE(f.N4->text(), QStringLiteral("关闭"));

    // A right click on the caption opens the menu where the cursor is.
    const QPoint at(200, 10);
    QTest::mouseClick(f.captionBar, Qt::RightButton, {}, at);
    QTRY_VERIFY(f.bsSkinPopupMenu2->isVisible());
    QCOMPARE(f.menu_pos, f.captionBar->mapToGlobal(at));
    f.bsSkinPopupMenu2->hide();

    f.N3Click();
    QVERIFY(f.N2->isEnabled());
    QVERIFY(!f.N3->isEnabled());
    f.N2Click();
    QVERIFY(!f.N2->isEnabled());
    QVERIFY(f.N3->isEnabled());
    QVERIFY(f.isVisible());

    QCOMPARE(m_terminations, 0);
    f.N4->trigger();
    QCOMPARE(m_terminations, 1);
}

void WindowTest::pressEffectsAndCalculator() {
    TForm1& f = *m_form;
    for (QWidget* control : std::initializer_list<QWidget*>{f.bsSkinLinkImage1, f.Image1}) {
        const QPoint home = control->pos();
        QTest::mousePress(control, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(control->pos(), home + QPoint(1, 1));
        QTest::mouseRelease(control, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(control->pos(), home);
    }
    // Every release on the calculator button starts the calculator.
    QCOMPARE(m_calculatorStarts, 1);
    QTest::mouseClick(f.Image1, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_calculatorStarts, 2);

    // The page links: a press moves the one pressed, hovering turns its shadow off.
    Search(QStringLiteral("手机"));
    const QPoint home = f.bsSkinLabel2->pos();
    const QPoint otherHome = f.bsSkinLabel1->pos();
    QTest::mousePress(f.bsSkinLabel2, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(f.bsSkinLabel2->pos(), home + QPoint(1, 1));
    QCOMPARE(f.bsSkinLabel1->pos(), otherHome);
    QTest::mouseRelease(f.bsSkinLabel2, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(f.bsSkinLabel2->pos(), home);
    QVERIFY(f.bsSkinLabel2->ShadowVisible());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), f.bsSkinLabel2->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(f.bsSkinLabel2, &enter);
    QVERIFY(!f.bsSkinLabel2->ShadowVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.bsSkinLabel2, &leave);
    QVERIFY(f.bsSkinLabel2->ShadowVisible());
}

void WindowTest::updateMessagesSetCaptionOrTerminate() {
    TForm1& f = *m_form;
    Search(QStringLiteral("手机"));
    velmora::ui::PostWindowMessage(&f, velmora::update::WM_UPDATE_FAILED);
    QTRY_COMPARE(f.Caption(), QStringLiteral("Velmora V1.0"));
    QCOMPARE(m_terminations, 0);
    velmora::ui::PostWindowMessage(&f, velmora::update::WM_UPDATE_LAUNCHED);
    QTRY_COMPARE(m_terminations, 1);
}

void WindowTest::closingMidSearchAbortsAndJoins() {
    m_service->SetItemSearch(TestService::ItemSearch::Stall);
    m_form->bsSkinComboBox1->SetText(QStringLiteral("手机"));
    m_form->StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(ItemRequests(), 1, kSearchTimeoutMs);
    QVERIFY(!m_form->IsSearchIdle());
    // The service never answers; destroying the window must abort the transfer and join
    // the worker rather than wait for a reply (the test's own time-out catches a hang).
    m_form.reset();
    QTest::qWait(100);
    QVERIFY(m_messages.empty());
}

// ---- Faults a user met ------------------------------------------------------------------

void WindowTest::failuresWithoutAnAnswerSayTheServiceWasNotReached() {
    // Only a request that never got an answer is the service's fault; a reply without results
    // keeps the no-results box.
    struct Case {
        TestService::ItemSearch mode;
        const char* reason;  // a piece of the box's text; empty for the no-results box
    };
    const Case cases[] = {
        {TestService::ItemSearch::Fail, "HTTP 500"},
        {TestService::ItemSearch::NotXml, "无法读取"},
        {TestService::ItemSearch::ErrorReply, ""},
    };
    TForm1& f = *m_form;
    for (const Case& c : cases) {
        m_messages.clear();
        m_service->SetItemSearch(c.mode);
        Search(QStringLiteral("手机"));
        QCOMPARE(m_messages.size(), std::size_t{1});
        if (*c.reason == '\0') {
            QCOMPARE(m_messages[0].title, QStringLiteral("唉..."));
            continue;
        }
        QCOMPARE(m_messages[0].title, QStringLiteral("无法连接商品服务"));
        QVERIFY2(m_messages[0].text.contains(QString::fromUtf8(c.reason)), qPrintable(m_messages[0].text));
        QVERIFY(m_messages[0].text.contains(QString::fromStdString(m_service->BaseUrl())));
        QCOMPARE(f.Caption(), QStringLiteral("Velmora V1.0"));
        QVERIFY(f.bsSkinLinkImage1->isEnabled());
    }

    // A stall past the read time-out.
    m_messages.clear();
    m_service->SetItemSearch(TestService::ItemSearch::Stall);
    f.ItemsClient().Http().SetReadTimeoutMs(300);
    Search(QStringLiteral("手机"));
    QCOMPARE(m_messages.size(), std::size_t{1});
    QCOMPARE(m_messages[0].title, QStringLiteral("无法连接商品服务"));
    QVERIFY2(m_messages[0].text.contains(QStringLiteral("没有答复")), qPrintable(m_messages[0].text));

    // A service that is gone: the connection is refused.
    m_messages.clear();
    auto gone = MakeForm(RefusedBaseUrl());
    m_messages.clear();  // what start-up said is another test's
    gone->bsSkinComboBox1->SetText(QStringLiteral("手机"));
    gone->StartSearch();
    QTRY_VERIFY_WITH_TIMEOUT(gone->IsSearchIdle() && gone->bsSkinLinkImage1->isEnabled(), kSearchTimeoutMs);
    QCOMPARE(m_messages.size(), std::size_t{1});
    QCOMPARE(m_messages[0].title, QStringLiteral("无法连接商品服务"));
    QVERIFY(m_messages[0].text.contains(QStringLiteral("连接不上")));
    QCOMPARE(gone->TabCount(), 0);
}

void WindowTest::unreachableServiceAtStartUpIsToldOnceShown() {
    m_messages.clear();
    const std::string address = RefusedBaseUrl();
    auto form = MakeForm(address, false);
    form->FormCreate();
    // Nothing is said before the window shows; then once.
    QCoreApplication::processEvents();
    QVERIFY(m_messages.empty());
    form->show();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), std::size_t{1}, kPageTimeoutMs);
    QCOMPARE(m_messages[0].title, QStringLiteral("无法连接商品服务"));
    QVERIFY(m_messages[0].text.contains(QString::fromStdString(address)));
    QCOMPARE(form->bsSkinComboBoxEx4->Count(), 1);
    form->hide();
    form->show();
    QTest::qWait(50);
    QCOMPARE(m_messages.size(), std::size_t{1});
}

void WindowTest::escapeCallsOffASearchQuietly() {
    TForm1& f = *m_form;
    m_service->SetItemSearch(TestService::ItemSearch::Stall);
    f.bsSkinComboBox1->SetText(QStringLiteral("手机"));
    f.StartSearch();
    QTRY_COMPARE_WITH_TIMEOUT(ItemRequests(), 1, kSearchTimeoutMs);
    QVERIFY(!f.IsSearchIdle());
    QCOMPARE(f.Caption(), QStringLiteral("正在搜索商品，请稍后......"));
    QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
    // Well before the read time-out, and without a box.
    QTRY_VERIFY_WITH_TIMEOUT(f.IsSearchIdle() && f.bsSkinLinkImage1->isEnabled(), 5000);
    QVERIFY(m_messages.empty());
    QCOMPARE(f.Caption(), QStringLiteral("Velmora V1.0"));
    QCOMPARE(f.TabCount(), 0);

    // The next search is not called off by the Escape before it.
    m_service->SetItemSearch(TestService::ItemSearch::Answer);
    Search(QStringLiteral("手机"));
    QCOMPARE(f.TabCount(), 1);
}

void WindowTest::nextPageIsOfferedOnlyWhenTheTotalHasOne() {
    struct Case {
        int count;
        const char* total;
        bool next;
    };
    // Forty items a page; a total that is not a number leaves the old rule.
    const Case cases[] = {{0, "0", false}, {7, "7", false}, {40, "40", false}, {40, "41", true}, {40, "x", true}};
    for (const Case& c : cases) {
        ItemServer items(c.count, c.total);
        auto form = MakeForm(items.BaseUrl());
        const int loads = form->WebBrowser->CompletedLoads();
        form->bsSkinComboBox1->SetText(QStringLiteral("手机"));
        form->StartSearch();
        QTRY_VERIFY_WITH_TIMEOUT(form->IsSearchIdle() && form->bsSkinLinkImage1->isEnabled(), kSearchTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(form->WebBrowser->CompletedLoads() > loads, kPageTimeoutMs);
        QCOMPARE(form->TabCount(), 1);
        QVERIFY2(form->bsSkinLabel2->isEnabled() == c.next, c.total);
        QVERIFY(!form->bsSkinLabel1->isEnabled());
        // An empty page says so over the view; the page itself is the one built for the tab.
        QCOMPARE(form->WebBrowser->Notice().isEmpty(), c.count > 0);
        const velmora::shell::TAB& tab = form->TabRecord(0);
        const std::string built = velmora::view::HtmlLoadBytes(
            velmora::view::BuildListPage(tab.rows, form->CurrentSettings().credit_icon_base_url));
        QCOMPARE(form->WebBrowser->LastPageBytes(), QByteArray::fromStdString(built));
    }
}

void WindowTest::newQueryFromAnotherTabsPageThreeStartsAtPageOne() {
    TForm1& f = *m_form;
    Search(QStringLiteral("连衣裙"));
    Search(QString());
    for (int page = 2; page <= 3; ++page) {
        QTest::mouseClick(f.bsSkinLabel2, Qt::LeftButton);
        WaitIdle();
    }
    QCOMPARE(f.TabRecord(1).page, 3);
    // Query A's tab shows page 1, and the tab shown now is at page 3: the look-up uses page 3,
    // finds nothing, and the new search starts at page 1 in a tab of its own.
    const int requests = ItemRequests();
    Search(QStringLiteral("连衣裙"));
    QCOMPARE(ItemRequests(), requests + 1);
    QCOMPARE(QueryValue(LastItemRequest(), "page_no"), std::string("1"));
    QCOMPARE(f.TabCount(), 3);
    QCOMPARE(f.TabRecord(2).page, 1);
    QCOMPARE(f.TabRecord(2).fingerprint, f.TabRecord(0).fingerprint);
    QCOMPARE(f.cur_page, 1);
}

void WindowTest::onlyAVerticalWheelStepsTheBar() {
    TForm1& f = *m_form;
    const int loads = f.WebBrowser->CompletedLoads();
    Search(QString());
    WaitLoadsAfter(loads);
    velmora::view::TMyScrollBar& bar = f.ScrollBar();
    QVERIFY(bar.Enabled());
    QWidget* proxy = f.WebBrowser->focusProxy();
    QVERIFY(proxy != nullptr);
    quint64 time = 5000;
    auto wheel = [proxy, &time](QPoint angle, Qt::ScrollPhase phase, Qt::KeyboardModifiers modifiers = {}) {
        const QPointF at(100, 100);
        QWheelEvent event(at, proxy->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, phase, false);
        event.setTimestamp(time += 16);
        QApplication::sendEvent(proxy, &event);
    };
    wheel(QPoint(-120, 0), Qt::NoScrollPhase);                     // a tilt wheel
    wheel(QPoint(-120, 0), Qt::NoScrollPhase, Qt::ShiftModifier);  // shift+wheel, as Qt turns it
    wheel(QPoint(0, 0), Qt::ScrollBegin);                          // a touchpad gesture starts
    wheel(QPoint(-90, 10), Qt::ScrollUpdate);                      // and swipes sideways
    wheel(QPoint(0, 0), Qt::ScrollEnd);
    QCOMPARE(bar.Position(), 0);
    wheel(QPoint(10, -30), Qt::ScrollUpdate);  // mostly down: a step
    QCOMPARE(bar.Position(), 80);
}

void WindowTest::enterInThePageStartsNoSearch() {
    TForm1& f = *m_form;
    const int loads = f.WebBrowser->CompletedLoads();
    Search(QStringLiteral("手机"));
    WaitLoadsAfter(loads);
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // The pointer crossing the bar gives the page the focus.
    f.ScrollBar().ScrollBarMouseEnter();
    QTRY_VERIFY(f.WebBrowser->focusProxy() != nullptr && f.WebBrowser->focusProxy()->hasFocus());
    // A new keyword in the form, which Enter would search if it got to the window.
    f.bsSkinComboBox1->SetText(QStringLiteral("连衣裙"));
    const int requests = ItemRequests();
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    QTest::keyClick(f.windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::qWait(300);
    QVERIFY(f.IsSearchIdle());
    QCOMPARE(ItemRequests(), requests);
    QCOMPARE(f.TabCount(), 1);

    // In the form, Enter still searches.
    f.bsSkinComboBox1->setFocus();
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    WaitIdle();
    QCOMPARE(ItemRequests(), requests + 1);
    QCOMPARE(f.TabCount(), 2);
}

void WindowTest::tabKeyCyclesThroughTheShownControls() {
    TForm1& f = *m_form;
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    auto round = [&f](bool forward) {
        std::vector<QWidget*> stops;
        f.bsSkinComboBox1->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(f.windowHandle(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr) {
                qWarning("the focus went nowhere after %d keys", i + 1);
                return std::vector<QWidget*>{};
            }
            // The keyword box's line edit and the page's own widget stand for their controls.
            if (f.bsSkinComboBox1->isAncestorOf(focus)) {
                focus = f.bsSkinComboBox1;
            } else if (f.WebBrowser->isAncestorOf(focus)) {
                focus = f.WebBrowser;
            }
            if (focus == f.bsSkinComboBox1) {
                return stops;
            }
            stops.push_back(focus);
        }
        qWarning("the focus never came back to the keyword box");
        return std::vector<QWidget*>{};
    };

    // Collapsed: the form's controls only; the page links are off until a search.
    const std::vector<QWidget*> collapsed{
        f.bsSkinComboBoxEx4, f.bsSkinSpinEdit1,   f.bsSkinSpinEdit2, f.bsSkinComboBoxEx1,
        f.bsSkinComboBoxEx2, f.bsSkinComboBoxEx3, f.bsSkinComboBox3, f.bsSkinCheckRadioBox1,
        f.bsSkinComboBox4,   f.bsSkinLinkImage1,  f.Image1};
    QCOMPARE(round(true), collapsed);

    // With a tab: the page links, the tab row and the page too, both ways round.
    const int loads = f.WebBrowser->CompletedLoads();
    Search(QStringLiteral("手机"));
    WaitLoadsAfter(loads);
    std::vector<QWidget*> expanded{
        f.bsSkinComboBoxEx4, f.bsSkinSpinEdit1, f.bsSkinSpinEdit2,          f.bsSkinComboBoxEx1, f.bsSkinComboBoxEx2,
        f.bsSkinComboBoxEx3, f.bsSkinComboBox3, f.bsSkinCheckRadioBox1,     f.bsSkinComboBox4,   f.bsSkinLinkImage1,
        f.bsSkinLabel2,      f.Image1,          f.bsSkinTabControl1->Bar(), f.WebBrowser};
    QCOMPARE(round(true), expanded);
    std::reverse(expanded.begin(), expanded.end());
    QCOMPARE(round(false), expanded);
    // The focus never went into the invisible statistics view.
    QVERIFY(!f.WebBrowser1->isAncestorOf(QApplication::focusWidget()));

    // Keys still type where the round ends.
    f.bsSkinComboBox1->SetText(QString());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ok"));
    QCOMPARE(f.bsSkinComboBox1->Text(), QStringLiteral("ok"));
}

void WindowTest::startUpIsBoundedWhateverTheServiceDoes() {
    // Two services that accept and then hold the window back: one never answers anything, the
    // other answers the check-in and trickles the category reply a byte at a time.
    velmora::httpd::HttpServer silent;
    velmora::httpd::HttpServer trickling;
    velmora::httpd::HttpServerOptions options;
    QVERIFY(silent.Start(options, [](const velmora::httpd::HttpRequest&) {
        return velmora::httpd::testing::DelayedReply(velmora::httpd::HttpResponse{}, std::chrono::minutes(10));
    }));
    QVERIFY(trickling.Start(options, [](const velmora::httpd::HttpRequest& request) {
        velmora::httpd::HttpResponse response;
        if (request.path == kItemcats) {
            response.contentType = "text/xml; charset=utf-8";
            response.body = CategoryReply({{"0", "所有类目"}, {"16", "女装"}, {"30", "男装"}});
            return velmora::httpd::testing::TrickledReply(response, 1, std::chrono::milliseconds(200));
        }
        response.body = "[velmora]\nextra_c=\nextra_a=\npackage_name=\nversion=v1.0\ndownload_url=\nextra_b=\n";
        return response;
    }));
    for (const std::string& base : {silent.BaseUrl(), trickling.BaseUrl()}) {
        m_messages.clear();
        auto form = MakeForm(base, false);
        QElapsedTimer clock;
        clock.start();
        form->FormCreate();
        const qint64 elapsed = clock.elapsed();
        // The fault held it back 26.7 s and 61.7 s; the bound is 10 s.
        QVERIFY2(elapsed < 10000,
                 qPrintable(QStringLiteral("%1: %2 ms").arg(QString::fromStdString(base)).arg(elapsed)));
        QCOMPARE(form->bsSkinComboBoxEx4->Count(), 1);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // And the user hears why the chooser is empty.
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), std::size_t{1}, kPageTimeoutMs);
        QCOMPARE(m_messages[0].title, QStringLiteral("无法连接商品服务"));
    }
}

void WindowTest::resultTabsKeepRecordsAndRowInStep() {
    velmora::ui::SkinTabControl strip;
    velmora::shell::ResultTabs tabs(strip);
    auto record = [](const char* keyword) {
        velmora::shell::TAB tab;
        tab.keyword = keyword;
        tab.fingerprint = std::string("fp-") + keyword;
        return tab;
    };
    auto inStep = [&] {
        QCOMPARE(strip.Count(), tabs.Count());
        for (int i = 0; i < tabs.Count(); ++i) {
            QCOMPARE(strip.TabCaption(i), QString::fromStdString(tabs.Record(i).keyword));
        }
    };
    QCOMPARE(tabs.Add(record("a"), QStringLiteral("a")), 0);
    QCOMPARE(tabs.Add(record("b"), QStringLiteral("b")), 1);
    QCOMPARE(tabs.Add(record("c"), QStringLiteral("c")), 2);
    QCOMPARE(tabs.Selected(), 2);  // a new tab is selected
    inStep();
    QCOMPARE(tabs.Find("fp-b"), 1);
    QCOMPARE(tabs.Find("fp-x"), -1);

    // Closing an earlier tab keeps the selection on the tab it was on.
    tabs.Close(0);
    inStep();
    QCOMPARE(tabs.Selected(), 1);
    QCOMPARE(tabs.Record(tabs.Selected()).keyword, std::string("c"));
    QCOMPARE(tabs.Find("fp-b"), 0);
    tabs.Select(-1);
    QCOMPARE(tabs.Selected(), -1);
    tabs.Close(5);  // no such tab: nothing happens
    inStep();
    tabs.Close(1);
    tabs.Close(0);
    inStep();
    QCOMPARE(tabs.Count(), 0);
}

// ---- What a publisher does with a found item ----------------------------------------------

void WindowTest::itemActionsCopyTheLinkAndTheText() {
    TForm1& f = *m_form;
    const int loads = f.WebBrowser->CompletedLoads();
    Search(QStringLiteral("手机"));
    WaitLoadsAfter(loads);
    const velmora::service::Tbk_Items_Info row = f.TabRecord(0).rows[1];
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();

    // The user rests the pointer on the second item and clicks "复制链接" on its bar.
    QWidget* proxy = f.WebBrowser->focusProxy();
    const auto centre = [this](const QString& selector) {
        const QVariantList box = RunScript(QStringLiteral("(function(){var r=document.querySelector(\"%1\")"
                                                          ".getBoundingClientRect();"
                                                          "return [r.left+r.width/2, r.top+r.height/2];})()")
                                               .arg(selector))
                                     .toList();
        return box.size() == 2 ? QPoint(box[0].toInt(), box[1].toInt()) : QPoint();
    };
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(QStringLiteral("document.querySelectorAll('.velmora-actions').length")).toInt(),
                              RowCount(f.TabRecord(0)), kPageTimeoutMs);
    QTest::mouseMove(proxy, centre(QStringLiteral(".li:nth-of-type(2) .div_title")));
    QTRY_COMPARE_WITH_TIMEOUT(
        RunScript(QStringLiteral("getComputedStyle(document.querySelectorAll('.velmora-actions')[1]).display"))
            .toString(),
        QStringLiteral("flex"), kPageTimeoutMs);
    QTest::mouseClick(proxy, Qt::LeftButton, {}, centre(QStringLiteral(".li:nth-of-type(2) .velmora-actions span")));
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QString::fromStdString(row.click_url), kPageTimeoutMs);

    // The promotion text: the default template, the title without its highlight.
    f.OnItemAction(QStringLiteral("text"), 1);
    const QString text = clipboard->text();
    QVERIFY2(text.startsWith(QString::fromStdString(velmora::view::PlainTitle(row.title))), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("<span")));
    QVERIFY(text.contains(QString::fromStdString(row.price)));
    QVERIFY(text.contains(QString::fromStdString(row.click_url)));
    // Nothing was opened in the browser, and no search started.
    QCOMPARE(f.TabCount(), 1);
}

void WindowTest::qrCodeWindowSavesAPictureThatScansToTheLink() {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) {
        QSKIP("zbarimg (zbar-tools) is not installed: scripts/install-deps installs it");
    }
    TForm1& f = *m_form;
    Search(QStringLiteral("手机"));
    const velmora::service::Tbk_Items_Info row = f.TabRecord(0).rows[0];
    f.OnItemAction(QStringLiteral("qr"), 0);
    auto* window = f.findChild<velmora::ui::QrWindow*>();
    QVERIFY(window != nullptr);
    QTRY_VERIFY(window->isVisible());
    const QString file = QString::fromStdString((m_data->Path() / "code").string());
    window->SetSaveFileChooser([&file](QWidget*) { return file; });
    QVERIFY(window->SavePicture());
    // Saved as a PNG, and an independent decoder reads the link back from it.
    QProcess scan;
    scan.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), file + QStringLiteral(".png")});
    QVERIFY(scan.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(scan.readAllStandardOutput()).trimmed(), QString::fromStdString(row.click_url));
    window->close();
}

void WindowTest::selectionListCollectsAcrossSearchesAndExports() {
    TForm1& f = *m_form;
    Search(QStringLiteral("手机"));
    const velmora::service::Tbk_Items_Info phone = f.TabRecord(0).rows[2];
    f.OnItemAction(QStringLiteral("pick"), 2);
    f.OnItemAction(QStringLiteral("pick"), 2);  // once
    QVERIFY(f.Desk().IsPicked(phone));
    Search(QStringLiteral("连衣裙"));
    const velmora::service::Tbk_Items_Info dress = f.TabRecord(1).rows[0];
    f.OnItemAction(QStringLiteral("pick"), 0);

    // The list's tab: newest first, as a list, without the page links.
    int loads = f.WebBrowser->CompletedLoads();
    f.N6->trigger();
    WaitLoadsAfter(loads);
    QCOMPARE(f.TabCount(), 3);
    QCOMPARE(f.bsSkinTabControl1->TabCaption(2), QStringLiteral("选品库"));
    QVERIFY(f.selectionBar->isVisible());
    QCOMPARE(f.selectionCount->text(), QStringLiteral("选品库 · 2 件"));
    QVERIFY(!f.bsSkinLabel1->isEnabled() && !f.bsSkinLabel2->isEnabled());
    const std::vector<velmora::service::Tbk_Items_Info> shown{dress, phone};
    QCOMPARE(f.WebBrowser->LastPageBytes(),
             QByteArray::fromStdString(velmora::view::HtmlLoadBytes(
                 velmora::view::BuildWholeListPage(shown, f.CurrentSettings().credit_icon_base_url))));
    // Opening it again shows the same tab.
    f.N6->trigger();
    QCOMPARE(f.TabCount(), 3);

    // Exports where the user says.
    std::vector<QString> asked;
    const std::filesystem::path csv = m_data->Path() / "list.csv";
    f.Desk().SetSaveFileChooser([&](QWidget*, const QString& title, const QString&, const QString&) {
        asked.push_back(title);
        return QString::fromStdString(csv.string());
    });
    QTest::mouseClick(f.exportCsvButton, Qt::LeftButton);
    QCOMPARE(asked, std::vector<QString>{QStringLiteral("导出 CSV")});
    QFile written(QString::fromStdString(csv.string()));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.indexOf(QByteArray::fromStdString(dress.click_url)) <
            bytes.indexOf(QByteArray::fromStdString(phone.click_url)));
    QTest::mouseClick(f.copyAllButton, Qt::LeftButton);
    QVERIFY(QGuiApplication::clipboard()->text().contains(QString::fromStdString(phone.click_url)));

    // "移除" takes the item out; the list survives the window.
    loads = f.WebBrowser->CompletedLoads();
    f.OnItemAction(QStringLiteral("remove"), 1);
    WaitLoadsAfter(loads);
    QCOMPARE(f.selectionCount->text(), QStringLiteral("选品库 · 1 件"));
    m_form.reset();
    m_form = MakeForm(m_service->BaseUrl());
    QVERIFY(m_form->Desk().IsPicked(dress));
    QVERIFY(!m_form->Desk().IsPicked(phone));
}

void WindowTest::keywordHistorySurvivesARestartUntilCleared() {
    Search(QStringLiteral("手机"));
    Search(QStringLiteral("连衣裙"));
    Search(QStringLiteral("手机"));
    m_form.reset();
    m_form = MakeForm(m_service->BaseUrl());
    // In the order they were first searched, each once; this run's keywords follow.
    QCOMPARE(m_form->bsSkinComboBox1->Items(), (QStringList{QStringLiteral("手机"), QStringLiteral("连衣裙")}));
    Search(QStringLiteral("耳机"));
    QCOMPARE(m_form->bsSkinComboBox1->Items(),
             (QStringList{QStringLiteral("手机"), QStringLiteral("连衣裙"), QStringLiteral("耳机")}));

    m_form->N8->trigger();
    QVERIFY(m_form->bsSkinComboBox1->Items().isEmpty());
    QCOMPARE(m_form->bsSkinComboBox1->Text(), QStringLiteral("耳机"));
    m_form.reset();
    m_form = MakeForm(m_service->BaseUrl());
    QVERIFY(m_form->bsSkinComboBox1->Items().isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
    // As root Chromium refuses to start with its sandbox; without a GPU it must not try one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    velmora::ui::AddWebEngineFlags();  // the engine as the program runs it
    velmora::ui::RegisterPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
