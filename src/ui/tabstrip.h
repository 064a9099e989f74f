#pragma once

#include <QAccessible>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace velmora::ui {

// The row of tabs above the result page, drawn in the window's skin: captions, a close
// button on each tab, one tab marked (or none), and arrow buttons that scroll the row when
// it is wider than the window.
//
// It is drawn by hand rather than with QTabBar, which lays out, measures and elides every
// tab again whenever one is added or selected: past a few dozen tabs that cost the window
// more than the rest of a search together. Here a tab's width is measured once, when it is
// added, and only the tabs in view are drawn.
//
// It only reports the user's clicks (and their keyboard equivalents: the arrow keys, Home, End
// and Delete while it has the focus); what they mean is its owner's business.
class TabStrip final : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);

    int Count() const { return static_cast<int>(m_tabs.size()); }
    void AddTab(const QString& caption);
    void RemoveTab(int index);
    QString Caption(int index) const;
    // The marked tab, or -1 for none. Marking a tab scrolls it into view.
    int Marked() const { return m_marked; }
    void SetMarked(int index);

    // Where tab `index` and its close button are drawn now; empty while scrolled out of view.
    QRect TabRect(int index) const;
    QRect CloseButtonRect(int index) const;
    int TabAt(QPoint pos) const;
    // As a click on the tab would (for assistive technology).
    void PressTab(int index);
    // The first tab in view; the arrows move it.
    int FirstInView() const { return m_first; }
    bool Overflows() const;

    QSize sizeHint() const override;

signals:
    void TabPressed(int index);
    void CloseClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Tab {
        QString caption;
        int left;   // from the row's start, before scrolling
        int width;  // without the gap to the next tab
        int Right() const { return left + width; }
    };
    enum class Arrow { None, Back, Forward };

    static QFont MarkedFont(QFont font);
    int WidthFor(const QString& caption) const;
    void PlaceFrom(std::size_t index);  // lays out the tabs from `index` on after their widths
    int TabsRight() const;              // where the tabs' area ends: before the arrows when they show
    int Offset() const;                 // how far the row is scrolled
    // Where a tab and its close button lie now, whether in view or not.
    QRect Box(const Tab& tab) const;
    QRect CloseBox(const Tab& tab) const;
    QRect ArrowRect(Arrow arrow) const;
    Arrow ArrowAt(QPoint pos) const;
    bool CanScroll(Arrow arrow) const;
    void ScrollTo(int first);
    void KeepInView(int index);
    void ClampFirst();
    void SettleScroll();  // after the row or the tabs changed size: the marked tab in view
    void SetHover(int tab, bool overClose);
    void TellAssistiveTechnology(QAccessible::Event what);
    void PaintTab(QPainter& painter, int index) const;
    void PaintArrow(QPainter& painter, Arrow arrow) const;

    std::vector<Tab> m_tabs;
    int m_marked = -1;
    int m_first = 0;
    int m_hoverTab = -1;
    bool m_hoverClose = false;
    int m_pressedClose = -1;  // the close button under a press, until its release
    int m_wheel = 0;          // wheel movement not yet turned into whole tabs
    QFont m_markedFont;
    QIcon m_closeIcon;
    QIcon m_closeIconHover;
};

}  // namespace velmora::ui
