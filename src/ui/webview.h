#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::ui {

class PageSchemeHandler;
class WebPage;

// Registers the scheme the views serve their pages under. Call before the application object
// exists; without it the views hand their pages over with setContent, which costs the
// window's thread more.
void RegisterPageScheme();

// The web view of the result pages and of the statistics page. It shows only what the
// program loads into it: a link click or a page's open() never navigates the view. Of a
// result page, an http or https address goes to the desktop's browser, once per click of the
// user's own on the page; anything a page's script starts by itself is dropped. A view that
// nobody looks at (the statistics page) opens nothing at all, shows no dialog and creates no
// window: it only loads its page.
//
// It emulates the old engine where the result pages rely on it: `<body scroll="no">` means
// no own scroll bars, and the pages' picture-centring rule and font are corrected, all by a
// small style sheet that every document adopts when it is created. As soon as the document is
// laid out it reports the body's scrollHeight (the pictures, in boxes of fixed size, may
// still be on their way); after every load it reads the height again, then reports the
// document as complete.
class WebView final : public QWebEngineView {
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl&)>;

    enum class Role {
        ResultPages,  // shown; the user clicks its items
        Unattended,   // never shown to anyone: loads a page and nothing else
    };

    explicit WebView(QWidget* parent = nullptr, Role role = Role::ResultPages);
    ~WebView() override;

    // Replaces the document with `bytes`, declared as `mimeType` (for example
    // "text/html;charset=gb2312").
    void LoadPageBytes(const QByteArray& bytes, const QString& mimeType);
    void Navigate(const QUrl& url);
    // The bytes of the last page given to LoadPageBytes (empty after a Navigate), and their type.
    const QByteArray& LastPageBytes() const { return m_lastBytes; }
    const QString& LastMimeType() const { return m_lastMimeType; }
    // Whether a document has been loaded or navigated to yet.
    bool HasDocument() const { return m_hasDocument; }

    // The body's scrollHeight as last reported, at layout or at completion; nothing when the
    // document had no body or the height could not be read.
    std::optional<int> ScrollHeight() const { return m_scrollHeight; }
    void ScrollBy(int dx, int dy);
    // How many document completions have been reported so far.
    int CompletedLoads() const { return m_completedLoads; }
    // Shows the document already loaded again as if it had just been loaded: back at its top,
    // its height read again, then LayoutReady and DocumentCompleted, without loading it anew.
    void Rewind();

    // Where outside addresses go; the desktop's default browser unless a test replaces it.
    void SetOpener(Opener opener);
    // Hands `url` to the opener when it is an http or https address; false otherwise.
    bool OpenOutside(const QUrl& url) const;
    // The same for an address the page asks to open: only when the user's own click on the
    // page is what asked, once per click, and never for an unattended view.
    bool OpenForPage(const QUrl& url);

    // Adds a script of the program's own to every document from now on, run in the program's
    // script world (which the page's scripts cannot reach) when the document is ready. Each
    // "%REPORT%" in `source` becomes a string the script passes to console.debug, followed by
    // its message, to report to the program: such a report arrives as ProgramReport. The
    // string is the view's secret, so a page cannot forge a report.
    void AddProgramScript(const QString& name, const QString& source);

    // Runs a script in the page and returns at once; for tests and the window's own needs.
    void RunScript(const QString& script, const std::function<void(const QVariant&)>& callback = {});

signals:
    // A document and its pictures have loaded, and its height has been read again.
    void DocumentCompleted();
    // A document has been laid out and its height is known, before its pictures and the
    // completion.
    void LayoutReady();
    // The render process ended abnormally before any page of this view ever answered, and so
    // did every reload: the engine cannot show pages here. `line` says so for the user.
    void EngineFailed(const QString& line);
    // A program script's report, without the secret that began it.
    void ProgramReport(const QString& message);

protected:
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class WebPage;
    void LoadFinished(bool ok);
    void ReportCompletion(const QString& heightScript, bool reportLayout);
    void LayoutReported(QStringView heightText);
    void RenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

    const Role m_role;
    WebPage* m_page;
    // When the user last finished a click on the page, while it has not been used to open
    // an address yet.
    QElapsedTimer m_userClick;
    Opener m_opener;
    const QString m_layoutMarker;  // begins the layout script's console report
    const QString m_reportMarker;  // begins the other program scripts' reports
    const QString m_pagePrefix;    // the path this view's pages are served under
    // Serves them; null when the scheme was not registered, and setContent hands them over.
    QPointer<PageSchemeHandler> m_pages;
    std::optional<int> m_scrollHeight;
    bool m_hasDocument = false;
    unsigned m_loadSerial = 0;  // counts the program's own loads; a stale height is dropped
    int m_refusedNavigations = 0;
    int m_completedLoads = 0;
    int m_crashReloads = 0;
    bool m_pageAnswered = false;  // a page of this view has run a script of ours
    bool m_engineFailureReported = false;
    QByteArray m_lastBytes;
    QString m_lastMimeType;
    QUrl m_lastUrl;
    // Expires with the view's members; script callbacks that may run later check it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

}  // namespace velmora::ui
