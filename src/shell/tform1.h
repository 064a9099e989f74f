#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/records.h"
#include "service/taobao_itemcats.h"
#include "service/taobaoke_items.h"
#include "shell/searchquery.h"
#include "shell/searchworker.h"
#include "shell/settings.h"
#include "shell/tabs.h"
#include "update/myupdate.h"
#include "update/ok.h"
#include "update/updatehost.h"
#include "view/myscrollbar.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace velmora::ui {
class CaptionBar;
class KeywordBox;
class LabelButton;
class NumberBox;
class PictureButton;
class ScrollBarWidget;
class SkinPicker;
class SkinTabControl;
class WebView;
}  // namespace velmora::ui

namespace velmora::shell {

class ApplicationEvents;
class WebBrowserPage;

// The main window: the search form, the result tabs with the result page, the system menu,
// and the searches that connect them. Every rule that needs no widget lives in plain
// functions (searchquery.h, tabs.h); this class is where they meet the controls.
//
// The controls keep the names of the window's design and are public, as the design's
// fields were, so tests drive the real window through them.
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
    };

    explicit TForm1(Settings settings, Hooks hooks = {}, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The start-up sequence, run once before the window is first shown.
    void FormCreate();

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

    // Press effects and the calculator.
    void bsSkinLinkImage1MouseDown();
    void bsSkinLinkImage1MouseUp();
    void Image1MouseDown();
    void Image1MouseUp();
    void bsSkinLabel2MouseDown(QWidget* sender);
    void bsSkinLabel2MouseUp(QWidget* sender);
    void bsSkinLabel2MouseEnter(QWidget* sender);
    void bsSkinLabel2MouseLeave(QWidget* sender);

    // What the self-updater's worker asks of the window (any thread).
    void PostUpdateMessage(int message) override;
    bool AskReplace(const std::string& text, const std::string& title) override;

    // State other parts read; tests read it too.
    const Settings& CurrentSettings() const { return m_settings; }
    const std::string& service_base_url() const { return m_settings.service_base_url; }
    int TabCount() const;
    const TAB& TabRecord(int index) const { return *tab_list.at(static_cast<std::size_t>(index)); }
    bool IsSearchIdle() const { return SearchIdle.load(); }
    service::TTaobaoke_Items& ItemsClient() { return Taobaoke_Items1; }
    update::TMyUpdate& Updater() { return *MyUpdate1; }
    service::TTaobao_Itemcats& ItemcatsClient() { return Taobao_Itemcats1; }
    view::TMyScrollBar& ScrollBar() { return *MyScrollBar1; }

    std::int32_t cur_page = 1;
    bool page_turn = false;
    const service::ATbk_Items_Info* last_rows = nullptr;
    QPoint menu_pos;

    // The controls, by the names of the window's design.
    QWidget* formFrame = nullptr;  // the skinned border behind everything
    ui::CaptionBar* captionBar = nullptr;
    QWidget* clientArea = nullptr;
    QFrame* bsSkinPanel1 = nullptr;
    QLabel* bsSkinStdLabel1 = nullptr;
    QLabel* bsSkinStdLabel2 = nullptr;
    QLabel* bsSkinStdLabel3 = nullptr;
    QLabel* bsSkinStdLabel4 = nullptr;
    ui::KeywordBox* bsSkinComboBox1 = nullptr;
    ui::SkinPicker* bsSkinComboBoxEx4 = nullptr;
    ui::NumberBox* bsSkinSpinEdit1 = nullptr;
    ui::NumberBox* bsSkinSpinEdit2 = nullptr;
    ui::SkinPicker* bsSkinComboBoxEx3 = nullptr;
    ui::PictureButton* bsSkinLinkImage1 = nullptr;
    ui::SkinPicker* bsSkinComboBoxEx1 = nullptr;
    ui::SkinPicker* bsSkinComboBoxEx2 = nullptr;
    ui::SkinPicker* bsSkinComboBox4 = nullptr;
    ui::SkinPicker* bsSkinComboBox3 = nullptr;
    QCheckBox* bsSkinCheckRadioBox1 = nullptr;
    ui::LabelButton* bsSkinLabel1 = nullptr;
    ui::LabelButton* bsSkinLabel2 = nullptr;
    ui::PictureButton* Image1 = nullptr;
    ui::SkinTabControl* bsSkinTabControl1 = nullptr;
    ui::WebView* WebBrowser = nullptr;
    ui::ScrollBarWidget* MyScrollBar1Widget = nullptr;
    QPushButton* Button1 = nullptr;
    ui::WebView* WebBrowser1 = nullptr;
    QMenu* bsSkinPopupMenu1 = nullptr;
    QAction* N1 = nullptr;
    QMenu* bsSkinPopupMenu2 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* N4 = nullptr;

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void BuildSearchRow();
    void BuildFilterRow();
    void BuildResultArea();
    void BuildMenus();
    void BindHandlers();
    void SetCaption(std::string_view caption);
    void OnSearchDone();
    void OnSearchFailed();
    SearchOutcome ReapWorker();
    void ShowUnreachable(const service::ServiceFailure& failure);
    void MoveByOnePixel(QWidget* control, int direction);
    std::vector<QWidget*> FocusChain() const;
    bool ShownToUser(const QWidget* control) const;
    void WriteForm(const TAB& tab);

    Settings m_settings;
    Hooks m_hooks;

    // The program-wide gate: true while no search runs. The worker sets it at its end.
    std::atomic<bool> SearchIdle{true};
    // Raised when the window goes away: a running transfer aborts within moments.
    std::atomic<bool> m_closing{false};
    // The item search's cancel flag: raised by Escape during a search, and on closing.
    std::atomic<bool> m_searchCancel{false};
    // Where the focus was when the running search started.
    QPointer<QWidget> m_focusBeforeSearch;
    // Why the start-up's category request got no answer, told once the window shows.
    std::optional<service::ServiceFailure> m_startUpFailure;

    service::TTaobaoke_Items Taobaoke_Items1;
    service::TTaobao_Itemcats Taobao_Itemcats1;
    update::TOK OK1;
    std::unique_ptr<update::TMyUpdate> MyUpdate1;

    // The replace question the update worker waits on, if any; closing answers it with No.
    // The worker waits on this shared record alone, never on the window's members.
    struct PendingQuestion {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;  // the box was answered, with `yes`
        bool yes = false;
        bool refused = false;  // the window started closing first: the answer is No
    };
    std::mutex m_questionMutex;
    std::shared_ptr<PendingQuestion> m_question;
    std::unique_ptr<WebBrowserPage> m_webBrowserPage;
    std::unique_ptr<view::TMyScrollBar> MyScrollBar1;
    std::unique_ptr<ApplicationEvents> ApplicationEvents1;
    std::vector<std::unique_ptr<TAB>> tab_list;
    std::vector<std::string> m_keywordHistory;
    // Declared last so that it is destroyed first: the worker uses the client and
    // last_rows above, and posts to this window.
    std::unique_ptr<TMyThread> m_worker;
};

// Starts the first desktop calculator found on PATH; false when none is there.
bool StartDesktopCalculator();

}  // namespace velmora::shell
