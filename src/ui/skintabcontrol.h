#pragma once

#include <QString>
#include <QWidget>

class QMenu;

namespace velmora::ui {

class TabStrip;

// The tab strip with close buttons on its tabs and one page area that all tabs share (the
// window shows the selected tab's page there). Only the user's choices are reported:
// selecting from the program, adding and deleting tabs report nothing.
//
// A close acts on the selected tab: clicking the close button of another tab first selects
// it (which reports Changed), then asks the owner to close the selected tab. The owner
// deletes the tab, with whatever it keeps for it, when it agrees.
class SkinTabControl final : public QWidget {
    Q_OBJECT
public:
    explicit SkinTabControl(QWidget* parent = nullptr);

    int Count() const;
    void AddTab(const QString& caption);
    void DeleteTab(int index);
    QString TabCaption(int index) const;
    // -1 means no tab is selected, which the program may set while tabs exist.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // The area below the tabs, where the window puts the web view and its scroll bar.
    QWidget* PageArea() const { return m_pageArea; }
    TabStrip* Bar() const { return m_bar; }

    // Shown on a right click over the strip.
    void SetContextMenu(QMenu* menu) { m_contextMenu = menu; }

    // The close button's action on tab `index`, as a click on it does.
    void CloseButtonClicked(int index);

signals:
    // The user selected another tab.
    void Changed();
    // The user asked to close tab `index`, which is the selected one by now.
    void CloseRequested(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void UserSelected(int index);

    TabStrip* m_bar;
    QWidget* m_pageArea;
    QMenu* m_contextMenu = nullptr;
};

}  // namespace velmora::ui
