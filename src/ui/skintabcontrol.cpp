#include "ui/skintabcontrol.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>

namespace velmora::ui {

namespace {
constexpr int kBarHeight = 28;

// Counts a program change of the bar, during which its signals are not the user's.
class QuietScope final {
public:
    explicit QuietScope(int& counter) : m_counter(counter) { ++m_counter; }
    ~QuietScope() { --m_counter; }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    int& m_counter;
};
}  // namespace

SkinTabControl::SkinTabControl(QWidget* parent)
    : QWidget(parent), m_bar(new QTabBar(this)), m_pageArea(new QWidget(this)) {
    setObjectName(QStringLiteral("tabControl"));
    m_bar->setObjectName(QStringLiteral("tabBar"));
    m_pageArea->setObjectName(QStringLiteral("tabPage"));
    m_bar->setTabsClosable(true);
    m_bar->setMovable(false);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(true);
    m_bar->setElideMode(Qt::ElideRight);
    m_bar->setDocumentMode(true);
    m_bar->setFocusPolicy(Qt::NoFocus);
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        if (m_quiet == 0) {
            UserSelected(index);
        }
    });
    connect(m_bar, &QTabBar::tabCloseRequested, this, [this](int index) { CloseButtonClicked(index); });
    m_bar->installEventFilter(this);
}

int SkinTabControl::Count() const { return m_bar->count(); }

void SkinTabControl::AddTab(const QString& caption) {
    QuietScope quiet(m_quiet);
    m_bar->addTab(caption);
    m_bar->setTabToolTip(m_bar->count() - 1, caption);
    if (m_selected < 0 || m_selected >= m_bar->count()) {
        SyncBar();
    }
}

void SkinTabControl::DeleteTab(int index) {
    if (index < 0 || index >= m_bar->count()) {
        return;
    }
    QuietScope quiet(m_quiet);
    m_bar->removeTab(index);
    // The selection stays on the same tab; an earlier deletion moves its index down.
    if (m_selected == index) {
        m_selected = -1;
    } else if (m_selected > index) {
        --m_selected;
    }
    SyncBar();
}

QString SkinTabControl::TabCaption(int index) const { return m_bar->tabText(index); }

void SkinTabControl::SetItemIndex(int index) {
    m_selected = (index >= 0 && index < m_bar->count()) ? index : -1;
    QuietScope quiet(m_quiet);
    SyncBar();
}

void SkinTabControl::SyncBar() {
    if (m_selected >= 0) {
        m_bar->setCurrentIndex(m_selected);
    }
    // With no tab selected the bar still marks one (a QTabBar cannot mark none); the page
    // area shows no tab's page then, which is what the window relies on.
}

void SkinTabControl::UserSelected(int index) {
    if (index == m_selected) {
        return;
    }
    m_selected = index;
    if (m_onChange) {
        m_onChange();
    }
}

void SkinTabControl::CloseButtonClicked(int index) {
    if (index < 0 || index >= m_bar->count()) {
        return;
    }
    if (index != m_selected) {
        {
            QuietScope quiet(m_quiet);
            m_bar->setCurrentIndex(index);
        }
        UserSelected(index);
    }
    const int closing = m_selected;
    if (closing < 0) {
        return;
    }
    bool canClose = true;
    if (m_onClose) {
        m_onClose(closing, canClose);
    }
    if (!canClose) {
        return;
    }
    DeleteTab(closing);
    if (m_onAfterClose) {
        m_onAfterClose();
    }
}

void SkinTabControl::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(0, 0, width(), kBarHeight);
    m_pageArea->setGeometry(0, kBarHeight, width(), height() - kBarHeight);
}

bool SkinTabControl::eventFilter(QObject* watched, QEvent* event) {
    // With no tab selected the bar still marks one, and a click on the marked tab is no
    // change to the bar, which then stays silent; for the window it is a selection.
    if (watched == m_bar && event->type() == QEvent::MouseButtonPress && m_quiet == 0) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int index = m_bar->tabAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index >= 0 && index == m_bar->currentIndex() && index != m_selected) {
            UserSelected(index);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SkinTabControl::contextMenuEvent(QContextMenuEvent* event) {
    // Only over the tabs themselves: the page area belongs to the result page.
    if (m_contextMenu != nullptr && event->pos().y() < kBarHeight) {
        m_contextMenu->popup(event->globalPos());
        event->accept();
    }
}

}  // namespace velmora::ui
