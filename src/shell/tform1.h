#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/records.h"
#include "service/taobao_itemcats.h"
#include "service/taobaoke_items.h"
#include "shell/mainthreadquestion.h"
#include "shell/publisherdesk.h"
#include "shell/resulttabs.h"
#include "shell/searchpanel.h"
#include "shell/searchquery.h"
#include "shell/searchworker.h"
#include "shell/settings.h"
#include "shell/tabs.h"
#include "update/checkin.h"
#include "update/myupdate.h"
#include "update/updatehost.h"
#include "view/myscrollbar.h"

class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace velmora::ui {
class CaptionBar;
class KeywordBox;
class LabelButton;
class NumberBox;
class PictureButton;
class ResultView;
class ScrollBarWidget;
class SkinPicker;
class ItemActions;
class SkinTabControl;
class WebView;
}  // namespace velmora::ui

namespace velmora::shell {

class ApplicationEvents;
class WebBrowserPage;

// The main window, and the front of everything it does: the handlers of its controls and of
// the workers' messages, the start-up sequence, the caption and the system menu, the press
// effects and the calculator. The state lives in objects of its own: the search form in
// SearchPanel, the tabs with their records in ResultTabs, one search from launch to store in
// LaunchedSearch, the updater's question in MainThreadQuestion; the rules that need no
// widget in plain functions (searchquery.h, tabs.h).
//
// The controls keep the names of the window's design and are public, as the design's fields
// were, so tests drive the real window through them.
class TForm1 final : public QWidget, public update::UpdateHost {
    Q_OBJECT
public:
    // What the window starts outside itself; tests replace them.
    struct Hooks {
        // Starts the desktop's calculator; answers whether one was started.
        std::function<bool()> startCalculator;
        // Ends the message loop.
        std::function<void()> terminate;
        // The self-updater's settings; by default the built-in key and the running program.
        std::optional<update::UpdateSettings> update;
        // Where the selection list, the keyword history and the promotion template are kept;
        // empty: the user's data folder.
        std::filesystem::path dataFolder;
        // Where an export or a picture is saved; by default a file dialog asks.
        PublisherDesk::SaveFileChooser chooseSaveFile;
    };

    explicit TForm1(Settings settings, Hooks hooks = {}, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The start-up sequence, run once before the window is first shown.
    void FormCreate();

    // Builds the result view and the statistics view, which starts the web engine, and loads
    // their start pages once FormCreate has run. Starting the engine takes a few hundred
    // milliseconds, so the window leaves it until just after it is first on screen; whatever
    // needs a view before then (a search that has already finished) builds them at once.
    // Does nothing when they are built already.
    void BuildWebViews();

    // Window placement and the system menu.
    void CentreWindow();
    void SetClientHeight(int height);
    int ClientHeight() const;
    QString Caption() const;
    void N2Click();
    void N3Click();
    void N4Click();
    void bsBusinessSkinForm1Minimize();
    void bsBusinessSkinForm1Restore();
    // A right click on the caption bar: the system menu at the cursor.
    void SystemMenuRequested(QPoint globalPos);

    // The search form.
    void FillCategories();
    void SetDefaultChoices();
    void NormaliseQuery();
    void AddKeywordHistory();
    service::Tbk_Items_Cond CaptureQuery() const;
    std::string QueryFingerprint() const;
    SearchForm ReadForm() const;

    // The result tabs.
    void StoreSearch();
    void CopyResultRows();
    void ShowTab(int index);
    void ShowTabPage();
    void UpdatePageLinks();
    bool FindOpenTab();
    void bsSkinTabControl1Change();
    void bsSkinComboBox4Change();
    void bsSkinTabControl1Close(int index, bool& canClose);
    void bsSkinTabControl1AfterClose();
    void N1Click();

    // Searching.
    void StartSearch();
    void LaunchSearch();
    void bsSkinLinkImage1Click();
    void Button1Click();
    void bsSkinLabel1Click();
    void bsSkinLabel2Click();
    void bsSkinComboBoxEx3Change();
    void EnableSearchControls(bool enabled);
    // Escape while a search runs: the transfer is aborted and the search ends quietly.
    void CancelSearch();

    // The result page.
    void ShowList(std::span<const service::Tbk_Items_Info> rows);
    void ShowBigPictures(std::span<const service::Tbk_Items_Info> rows);
    void LoadHtml(const std::string& text);
    void WebBrowserDocumentComplete();

    // What a publisher does with an item: the actions on a page's items, the selection list's
    // tab and its exports, the promotion template, the keyword history.
    void OnItemAction(const QString& action, int index);
    void OpenSelectionList();
    void ShowSelectionPage();
    void ClearKeywordHistory();
    PublisherDesk& Desk() { return *m_desk; }

    // Press effects and the calculator.
    void bsSkinLinkImage1MouseDown();
    void bsSkinLinkImage1MouseUp();
    void Image1MouseDown();
    void Image1MouseUp();
    void bsSkinLabel2MouseDown(QWidget* sender);
    void bsSkinLabel2MouseUp(QWidget* sender);
    void bsSkinLabel2MouseEnter(QWidget* sender);
    void bsSkinLabel2MouseLeave(QWidget* sender);

signals:
    // The web views exist now (WebBrowser and WebBrowser1 are set).
    void WebViewsBuilt();
    // The web engine cannot show pages in either view: `line` says so for the user.
    void EngineFailed(const QString& line);

public:
    // What the self-updater's worker asks of the window (any thread).
    void PostUpdateMessage(int message) override;
    bool AskReplace(const std::string& text, const std::string& title) override;

    // State other parts read; tests read it too.
    const Settings& CurrentSettings() const { return m_settings; }
    const std::string& service_base_url() const { return m_settings.service_base_url; }
    int TabCount() const { return tab_list->Count(); }
    const TAB& TabRecord(int index) const { return tab_list->Record(index); }
    // The identity the result view knows tab `index` by.
    std::uint64_t TabKey(int index) const { return tab_list->Key(index); }
    bool IsSearchIdle() const { return SearchIdle.load(); }
    service::TTaobaoke_Items& ItemsClient() { return Taobaoke_Items1; }
    update::TMyUpdate& Updater() { return *MyUpdate1; }
    service::TTaobao_Itemcats& ItemcatsClient() { return Taobao_Itemcats1; }
    view::TMyScrollBar& ScrollBar() { return *MyScrollBar1; }

    // The page the window works on (1 to 99), and whether the running search turns the page
    // of the selected tab rather than opening a new one.
    std::int32_t cur_page = kFirstPage;
    bool page_turn = false;
    // The rows of the last successful search: the item client's own, valid until its next
    // search. Set on the main thread from the worker's outcome.
    const service::ATbk_Items_Info* last_rows = nullptr;
    // Where the system menu was last opened.
    QPoint menu_pos;

    // The controls, by the names of the window's design.
    QWidget* formFrame = nullptr;                       // the skinned border behind everything
    ui::CaptionBar* captionBar = nullptr;               // the caption; drags the window, opens the system menu
    QWidget* clientArea = nullptr;                      // below the caption: 68 high collapsed, 617 expanded
    SearchPanel* bsSkinPanel1 = nullptr;                // the search form, and the owner of its controls:
    QLabel* bsSkinStdLabel1 = nullptr;                  // "关键字"
    QLabel* bsSkinStdLabel2 = nullptr;                  // "价格"
    QLabel* bsSkinStdLabel3 = nullptr;                  // "信用范围"
    QLabel* bsSkinStdLabel4 = nullptr;                  // "所在"
    ui::KeywordBox* bsSkinComboBox1 = nullptr;          // the keyword, with the keyword history
    ui::SkinPicker* bsSkinComboBoxEx4 = nullptr;        // the category chooser, filled at start
    ui::NumberBox* bsSkinSpinEdit1 = nullptr;           // the lowest price
    ui::NumberBox* bsSkinSpinEdit2 = nullptr;           // the highest price
    ui::SkinPicker* bsSkinComboBoxEx3 = nullptr;        // the sort order; a pick searches again
    ui::PictureButton* bsSkinLinkImage1 = nullptr;      // the search button
    ui::SkinPicker* bsSkinComboBoxEx1 = nullptr;        // the lowest seller credit level
    ui::SkinPicker* bsSkinComboBoxEx2 = nullptr;        // the highest seller credit level
    ui::SkinPicker* bsSkinComboBox4 = nullptr;          // the shown tab's view mode: "列表" or "大图"
    ui::SkinPicker* bsSkinComboBox3 = nullptr;          // the seller's location
    QCheckBox* bsSkinCheckRadioBox1 = nullptr;          // "消保商品": guaranteed items only
    ui::LabelButton* bsSkinLabel1 = nullptr;            // "上一页"
    ui::LabelButton* bsSkinLabel2 = nullptr;            // "下一页"
    ui::PictureButton* Image1 = nullptr;                // starts the desktop's calculator
    ui::SkinTabControl* bsSkinTabControl1 = nullptr;    // the tab row over the shared page area
    ui::ResultView* WebBrowser = nullptr;               // the selected tab's page, the last few kept; see BuildWebViews
    ui::ScrollBarWidget* MyScrollBar1Widget = nullptr;  // draws MyScrollBar1 beside the page
    QPushButton* Button1 = nullptr;                     // the default button: Enter searches through it
    ui::WebView* WebBrowser1 = nullptr;                 // invisible; holds the statistics page; see BuildWebViews
    QMenu* bsSkinPopupMenu1 = nullptr;                  // the tab row's menu
    QAction* N1 = nullptr;                              // "关闭当前活动页"
    QMenu* bsSkinPopupMenu2 = nullptr;                  // the system menu
    QAction* N2 = nullptr;                              // "还原"
    QAction* N3 = nullptr;                              // "最小化"
    QAction* N4 = nullptr;                              // "关闭"
    QAction* N6 = nullptr;                              // "选品库": opens the selection list's tab
    QAction* N7 = nullptr;                              // "文案模板…": the promotion text's template
    QAction* N8 = nullptr;                              // "清除搜索记录": forgets the keyword history
    // Over the page while the selection list's tab is shown: its exports.
    QWidget* selectionBar = nullptr;
    QLabel* selectionCount = nullptr;             // "选品库 · 12 件"
    ui::LabelButton* exportXlsxButton = nullptr;  // "导出 Excel"
    ui::LabelButton* exportCsvButton = nullptr;   // "导出 CSV"
    ui::LabelButton* copyAllButton = nullptr;     // "复制全部文案"

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void BuildResultArea();
    void BuildSelectionBar(QWidget* page);
    void BuildMenus();
    void BindHandlers();
    void BindWebViewHandlers();
    void LoadStartPages();
    void SetCaption(std::string_view caption);
    LaunchedSearch CaptureSearch() const;
    void OnSearchDone();
    void OnSearchFailed();
    SearchOutcome ReapWorker();
    void ShowUnreachable(const service::ServiceFailure& failure);
    void CloseTab(int index);
    // The page the tab shows, as ShowTabPage builds it; not for the selection list.
    std::string ResultPageOf(const TAB& tab) const;
    // The page texts ShowList and ShowBigPictures load.
    std::string ListPage(std::span<const service::Tbk_Items_Info> rows) const;
    std::string BigPicturesPage(std::span<const service::Tbk_Items_Info> rows) const;
    void PrepareCloseNeighbour();
    void SetPageActions(const TAB& tab);
    const service::Tbk_Items_Info* ShownItem(int index) const;
    void MoveByOnePixel(QWidget* control, int direction);
    std::vector<QWidget*> FocusChain() const;
    bool ShownToUser(const QWidget* control) const;

    Settings m_settings;
    Hooks m_hooks;

    // The program-wide gate: true while no search runs. The worker sets it at its end.
    std::atomic<bool> SearchIdle{true};
    // Raised when the window goes away: a running transfer aborts within moments.
    std::atomic<bool> m_closing{false};
    // The item search's cancel flag: raised by Escape during a search, and on closing.
    std::atomic<bool> m_searchCancel{false};

    service::TTaobaoke_Items Taobaoke_Items1;
    service::TTaobao_Itemcats Taobao_Itemcats1;
    update::TOK OK1;
    std::unique_ptr<update::TMyUpdate> MyUpdate1;
    // The updater's "replace this file?", put to the user on the main thread.
    MainThreadQuestion m_question{*this};

    std::unique_ptr<WebBrowserPage> m_webBrowserPage;
    // Where the result view goes when it is built: left of its scroll bar.
    QHBoxLayout* m_viewRow = nullptr;
    // FormCreate has run: the views load their start pages as soon as they exist.
    bool m_startPagesDue = false;
    // The first show has asked for the views (at the first exposure, or after
    // kLatestWebViewsMs); BuildWebViews itself does nothing once they exist.
    bool m_webViewsScheduled = false;
    // Runs PrepareCloseNeighbour a moment after the shown page completed; any page asked for
    // stops it.
    QTimer* m_closeNeighbourTimer = nullptr;
    std::unique_ptr<view::TMyScrollBar> MyScrollBar1;
    std::unique_ptr<ApplicationEvents> ApplicationEvents1;
    // The result tabs: the records and the tab row together, made with the row.
    std::unique_ptr<ResultTabs> tab_list;

    // The search whose result is being stored; StoreSearch stores it.
    std::optional<LaunchedSearch> m_finished;
    // Where the focus was when the running search started.
    QPointer<QWidget> m_focusBeforeSearch;
    // Why the start-up's category request got no answer, told once the window shows.
    std::optional<service::ServiceFailure> m_startUpFailure;
    // The publisher's tools, and the bars they put on the shown page's items.
    PublisherDesk* m_desk = nullptr;
    ui::ItemActions* m_itemActions = nullptr;
    // The selection list as its tab shows it now, newest first.
    std::vector<userdata::SavedItem> m_shownPicks;
    // Declared last so that it is destroyed first: the worker uses the item client above and
    // posts to this window.
    std::unique_ptr<TMyThread> m_worker;
};

// Starts the first desktop calculator found on PATH; false when none is there.
bool StartDesktopCalculator();

}  // namespace velmora::shell
