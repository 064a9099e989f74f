/*
 * Draws and hit-tests a hand-painted row of tabs. Each caption's width is measured once, and
 * PlaceFrom gives each tab a left edge before scrolling. m_first names the first tab in view, and
 * Offset, that tab's left edge, shifts every box that is drawn or hit-tested. Mouse, key and
 * accessibility actions only emit TabPressed or CloseClicked; the owner answers with SetMarked or
 * RemoveTab, which re-clamp the scroll and notify assistive technology. When the last tab ends
 * past the widget's width, two arrow buttons take the row's right end.
 */
#include "ui/tabstrip.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "ui/skin.h"
#include "ui/tabstripaccessible.h"

namespace velmora::ui {

namespace {
constexpr int kHeight = 28;
constexpr int kGap = 2;        // between two tabs
constexpr int kMinWidth = 82;  // a tab of a short keyword
constexpr int kMaxWidth = 180;
constexpr int kTextLeft = 13;  // border and padding before the caption
constexpr int kCloseSize = 20;
constexpr int kCloseRight = 3;  // from the close button to the tab's right edge
constexpr int kCloseTop = 5;
constexpr int kTextToClose = 4;
constexpr int kIconSize = 14;
constexpr int kArrowWidth = 18;
constexpr int kRadius = 5;

// The window's skin.
const QColor kBackground(0xf5, 0xf6, 0xf8);
const QColor kBaseLine(0xc0, 0xc1, 0xc3);
const QColor kPage(0xff, 0xff, 0xff);
const QColor kTabFill(0xec, 0xee, 0xf2);
const QColor kTabHoverFill(0xf7, 0xf8, 0xfa);
const QColor kTabBorder(0xdd, 0xe1, 0xe6);
const QColor kMarkedBorder(0xe3, 0xe6, 0xeb);
const QColor kText(0x4a, 0x4f, 0x57);
const QColor kMarkedText(0xff, 0x6a, 0x1f);
const QColor kDisabledText(0xa3, 0xa8, 0xb0);
}  // namespace

TabStrip::TabStrip(QWidget* parent) : QWidget(parent) {
    UseSkinResources();
    // Installs the accessibility factory once per process; later strips find it already in place.
    InstallTabStripAccessibility();
    m_closeIcon = QIcon(QStringLiteral(":/velmora/tab-close.svg"));
    m_closeIconHover = QIcon(QStringLiteral(":/velmora/tab-close-hover.svg"));
    // Mouse tracking delivers moves with no button pressed, which keeps the hover fill and the
    // close button's hover icon current.
    setMouseTracking(true);
    // Reached with the Tab key, not taken by a click: a click on a tab leaves the focus
    // where the user was typing.
    setFocusPolicy(Qt::TabFocus);
    // paintEvent fills the whole rectangle first, so Qt need not clear the background beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_markedFont = MarkedFont(font());
}

QFont TabStrip::MarkedFont(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

int TabStrip::WidthFor(const QString& caption) const {
    // Measured in the marked tab's bolder face, so that marking a tab never moves the others.
    const int textWidth = QFontMetrics(m_markedFont).horizontalAdvance(caption);
    // Worked example: a caption 40 pixels wide needs 13+40+4+20+3 = 80, which is raised to 82; one
    // 200 wide needs 240, which is cut to 180, and paint then elides the caption.
    return std::clamp(kTextLeft + textWidth + kTextToClose + kCloseSize + kCloseRight, kMinWidth, kMaxWidth);
}

void TabStrip::PlaceFrom(std::size_t index) {
    for (std::size_t i = index; i < m_tabs.size(); ++i) {
        // Each tab starts kGap after its predecessor's right edge, and tabs before `index` keep
        // their place: widths 82 and 100 give lefts 0 and 84. Adding at the end therefore lays out
        // only the new tab.
        m_tabs[i].left = i == 0 ? 0 : m_tabs[i - 1].Right() + kGap;
    }
}

void TabStrip::AddTab(const QString& caption) {
    // Left 0 is a placeholder; PlaceFrom sets the real edge on the next line.
    m_tabs.push_back(Tab{caption, 0, WidthFor(caption)});
    PlaceFrom(m_tabs.size() - 1);
    update();
    TellAssistiveTechnology(QAccessible::ObjectReorder);
}

void TabStrip::RemoveTab(int index) {
    if (index < 0 || index >= Count()) {
        return;
    }
    m_tabs.erase(m_tabs.begin() + index);
    PlaceFrom(static_cast<std::size_t>(index));
    // Removing the marked tab leaves none marked rather than picking a neighbour. A later marked
    // tab moves down so it still names the same tab: marked 3, removing 1, gives 2.
    if (m_marked == index) {
        m_marked = -1;
    } else if (m_marked > index) {
        --m_marked;
    }
    // Hover and a pending close press are dropped, since their indices may now name other tabs.
    m_hoverTab = -1;
    m_pressedClose = -1;
    // The row may have stopped overflowing, or may now end earlier, so the first tab in view is
    // brought back within range.
    ClampFirst();
    update();
    TellAssistiveTechnology(QAccessible::ObjectReorder);
}

void TabStrip::PressTab(int index) {
    if (index >= 0 && index < Count()) {
        emit TabPressed(index);
    }
}

QString TabStrip::Caption(int index) const {
    return index >= 0 && index < Count() ? m_tabs[static_cast<std::size_t>(index)].caption : QString();
}

void TabStrip::SetMarked(int index) {
    // An out-of-range index marks nothing. The Selection notice goes out even when the mark is
    // unchanged.
    m_marked = index >= 0 && index < Count() ? index : -1;
    if (m_marked >= 0) {
        KeepInView(m_marked);
    }
    update();
    TellAssistiveTechnology(QAccessible::Selection);
}

void TabStrip::TellAssistiveTechnology(QAccessible::Event what) {
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, what);
        if (what == QAccessible::Selection && m_marked >= 0) {
            // A Selection notice names the marked tab as its child, so a screen reader can
            // announce that tab.
            event.setChild(m_marked);
        }
        QAccessible::updateAccessibility(&event);
    }
}

bool TabStrip::Overflows() const { return !m_tabs.empty() && m_tabs.back().Right() > width(); }

// While the arrows show, the tabs' area ends before both arrows and a gap: a width of 400 gives
// 400-36-2 = 362.
int TabStrip::TabsRight() const { return Overflows() ? width() - 2 * kArrowWidth - kGap : width(); }

int TabStrip::Offset() const { return m_tabs.empty() ? 0 : m_tabs[static_cast<std::size_t>(m_first)].left; }

QRect TabStrip::Box(const Tab& tab) const { return {tab.left - Offset(), 0, tab.width, kHeight}; }

QRect TabStrip::CloseBox(const Tab& tab) const {
    // QRect::right() is the last pixel, so right()+1 is the tab's edge. A tab at 0 wide 82 puts
    // its button at x 82-3-20 = 59, y 5.
    return {Box(tab).right() + 1 - kCloseRight - kCloseSize, kCloseTop, kCloseSize, kCloseSize};
}

QRect TabStrip::TabRect(int index) const {
    if (index < m_first || index >= Count()) {
        return {};
    }
    const QRect box = Box(m_tabs[static_cast<std::size_t>(index)]);
    // Tabs before the first in view, and tabs starting past the tabs' area, give an empty rect; a
    // partly visible tab is cut at the area's end.
    return box.left() < TabsRight() ? box.intersected(QRect(0, 0, TabsRight(), kHeight)) : QRect();
}

QRect TabStrip::CloseButtonRect(int index) const {
    if (index < m_first || index >= Count()) {
        return {};
    }
    const QRect close = CloseBox(m_tabs[static_cast<std::size_t>(index)]);
    // The button counts only when it lies wholly within the tabs' area; a half-visible one can't
    // be clicked.
    return close.right() < TabsRight() ? close : QRect();
}

int TabStrip::TabAt(QPoint pos) const {
    if (pos.y() < 0 || pos.y() >= kHeight || pos.x() < 0 || pos.x() >= TabsRight()) {
        return -1;
    }
    // From widget to row coordinates, the same ones the tabs' left edges use.
    const int x = pos.x() + Offset();
    // The first tab whose right edge lies past x; the gaps between tabs belong to none.
    const auto found = std::lower_bound(m_tabs.begin() + m_first, m_tabs.end(), x,
                                        [](const Tab& tab, int at) { return tab.Right() <= at; });
    // lower_bound works because right edges rise along the row. With tabs [0,82) and [84,184), x
    // 83 finds the second tab, whose left 84 is past x, so the result is -1.
    return found != m_tabs.end() && found->left <= x ? static_cast<int>(found - m_tabs.begin()) : -1;
}

QSize TabStrip::sizeHint() const { return {kMinWidth * 4, kHeight}; }

QRect TabStrip::ArrowRect(Arrow arrow) const {
    if (!Overflows() || arrow == Arrow::None) {
        return {};
    }
    // Back sits left of Forward at the row's end: a width of 400 puts them at x 364 and 382, inset
    // 2 pixels top and bottom.
    const int left = width() - (arrow == Arrow::Back ? 2 : 1) * kArrowWidth;
    return {left, 2, kArrowWidth, kHeight - 4};
}

TabStrip::Arrow TabStrip::ArrowAt(QPoint pos) const {
    for (Arrow arrow : {Arrow::Back, Arrow::Forward}) {
        if (ArrowRect(arrow).contains(pos)) {
            return arrow;
        }
    }
    return Arrow::None;
}

bool TabStrip::CanScroll(Arrow arrow) const {
    if (!Overflows()) {
        return false;
    }
    if (arrow == Arrow::Back) {
        return m_first > 0;
    }
    // Forward stays usable while the last tab's box reaches the tabs' area end or beyond.
    return Box(m_tabs.back()).right() >= TabsRight();
}

void TabStrip::ScrollTo(int first) {
    // Negative targets from Back or the wheel stop at 0; ClampFirst bounds the other end.
    m_first = std::max(0, first);
    ClampFirst();
    update();
}

void TabStrip::ClampFirst() {
    if (!Overflows()) {
        m_first = 0;
        return;
    }
    // Never further than needed to show the last tab whole.
    const int end = m_tabs.back().Right();
    // lastUseful becomes the smallest first index from which the last tab still ends within the
    // area. Example: TabsRight 362 and width-100 tabs at 0, 102, 204, 306, 408 give an end of 508.
    // Starting at 306 spans 202 and at 204 spans 304, both within 362; starting at 102 spans 406,
    // which is past it, so lastUseful is 2.
    int lastUseful = Count() - 1;
    while (lastUseful > 0 && end - m_tabs[static_cast<std::size_t>(lastUseful - 1)].left <= TabsRight()) {
        --lastUseful;
    }
    m_first = std::clamp(m_first, 0, lastUseful);
}

void TabStrip::KeepInView(int index) {
    if (index < m_first) {
        // A tab before the view becomes the first in view.
        m_first = index;
    }
    const Tab& tab = m_tabs[static_cast<std::size_t>(index)];
    // Otherwise the view moves forward one tab at a time until the tab's last pixel lies before
    // the tabs' area end, but never past the tab itself.
    while (m_first < index && Box(tab).right() >= TabsRight()) {
        ++m_first;
    }
    ClampFirst();
}

void TabStrip::SetHover(int tab, bool overClose) {
    // Repaints only on a real change, since every mouse move comes through here.
    if (tab != m_hoverTab || overClose != m_hoverClose) {
        m_hoverTab = tab;
        m_hoverClose = overClose;
        update();
    }
}

void TabStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Other buttons are ignored, so the event goes on to the parent widget.
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Arrow clicks are handled whether or not the arrow can scroll, and never reach the tabs.
    if (const Arrow arrow = ArrowAt(pos); arrow != Arrow::None) {
        if (CanScroll(arrow)) {
            ScrollTo(m_first + (arrow == Arrow::Back ? -1 : 1));
        }
        return;
    }
    const int index = TabAt(pos);
    if (index < 0) {
        return;
    }
    if (CloseButtonRect(index).contains(pos)) {
        m_pressedClose = index;  // a click: it closes on the release, if still over the button
        return;
    }
    // A tab is picked on the press, not the release.
    emit TabPressed(index);
}

// With the focus on the row, the arrow keys pick the neighbouring tab, as a click on it
// would, and Delete closes the marked one, as its close button would.
void TabStrip::keyPressEvent(QKeyEvent* event) {
    const int count = Count();
    int target = -1;
    switch (event->key()) {
        case Qt::Key_Left:
            // With none marked (-1), Left finds nothing while Right picks tab 0, provided a tab
            // exists.
            target = m_marked > 0 ? m_marked - 1 : -1;
            break;
        case Qt::Key_Right:
            target = m_marked + 1 < count ? m_marked + 1 : -1;
            break;
        case Qt::Key_Home:
            target = count > 0 ? 0 : -1;
            break;
        case Qt::Key_End:
            // On an empty row this is -1, which is skipped below.
            target = count - 1;
            break;
        case Qt::Key_Delete:
            if (m_marked >= 0) {
                emit CloseClicked(m_marked);
            }
            return;
        default:
            // Other keys, Tab among them, go to the base class, so focus moves on as usual.
            QWidget::keyPressEvent(event);
            return;
    }
    // Picking the tab already marked emits nothing.
    if (target >= 0 && target != m_marked) {
        emit TabPressed(target);
    }
}

void TabStrip::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints so the dotted focus frame on the marked tab appears or goes.
    update();
}

void TabStrip::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TabStrip::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = m_pressedClose;
    // Cleared before the check, so a release anywhere else cancels the press without closing.
    m_pressedClose = -1;
    if (event->button() == Qt::LeftButton && pressed >= 0 &&
        CloseButtonRect(pressed).contains(event->position().toPoint())) {
        emit CloseClicked(pressed);
    }
}

void TabStrip::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int index = TabAt(pos);
    SetHover(index, index >= 0 && CloseButtonRect(index).contains(pos));
}

void TabStrip::leaveEvent(QEvent*) { SetHover(-1, false); }

void TabStrip::wheelEvent(QWheelEvent* event) {
    // A horizontal-only wheel or swipe is used when there is no vertical movement.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (!Overflows() || delta == 0) {
        event->ignore();
        return;
    }
    // A tab per notch of a wheel; a touchpad's small steps add up to one.
    constexpr int kNotch = 120;
    m_wheel += delta;
    const int tabs = m_wheel / kNotch;
    // Integer division truncates toward zero, so the leftover keeps the movement's sign. Three
    // touchpad steps of 40 reach 120 and scroll one tab back; -240 at once scrolls two tabs
    // forward.
    m_wheel -= tabs * kNotch;
    if (tabs != 0) {
        ScrollTo(m_first - tabs);
    }
}

// A new width moves TabsRight and may start or stop the overflow.
void TabStrip::resizeEvent(QResizeEvent*) { SettleScroll(); }

void TabStrip::SettleScroll() {
    if (m_marked >= 0) {
        KeepInView(m_marked);
    } else {
        ClampFirst();
    }
}

bool TabStrip::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = TabAt(help->pos());
        if (index >= 0) {
            // Shows the full caption, which may be elided on the tab, and keeps the tip while the
            // cursor stays within the tab's visible rect.
            QToolTip::showText(help->globalPos(), Caption(index), this, TabRect(index));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    if (event->type() == QEvent::FontChange) {
        // The tabs were measured in the old face.
        m_markedFont = MarkedFont(font());
        for (Tab& tab : m_tabs) {
            tab.width = WidthFor(tab.caption);
        }
        PlaceFrom(0);
        SettleScroll();
        update();
    }
    return QWidget::event(event);
}

void TabStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    // The line the unmarked tabs stand on, with the page's white below it.
    painter.fillRect(0, kHeight - 2, width(), 1, kBaseLine);
    painter.fillRect(0, kHeight - 1, width(), 1, kPage);
    painter.setClipRect(0, 0, TabsRight(), kHeight);
    // Painting stops at the first tab starting past the tabs' area, so only tabs in view are
    // drawn.
    for (int i = m_first; i < Count() && Box(m_tabs[static_cast<std::size_t>(i)]).left() < TabsRight(); ++i) {
        PaintTab(painter, i);
    }
    painter.setClipping(false);
    if (Overflows()) {
        painter.fillRect(TabsRight(), 0, width() - TabsRight(), kHeight - 2, kBackground);
        PaintArrow(painter, Arrow::Back);
        PaintArrow(painter, Arrow::Forward);
    }
}

void TabStrip::PaintTab(QPainter& painter, int index) const {
    const Tab& tab = m_tabs[static_cast<std::size_t>(index)];
    const bool marked = index == m_marked;
    const bool hover = index == m_hoverTab && isEnabled();
    const QRect box = Box(tab);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(box, Qt::IntersectClip);
    // The outline's bottom corners lie below the row, so only its top ones show.
    QPainterPath outline;
    // Half-pixel offsets centre the one-pixel pen on pixel edges. The rect runs kRadius below the
    // row and is clipped to the box, so the bottom corners are cut off.
    outline.addRoundedRect(QRectF(box.left() + 0.5, 0.5, box.width() - 1, kHeight + kRadius), kRadius, kRadius);
    // The fill also covers the base line and page rows within the box, so the marked tab, in the
    // page's colour, runs into the page below.
    painter.fillPath(outline, marked ? kPage : hover ? kTabHoverFill : kTabFill);
    painter.setPen(QPen(marked ? kMarkedBorder : kTabBorder, 1));
    painter.drawPath(outline);
    painter.restore();

    const QRect close = CloseBox(tab);
    const int textLeft = box.left() + kTextLeft;
    // The caption lies between the left padding and kTextToClose before the button. A tab 82 wide
    // gives 59-4-13 = 42 pixels.
    const QRect text(textLeft, 0, close.left() - kTextToClose - textLeft, kHeight - 1);
    painter.setFont(marked ? m_markedFont : font());
    painter.setPen(!isEnabled() ? kDisabledText : marked ? kMarkedText : kText);
    painter.drawText(text, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(tab.caption, Qt::ElideRight, text.width()));
    if (marked && hasFocus()) {
        // Where the arrow keys act.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kMarkedText, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(text).adjusted(-2.5, 3.5, 2.5, -3.5), 2, 2);
        painter.restore();
    }

    const bool closeHover = hover && m_hoverClose;
    const QIcon& icon = closeHover ? m_closeIconHover : m_closeIcon;
    // (20-14)/2 = 3 pixels on each side leave the 14-pixel icon centred in the 20-pixel button.
    constexpr int kIconInset = (kCloseSize - kIconSize) / 2;
    icon.paint(&painter, close.adjusted(kIconInset, kIconInset, -kIconInset, -kIconInset), Qt::AlignCenter,
               isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void TabStrip::PaintArrow(QPainter& painter, Arrow arrow) const {
    const QRect box = ArrowRect(arrow);
    const bool usable = isEnabled() && CanScroll(arrow);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kTabBorder, 1));
    painter.setBrush(kTabFill);
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.setPen(QPen(usable ? kText : kDisabledText, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF centre = QRectF(box).center();
    // For Back, dx 2 puts the chevron's tip 2 left of centre and its ends 2 right of it, so it
    // points left; Forward mirrors this.
    const qreal dx = arrow == Arrow::Back ? 2 : -2;
    const QPointF chevron[] = {centre + QPointF(dx, -4), centre + QPointF(-dx, 0), centre + QPointF(dx, 4)};
    painter.drawPolyline(chevron, 3);
    painter.restore();
}

}  // namespace velmora::ui
