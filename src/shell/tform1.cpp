#include "shell/tform1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "service/md5.h"
#include "shell/applicationevents.h"
#include "shell/data.h"
#include "shell/searchfailure.h"
#include "shell/searchworker.h"
#include "shell/webbrowserpage.h"
#include "shell/windowgeometry.h"
#include "ui/captionbar.h"
#include "ui/keywordbox.h"
#include "ui/labelbutton.h"
#include "ui/numberbox.h"
#include "ui/picturebutton.h"
#include "ui/pictures.h"
#include "ui/scrollbarwidget.h"
#include "ui/skinmessage.h"
#include "ui/skinpicker.h"
#include "ui/skintabcontrol.h"
#include "ui/tabstrip.h"
#include "ui/webview.h"
#include "ui/windowmessage.h"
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

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QString& text) { return text.toStdString(); }

QIcon TwoScaleIcon(const std::function<QPixmap(qreal)>& draw) {
    QIcon icon;
    const QPixmap normal = draw(1.0);
    if (normal.isNull()) {
        return icon;
    }
    icon.addPixmap(normal);
    icon.addPixmap(draw(2.0));
    return icon;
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

    BuildControls();
    BuildMenus();
    BindHandlers();
    SetClientHeight(kDesignedClientHeight);
}

TForm1::~TForm1() {
    // A running search is aborted and joined before anything it uses goes away; a pending
    // replace question is answered No so the update worker can end, and the updater's own
    // destruction then joins it (and leaves the replacement script when a new version runs).
    m_closing.store(true);
    m_searchCancel.store(true);
    {
        std::lock_guard lock(m_questionMutex);
        if (m_question) {
            std::lock_guard questionLock(m_question->mutex);
            m_question->refused = true;
            m_question->answered.notify_all();
        }
    }
    MyUpdate1->Cancel();
    m_worker.reset();
    ApplicationEvents1.reset();
    delete MyScrollBar1Widget;
    MyScrollBar1Widget = nullptr;
    while (!tab_list.empty()) {
        tab_list.pop_back();
    }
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

    bsSkinPanel1 = new QFrame(clientArea);
    bsSkinPanel1->setObjectName(QStringLiteral("searchPanel"));
    bsSkinPanel1->setGeometry(3, 2, 788, 63);

    BuildSearchRow();
    BuildFilterRow();
    BuildResultArea();
}

// The panel's top row: the labels of both rows, keyword, category, price range, sort order
// and the search button.
void TForm1::BuildSearchRow() {
    auto label = [this](const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), bsSkinPanel1);
        l->move(x, y - 2);
        l->adjustSize();
        return l;
    };
    bsSkinStdLabel1 = label("关键字", 23, 12);
    bsSkinStdLabel2 = label("价格", 388, 12);
    bsSkinStdLabel3 = label("信用范围", 11, 38);
    bsSkinStdLabel4 = label("所在", 388, 38);

    bsSkinComboBox1 = new ui::KeywordBox(bsSkinPanel1);
    bsSkinComboBox1->setGeometry(62, 8, 128, 20);

    bsSkinComboBoxEx4 = new ui::SkinPicker(bsSkinPanel1);
    bsSkinComboBoxEx4->setGeometry(193, 8, 189, 20);
    bsSkinComboBoxEx4->setMaxVisibleItems(20);

    bsSkinSpinEdit1 = new ui::NumberBox(bsSkinPanel1);
    bsSkinSpinEdit1->setGeometry(415, 8, 81, 20);
    bsSkinSpinEdit2 = new ui::NumberBox(bsSkinPanel1);
    bsSkinSpinEdit2->setGeometry(498, 8, 81, 20);
    bsSkinSpinEdit1->SetNumber(0);
    bsSkinSpinEdit2->SetNumber(ui::NumberBox::kMaximum);
    bsSkinSpinEdit1->setToolTip(QStringLiteral("最低价格（元）"));
    bsSkinSpinEdit2->setToolTip(QStringLiteral("最高价格（元）"));

    bsSkinComboBoxEx3 = new ui::SkinPicker(bsSkinPanel1);
    bsSkinComboBoxEx3->setGeometry(585, 8, 132, 20);
    bsSkinComboBoxEx3->setIconSize(ui::kSortKeyPictureSize);
    for (int i = 0; i < static_cast<int>(sort_keys.size()); ++i) {
        const SortKeyEntry& entry = sort_keys[static_cast<std::size_t>(i)];
        bsSkinComboBoxEx3->AddEntry(
            Q(entry.caption), i, TwoScaleIcon([i](qreal dpr) { return ui::SortKeyPicture(i, dpr); }), Q(entry.meaning));
    }

    bsSkinLinkImage1 = new ui::PictureButton(bsSkinPanel1);
    bsSkinLinkImage1->setGeometry(723, 15, ui::kSearchButtonSize.width(), ui::kSearchButtonSize.height());
    bsSkinLinkImage1->SetPictures(ui::SearchButtonPicture(false, devicePixelRatioF()),
                                  ui::SearchButtonPicture(true, devicePixelRatioF()));
    bsSkinLinkImage1->setToolTip(QStringLiteral("搜索"));
}

// The panel's second row: credit range, layout, area, guarantee, page links and calculator.
void TForm1::BuildFilterRow() {
    const QSize creditIcon(72, 18);
    for (ui::SkinPicker** picker : {&bsSkinComboBoxEx1, &bsSkinComboBoxEx2}) {
        *picker = new ui::SkinPicker(bsSkinPanel1);
        (*picker)->setIconSize(creditIcon);
        for (int i = 0; i < static_cast<int>(credit_levels.size()); ++i) {
            (*picker)->AddEntry(QString(), i, TwoScaleIcon([i](qreal dpr) { return ui::CreditLevelPicture(i, dpr); }),
                                Q(credit_level_meanings[static_cast<std::size_t>(i)]));
        }
        (*picker)->setMaxVisibleItems(20);
    }
    bsSkinComboBoxEx1->setGeometry(62, 34, 128, 20);
    bsSkinComboBoxEx2->setGeometry(192, 34, 128, 20);
    bsSkinComboBoxEx1->setToolTip(QStringLiteral("最低信用"));
    bsSkinComboBoxEx2->setToolTip(QStringLiteral("最高信用"));

    bsSkinComboBox4 = new ui::SkinPicker(bsSkinPanel1);
    bsSkinComboBox4->setGeometry(322, 34, 59, 20);
    for (std::string_view mode : kViewModes) {
        bsSkinComboBox4->AddEntry(Q(mode));
    }

    bsSkinComboBox3 = new ui::SkinPicker(bsSkinPanel1);
    bsSkinComboBox3->setGeometry(415, 34, 81, 20);
    bsSkinComboBox3->setMaxVisibleItems(20);
    for (const AreaEntry& area : area_values) {
        bsSkinComboBox3->AddEntry(Q(area.text));
    }

    bsSkinCheckRadioBox1 = new QCheckBox(QStringLiteral("消保商品"), bsSkinPanel1);
    bsSkinCheckRadioBox1->setGeometry(505, 36, 80, 16);

    bsSkinLabel1 = new ui::LabelButton(QStringLiteral("上一页"), bsSkinPanel1);
    bsSkinLabel1->setGeometry(591, 36, 44, 18);
    bsSkinLabel2 = new ui::LabelButton(QStringLiteral("下一页"), bsSkinPanel1);
    bsSkinLabel2->setGeometry(639, 36, 44, 18);
    bsSkinLabel1->setEnabled(false);
    bsSkinLabel2->setEnabled(false);

    Image1 = new ui::PictureButton(bsSkinPanel1);
    Image1->setGeometry(689, 32, ui::kCalculatorButtonSize.width(), ui::kCalculatorButtonSize.height());
    Image1->SetPictures(ui::CalculatorButtonPicture(false, devicePixelRatioF()),
                        ui::CalculatorButtonPicture(true, devicePixelRatioF()));
    Image1->setToolTip(QStringLiteral("计算器"));
}

// Below the panel: the result tabs over the web view and its scroll bar, the default button,
// and the hidden statistics view.
void TForm1::BuildResultArea() {
    bsSkinTabControl1 = new ui::SkinTabControl(clientArea);
    bsSkinTabControl1->setGeometry(2, 68, 789, 547);
    QWidget* page = bsSkinTabControl1->PageArea();
    WebBrowser = new ui::WebView(page);
    m_webBrowserPage = std::make_unique<WebBrowserPage>(*WebBrowser);
    MyScrollBar1 = std::make_unique<view::TMyScrollBar>(*m_webBrowserPage);
    MyScrollBar1Widget = new ui::ScrollBarWidget(*MyScrollBar1, page);
    MyScrollBar1Widget->setFixedWidth(kScrollBarWidth);
    // The web view fills the page area; the bar stands at its right edge.
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(WebBrowser, 1);
    pageLayout->addWidget(MyScrollBar1Widget);

    // The window's default button: Enter starts a search through it, and only while the tab
    // strip that carries it is enabled.
    Button1 = new QPushButton(page);
    Button1->setGeometry(0, 0, 0, 0);
    Button1->setFocusPolicy(Qt::NoFocus);

    // Invisible: it holds the statistics page for the whole run. Nobody can see it, so
    // nothing may reach it either: no focus, no keys, no clicks.
    WebBrowser1 = new ui::WebView(clientArea, ui::WebView::Role::Unattended);
    WebBrowser1->setGeometry(0, 0, 0, 0);
    WebBrowser1->lower();
    WebBrowser1->setFocusPolicy(Qt::NoFocus);
    WebBrowser1->setEnabled(false);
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
}

void TForm1::BindHandlers() {
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(N3, &QAction::triggered, this, [this] { N3Click(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });

    captionBar->SetOnMinimise([this] { N3Click(); });
    captionBar->SetOnClose([this] { close(); });
    captionBar->SetOnSystemMenu([this](QPoint pos) { SystemMenuRequested(pos); });

    bsSkinComboBoxEx3->SetOnChange([this] { bsSkinComboBoxEx3Change(); });
    bsSkinComboBox4->SetOnChange([this] { bsSkinComboBox4Change(); });

    bsSkinTabControl1->SetOnChange([this] { bsSkinTabControl1Change(); });
    bsSkinTabControl1->SetOnClose([this](int index, bool& canClose) { bsSkinTabControl1Close(index, canClose); });
    bsSkinTabControl1->SetOnAfterClose([this] { bsSkinTabControl1AfterClose(); });

    ui::MouseCallbacks& search = bsSkinLinkImage1->Callbacks();
    search.onMouseDown = [this] { bsSkinLinkImage1MouseDown(); };
    search.onMouseUp = [this] { bsSkinLinkImage1MouseUp(); };
    search.onClick = [this] { bsSkinLinkImage1Click(); };

    ui::MouseCallbacks& calculator = Image1->Callbacks();
    calculator.onMouseDown = [this] { Image1MouseDown(); };
    calculator.onMouseUp = [this] { Image1MouseUp(); };

    for (ui::LabelButton* link : {bsSkinLabel1, bsSkinLabel2}) {
        ui::MouseCallbacks& callbacks = link->Callbacks();
        callbacks.onMouseDown = [this, link] { bsSkinLabel2MouseDown(link); };
        callbacks.onMouseUp = [this, link] { bsSkinLabel2MouseUp(link); };
        callbacks.onMouseEnter = [this, link] { bsSkinLabel2MouseEnter(link); };
        callbacks.onMouseLeave = [this, link] { bsSkinLabel2MouseLeave(link); };
    }
    bsSkinLabel1->Callbacks().onClick = [this] { bsSkinLabel1Click(); };
    bsSkinLabel2->Callbacks().onClick = [this] { bsSkinLabel2Click(); };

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

    WebBrowser->SetOnDocumentComplete([this] { WebBrowserDocumentComplete(); });
    // The range is right as soon as the page is laid out: the pictures sit in boxes of fixed
    // size, so the user can scroll before they arrive.
    WebBrowser->SetOnLayoutReady([this] { MyScrollBar1->UpdateRange(); });
    MyScrollBar1->SetOnStateChanged([this] {
        if (MyScrollBar1Widget != nullptr) {
            MyScrollBar1Widget->Sync();
        }
    });
    MyScrollBar1Widget->SetOnMouseEnter([this] { MyScrollBar1->ScrollBarMouseEnter(); });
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
    CentreWindow();
    WebBrowser->Navigate(QUrl(QStringLiteral("about:blank")));
    WebBrowser1->Navigate(QUrl(Q(m_settings.service_base_url + kStatisticsPath)));
}

// ---- The updater's host ----------------------------------------------------------------

void TForm1::PostUpdateMessage(int message) { ui::PostWindowMessage(this, message); }

bool TForm1::AskReplace(const std::string& text, const std::string& title) {
    // Asked from the update worker. The box runs on the main thread; the worker waits for the
    // answer or for the window to start closing, whose destruction waits for the worker in
    // turn, so a plain blocking call could never return there.
    //
    // Once the question is registered the worker touches only the question itself: the window
    // may be tearing down its members by the time the worker wakes, so only the main thread
    // (the queued call below, and the destructor) looks at m_question again.
    auto question = std::make_shared<PendingQuestion>();
    {
        std::lock_guard lock(m_questionMutex);
        if (m_closing.load()) {
            return false;
        }
        m_question = question;
    }
    QMetaObject::invokeMethod(
        this,
        [window = QPointer<TForm1>(this), question, text = Q(text), title = Q(title)] {
            const bool yes = ui::SkinMessage::AskYesNo(text, title);
            // The box runs its own event loop, which may have destroyed the window meanwhile.
            if (window != nullptr) {
                std::lock_guard lock(window->m_questionMutex);
                if (window->m_question == question) {
                    window->m_question.reset();
                }
            }
            std::lock_guard lock(question->mutex);
            question->done = true;
            question->yes = yes;
            question->answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(question->mutex);
    question->answered.wait(lock, [&] { return question->done || question->refused; });
    return question->done && question->yes;
}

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

bool TForm1::event(QEvent* event) {
    switch (static_cast<int>(event->type())) {
        case ui::WM_UPDATE_LAUNCHED:
            m_hooks.terminate();
            return true;
        case ui::WM_UPDATE_FAILED:
            SetCaption(kNormalCaption);
            return true;
        case ui::WM_SEARCH_DONE:
            OnSearchDone();
            return true;
        case ui::WM_SEARCH_FAILED:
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
    return {bsSkinComboBox1,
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
            bsSkinTabControl1->Bar(),
            WebBrowser};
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

void TForm1::SetDefaultChoices() {
    bsSkinComboBoxEx1->SetItemIndex(kDefaultCreditFrom);
    bsSkinComboBoxEx2->SetItemIndex(kDefaultCreditTo);
    bsSkinComboBoxEx3->SetItemIndex(0);
}

void TForm1::NormaliseQuery() {
    bsSkinComboBox1->SetText(Q(TrimKeyword(S(bsSkinComboBox1->Text()))));
    const int lower = bsSkinSpinEdit1->Number();
    const int upper = bsSkinSpinEdit2->Number();
    if (lower > upper) {
        bsSkinSpinEdit1->SetNumber(upper);
        bsSkinSpinEdit2->SetNumber(lower);
    }
    const int creditFrom = bsSkinComboBoxEx1->ItemIndex();
    const int creditTo = bsSkinComboBoxEx2->ItemIndex();
    if (creditFrom > creditTo) {
        bsSkinComboBoxEx1->SetItemIndex(creditTo);
        bsSkinComboBoxEx2->SetItemIndex(creditFrom);
    }
}

void TForm1::AddKeywordHistory() {
    const std::string keyword = S(bsSkinComboBox1->Text());
    if (shell::AddKeywordHistory(m_keywordHistory, keyword)) {
        bsSkinComboBox1->AddItem(Q(keyword));
    }
}

SearchForm TForm1::ReadForm() const {
    SearchForm form;
    form.keyword = S(bsSkinComboBox1->Text());
    form.cat_index = bsSkinComboBoxEx4->ItemIndex();
    form.cat_caption = S(bsSkinComboBoxEx4->Text());
    form.cat_id = form.cat_index >= 0 ? bsSkinComboBoxEx4->EntryId(form.cat_index) : 0;
    form.price_from = S(bsSkinSpinEdit1->Text());
    form.price_to = S(bsSkinSpinEdit2->Text());
    form.sort_index = bsSkinComboBoxEx3->ItemIndex();
    form.credit_from = bsSkinComboBoxEx1->ItemIndex();
    form.credit_to = bsSkinComboBoxEx2->ItemIndex();
    form.area_index = bsSkinComboBox3->ItemIndex();
    form.guarantee = bsSkinCheckRadioBox1->isChecked();
    return form;
}

service::Tbk_Items_Cond TForm1::CaptureQuery() const {
    return shell::CaptureQuery(ReadForm(), cur_page, m_settings.service_base_url, m_settings.publisher_id);
}

std::string TForm1::QueryFingerprint() const { return shell::QueryFingerprint(ReadForm(), cur_page); }

// ---- Result tabs ------------------------------------------------------------------------

int TForm1::TabCount() const { return bsSkinTabControl1->Count(); }

void TForm1::StoreSearch() {
    if (bsSkinTabControl1->Count() == 0) {
        SetClientHeight(kExpandedClientHeight);
    }
    const SearchForm form = ReadForm();
    std::string fingerprint = shell::QueryFingerprint(form, cur_page);
    if (bsSkinTabControl1->Count() > 0 && page_turn) {
        const int selected = bsSkinTabControl1->ItemIndex();
        if (selected >= 0) {
            TAB& tab = *tab_list[static_cast<std::size_t>(selected)];
            tab.fingerprint = std::move(fingerprint);
            tab.page = cur_page;
            CopyResultRows();
            ShowTab(selected);
            return;
        }
    }
    tab_list.push_back(std::make_unique<TAB>(NewTab(form, bsSkinComboBox4->ItemIndex(), cur_page, fingerprint)));
    bsSkinTabControl1->AddTab(Q(form.keyword.empty() ? form.cat_caption : form.keyword));
    const int last = bsSkinTabControl1->Count() - 1;
    bsSkinTabControl1->SetItemIndex(last);
    CopyResultRows();
    ShowTab(last);
}

void TForm1::CopyResultRows() {
    const int selected = bsSkinTabControl1->ItemIndex();
    if (selected < 0 || last_rows == nullptr) {
        return;
    }
    shell::CopyResultRows(*tab_list[static_cast<std::size_t>(selected)], *last_rows);
}

void TForm1::WriteForm(const TAB& tab) {
    const SearchForm form = FormOfTab(tab);
    bsSkinComboBoxEx4->SetItemIndex(form.cat_index);
    bsSkinComboBox1->SetText(Q(form.keyword));
    bsSkinSpinEdit1->SetText(Q(form.price_from));
    bsSkinSpinEdit2->SetText(Q(form.price_to));
    bsSkinComboBoxEx3->SetItemIndex(form.sort_index);
    bsSkinComboBoxEx1->SetItemIndex(form.credit_from);
    bsSkinComboBoxEx2->SetItemIndex(form.credit_to);
    bsSkinComboBox4->SetItemIndex(tab.view_mode == 0 ? 0 : 1);
    bsSkinComboBox3->SetItemIndex(form.area_index);
    bsSkinCheckRadioBox1->setChecked(form.guarantee);
}

void TForm1::ShowTab(int index) {
    const TAB& tab = *tab_list.at(static_cast<std::size_t>(index));
    WriteForm(tab);
    bsSkinTabControl1->SetItemIndex(index);
    cur_page = tab.page;
    UpdatePageLinks();
    ShowTabPage();
}

void TForm1::ShowTabPage() {
    const int selected = bsSkinTabControl1->ItemIndex();
    if (selected < 0) {
        return;
    }
    const TAB& tab = *tab_list[static_cast<std::size_t>(selected)];
    // The page is built as it is for any tab; the view says what an empty one means.
    WebBrowser->SetNotice(ResultCount(tab) == 0 ? Q(kNoItemsNotice) : QString());
    if (LayoutOfViewMode(tab.view_mode) == view::PageLayout::List) {
        ShowList(tab.rows);
    } else {
        ShowBigPictures(tab.rows);
    }
}

void TForm1::UpdatePageLinks() {
    const PageLinks now{bsSkinLabel1->isEnabled(), bsSkinLabel2->isEnabled()};
    const int selected = bsSkinTabControl1->ItemIndex();
    const bool another = selected >= 0 && AnotherPageExists(*tab_list[static_cast<std::size_t>(selected)], cur_page);
    const PageLinks next = PageLinksFor(selected, cur_page, now, another);
    bsSkinLabel1->setEnabled(next.previous);
    bsSkinLabel2->setEnabled(next.next);
}

bool TForm1::FindOpenTab() {
    if (bsSkinTabControl1->Count() == 0) {
        return false;
    }
    const std::string fingerprint = QueryFingerprint();
    for (std::size_t i = 0; i < tab_list.size(); ++i) {
        if (tab_list[i]->fingerprint == fingerprint) {
            ShowTab(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

void TForm1::bsSkinTabControl1Change() {
    const int selected = bsSkinTabControl1->ItemIndex();
    if (selected >= 0) {
        ShowTab(selected);
    }
}

void TForm1::bsSkinComboBox4Change() {
    if (bsSkinTabControl1->Count() == 0) {
        return;
    }
    const int selected = bsSkinTabControl1->ItemIndex();
    if (selected < 0) {
        return;
    }
    tab_list[static_cast<std::size_t>(selected)]->view_mode = bsSkinComboBox4->ItemIndex();
    ShowTabPage();
}

void TForm1::bsSkinTabControl1Close(int index, bool& /*canClose*/) {
    const int count = bsSkinTabControl1->Count();
    const int neighbour = TabToShowOnClose(count, index);
    if (neighbour < 0) {
        bsSkinTabControl1->SetItemIndex(-1);
        UpdatePageLinks();
    } else {
        ShowTab(neighbour);
    }
    if (index >= 0 && index < static_cast<int>(tab_list.size())) {
        tab_list.erase(tab_list.begin() + index);
    }
}

void TForm1::bsSkinTabControl1AfterClose() {
    if (bsSkinTabControl1->Count() == 0) {
        SetClientHeight(kCollapsedClientHeight);
    }
}

void TForm1::N1Click() {
    const int selected = bsSkinTabControl1->ItemIndex();
    if (selected < 0) {
        return;
    }
    bool canClose = true;
    bsSkinTabControl1Close(selected, canClose);
    bsSkinTabControl1->DeleteTab(selected);
    bsSkinTabControl1AfterClose();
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
    service::Tbk_Items_Cond query = CaptureQuery();
    // The previous worker has posted its message and set the gate, so this only reaps it.
    m_worker.reset();
    m_searchCancel.store(m_closing.load());
    SearchIdle.store(false);
    m_worker = std::make_unique<TMyThread>(Taobaoke_Items1, std::move(query), SearchIdle, this);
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
    if (bsSkinTabControl1->Count() > 0) {
        StartSearch();
    }
}

void TForm1::EnableSearchControls(bool enabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             Image1, bsSkinComboBox1, bsSkinComboBox3, bsSkinComboBox4, bsSkinSpinEdit1, bsSkinSpinEdit2,
             bsSkinLinkImage1, bsSkinTabControl1, bsSkinComboBoxEx1, bsSkinComboBoxEx2, bsSkinComboBoxEx3,
             bsSkinComboBoxEx4, bsSkinCheckRadioBox1}) {
        control->setEnabled(enabled);
    }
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
    const SearchOutcome outcome = ReapWorker();
    if (outcome.found()) {
        last_rows = outcome.rows;
    }
    StoreSearch();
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
}

void TForm1::ShowUnreachable(const service::ServiceFailure& failure) {
    const int readTimeoutSeconds = Taobaoke_Items1.Http().ReadTimeoutMs() / 1000;
    ui::SkinMessage::Warning(this, Q(UnreachableText(failure, m_settings.service_base_url, readTimeoutSeconds)),
                             Q(kUnreachableTitle));
}

// ---- Result page ------------------------------------------------------------------------

void TForm1::ShowList(std::span<const service::Tbk_Items_Info> rows) {
    LoadHtml(view::BuildListPage(rows, m_settings.credit_icon_base_url));
}

void TForm1::ShowBigPictures(std::span<const service::Tbk_Items_Info> rows) {
    LoadHtml(view::BuildBigPicturesPage(rows, m_settings.credit_icon_base_url));
}

void TForm1::LoadHtml(const std::string& text) {
    if (!WebBrowser->HasDocument()) {
        return;
    }
    const std::string bytes = view::HtmlLoadBytes(text);
    WebBrowser->LoadPageBytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                              QString::fromLatin1(kPageMimeType));
}

void TForm1::WebBrowserDocumentComplete() { MyScrollBar1->UpdateRange(); }

}  // namespace velmora::shell
