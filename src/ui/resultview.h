#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ui/webview.h"

class QLabel;
class QResizeEvent;

namespace velmora::ui {

// The result page's view. It keeps the pages of the tabs shown last, each in a web view of its
// own, so that going back to one of them shows its document again instead of loading and
// laying it out anew. A page never leaves its web view: a page moved into another view stops
// answering the view's scripts.
//
// Every page is given with the tab it belongs to. A tab's kept page is shown again only when the
// bytes given are the very bytes it holds, so what the user sees is always the page the program
// builds for the tab now; other bytes are loaded into the tab's own view. A tab without a view
// takes the one shown least recently (or a new one while fewer than the limit exist) and loads
// its page there, as any new page.
//
// One page more may be prepared ahead, for a tab the user is likely to show next (the one a
// close of the shown tab shows): loaded below, never shown until that tab is asked for, and the
// first view to go when another page needs one, so the tabs shown last keep theirs.
//
// The views lie on top of each other, the shown one on top, and all of them stay visible to the
// engine, so that a page loading below is laid out at its true size. A new page stays below
// until it is laid out, so the page before stays in sight meanwhile, as in a single view.
//
// To the window it is one view: its reports (LayoutReady, DocumentCompleted, ProgramReport) are
// those of the page shown or about to be, scripts and scrolling act on the page shown, the
// notice and the opener are shared, and the focus goes to the page shown.
class ResultView final : public QWidget {
    Q_OBJECT
public:
    // A tab's identity, stable while it is open; 0 belongs to no tab.
    using Owner = std::uint64_t;

    // The views kept for the tabs shown last, the shown one included: enough for the few tabs
    // a publisher goes back and forth between. Each costs the engine a page, some megabytes.
    static constexpr int kKeptViews = 4;
    // At most: those and one more for a page prepared ahead, which the tabs shown last use
    // while none is prepared.
    static constexpr int kMaxViews = kKeptViews + 1;

    explicit ResultView(QWidget* parent = nullptr, int keptViews = kKeptViews);
    ~ResultView() override;
    ResultView(const ResultView&) = delete;
    ResultView& operator=(const ResultView&) = delete;

    // Shows `bytes`, declared as `mimeType`, as the page of tab `owner`.
    void LoadPageBytes(Owner owner, const QByteArray& bytes, const QString& mimeType);
    // Loads `bytes` for tab `owner` below the page shown, so that a later LoadPageBytes of the
    // same bytes for it shows them without a load. Only while nothing else is loading: the page
    // the user waits for has the engine to itself. Nothing changes for the user: the reports,
    // the page on top, scripts and scrolling stay the shown page's.
    void PreparePageBytes(Owner owner, const QByteArray& bytes, const QString& mimeType);
    // Whether tab `owner` has a completed page that LoadPageBytes can show without a load.
    bool HasReadyPage(Owner owner) const;
    // Loads `url` into the view shown, for no tab.
    void Navigate(const QUrl& url);
    // Tab `owner` is closing: its view goes. While it is in sight it stays until another page
    // is on top, and the next page without a view of its own is loaded into it, as into a
    // single view; so a closing tab is best released before its neighbour is shown.
    void Release(Owner owner);

    // The bytes last given to LoadPageBytes.
    const QByteArray& LastPageBytes() const { return m_lastBytes; }
    bool HasDocument() const { return m_hasDocument; }
    // Of the page shown, as WebView reports them.
    std::optional<int> ScrollHeight() const { return m_shown->ScrollHeight(); }
    void ScrollBy(int dx, int dy) { m_shown->ScrollBy(dx, dy); }
    void RunScript(const QString& script, const std::function<void(const QVariant&)>& callback = {});
    // How many completions of the pages asked for have been reported, a page shown again
    // included.
    int CompletedLoads() const { return m_completedLoads; }

    // For every view, present and future; as WebView's.
    void SetOpener(WebView::Opener opener);
    void AddProgramScript(const QString& name, const QString& source);
    // A notice over whichever page is shown, centred, without touching the page itself; an
    // empty text takes it away. It stays until replaced, across loads and tabs.
    void SetNotice(const QString& text);
    QString Notice() const;

    // The web views alive now, and the one on top.
    int ViewCount() const { return static_cast<int>(m_views.size()); }
    WebView* ShownView() const { return m_shown; }

signals:
    // As WebView's, for the page asked for last.
    void DocumentCompleted();
    void LayoutReady();
    void EngineFailed(const QString& line);
    // A program script's report from the page shown.
    void ProgramReport(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Kept {
        WebView* view = nullptr;
        Owner owner = 0;
        // When it was last asked for: the least recent is reused first, and a page prepared but
        // not asked for yet (0) before any.
        std::uint64_t wantedAt = 0;
        bool complete = false;  // its last load has completed
        bool released = false;  // its tab has closed while it was in sight
    };

    Kept* Find(const WebView* view);
    Kept& ViewFor(Owner owner);
    // The view of tab `owner`, if it has one.
    Kept* OwnView(Owner owner);
    static bool HoldsPage(const Kept& kept, const QByteArray& bytes, const QString& mimeType);
    Kept* LeastRecentlyWanted();
    Kept& AddView();
    void Want(Kept& kept);
    void ShowOnTop(WebView* view);
    void OnLayoutReady(WebView* view);
    void OnCompleted(WebView* view);
    void Remove(WebView* view);

    // The kept views and one for a page prepared ahead.
    int MaxViews() const { return m_keptViews + 1; }

    const int m_keptViews;
    std::vector<Kept> m_views;
    WebView* m_shown = nullptr;   // on top
    WebView* m_wanted = nullptr;  // asked for last: on top as soon as it is laid out
    std::uint64_t m_clock = 0;
    QLabel* m_notice = nullptr;
    WebView::Opener m_opener;
    std::vector<std::pair<QString, QString>> m_scripts;  // program scripts, by name
    QByteArray m_lastBytes;
    bool m_hasDocument = false;
    int m_completedLoads = 0;
};

}  // namespace velmora::ui
