#include "ui/webview.h"

#include <QBuffer>
#include <QChildEvent>
#include <QDesktopServices>
#include <QHash>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QUuid>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "platform/urltext.h"

namespace velmora::ui {

Q_LOGGING_CATEGORY(lcWebView, "velmora.webview")

namespace {

// A crashed render process is given the page again this many times in a run, then left.
constexpr int kMaxCrashReloads = 3;
// How long after the user's click a page may still open the address the click asked for:
// the click's own handlers run at once, a page's timers later.
constexpr qint64 kUserClickMs = 1000;

bool IsWebAddress(const QUrl& url) { return url.isValid() && platform::IsWebAddress(url.toString().toStdString()); }

QString EngineFailureLine(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    QString how;
    switch (status) {
        case QWebEnginePage::CrashedTerminationStatus:
            how = QStringLiteral("crashed");
            break;
        case QWebEnginePage::KilledTerminationStatus:
            how = QStringLiteral("was killed");
            break;
        default:
            how = QStringLiteral("ended abnormally (code %1)").arg(exitCode);
            break;
    }
    return QStringLiteral(
               "velmora: the web engine cannot show pages: its page process (QtWebEngineProcess) %1 each time it "
               "started; check that Qt WebEngine is installed whole")
        .arg(how);
}

// Style corrections for the result pages, adopted by every document as soon as it is
// created, so that the first layout is already the right one: a correction added once the
// document is ready would lay the page out twice more, and lay it out with the wrong font
// before that.
//
// The pages turn off their scroll bars with the old engine's `<body scroll="no">`, which
// Chromium ignores; the window's own scroll bar scrolls them instead. The body's overflow
// is the viewport's while the root's is left visible, so hiding it there hides the
// page's scroll bars.
//
// The pages centre a picture in its box with `p {position:absolute; top:50%}` and
// `img {position:relative; top:-50%; left:-50%}`, which only the old engine read that way;
// in Chromium the pictures slide out of their boxes. Centre them with flex instead.
//
// In the big-picture layout (its items, unlike the list's, have no mouse-over handler) the
// old engine also started each title below its picture, where Chromium lets the title's
// block rise beside the floated picture and its text collide with the price: the title
// clears the picture there and keeps to its own two lines, and the items line up as a grid
// whatever small differences their heights have (floats snag on a taller neighbour and
// leave holes).
//
// The pages ask for the old desktop's 宋体 (SimSun), which Linux desktops lack; the
// fallback would be a serif face whose digits are wide enough to wrap the pages' narrow
// columns. The name is mapped onto the CJK sans face that is there.
const char* const kCompatStyleScript = R"JS(
(function () {
    var sheet = new CSSStyleSheet();
    sheet.replaceSync(
        'body[scroll="no" i] { overflow: hidden; }' +
        "@font-face { font-family: '宋体'; src: local('Noto Sans CJK SC'), local('NotoSansCJKsc-Regular'), " +
        "local('WenQuanYi Micro Hei'), local('Droid Sans Fallback'); }" +
        '.div_pic p { position: static !important; margin: 0; width: 100%; height: 100%;' +
        ' display: flex; align-items: center; justify-content: center; }' +
        '.div_pic img { position: static !important; max-width: 100%; max-height: 100%; }' +
        '.li:not([onmouseover]) > .div_title { clear: left; overflow: hidden; }' +
        '.li:not([onmouseover]) { float: none !important; display: inline-block; vertical-align: top; }');
    document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
})();
)JS";

// Runs when the document is ready and tells the view the
// body's height through the console: the only way out of the page that needs no channel
// object. The marker is the view's own secret and the script runs in the program's world,
// which the page's scripts cannot read, so a page cannot forge the report.
const char* const kLayoutReportScript = R"JS(
console.debug('%1' + (document.body ? document.body.scrollHeight : -1));
)JS";

QWebEngineScript PageScript(QWebEngineScript::InjectionPoint when, const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(when);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    return script;
}

QWebEngineScript PageScript(QWebEngineScript::InjectionPoint when, const QString& name, const char* source) {
    return PageScript(when, name, QString::fromUtf8(source));
}

// What a page's open() or target="_blank" link creates: a page that lives only until its
// first navigation, which it hands to the opener instead of loading.
class PopupPage final : public QWebEnginePage {
public:
    PopupPage(QWebEngineProfile* profile, QPointer<WebView> owner)
        : QWebEnginePage(profile, owner.data()), m_owner(std::move(owner)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (m_owner) {
            m_owner->OpenForPage(url);
        }
        deleteLater();
        return false;
    }

private:
    QPointer<WebView> m_owner;
};

// The scheme the program's own pages are served under.
constexpr char kPageScheme[] = "velmora-page";

}  // namespace

// Serves each view's current page from memory, at an address of the view's own
// (velmora-page://pages/<view>/<load>). Loading a short address costs the window's thread half
// of what setContent does: that percent-encodes the whole page into a data: address, which
// the engine then parses and copies along the navigation.
//
// Every page is served from the one host, so that all of them are one site to the engine,
// which then keeps them in the same render process; pages of opaque origins (a path-only
// scheme) would each start a render process of their own, some 200 ms a page.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The profile's handler, installed by the first view; nothing when the scheme was not
    // registered before the engine started.
    static PageSchemeHandler* Of(QWebEngineProfile* profile) {
        if (QWebEngineUrlScheme::schemeByName(QByteArray(kPageScheme)).name().isEmpty()) {
            return nullptr;
        }
        if (const QWebEngineUrlSchemeHandler* installed = profile->urlSchemeHandler(QByteArray(kPageScheme))) {
            return dynamic_cast<PageSchemeHandler*>(const_cast<QWebEngineUrlSchemeHandler*>(installed));
        }
        auto* handler = new PageSchemeHandler(profile);
        profile->installUrlSchemeHandler(QByteArray(kPageScheme), handler);
        return handler;
    }

    static QUrl Address(const QString& path) {
        QUrl url;
        url.setScheme(QString::fromLatin1(kPageScheme));
        url.setHost(QString::fromLatin1(kPageHost));
        url.setPath(path);
        return url;
    }

    // Serves `bytes` at `path` in place of whatever was served under `prefix` before.
    void Publish(const QString& prefix, const QString& path, const QByteArray& bytes, const QByteArray& mimeType) {
        Withdraw(prefix);
        m_pages.insert(path, Page{bytes, mimeType});
    }

    void Withdraw(const QString& prefix) {
        m_pages.removeIf([&prefix](const auto& entry) { return entry.key().startsWith(prefix); });
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        const auto found = m_pages.constFind(url.path());
        if (url.host() != QLatin1String(kPageHost) || found == m_pages.constEnd() || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads the buffer until the job ends; the bytes are shared, not copied.
        auto* buffer = new QBuffer;
        buffer->setData(found->bytes);
        buffer->open(QIODevice::ReadOnly);
        connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
        job->reply(found->mimeType, buffer);
    }

private:
    static constexpr const char* kPageHost = "pages";

    struct Page {
        QByteArray bytes;
        QByteArray mimeType;
    };
    QHash<QString, Page> m_pages;  // by path; one page per view
};

void RegisterPageScheme() {
    QWebEngineUrlScheme scheme{QByteArray(kPageScheme)};
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(scheme);
}

class WebPage final : public QWebEnginePage {
public:
    explicit WebPage(WebView* view, WebView::Role role) : QWebEnginePage(view), m_view(view), m_role(role) {
        if (m_role == WebView::Role::Unattended) {
            setAudioMuted(true);
            // Nobody is there to grant anything: every request is refused at once.
            connect(this, &QWebEnginePage::featurePermissionRequested, this,
                    [this](const QUrl& origin, Feature feature) {
                        setFeaturePermission(origin, feature, PermissionDeniedByUser);
                    });
            connect(this, &QWebEnginePage::fullScreenRequested, this,
                    [](QWebEngineFullScreenRequest request) { request.reject(); });
        }
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // Only the program's own setContent and load arrive as typed; whatever a page starts
        // itself (links, location, forms, refresh, reload) has another type. A count of our own
        // loads would not do: a load replaced before its request arrives, and about:blank, never
        // come through here, and each such spare count would let the page navigate once.
        if (isMainFrame && type == NavigationTypeTyped) {
            return true;
        }
        // A link the user clicked goes to the browser; anything else a page tries is refused.
        // A script's location.href arrives as a link click too: the view tells them apart by
        // the user's own click.
        if (isMainFrame) {
            if (type == NavigationTypeLinkClicked) {
                m_view->OpenForPage(url);
            }
            // The engine reports a refused navigation as a failed load of its own; the
            // document shown has not changed, so that report is not a completion.
            ++m_view->m_refusedNavigations;
        }
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override {
        // Refused outright for an unattended page: window.open() then answers null and no
        // page is made, however often it is called.
        if (m_role == WebView::Role::Unattended) {
            return nullptr;
        }
        return new PopupPage(profile(), QPointer<WebView>(m_view));
    }

    // A dialog of a page nobody looks at would block the window until someone closed it.
    void javaScriptAlert(const QUrl& origin, const QString& text) override {
        if (m_role != WebView::Role::Unattended) {
            QWebEnginePage::javaScriptAlert(origin, text);
        }
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
        return m_role != WebView::Role::Unattended && QWebEnginePage::javaScriptConfirm(origin, text);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value, QString* result) override {
        return m_role != WebView::Role::Unattended && QWebEnginePage::javaScriptPrompt(origin, text, value, result);
    }
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& old, const QStringList& accepted) override {
        if (m_role == WebView::Role::Unattended) {
            return {};
        }
        return QWebEnginePage::chooseFiles(mode, old, accepted);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString& source) override {
        if (message.startsWith(m_view->m_layoutMarker)) {
            m_view->LayoutReported(QStringView(message).mid(m_view->m_layoutMarker.size()));
            return;
        }
        if (message.startsWith(m_view->m_reportMarker)) {
            emit m_view->ProgramReport(message.mid(m_view->m_reportMarker.size()));
            return;
        }
        qCDebug(lcWebView) << "page console:" << source << line << message;
    }

private:
    WebView* m_view;
    const WebView::Role m_role;
};

WebView::WebView(QWidget* parent, Role role)
    : QWebEngineView(parent),
      m_role(role),
      m_page(new WebPage(this, role)),
      m_layoutMarker(QStringLiteral("velmora-layout:") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                     QLatin1Char(':')),
      m_reportMarker(QStringLiteral("velmora-report:") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                     QLatin1Char(':')),
      m_pagePrefix(QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/')),
      m_pages(PageSchemeHandler::Of(m_page->profile())) {
    m_opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    QWebEngineSettings* settings = m_page->settings();
    // Without it the pages' open() calls never reach createWindow, where the user's click is
    // checked. An unattended page gets nowhere near it.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, role == Role::ResultPages);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    m_page->scripts().insert(
        PageScript(QWebEngineScript::DocumentCreation, QStringLiteral("velmora-compat"), kCompatStyleScript));
    m_page->scripts().insert(PageScript(QWebEngineScript::DocumentReady, QStringLiteral("velmora-layout"),
                                        QString::fromUtf8(kLayoutReportScript).arg(m_layoutMarker)));
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { LoadFinished(ok); });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                RenderProcessTerminated(status, exitCode);
            });
}

WebView::~WebView() {
    // The page outlives this body (it is deleted with the view's children) and must no longer
    // reach the view's handlers.
    m_page->disconnect(this);
    if (m_pages) {
        m_pages->Withdraw(m_pagePrefix);
    }
}

void WebView::LoadPageBytes(const QByteArray& bytes, const QString& mimeType) {
    m_lastBytes = bytes;
    m_lastMimeType = mimeType;
    m_lastUrl.clear();
    m_hasDocument = true;
    ++m_loadSerial;
    if (!m_pages) {
        m_page->setContent(bytes, mimeType);
        return;
    }
    const QString path = m_pagePrefix + QString::number(m_loadSerial);
    m_pages->Publish(m_pagePrefix, path, bytes, mimeType.toLatin1());
    m_page->load(PageSchemeHandler::Address(path));
}

void WebView::Navigate(const QUrl& url) {
    m_lastBytes.clear();
    m_lastUrl = url;
    m_hasDocument = true;
    ++m_loadSerial;
    m_page->load(url);
}

void WebView::ScrollBy(int dx, int dy) {
    m_page->runJavaScript(QStringLiteral("window.scrollBy(%1, %2);").arg(dx).arg(dy),
                          QWebEngineScript::ApplicationWorld);
}

void WebView::SetOpener(Opener opener) { m_opener = std::move(opener); }

bool WebView::OpenOutside(const QUrl& url) const {
    if (!IsWebAddress(url) || !m_opener) {
        return false;
    }
    m_opener(url);
    return true;
}

bool WebView::OpenForPage(const QUrl& url) {
    if (m_role != Role::ResultPages || !m_userClick.isValid() || m_userClick.elapsed() > kUserClickMs) {
        qCDebug(lcWebView) << "refused an address the page opened by itself:" << url;
        return false;
    }
    m_userClick.invalidate();
    return OpenOutside(url);
}

// The page is drawn and clicked in a widget the engine adds to the view; the user's clicks
// are watched there, before the page sees them.
void WebView::childEvent(QChildEvent* event) {
    QWebEngineView::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) {
        event->child()->installEventFilter(this);
    }
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && event->spontaneous()) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton || button == Qt::MiddleButton) {
            m_userClick.start();
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void WebView::AddProgramScript(const QString& name, const QString& source) {
    QString script = source;
    script.replace(QStringLiteral("%REPORT%"), QLatin1Char('\'') + m_reportMarker + QLatin1Char('\''));
    m_page->scripts().insert(PageScript(QWebEngineScript::DocumentReady, name, script));
}

void WebView::RunScript(const QString& script, const std::function<void(const QVariant&)>& callback) {
    if (callback) {
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, callback);
    } else {
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
    }
}

void WebView::LayoutReported(QStringView heightText) {
    bool isNumber = false;
    const int height = heightText.toInt(&isNumber);
    if (!isNumber || height < 0) {
        return;
    }
    m_scrollHeight = height;
    m_pageAnswered = true;
    emit LayoutReady();
}

void WebView::LoadFinished(bool ok) {
    if (!ok && m_refusedNavigations > 0) {
        --m_refusedNavigations;
        return;
    }
    if (!ok) {
        qCDebug(lcWebView) << "load failed:" << url();
    }
    ReportCompletion(QStringLiteral("document.body ? document.body.scrollHeight : -1"), false);
}

void WebView::Rewind() {
    // One script for both, so the height is read from the document at its top.
    ReportCompletion(QStringLiteral("window.scrollTo(0, 0); document.body ? document.body.scrollHeight : -1"), true);
}

// Runs `heightScript` and reports its answer as the document's height: first as its layout when
// `reportLayout`, then as its completion.
void WebView::ReportCompletion(const QString& heightScript, bool reportLayout) {
    const unsigned serial = m_loadSerial;
    QPointer<WebView> self(this);
    // The page runs a pending callback when it is deleted, which happens after the view's own
    // members are gone (the page is the view's child); the view is then no longer there to report.
    const std::weak_ptr<const bool> viewAlive = m_alive;
    m_page->runJavaScript(heightScript, QWebEngineScript::ApplicationWorld,
                          [self, viewAlive, serial, reportLayout](const QVariant& value) {
                              // A newer load has started: its own completion will report.
                              if (viewAlive.expired() || !self || serial != self->m_loadSerial) {
                                  return;
                              }
                              // A page that is gone answers nothing; that is no completion of it.
                              self->m_pageAnswered = self->m_pageAnswered || value.isValid();
                              bool isNumber = false;
                              const int height = value.toInt(&isNumber);
                              self->m_scrollHeight =
                                  (isNumber && height >= 0) ? std::optional<int>(height) : std::nullopt;
                              if (reportLayout && self->m_scrollHeight) {
                                  emit self->LayoutReady();
                                  // A handler of the layout may have started another load.
                                  if (viewAlive.expired() || !self || serial != self->m_loadSerial) {
                                      return;
                                  }
                              }
                              ++self->m_completedLoads;
                              emit self->DocumentCompleted();
                          });
}

void WebView::RenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    if (status == QWebEnginePage::NormalTerminationStatus) {
        return;
    }
    if (m_crashReloads >= kMaxCrashReloads) {
        // A page process that never ran a page at all, however often it was started, is no
        // crash of one page: the engine cannot work here (a broken installation, a missing
        // library), and the window would stay blank without a word.
        if (!m_pageAnswered && !m_engineFailureReported) {
            m_engineFailureReported = true;
            emit EngineFailed(EngineFailureLine(status, exitCode));
        }
        return;
    }
    ++m_crashReloads;
    qCWarning(lcWebView) << "render process ended abnormally; reloading the page";
    if (!m_lastBytes.isEmpty()) {
        LoadPageBytes(m_lastBytes, m_lastMimeType);
    } else if (m_lastUrl.isValid()) {
        Navigate(m_lastUrl);
    }
}

}  // namespace velmora::ui
