#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace velmora::ui {

// The small bar of actions that shows on a result page's item while the pointer rests on it
// ("复制链接", "复制文案", ...), with the item's commission where the reply carried one.
//
// The bar is drawn by a script and style sheet of the program's own script world, so the
// page's bytes stay as they were built, and it reports only the user's own clicks: a click
// that a page's script makes or dispatches is not trusted by the engine and is dropped.
// What an action does is the owner's business; the bar only says which, on which item.
class ItemActions final : public QObject {
    Q_OBJECT
public:
    struct Action {
        QString id;     // what Requested reports
        QString label;  // what the bar shows
    };
    struct Item {
        QString commission;  // shown after the actions; empty for none
        QStringList done;    // actions already done for this item: shown, but not clickable
        QString doneLabel;   // what a done action shows instead of its label
    };

    // Adds the bar's script to `view` (a WebView, or a ResultView that gives it to each of its
    // views), which must outlive this object.
    template <class View>
    explicit ItemActions(View& view)
        : QObject(&view), m_runScript([&view](const QString& script) { view.RunScript(script); }) {
        view.AddProgramScript(QStringLiteral("velmora-item-actions"), Script());
        connect(&view, &View::LayoutReady, this, [this] { Draw(); });
        connect(&view, &View::ProgramReport, this, [this](const QString& message) { Report(message); });
    }

    // The bars of the page being loaded: item i of the page (the i-th item in document order)
    // gets `items[i]`. They are drawn as soon as the page is laid out.
    void SetPage(std::vector<Action> actions, std::vector<Item> items);
    // Draws the bars of the page shown now again, after SetPage changed what they say.
    void Redraw();

signals:
    // The user clicked `action` on item `index` of the page shown.
    void Requested(const QString& action, int index);

private:
    static QString Script();
    void Draw();
    void Report(const QString& message);

    std::function<void(const QString&)> m_runScript;
    std::vector<Action> m_actions;
    std::vector<Item> m_items;
};

}  // namespace velmora::ui
