#include "shell/tform1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QQuickWidget>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "shell/applicationevents.h"
#include "shell/formtables.h"
#include "shell/qtext.h"
#include "shell/searchfailure.h"
#include "shell/warmuppage.h"
#include "shell/webbrowserpage.h"
#include "shell/windowgeometry.h"
#include "ui/captionbar.h"
#include "ui/itemactions.h"
#include "ui/keywordbox.h"
#include "ui/labelbutton.h"
#include "ui/numberbox.h"
#include "ui/picturebutton.h"
#include "ui/pictures.h"
#include "ui/resultview.h"
#include "ui/scrollbarwidget.h"
#include "ui/skinmessage.h"
#include "ui/skinpicker.h"
#include "ui/skintabcontrol.h"
#include "ui/tabstrip.h"
#include "ui/webview.h"
#include "ui/windowmessage.h"
#include "userdata/commission.h"
#include "view/htmlloadbytes.h"
#include "view/resultpage.h"

namespace velmora::shell {

namespace {

// The frame around the client area: a one-pixel border and the caption bar.
constexpr int kBorder = 1;
constexpr int kFrameHeight = 2 * kBorder + ui::CaptionBar::kHeight;
constexpr int kOuterWidth = kClientWidth + 2 * kBorder;
constexpr int kScrollBarWidth = 19;
constexpr const char* kPageMimeType = "text/html;charset=gb2312";
constexpr int kCategoryConnectTimeoutMs = 3000;
// The start-up's category request as a whole, so that with the two check-ins (each bounded
// the same way) a service that accepts and never answers, or trickles its reply, holds the
// window back under ten seconds.
constexpr int kCategoryTotalTimeoutMs = 3000;
// The web views are built once the window is first exposed, and at the latest this long after
// it is shown.
constexpr int kLatestWebViewsMs = 1000;
// The close neighbour's page is prepared this long after the shown page completed: the page
// just shown is painted first, and a click that follows at once finds the engine free.
constexpr int kCloseNeighbourDelayMs = 50;

// A page as the view is given it: in GBK, as the pages declare.
QByteArray PageBytes(const std::string& html) {
    const std::string bytes = view::HtmlLoadBytes(html);
    return {bytes.data(), static_cast<qsizetype>(bytes.size())};
}

}  // namespace

bool StartDesktopCalculator() {
    // The desktop's own calculator; which one exists depends on the desktop.
    static const char* const kCalculators[] = {"gnome-calculator", "kcalc",         "mate-calc", "galculator",
                                               "qalculate-qt",     "qalculate-gtk", "xcalc"};
    for (const char* name : kCalculators) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) {
            return QProcess::startDetached(path, {});
        }
    }
    return false;
}

TForm1::TForm1(Settings settings, Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_settings(std::move(settings)),
      m_hooks(std::move(hooks)) {
    if (!m_hooks.startCalculator) {
        m_hooks.startCalculator = StartDesktopCalculator;
    }
    if (!m_hooks.terminate) {
        m_hooks.terminate = [] { QCoreApplication::quit(); };
    }
    setObjectName(QStringLiteral("form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setWindowIcon(ui::AppIcon());
    setAttribute(Qt::WA_DeleteOnClose, false);

    Taobaoke_Items1.Http().SetCancelFlag(&m_searchCancel);
    Taobao_Itemcats1.Http().SetCancelFlag(&m_closing);
    // The category request runs before the window first shows, after up to two check-ins:
    // an address that swallows connection attempts, or answers a byte at a time, must not
    // hold the window back for long.
    Taobao_Itemcats1.Http().SetConnectTimeoutMs(kCategoryConnectTimeoutMs);
    Taobao_Itemcats1.Http().SetTotalTimeoutMs(kCategoryTotalTimeoutMs);

    update::UpdateSettings updateSettings;
    updateSettings.public_key_hex = m_settings.update_public_key;
    MyUpdate1 = std::make_unique<update::TMyUpdate>(m_hooks.update.value_or(updateSettings));

    m_desk = new PublisherDesk(*this, PublisherDesk::Hooks{m_hooks.dataFolder, m_hooks.chooseSaveFile});
    BuildControls();
    BuildMenus();
    BindHandlers();
    SetClientHeight(kDesignedClientHeight);
}

// Each step is where it is because of what the later ones still use. Qt deletes the child
// widgets only after every member below is gone, so whatever a child reads goes after it.
TForm1::~TForm1() {
    // A running transfer aborts; a pending replace question is answered No, so the update
    // worker can end.
    m_closing.store(true);
    m_searchCancel.store(true);
    m_question.Refuse();
    MyUpdate1->Cancel();
    // The search worker is joined while the item client and this window still exist.
    m_worker.reset();
    // The application-wide filter goes before the widgets it watches.
    ApplicationEvents1.reset();
    // The bar's widget is a child of the page area and reads MyScrollBar1 while it lives:
    // it goes now, before MyScrollBar1 does.
    delete MyScrollBar1Widget;
    MyScrollBar1Widget = nullptr;
    // The tabs' records, last first, before the window's own destruction.
    tab_list.reset();
    // The updater last: its destruction joins its worker and, when a new version runs,
    // leaves the replacement script.
    MyUpdate1.reset();
}

void TForm1::BuildControls() {
    formFrame = new QWidget(this);
    formFrame->setObjectName(QStringLiteral("formFrame"));
    formFrame->setGeometry(0, 0, kOuterWidth, kDesignedClientHeight + kFrameHeight);
    formFrame->lower();

    captionBar = new ui::CaptionBar(this);
    captionBar->setGeometry(kBorder, kBorder, kClientWidth, ui::CaptionBar::kHeight);

    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    clientArea->setAttribute(Qt::WA_StyledBackground);
    clientArea->setGeometry(kBorder, kBorder + ui::CaptionBar::kHeight, kClientWidth, kDesignedClientHeight);

    // The panel builds the form's controls; the window hands them out under their names.
    bsSkinPanel1 = new SearchPanel(clientArea);
    bsSkinStdLabel1 = bsSkinPanel1->bsSkinStdLabel1;
    bsSkinStdLabel2 = bsSkinPanel1->bsSkinStdLabel2;
    bsSkinStdLabel3 = bsSkinPanel1->bsSkinStdLabel3;
    bsSkinStdLabel4 = bsSkinPanel1->bsSkinStdLabel4;
    bsSkinComboBox1 = bsSkinPanel1->bsSkinComboBox1;
    bsSkinComboBoxEx4 = bsSkinPanel1->bsSkinComboBoxEx4;
    bsSkinSpinEdit1 = bsSkinPanel1->bsSkinSpinEdit1;
    bsSkinSpinEdit2 = bsSkinPanel1->bsSkinSpinEdit2;
    bsSkinComboBoxEx3 = bsSkinPanel1->bsSkinComboBoxEx3;
    bsSkinLinkImage1 = bsSkinPanel1->bsSkinLinkImage1;
    bsSkinComboBoxEx1 = bsSkinPanel1->bsSkinComboBoxEx1;
    bsSkinComboBoxEx2 = bsSkinPanel1->bsSkinComboBoxEx2;
    bsSkinComboBox4 = bsSkinPanel1->bsSkinComboBox4;
    bsSkinComboBox3 = bsSkinPanel1->bsSkinComboBox3;
    bsSkinCheckRadioBox1 = bsSkinPanel1->bsSkinCheckRadioBox1;
    bsSkinLabel1 = bsSkinPanel1->bsSkinLabel1;
    bsSkinLabel2 = bsSkinPanel1->bsSkinLabel2;
    Image1 = bsSkinPanel1->Image1;

    BuildResultArea();
}

// Below the panel: the result tabs over the place of the web view and its scroll bar, and the
// default button. The web views themselves come later (BuildWebViews).
void TForm1::BuildResultArea() {
    bsSkinTabControl1 = new ui::SkinTabControl(clientArea);
    bsSkinTabControl1->setGeometry(2, 68, 789, 547);
    tab_list = std::make_unique<ResultTabs>(*bsSkinTabControl1);
    QWidget* page = bsSkinTabControl1->PageArea();
    m_webBrowserPage = std::make_unique<WebBrowserPage>();
    MyScrollBar1 = std::make_unique<view::TMyScrollBar>(*m_webBrowserPage);
    MyScrollBar1Widget = new ui::ScrollBarWidget(*MyScrollBar1, page);
    MyScrollBar1Widget->setFixedWidth(kScrollBarWidth);
    // The web view fills the page area; the bar stands at its right edge. Above them, only
    // while the selection list's tab is shown, the list's own bar.
    BuildSelectionBar(page);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(selectionBar);
    m_viewRow = new QHBoxLayout;
    m_viewRow->setSpacing(0);
    m_viewRow->addWidget(MyScrollBar1Widget, 0, Qt::AlignRight);
    pageLayout->addLayout(m_viewRow, 1);
    // The web views draw through a Qt Quick scene, which needs a window made for it: a window
    // first made without one is made again when the views arrive, and is unmapped and mapped
    // on the desktop (and its native id changes) under the user's eyes. This hidden, empty
    // scene has the window made the right way the first time.
    auto* surfaceForWebViews = new QQuickWidget(page);
    surfaceForWebViews->setAttribute(Qt::WA_DontShowOnScreen);
    surfaceForWebViews->hide();

    // The window's default button: Enter starts a search through it, and only while the tab
    // strip that carries it is enabled.
    Button1 = new QPushButton(page);
    Button1->setGeometry(0, 0, 0, 0);
    Button1->setFocusPolicy(Qt::NoFocus);
}

void TForm1::BuildWebViews() {
    if (WebBrowser != nullptr) {
        return;
    }
    // The first page object starts the engine: its threads, its helper processes, its profile.
    WebBrowser = new ui::ResultView(bsSkinTabControl1->PageArea());
    m_viewRow->insertWidget(0, WebBrowser, 1);
    // The bar keeps its place at the view's right edge.
    m_viewRow->setAlignment(MyScrollBar1Widget, {});
    WebBrowser->show();
    m_webBrowserPage->Attach(*WebBrowser);
    m_itemActions = new ui::ItemActions(*WebBrowser);

    // Invisible: it holds the statistics page for the whole run. Nobody can see it, so
    // nothing may reach it either: no focus, no keys, no clicks.
    WebBrowser1 = new ui::WebView(clientArea, ui::WebView::Role::Unattended);
    WebBrowser1->setGeometry(0, 0, 0, 0);
    WebBrowser1->lower();
    WebBrowser1->setFocusPolicy(Qt::NoFocus);
    WebBrowser1->setEnabled(false);
    WebBrowser1->show();

    BindWebViewHandlers();
    if (m_startPagesDue) {
        LoadStartPages();
    }
    emit WebViewsBuilt();
}

void TForm1::BuildSelectionBar(QWidget* page) {
    selectionBar = new QWidget(page);
    selectionBar->setObjectName(QStringLiteral("selectionBar"));
    selectionBar->setAttribute(Qt::WA_StyledBackground);
    selectionBar->setFixedHeight(32);
    selectionCount = new QLabel(selectionBar);
    exportXlsxButton = new ui::LabelButton(QStringLiteral("导出 Excel"), selectionBar);
    exportCsvButton = new ui::LabelButton(QStringLiteral("导出 CSV"), selectionBar);
    copyAllButton = new ui::LabelButton(QStringLiteral("复制全部文案"), selectionBar);
    auto* row = new QHBoxLayout(selectionBar);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    row->addWidget(selectionCount, 1);
    for (ui::LabelButton* button : {exportXlsxButton, exportCsvButton, copyAllButton}) {
        button->setFixedSize(button == copyAllButton ? 96 : 78, 22);
        row->addWidget(button);
    }
    selectionBar->hide();
}

void TForm1::BuildMenus() {
    bsSkinPopupMenu1 = new QMenu(this);
    N1 = bsSkinPopupMenu1->addAction(Q(kCloseActiveTabText));
    bsSkinTabControl1->SetContextMenu(bsSkinPopupMenu1);

    // The shortcuts are shown and act while the menu is open; outside it Ctrl+C must stay
    // the copy key of the text boxes.
    bsSkinPopupMenu2 = new QMenu(this);
    N2 = bsSkinPopupMenu2->addAction(QStringLiteral("还原"));
    N2->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    N3 = bsSkinPopupMenu2->addAction(QStringLiteral("最小化"));
    N3->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    bsSkinPopupMenu2->addSeparator();
    N4 = bsSkinPopupMenu2->addAction(QStringLiteral("关闭"));
    N4->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    for (QAction* action : {N2, N3, N4}) {
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    N2->setEnabled(false);
    // The publisher's entries, after the window's own.
    bsSkinPopupMenu2->addSeparator();
    N6 = bsSkinPopupMenu2->addAction(QStringLiteral("选品库"));
    N7 = bsSkinPopupMenu2->addAction(QStringLiteral("文案模板…"));
    N8 = bsSkinPopupMenu2->addAction(QStringLiteral("清除搜索记录"));
}

void TForm1::BindHandlers() {
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(N3, &QAction::triggered, this, [this] { N3Click(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(N6, &QAction::triggered, this, [this] { OpenSelectionList(); });
    connect(N7, &QAction::triggered, this, [this] { m_desk->EditTemplate(); });
    connect(N8, &QAction::triggered, this, [this] { ClearKeywordHistory(); });
    connect(exportXlsxButton, &ui::SkinButton::Clicked, this, [this] { m_desk->ExportXlsx(); });
    connect(exportCsvButton, &ui::SkinButton::Clicked, this, [this] { m_desk->ExportCsv(); });
    connect(copyAllButton, &ui::SkinButton::Clicked, this, [this] { m_desk->CopyAllTexts(); });

    connect(captionBar, &ui::CaptionBar::MinimiseClicked, this, &TForm1::N3Click);
    connect(captionBar, &ui::CaptionBar::CloseClicked, this, &TForm1::close);
    connect(captionBar, &ui::CaptionBar::SystemMenuRequested, this, &TForm1::SystemMenuRequested);

    connect(bsSkinComboBoxEx3, &ui::SkinPicker::Picked, this, [this] { bsSkinComboBoxEx3Change(); });
    connect(bsSkinComboBox4, &ui::SkinPicker::Picked, this, [this] { bsSkinComboBox4Change(); });

    connect(bsSkinTabControl1, &ui::SkinTabControl::Changed, this, [this] { bsSkinTabControl1Change(); });
    connect(bsSkinTabControl1, &ui::SkinTabControl::CloseRequested, this, [this](int index) { CloseTab(index); });

    connect(bsSkinLinkImage1, &ui::SkinButton::MouseDown, this, [this] { bsSkinLinkImage1MouseDown(); });
    connect(bsSkinLinkImage1, &ui::SkinButton::MouseUp, this, [this] { bsSkinLinkImage1MouseUp(); });
    connect(bsSkinLinkImage1, &ui::SkinButton::Clicked, this, [this] { bsSkinLinkImage1Click(); });
    connect(Image1, &ui::SkinButton::MouseDown, this, [this] { Image1MouseDown(); });
    connect(Image1, &ui::SkinButton::MouseUp, this, [this] { Image1MouseUp(); });
    // Both page links share their press and hover handlers, which act on the link that sent.
    for (ui::LabelButton* link : {bsSkinLabel1, bsSkinLabel2}) {
        connect(link, &ui::SkinButton::MouseDown, this, [this, link] { bsSkinLabel2MouseDown(link); });
        connect(link, &ui::SkinButton::MouseUp, this, [this, link] { bsSkinLabel2MouseUp(link); });
        connect(link, &ui::SkinButton::MouseEntered, this, [this, link] { bsSkinLabel2MouseEnter(link); });
        connect(link, &ui::SkinButton::MouseLeft, this, [this, link] { bsSkinLabel2MouseLeave(link); });
    }
    connect(bsSkinLabel1, &ui::SkinButton::Clicked, this, [this] { bsSkinLabel1Click(); });
    connect(bsSkinLabel2, &ui::SkinButton::Clicked, this, [this] { bsSkinLabel2Click(); });

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A disabled tab strip disables the button it carries, and Enter does nothing.
            if (Button1->isEnabled()) {
                Button1->click();
            }
        });
    }
    // A search waits up to the read time-out for a silent service; Escape gives up at once.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancel->setContext(Qt::WindowShortcut);
    connect(cancel, &QShortcut::activated, this, [this] { CancelSearch(); });

    MyScrollBar1->SetOnStateChanged([this] {
        if (MyScrollBar1Widget != nullptr) {
            MyScrollBar1Widget->Sync();
        }
    });
    connect(MyScrollBar1Widget, &ui::ScrollBarWidget::MouseEntered, this,
            [this] { MyScrollBar1->ScrollBarMouseEnter(); });
}

void TForm1::BindWebViewHandlers() {
    connect(m_itemActions, &ui::ItemActions::Requested, this,
            [this](const QString& action, int index) { OnItemAction(action, index); });
    connect(WebBrowser, &ui::ResultView::DocumentCompleted, this, &TForm1::WebBrowserDocumentComplete);
    // The range is right as soon as the page is laid out: the pictures sit in boxes of fixed
    // size, so the user can scroll before they arrive.
    connect(WebBrowser, &ui::ResultView::LayoutReady, this, [this] { MyScrollBar1->UpdateRange(); });
    connect(WebBrowser, &ui::ResultView::EngineFailed, this, &TForm1::EngineFailed);
    m_closeNeighbourTimer = new QTimer(this);
    m_closeNeighbourTimer->setSingleShot(true);
    m_closeNeighbourTimer->setInterval(kCloseNeighbourDelayMs);
    connect(m_closeNeighbourTimer, &QTimer::timeout, this, &TForm1::PrepareCloseNeighbour);
    connect(WebBrowser1, &ui::WebView::EngineFailed, this, &TForm1::EngineFailed);
    ApplicationEvents1 = std::make_unique<ApplicationEvents>(
        *WebBrowser, *MyScrollBar1, [] {}, [this](bool forward) { focusNextPrevChild(forward); });
}

// ---- Start-up -------------------------------------------------------------------------

void TForm1::FormCreate() {
    update::SOFT_INFO info;
    if (!OK1.CheckIn(m_settings.service_base_url + kCheckInPath, m_settings.publisher_id, info)) {
        // One try at the second address; from here on everything uses it, whatever it says.
        m_settings.service_base_url = m_settings.fallback_base_url;
        info = update::SOFT_INFO{};
        OK1.CheckIn(m_settings.service_base_url + kCheckInPath, m_settings.publisher_id, info);
    }
    // A copy that a package manager installed is updated by the package manager, never here.
    const bool updating = m_settings.self_update && MyUpdate1->StartUpdate(this, info, kVersionText);
    SetCaption(updating ? kUpdatingCaption : kNormalCaption);
    FillCategories();
    SetDefaultChoices();
    bsSkinPanel1->LoadKeywordHistory(m_desk->RememberedKeywords());
    CentreWindow();
    m_startPagesDue = true;
    if (WebBrowser != nullptr) {
        LoadStartPages();
    }
}

// The result view's start page, which lets later pages load (LoadHtml) and readies the engine
// for them (WarmUpPageText), and the statistics page.
void TForm1::LoadStartPages() {
    // It belongs to no tab: the first tab's page takes its view, and with it what it readied.
    WebBrowser->LoadPageBytes(0, PageBytes(WarmUpPageText()), QString::fromLatin1(kPageMimeType));
    WebBrowser1->Navigate(QUrl(Q(m_settings.service_base_url + kStatisticsPath)));
}

// ---- The updater's host ----------------------------------------------------------------

void TForm1::PostUpdateMessage(int message) { ui::PostWindowMessage(this, message); }

// Asked from the update worker, which waits for the answer; closing the window answers No.
bool TForm1::AskReplace(const std::string& text, const std::string& title) { return m_question.Ask(Q(text), Q(title)); }

// ---- Window -----------------------------------------------------------------------------

void TForm1::CentreWindow() {
    // Centred at the full designed size, then collapsed: the collapsed window keeps the top
    // edge of the centred full-size window.
    // Then moved into the screen's free area, so that neither a small or scaled screen nor a
    // panel can put the caption where the window cannot be dragged from.
    const QScreen* display = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QRect area = display != nullptr ? display->geometry() : QRect(0, 0, 1024, 768);
    const QRect free = display != nullptr ? display->availableGeometry() : area;
    const int fullHeight = kDesignedClientHeight + kFrameHeight;
    const WindowPlace centred = CentredPlace(area.width(), area.height(), kOuterWidth, fullHeight);
    const WindowPlace place = ClampedPlace({area.x() + centred.left, area.y() + centred.top}, kOuterWidth, fullHeight,
                                           ScreenArea{free.x(), free.y(), free.width(), free.height()});
    move(place.left, place.top);
    SetClientHeight(kCollapsedClientHeight);
}

void TForm1::SetClientHeight(int height) {
    setFixedSize(kOuterWidth, height + kFrameHeight);
    clientArea->setFixedHeight(height);
    formFrame->setFixedSize(kOuterWidth, height + kFrameHeight);
}

int TForm1::ClientHeight() const { return clientArea->height(); }

QString TForm1::Caption() const { return captionBar->Caption(); }

void TForm1::SetCaption(std::string_view caption) {
    captionBar->SetCaption(Q(caption));
    setWindowTitle(Q(caption));
}

void TForm1::N2Click() {
    showNormal();
    // To the front without moving or resizing.
    raise();
    activateWindow();
    bsBusinessSkinForm1Restore();
}

void TForm1::N3Click() {
    showMinimized();
    bsBusinessSkinForm1Minimize();
}

void TForm1::N4Click() { m_hooks.terminate(); }

void TForm1::bsBusinessSkinForm1Minimize() {
    N2->setEnabled(true);
    N3->setEnabled(false);
}

void TForm1::bsBusinessSkinForm1Restore() {
    N2->setEnabled(false);
    N3->setEnabled(true);
}

void TForm1::SystemMenuRequested(QPoint globalPos) {
    menu_pos = globalPos;
    bsSkinPopupMenu2->popup(menu_pos);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    bsBusinessSkinForm1Restore();
    // The web views are built once the window is on screen and painted: the user sees the
    // window while the engine starts, instead of waiting for both.
    if (WebBrowser == nullptr && !m_webViewsScheduled && windowHandle() != nullptr) {
        m_webViewsScheduled = true;
        windowHandle()->installEventFilter(this);
        // A window the desktop maps under others may not be exposed for a while; the
        // statistics page still loads at start.
        QTimer::singleShot(kLatestWebViewsMs, this, [this] { BuildWebViews(); });
    }
    if (m_startUpFailure) {
        // After the show has finished, so that the box stands over a window the user can see.
        QTimer::singleShot(0, this, [this] {
            if (const std::optional<service::ServiceFailure> failure = std::exchange(m_startUpFailure, std::nullopt)) {
                ShowUnreachable(*failure);
            }
        });
    }
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        if (windowState() & Qt::WindowMinimized) {
            bsBusinessSkinForm1Minimize();
        } else {
            bsBusinessSkinForm1Restore();
        }
    }
    QWidget::changeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // Queued: the window paints its exposed area first.
        QMetaObject::invokeMethod(
            this, [this] { BuildWebViews(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::event(QEvent* event) {
    switch (static_cast<int>(event->type())) {
        case update::WM_UPDATE_LAUNCHED:
            m_hooks.terminate();
            return true;
        case update::WM_UPDATE_FAILED:
            SetCaption(kNormalCaption);
            return true;
        case WM_SEARCH_DONE:
            OnSearchDone();
            return true;
        case WM_SEARCH_FAILED:
            OnSearchFailed();
            return true;
        default:
            return QWidget::event(event);
    }
}

// The Tab key's round, in the order the form is read: the search form, the page links and
// calculator, the tab row and the result page. Only what the user can see and use is a
// stop: the tab row and the page lie below the collapsed window, and disabled controls and
// the invisible statistics view are passed over.
std::vector<QWidget*> TForm1::FocusChain() const {
    std::vector<QWidget*> chain{bsSkinComboBox1,
                                bsSkinComboBoxEx4,
                                bsSkinSpinEdit1,
                                bsSkinSpinEdit2,
                                bsSkinComboBoxEx1,
                                bsSkinComboBoxEx2,
                                bsSkinComboBoxEx3,
                                bsSkinComboBox3,
                                bsSkinCheckRadioBox1,
                                bsSkinComboBox4,
                                bsSkinLinkImage1,
                                bsSkinLabel1,
                                bsSkinLabel2,
                                Image1,
                                bsSkinTabControl1->Bar()};
    // The result page, once the web views exist.
    if (WebBrowser != nullptr) {
        chain.push_back(WebBrowser);
    }
    return chain;
}

bool TForm1::ShownToUser(const QWidget* control) const {
    if (!control->isVisibleTo(this) || !control->isEnabled()) {
        return false;
    }
    const QRect at(control->mapTo(clientArea, QPoint(0, 0)), control->size());
    return clientArea->rect().intersects(at);
}

bool TForm1::focusNextPrevChild(bool next) {
    const std::vector<QWidget*> chain = FocusChain();
    const int count = static_cast<int>(chain.size());
    const QWidget* focus = focusWidget();
    int at = -1;
    for (int i = 0; i < count && focus != nullptr; ++i) {
        if (chain[static_cast<std::size_t>(i)] == focus || chain[static_cast<std::size_t>(i)]->isAncestorOf(focus)) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        // Somewhere off the round (a menu, the caption): start it from its end.
        at = next ? count - 1 : 0;
    }
    for (int step = 1; step <= count; ++step) {
        QWidget* candidate = chain[static_cast<std::size_t>((at + (next ? step : count - step)) % count)];
        if (ShownToUser(candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void TForm1::MoveByOnePixel(QWidget* control, int direction) {
    control->move(control->pos() + QPoint(direction, direction));
}

void TForm1::bsSkinLinkImage1MouseDown() { MoveByOnePixel(bsSkinLinkImage1, 1); }
void TForm1::bsSkinLinkImage1MouseUp() { MoveByOnePixel(bsSkinLinkImage1, -1); }
void TForm1::Image1MouseDown() { MoveByOnePixel(Image1, 1); }

void TForm1::Image1MouseUp() {
    MoveByOnePixel(Image1, -1);
    // Nothing happens when no calculator can be started.
    m_hooks.startCalculator();
}

void TForm1::bsSkinLabel2MouseDown(QWidget* sender) { MoveByOnePixel(sender, 1); }
void TForm1::bsSkinLabel2MouseUp(QWidget* sender) { MoveByOnePixel(sender, -1); }

void TForm1::bsSkinLabel2MouseEnter(QWidget* sender) {
    if (auto* link = qobject_cast<ui::LabelButton*>(sender)) {
        link->SetShadowVisible(false);
    }
}

void TForm1::bsSkinLabel2MouseLeave(QWidget* sender) {
    if (auto* link = qobject_cast<ui::LabelButton*>(sender)) {
        link->SetShadowVisible(true);
    }
}

// ---- Search form ------------------------------------------------------------------------

void TForm1::FillCategories() {
    const service::Tb_Itemcats_Cond cond = CategoryCondition(m_settings.service_base_url, m_settings.publisher_id);
    // The first entry is there whatever the request gives.
    bsSkinComboBoxEx4->AddEntry(Q(kAllCategoriesCaption), 0);
    const service::ATb_Itemcats_Info* cats = nullptr;
    if (Taobao_Itemcats1.GetItemcats(cond, service::Tb_Itemcats_Info{}, cats) && cats != nullptr) {
        for (const CategoryEntry& entry : CategoryEntriesFromReply(*cats)) {
            bsSkinComboBoxEx4->AddEntry(Q(entry.caption), entry.id);
        }
    } else if (NoticeFor(Taobao_Itemcats1.LastFailure()) == FailureNotice::Unreachable) {
        // Said once the window shows: a chooser with only its first entry would otherwise
        // look like a catalogue without categories.
        m_startUpFailure = Taobao_Itemcats1.LastFailure();
    }
    bsSkinComboBoxEx4->SetItemIndex(0);
}

void TForm1::SetDefaultChoices() { bsSkinPanel1->SetDefaultChoices(); }

void TForm1::NormaliseQuery() { bsSkinPanel1->Normalise(); }

void TForm1::AddKeywordHistory() {
    bsSkinPanel1->AddKeywordHistory();
    // Kept across restarts too, in the data folder.
    m_desk->RememberKeyword(S(bsSkinComboBox1->Text()));
}

void TForm1::ClearKeywordHistory() {
    m_desk->ForgetKeywords();
    bsSkinPanel1->ClearKeywordHistory();
}

SearchForm TForm1::ReadForm() const { return bsSkinPanel1->Read(); }

service::Tbk_Items_Cond TForm1::CaptureQuery() const {
    return shell::CaptureQuery(ReadForm(), cur_page, m_settings.service_base_url, m_settings.publisher_id);
}

std::string TForm1::QueryFingerprint() const { return shell::QueryFingerprint(ReadForm(), cur_page); }

// The form read once, with the page and the kind of search: what the search was launched
// with, whatever the controls say by the time its result comes back.
LaunchedSearch TForm1::CaptureSearch() const {
    LaunchedSearch search;
    search.form = ReadForm();
    search.page = cur_page;
    search.page_turn = page_turn;
    search.view_mode = bsSkinComboBox4->ItemIndex();
    search.query = shell::CaptureQuery(search.form, search.page, m_settings.service_base_url, m_settings.publisher_id);
    return search;
}

// ---- Result tabs ------------------------------------------------------------------------

void TForm1::StoreSearch() {
    // The search that has just succeeded; called outside a search, the form as it is now.
    const LaunchedSearch search = m_finished ? *m_finished : CaptureSearch();
    if (tab_list->Count() == 0) {
        SetClientHeight(kExpandedClientHeight);
    }
    std::string fingerprint = shell::QueryFingerprint(search.form, search.page);
    if (tab_list->Count() > 0 && search.page_turn) {
        const int selected = tab_list->Selected();
        if (selected >= 0) {
            TAB& tab = tab_list->Record(selected);
            tab.fingerprint = std::move(fingerprint);
            tab.page = search.page;
            CopyResultRows();
            ShowTab(selected);
            return;
        }
    }
    const std::string& caption = search.form.keyword.empty() ? search.form.cat_caption : search.form.keyword;
    const int last =
        tab_list->Add(NewTab(search.form, search.view_mode, search.page, std::move(fingerprint)), Q(caption));
    CopyResultRows();
    ShowTab(last);
}

void TForm1::CopyResultRows() {
    const int selected = tab_list->Selected();
    if (selected < 0 || last_rows == nullptr) {
        return;
    }
    shell::CopyResultRows(tab_list->Record(selected), *last_rows);
}

void TForm1::ShowTab(int index) {
    if (tab_list->IsSelection(index)) {
        // Neither the form nor the page links apply to it.
        tab_list->Select(index);
        UpdatePageLinks();
        ShowTabPage();
        return;
    }
    const TAB& tab = tab_list->Record(index);
    bsSkinPanel1->Write(FormOfTab(tab), tab.view_mode);
    tab_list->Select(index);
    cur_page = tab.page;
    UpdatePageLinks();
    ShowTabPage();
}

void TForm1::ShowTabPage() {
    const int selected = tab_list->Selected();
    if (selected < 0) {
        return;
    }
    // A search can end before the window has been shown, or in the moment before the views
    // were to be built.
    BuildWebViews();
    selectionBar->setVisible(tab_list->IsSelection(selected));
    if (tab_list->IsSelection(selected)) {
        ShowSelectionPage();
        return;
    }
    const TAB& tab = tab_list->Record(selected);
    // The page is built as it is for any tab; the view says what an empty one means.
    WebBrowser->SetNotice(ResultCount(tab) == 0 ? Q(kNoItemsNotice) : QString());
    SetPageActions(tab);
    if (LayoutOfViewMode(tab.view_mode) == view::PageLayout::List) {
        ShowList(tab.rows);
    } else {
        ShowBigPictures(tab.rows);
    }
}

// The page ShowTabPage has ShowList or ShowBigPictures build for the tab, for a tab not shown.
std::string TForm1::ResultPageOf(const TAB& tab) const {
    return LayoutOfViewMode(tab.view_mode) == view::PageLayout::List ? ListPage(tab.rows) : BigPicturesPage(tab.rows);
}

// A close shows the neighbour at once when its page is ready below, built as its show would
// build it now. Done while the program is idle: never while a search runs, and the view
// itself waits while a page is loading. The selection list is left out: its page is built
// from the picks of the moment it is shown.
void TForm1::PrepareCloseNeighbour() {
    const int selected = tab_list->Selected();
    if (!SearchIdle.load() || WebBrowser == nullptr || selected < 0) {
        return;
    }
    const int neighbour = TabToShowOnClose(tab_list->Count(), selected);
    if (neighbour < 0 || tab_list->IsSelection(neighbour)) {
        return;
    }
    WebBrowser->PreparePageBytes(tab_list->Key(neighbour), PageBytes(ResultPageOf(tab_list->Record(neighbour))),
                                 QString::fromLatin1(kPageMimeType));
}

void TForm1::UpdatePageLinks() {
    const PageLinks now{bsSkinLabel1->isEnabled(), bsSkinLabel2->isEnabled()};
    const int selected = tab_list->Selected();
    if (tab_list->IsSelection(selected)) {
        bsSkinLabel1->setEnabled(false);
        bsSkinLabel2->setEnabled(false);
        return;
    }
    const bool another = selected >= 0 && AnotherPageExists(tab_list->Record(selected), cur_page);
    const PageLinks next = PageLinksFor(selected, cur_page, now, another);
    bsSkinLabel1->setEnabled(next.previous);
    bsSkinLabel2->setEnabled(next.next);
}

bool TForm1::FindOpenTab() {
    if (tab_list->Count() == 0) {
        return false;
    }
    const int found = tab_list->Find(QueryFingerprint());
    if (found < 0) {
        return false;
    }
    ShowTab(found);
    return true;
}

void TForm1::bsSkinTabControl1Change() {
    const int selected = tab_list->Selected();
    if (selected >= 0) {
        ShowTab(selected);
    }
}

void TForm1::bsSkinComboBox4Change() {
    const int selected = tab_list->Selected();
    // The selection list is always a list.
    if (tab_list->Count() == 0 || selected < 0 || tab_list->IsSelection(selected)) {
        return;
    }
    tab_list->Record(selected).view_mode = bsSkinComboBox4->ItemIndex();
    ShowTabPage();
}

// The neighbour is shown first, then the tab goes: its record and its place in the row at once.
// Its page would never be shown again, so its view is released first: unless the neighbour's
// page is kept, that view takes it, as a single view would.
void TForm1::bsSkinTabControl1Close(int index, bool& /*canClose*/) {
    WebBrowser->Release(tab_list->Key(index));
    const int neighbour = TabToShowOnClose(tab_list->Count(), index);
    if (neighbour < 0) {
        tab_list->Select(-1);
        UpdatePageLinks();
    } else {
        ShowTab(neighbour);
    }
    tab_list->Close(index);
}

void TForm1::bsSkinTabControl1AfterClose() {
    if (tab_list->Count() == 0) {
        SetClientHeight(kCollapsedClientHeight);
    }
}

// A tab's close button and "关闭当前活动页" close the selected tab the same way.
void TForm1::CloseTab(int index) {
    bool canClose = true;
    bsSkinTabControl1Close(index, canClose);
    bsSkinTabControl1AfterClose();
}

void TForm1::N1Click() {
    const int selected = tab_list->Selected();
    if (selected >= 0) {
        CloseTab(selected);
    }
}

// ---- Searching --------------------------------------------------------------------------

void TForm1::StartSearch() {
    if (!SearchIdle.load()) {
        return;
    }
    NormaliseQuery();
    if (FindOpenTab()) {
        return;
    }
    cur_page = kFirstPage;
    page_turn = false;
    AddKeywordHistory();
    LaunchSearch();
}

void TForm1::LaunchSearch() {
    // The controls are off while the search runs, which takes the focus from them; it comes
    // back when they are on again, so the user can go on typing where they were.
    m_focusBeforeSearch = focusWidget();
    EnableSearchControls(false);
    MyScrollBar1->DisableScroll();
    SetCaption(kSearchingCaption);
    LaunchedSearch search = CaptureSearch();
    // The previous worker has posted its message and set the gate, so this only reaps it.
    m_worker.reset();
    m_searchCancel.store(m_closing.load());
    SearchIdle.store(false);
    m_worker = std::make_unique<TMyThread>(Taobaoke_Items1, std::move(search), SearchIdle, this);
}

void TForm1::CancelSearch() {
    if (!SearchIdle.load()) {
        m_searchCancel.store(true);
    }
}

void TForm1::bsSkinLinkImage1Click() { StartSearch(); }

void TForm1::Button1Click() { StartSearch(); }

void TForm1::bsSkinLabel1Click() {
    --cur_page;
    page_turn = true;
    LaunchSearch();
}

void TForm1::bsSkinLabel2Click() {
    ++cur_page;
    page_turn = true;
    LaunchSearch();
}

void TForm1::bsSkinComboBoxEx3Change() {
    if (tab_list->Count() > 0) {
        StartSearch();
    }
}

void TForm1::EnableSearchControls(bool enabled) {
    for (QWidget* control : bsSkinPanel1->SearchControls()) {
        control->setEnabled(enabled);
    }
    bsSkinTabControl1->setEnabled(enabled);
    if (enabled) {
        UpdatePageLinks();
        if (QWidget* focus = m_focusBeforeSearch.data(); focus != nullptr && focus->isEnabled() && ShownToUser(focus)) {
            focus->setFocus(Qt::OtherFocusReason);
        }
        m_focusBeforeSearch.clear();
    } else {
        bsSkinLabel1->setEnabled(false);
        bsSkinLabel2->setEnabled(false);
    }
}

SearchOutcome TForm1::ReapWorker() {
    // The worker has posted its last word; joining it now costs nothing and makes the gate
    // open before the controls are.
    SearchOutcome outcome = m_worker ? m_worker->Outcome() : SearchOutcome{};
    m_worker.reset();
    return outcome;
}

void TForm1::OnSearchDone() {
    SearchOutcome outcome = ReapWorker();
    if (outcome.found()) {
        last_rows = outcome.rows;
        m_finished = std::move(outcome.search);
    }
    StoreSearch();
    m_finished.reset();
    SetCaption(kNormalCaption);
    EnableSearchControls(true);
}

void TForm1::OnSearchFailed() {
    const SearchOutcome outcome = ReapWorker();
    SetCaption(kNormalCaption);
    switch (NoticeFor(outcome.failure)) {
        case FailureNotice::None:
            break;
        case FailureNotice::NoResults:
            ui::SkinMessage::MessageDlg(this, Q(kNoResultsText), Q(kNoResultsTitle));
            break;
        case FailureNotice::Unreachable:
            ShowUnreachable(outcome.failure);
            break;
    }
    EnableSearchControls(true);
    // The page shown stays; what waited for the search may go ahead now.
    if (m_closeNeighbourTimer != nullptr) {
        m_closeNeighbourTimer->start();
    }
}

void TForm1::ShowUnreachable(const service::ServiceFailure& failure) {
    const int readTimeoutSeconds = Taobaoke_Items1.Http().ReadTimeoutMs() / 1000;
    ui::SkinMessage::Warning(this, Q(UnreachableText(failure, m_settings.service_base_url, readTimeoutSeconds)),
                             Q(kUnreachableTitle));
}

// ---- What a publisher does with an item ---------------------------------------------------

// The bars of a search tab's items: the four actions, the commission, and whether the item is
// in the selection list already.
void TForm1::SetPageActions(const TAB& tab) {
    std::vector<ui::ItemActions::Item> items;
    for (int i = 0; i < ResultCount(tab); ++i) {
        const service::Tbk_Items_Info& row = tab.rows[static_cast<std::size_t>(i)];
        ui::ItemActions::Item item;
        item.commission = Q(userdata::CommissionText(row));
        if (m_desk->IsPicked(row)) {
            item.done = QStringList{QStringLiteral("pick")};
        }
        item.doneLabel = QStringLiteral("已在选品库");
        items.push_back(std::move(item));
    }
    m_itemActions->SetPage({{QStringLiteral("link"), QStringLiteral("复制链接")},
                            {QStringLiteral("text"), QStringLiteral("复制文案")},
                            {QStringLiteral("qr"), QStringLiteral("二维码")},
                            {QStringLiteral("pick"), QStringLiteral("加入选品库")}},
                           std::move(items));
}

void TForm1::OpenSelectionList() {
    if (!SearchIdle.load()) {
        return;
    }
    if (tab_list->Count() == 0) {
        SetClientHeight(kExpandedClientHeight);
    }
    ShowTab(tab_list->AddSelection(QStringLiteral("选品库")));
}

// The selection list's tab: the saved items, newest first, in the list layout.
void TForm1::ShowSelectionPage() {
    m_shownPicks = m_desk->Picks();
    std::vector<service::Tbk_Items_Info> rows;
    std::vector<ui::ItemActions::Item> items;
    for (const userdata::SavedItem& saved : m_shownPicks) {
        rows.push_back(saved.item);
        items.push_back({Q(userdata::CommissionText(saved.item)), {}, {}});
    }
    selectionCount->setText(QStringLiteral("选品库 · %1 件").arg(m_shownPicks.size()));
    for (ui::LabelButton* button : {exportXlsxButton, exportCsvButton, copyAllButton}) {
        button->setEnabled(!m_shownPicks.empty());
    }
    WebBrowser->SetNotice(m_shownPicks.empty() ? Q(kEmptySelectionNotice) : QString());
    m_itemActions->SetPage({{QStringLiteral("link"), QStringLiteral("复制链接")},
                            {QStringLiteral("text"), QStringLiteral("复制文案")},
                            {QStringLiteral("qr"), QStringLiteral("二维码")},
                            {QStringLiteral("remove"), QStringLiteral("移除")}},
                           std::move(items));
    LoadHtml(view::BuildWholeListPage(rows, m_settings.credit_icon_base_url));
}

// The item behind bar `index` of the page shown now, from the program's own copy.
const service::Tbk_Items_Info* TForm1::ShownItem(int index) const {
    const int selected = tab_list->Selected();
    if (selected < 0 || index < 0) {
        return nullptr;
    }
    if (tab_list->IsSelection(selected)) {
        return static_cast<std::size_t>(index) < m_shownPicks.size()
                   ? &m_shownPicks[static_cast<std::size_t>(index)].item
                   : nullptr;
    }
    const TAB& tab = tab_list->Record(selected);
    return index < ResultCount(tab) ? &tab.rows[static_cast<std::size_t>(index)] : nullptr;
}

void TForm1::OnItemAction(const QString& action, int index) {
    const service::Tbk_Items_Info* shown = ShownItem(index);
    if (shown == nullptr) {
        return;
    }
    // A copy: a box the desk shows runs its own event loop, in which the page may change.
    const service::Tbk_Items_Info item = *shown;
    if (action == QLatin1String("link")) {
        m_desk->CopyLink(item);
    } else if (action == QLatin1String("text")) {
        m_desk->CopyText(item);
    } else if (action == QLatin1String("qr")) {
        m_desk->ShowQrCode(item);
    } else if (action == QLatin1String("pick")) {
        const int selected = tab_list->Selected();
        const std::string query = selected >= 0 ? tab_list->Record(selected).keyword : std::string();
        if (m_desk->Pick(item, query)) {
            SetPageActions(tab_list->Record(selected));
            m_itemActions->Redraw();
        }
    } else if (action == QLatin1String("remove")) {
        if (m_desk->Unpick(userdata::ItemKey(item))) {
            ShowSelectionPage();
        }
    }
}

// ---- Result page ------------------------------------------------------------------------

std::string TForm1::ListPage(std::span<const service::Tbk_Items_Info> rows) const {
    return view::BuildListPage(rows, m_settings.credit_icon_base_url);
}

std::string TForm1::BigPicturesPage(std::span<const service::Tbk_Items_Info> rows) const {
    return view::BuildBigPicturesPage(rows, m_settings.credit_icon_base_url);
}

void TForm1::ShowList(std::span<const service::Tbk_Items_Info> rows) { LoadHtml(ListPage(rows)); }

void TForm1::ShowBigPictures(std::span<const service::Tbk_Items_Info> rows) { LoadHtml(BigPicturesPage(rows)); }

// The page of the selected tab: the view shows the tab's kept page again when it holds these
// very bytes, and loads them otherwise.
void TForm1::LoadHtml(const std::string& text) {
    if (WebBrowser == nullptr || !WebBrowser->HasDocument()) {
        return;
    }
    m_closeNeighbourTimer->stop();
    WebBrowser->LoadPageBytes(tab_list->Key(tab_list->Selected()), PageBytes(text), QString::fromLatin1(kPageMimeType));
}

void TForm1::WebBrowserDocumentComplete() {
    MyScrollBar1->UpdateRange();
    m_closeNeighbourTimer->start();
}

}  // namespace velmora::shell
