#include "ui/itemactions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::ui {

namespace {

// The bar of each item (`.li`, in document order, in both layouts): hidden until the pointer
// rests on the item, at its top right, over whatever lies there, wrapping within the item's
// width (the big pictures are 230 pixels wide). Built only by `draw`, which
// the program calls with the page's actions and items once the page is laid out.
//
// Every listener checks isTrusted: the engine sets it only for the user's own input, so a
// page's script can neither click a bar nor make it report. What is copied or saved never
// passes through the page: the program does it from its own copy of the rows.
const char* const kItemActionsScript = R"JS(
(function () {
    if (window.velmoraItemActions) { return; }
    var report = %REPORT%;
    var sheet = new CSSStyleSheet();
    sheet.replaceSync(
        '.li { position: relative; }' +
        '.velmora-actions { display: none; position: absolute; z-index: 100; top: 3px; right: 4px;' +
        ' max-width: calc(100% - 14px); flex-wrap: wrap; justify-content: flex-end;' +
        ' align-items: center; gap: 2px; padding: 2px 3px; border: 1px solid #ffc8a6; border-radius: 4px;' +
        ' background: rgba(255, 255, 255, 0.97); box-shadow: 0 1px 4px rgba(0, 0, 0, 0.18);' +
        " font: 12px/18px 'Noto Sans CJK SC', sans-serif; white-space: nowrap; }" +
        '.li:hover .velmora-actions { display: flex; }' +
        '.velmora-actions span { padding: 0 5px; border-radius: 3px; color: #ff6a1f; cursor: pointer; }' +
        '.velmora-actions span:hover { background: #ff6a1f; color: #ffffff; }' +
        '.velmora-actions span.velmora-done, .velmora-actions span.velmora-done:hover' +
        ' { color: #8a9099; background: none; cursor: default; }' +
        '.velmora-actions em { padding: 0 6px 0 4px; font-style: normal; color: #d03a1a; }');
    document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);

    function button(action, label, index, done) {
        var span = document.createElement('span');
        span.textContent = label;
        if (done) {
            span.className = 'velmora-done';
        }
        span.addEventListener('click', function (event) {
            event.preventDefault();
            event.stopPropagation();
            if (event.isTrusted && !done) {
                console.debug(report + 'act:' + action + ':' + index);
            }
        });
        return span;
    }

    window.velmoraItemActions = {
        draw: function (setup) {
            var old = document.querySelectorAll('.velmora-actions');
            for (var k = 0; k < old.length; ++k) { old[k].remove(); }
            var items = document.querySelectorAll('.li');
            for (var i = 0; i < items.length && i < setup.items.length; ++i) {
                var item = setup.items[i];
                var bar = document.createElement('div');
                bar.className = 'velmora-actions';
                // A press on the bar is not a press on the item under it.
                bar.addEventListener('mousedown', function (event) { event.stopPropagation(); });
                bar.addEventListener('click', function (event) { event.stopPropagation(); });
                // The commission first: the actions then keep their places at the right edge
                // whatever its length.
                if (item.commission) {
                    var commission = document.createElement('em');
                    commission.textContent = item.commission;
                    bar.appendChild(commission);
                }
                for (var a = 0; a < setup.actions.length; ++a) {
                    var action = setup.actions[a];
                    var done = item.done.indexOf(action.id) >= 0;
                    bar.appendChild(button(action.id, done ? item.doneLabel : action.label, i, done));
                }
                items[i].appendChild(bar);
            }
        }
    };
})();
)JS";

}  // namespace

QString ItemActions::Script() { return QString::fromUtf8(kItemActionsScript); }

void ItemActions::SetPage(std::vector<Action> actions, std::vector<Item> items) {
    m_actions = std::move(actions);
    m_items = std::move(items);
}

void ItemActions::Redraw() { Draw(); }

void ItemActions::Draw() {
    QJsonArray actions;
    for (const Action& action : m_actions) {
        actions.append(QJsonObject{{QStringLiteral("id"), action.id}, {QStringLiteral("label"), action.label}});
    }
    QJsonArray items;
    for (const Item& item : m_items) {
        items.append(QJsonObject{{QStringLiteral("commission"), item.commission},
                                 {QStringLiteral("done"), QJsonArray::fromStringList(item.done)},
                                 {QStringLiteral("doneLabel"), item.doneLabel}});
    }
    const QJsonObject setup{{QStringLiteral("actions"), actions}, {QStringLiteral("items"), items}};
    const QString json = QString::fromUtf8(QJsonDocument(setup).toJson(QJsonDocument::Compact));
    m_runScript(QStringLiteral("window.velmoraItemActions && window.velmoraItemActions.draw(%1);").arg(json));
}

void ItemActions::Report(const QString& message) {
    // "act:<action>:<index>"
    const QStringList parts = message.split(QLatin1Char(':'));
    if (parts.size() != 3 || parts[0] != QLatin1String("act")) {
        return;
    }
    bool isNumber = false;
    const int index = parts[2].toInt(&isNumber);
    if (!isNumber || index < 0 || index >= static_cast<int>(m_items.size())) {
        return;
    }
    for (const Action& action : m_actions) {
        if (action.id == parts[1]) {
            emit Requested(action.id, index);
            return;
        }
    }
}

}  // namespace velmora::ui
