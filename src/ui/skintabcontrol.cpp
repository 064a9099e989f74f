#include "ui/skintabcontrol.h"

#include <QContextMenuEvent>
#include <QMenu>

#include "ui/tabstrip.h"

namespace velmora::ui {

namespace {
constexpr int kBarHeight = 28;
}  // namespace

SkinTabControl::SkinTabControl(QWidget* parent)
    : QWidget(parent), m_bar(new TabStrip(this)), m_pageArea(new QWidget(this)) {
    setObjectName(QStringLiteral("tabControl"));
    m_bar->setObjectName(QStringLiteral("tabBar"));
    m_pageArea->setObjectName(QStringLiteral("tabPage"));
    // The strip reports only the user's clicks, so programmatic changes run no handler.
    connect(m_bar, &TabStrip::TabPressed, this, [this](int index) { UserSelected(index); });
    connect(m_bar, &TabStrip::CloseClicked, this, [this](int index) { CloseButtonClicked(index); });
}

int SkinTabControl::Count() const { return m_bar->Count(); }

void SkinTabControl::AddTab(const QString& caption) { m_bar->AddTab(caption); }

void SkinTabControl::DeleteTab(int index) {
    // The selection stays on the same tab; an earlier deletion moves its index down.
    m_bar->RemoveTab(index);
}

QString SkinTabControl::TabCaption(int index) const { return m_bar->Caption(index); }

int SkinTabControl::ItemIndex() const { return m_bar->Marked(); }

void SkinTabControl::SetItemIndex(int index) { m_bar->SetMarked(index); }

void SkinTabControl::UserSelected(int index) {
    if (index == m_bar->Marked()) {
        return;
    }
    m_bar->SetMarked(index);
    emit Changed();
}

void SkinTabControl::CloseButtonClicked(int index) {
    if (index < 0 || index >= Count()) {
        return;
    }
    UserSelected(index);
    const int closing = ItemIndex();
    if (closing >= 0) {
        emit CloseRequested(closing);
    }
}

void SkinTabControl::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(0, 0, width(), kBarHeight);
    m_pageArea->setGeometry(0, kBarHeight, width(), height() - kBarHeight);
}

void SkinTabControl::contextMenuEvent(QContextMenuEvent* event) {
    // Only over the tabs themselves: the page area belongs to the result page.
    if (m_contextMenu != nullptr && event->pos().y() < kBarHeight) {
        m_contextMenu->popup(event->globalPos());
        event->accept();
    }
}

}  // namespace velmora::ui
