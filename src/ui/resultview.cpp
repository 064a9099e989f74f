#include "ui/resultview.h"

#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

namespace velmora::ui {

ResultView::ResultView(QWidget* parent, int keptViews) : QWidget(parent), m_keptViews(std::max(keptViews, 1)) {
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("pageNotice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_notice->hide();
    // The first view is there from the start, as a single view would be: the window navigates
    // it before any tab exists.
    Kept& first = AddView();
    m_wanted = first.view;
    ShowOnTop(first.view);
}

ResultView::~ResultView() {
    // The views are deleted with the children, after this body: they must no longer reach it.
    for (const Kept& kept : m_views) {
        kept.view->disconnect(this);
    }
}

void ResultView::LoadPageBytes(Owner owner, const QByteArray& bytes, const QString& mimeType) {
    m_lastBytes = bytes;
    m_hasDocument = true;
    Kept& kept = ViewFor(owner);
    Want(kept);
    if (HoldsPage(kept, bytes, mimeType)) {
        kept.view->Rewind();
        return;
    }
    kept.complete = false;
    kept.view->LoadPageBytes(bytes, mimeType);
}

void ResultView::PreparePageBytes(Owner owner, const QByteArray& bytes, const QString& mimeType) {
    if (owner == 0 || bytes.isEmpty()) {
        return;
    }
    const Kept* wanted = Find(m_wanted);
    if (wanted == nullptr || !wanted->complete) {
        return;  // the page the user waits for is still loading
    }
    Kept* kept = OwnView(owner);
    if (kept != nullptr) {
        const bool inSight = kept->view == m_shown || kept->view == m_wanted;
        if (inSight || HoldsPage(*kept, bytes, mimeType)) {
            return;
        }
    } else {
        kept = ViewCount() < MaxViews() ? &AddView() : LeastRecentlyWanted();
        if (kept == nullptr) {
            return;
        }
        kept->owner = owner;
        kept->released = false;
        // Not asked for yet: the first to go when a page that is asked for needs a view.
        kept->wantedAt = 0;
    }
    kept->complete = false;
    kept->view->LoadPageBytes(bytes, mimeType);
}

bool ResultView::HasReadyPage(Owner owner) const {
    return owner != 0 && std::any_of(m_views.begin(), m_views.end(),
                                     [owner](const Kept& k) { return k.owner == owner && k.complete; });
}

void ResultView::Navigate(const QUrl& url) {
    m_lastBytes.clear();
    m_hasDocument = true;
    Kept& kept = *Find(m_shown);
    Want(kept);
    kept.complete = false;
    kept.view->Navigate(url);
}

void ResultView::Release(Owner owner) {
    if (owner == 0) {
        return;
    }
    const auto found =
        std::find_if(m_views.begin(), m_views.end(), [owner](const Kept& k) { return k.owner == owner; });
    if (found == m_views.end()) {
        return;
    }
    found->owner = 0;
    if (found->view == m_shown || found->view == m_wanted) {
        // Still in sight until another page is on top: going now would uncover another tab's
        // page meanwhile. The next page without a view of its own is loaded into it instead.
        found->released = true;
        return;
    }
    Remove(found->view);
}

void ResultView::RunScript(const QString& script, const std::function<void(const QVariant&)>& callback) {
    m_shown->RunScript(script, callback);
}

void ResultView::SetOpener(WebView::Opener opener) {
    m_opener = std::move(opener);
    for (const Kept& kept : m_views) {
        kept.view->SetOpener(m_opener);
    }
}

void ResultView::AddProgramScript(const QString& name, const QString& source) {
    m_scripts.emplace_back(name, source);
    for (const Kept& kept : m_views) {
        kept.view->AddProgramScript(name, source);
    }
}

void ResultView::SetNotice(const QString& text) {
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        m_notice->setGeometry(rect());
        m_notice->raise();
    }
}

QString ResultView::Notice() const { return m_notice->isVisible() ? m_notice->text() : QString(); }

void ResultView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (const Kept& kept : m_views) {
        kept.view->setGeometry(rect());
    }
    m_notice->setGeometry(rect());
}

ResultView::Kept* ResultView::Find(const WebView* view) {
    const auto found = std::find_if(m_views.begin(), m_views.end(), [view](const Kept& k) { return k.view == view; });
    return found == m_views.end() ? nullptr : &*found;
}

// The tab's own view; else a view of no tab; else a new one while there is room; else the one
// asked for least recently, neither shown nor about to be (a page prepared ahead first).
ResultView::Kept& ResultView::ViewFor(Owner owner) {
    if (Kept* own = OwnView(owner)) {
        return *own;
    }
    Kept* chosen = nullptr;
    for (Kept& kept : m_views) {
        if (kept.owner == 0) {
            chosen = &kept;
            break;
        }
    }
    if (chosen == nullptr && ViewCount() < MaxViews()) {
        chosen = &AddView();
    }
    if (chosen == nullptr) {
        chosen = LeastRecentlyWanted();
    }
    if (chosen == nullptr) {
        // Every view is in sight (a single one): the page asked for takes the oldest.
        chosen = &*std::min_element(m_views.begin(), m_views.end(),
                                    [](const Kept& a, const Kept& b) { return a.wantedAt < b.wantedAt; });
    }
    chosen->owner = owner;
    chosen->released = false;
    chosen->complete = false;
    return *chosen;
}

ResultView::Kept* ResultView::OwnView(Owner owner) {
    if (owner == 0) {
        return nullptr;
    }
    const auto found =
        std::find_if(m_views.begin(), m_views.end(), [owner](const Kept& k) { return k.owner == owner; });
    return found == m_views.end() ? nullptr : &*found;
}

// Whether `kept` shows these very bytes, completed: shown again, they need no load.
bool ResultView::HoldsPage(const Kept& kept, const QByteArray& bytes, const QString& mimeType) {
    return kept.complete && !bytes.isEmpty() && kept.view->LastPageBytes() == bytes &&
           kept.view->LastMimeType() == mimeType;
}

ResultView::Kept* ResultView::LeastRecentlyWanted() {
    Kept* chosen = nullptr;
    for (Kept& kept : m_views) {
        const bool inSight = kept.view == m_shown || kept.view == m_wanted;
        if (!inSight && (chosen == nullptr || kept.wantedAt < chosen->wantedAt)) {
            chosen = &kept;
        }
    }
    return chosen;
}

ResultView::Kept& ResultView::AddView() {
    auto* view = new WebView(this);
    view->setGeometry(rect());
    if (m_opener) {
        view->SetOpener(m_opener);
    }
    for (const auto& [name, source] : m_scripts) {
        view->AddProgramScript(name, source);
    }
    connect(view, &WebView::LayoutReady, this, [this, view] { OnLayoutReady(view); });
    connect(view, &WebView::DocumentCompleted, this, [this, view] { OnCompleted(view); });
    connect(view, &WebView::ProgramReport, this, [this, view](const QString& message) {
        if (view == m_shown) {
            emit ProgramReport(message);
        }
    });
    connect(view, &WebView::EngineFailed, this, &ResultView::EngineFailed);
    // Below the page shown, and visible, so that the engine lays its page out at its true size.
    view->lower();
    view->show();
    m_views.push_back(Kept{view});
    return m_views.back();
}

void ResultView::Want(Kept& kept) {
    kept.wantedAt = ++m_clock;
    m_wanted = kept.view;
}

void ResultView::ShowOnTop(WebView* view) {
    const QWidget* focus = QApplication::focusWidget();
    const bool pageHadFocus = m_shown != nullptr && focus != nullptr && m_shown->isAncestorOf(focus);
    if (view != m_shown) {
        m_shown = view;
        view->raise();
        m_notice->raise();
        // Released views that were in sight until now are no longer needed.
        std::vector<WebView*> released;
        for (const Kept& kept : m_views) {
            if (kept.released && kept.view != view && kept.view != m_wanted) {
                released.push_back(kept.view);
            }
        }
        for (WebView* gone : released) {
            Remove(gone);
        }
    }
    // The page's own widget, which the engine makes with the first document, takes the focus
    // and the input; before it exists, the view itself.
    setFocusProxy(view->focusProxy() != nullptr ? view->focusProxy() : view);
    if (pageHadFocus && !view->isAncestorOf(QApplication::focusWidget())) {
        setFocus(Qt::OtherFocusReason);
    }
}

void ResultView::OnLayoutReady(WebView* view) {
    if (view != m_wanted) {
        return;  // a page no longer asked for, finishing below
    }
    ShowOnTop(view);
    emit LayoutReady();
}

void ResultView::OnCompleted(WebView* view) {
    if (Kept* kept = Find(view)) {
        kept->complete = true;
    }
    if (view != m_wanted) {
        return;
    }
    ShowOnTop(view);
    ++m_completedLoads;
    emit DocumentCompleted();
}

void ResultView::Remove(WebView* view) {
    const auto found = std::find_if(m_views.begin(), m_views.end(), [view](const Kept& k) { return k.view == view; });
    if (found == m_views.end()) {
        return;
    }
    m_views.erase(found);
    view->disconnect(this);
    view->hide();
    // Later: a report of its own may be what is running now.
    view->deleteLater();
}

}  // namespace velmora::ui
