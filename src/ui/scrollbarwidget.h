#pragma once

#include <QScrollBar>

namespace velmora::view {
class BaseScrollBar;
}

namespace velmora::ui {

// Shows a plain scroll bar's state as a vertical bar and feeds the user's moves (arrows,
// track, thumb) back into it; the plain bar decides, this widget only mirrors it. It never
// takes the input focus, so the page keeps it.
class ScrollBarWidget final : public QScrollBar {
    Q_OBJECT
public:
    // `bar` is not owned and must outlive the widget.
    explicit ScrollBarWidget(view::BaseScrollBar& bar, QWidget* parent = nullptr);

    // Reads the plain bar's state again; the window calls it after changing the bar.
    void Sync();

signals:
    void MouseEntered();

protected:
    void enterEvent(QEnterEvent* event) override;

private:
    view::BaseScrollBar& m_bar;
    bool m_syncing = false;
};

}  // namespace velmora::ui
