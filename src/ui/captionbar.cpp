/*
 * Builds the frameless window's caption bar: icon, caption, then minimise and close buttons, whose
 * clicks are forwarded as the bar's own signals. A right press asks for the system menu. A left
 * press first asks the window system to move the window. Only if that is refused does the bar move
 * the window itself, through m_dragging and m_dragOffset across press, move and release.
 */
#include "ui/captionbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>
#include <QWindow>

#include "ui/pictures.h"

namespace velmora::ui {

CaptionBar::CaptionBar(QWidget* parent)
    : QWidget(parent),
      m_icon(new QLabel(this)),
      m_caption(new QLabel(this)),
      m_minimise(new QToolButton(this)),
      m_close(new QToolButton(this)) {
    setObjectName(QStringLiteral("captionBar"));
    setFixedHeight(kHeight);
    m_icon->setPixmap(AppIcon().pixmap(18, 18));
    m_caption->setObjectName(QStringLiteral("captionText"));
    m_minimise->setObjectName(QStringLiteral("captionMinimise"));
    m_close->setObjectName(QStringLiteral("captionClose"));
    m_minimise->setText(QStringLiteral("\u2013"));
    m_close->setText(QStringLiteral("\u2715"));
    m_minimise->setToolTip(QStringLiteral("最小化"));
    m_close->setToolTip(QStringLiteral("关闭"));
    // NoFocus keeps a click on these buttons from taking keyboard focus from the keyword box or
    // page; each button spans the bar's full height.
    for (QToolButton* button : {m_minimise, m_close}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        button->setFixedSize(40, kHeight);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_icon);
    // Stretch factor 1 gives the caption all spare width, so the buttons sit at the right edge.
    layout->addWidget(m_caption, 1);
    layout->addWidget(m_minimise);
    layout->addWidget(m_close);
    connect(m_minimise, &QToolButton::clicked, this, &CaptionBar::MinimiseClicked);
    connect(m_close, &QToolButton::clicked, this, &CaptionBar::CloseClicked);
}

void CaptionBar::SetCaption(const QString& caption) { m_caption->setText(caption); }

QString CaptionBar::Caption() const { return m_caption->text(); }

void CaptionBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // Returns before the left-button branch, so a right press never starts a drag.
        emit SystemMenuRequested(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // Let the window manager move the window where it can (Wayland allows nothing
        // else); fall back to moving it ourselves.
        QWindow* handle = window()->windowHandle();
        if (handle != nullptr && handle->startSystemMove()) {
            event->accept();
            return;
        }
        m_dragging = true;
        // Example: a press at global (500, 320) with the frame's top-left at (400, 300) gives
        // offset (100, 20). A move to (560, 340) then places the frame at (460, 320), so the
        // cursor keeps its spot on the bar.
        m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        event->accept();
    }
}

void CaptionBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
    }
}

void CaptionBar::mouseReleaseEvent(QMouseEvent* event) {
    // Any button's release ends the drag; this is harmless when no drag was running.
    m_dragging = false;
    event->accept();
}

void CaptionBar::paintEvent(QPaintEvent*) {
    // Lets the style sheet's background apply to this plain QWidget subclass.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace velmora::ui
