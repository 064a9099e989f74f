/*
 * Gives assistive technology a page-tab-list for each TabStrip, with one child interface per tab.
 * The factory, installed once, makes the list interface; tab interfaces are made when first asked
 * for, registered with QAccessible and cached by index. A tab interface names its tab only by
 * strip and position, and reads caption, rectangle and selection from the strip each time. Its one
 * action, press, goes through TabStrip::PressTab and so acts as a click.
 */
#include "ui/tabstripaccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include "ui/tabstrip.h"

namespace velmora::ui {

namespace {

// One tab, known by its place in the row.
class TabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(TabStrip* strip, int index) : m_strip(strip), m_index(index) {}

    TabStrip* Strip() const { return m_strip; }
    int Index() const { return m_index; }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // Invalid once the strip is destroyed, since the QPointer is then null, or once removals leave
    // the index past the row's end; a removal before it makes it read the following tab.
    bool isValid() const override { return m_strip && m_index < m_strip->Count(); }
    // A tab has no QObject of its own; the strip is reached through parent().
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_strip.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text kind) const override {
        return isValid() && kind == QAccessible::Name ? m_strip->Caption(m_index) : QString();
    }

    QRect rect() const override {
        const QRect tab = isValid() ? m_strip->TabRect(m_index) : QRect();
        // Converts to screen coordinates; a tab scrolled out of view gives an empty rect.
        return tab.isEmpty() ? QRect() : QRect(m_strip->mapToGlobal(tab.topLeft()), tab.size());
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = m_index == m_strip->Marked();
        // Reported both invisible and offscreen while scrolled out of view.
        state.invisible = state.offscreen = m_strip->TabRect(m_index).isEmpty();
        state.disabled = !m_strip->isEnabled();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid() && m_strip->isEnabled()) {
            m_strip->PressTab(m_index);
        }
    }

private:
    QPointer<TabStrip> m_strip;
    int m_index;
};

class TabStripAccessible final : public QAccessibleWidget {
public:
    explicit TabStripAccessible(TabStrip* strip) : QAccessibleWidget(strip, QAccessible::PageTabList) {}

    ~TabStripAccessible() override {
        // Each cached tab interface was registered here, and deleting it through its id also
        // removes it from the registry.
        for (const QAccessible::Id id : std::as_const(m_tabs)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return Strip()->Count(); }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= Strip()->Count()) {
            return nullptr;
        }
        // Reusing the cached id keeps one interface per index, so repeated queries return the same
        // object.
        if (const auto known = m_tabs.constFind(index); known != m_tabs.constEnd()) {
            return QAccessible::accessibleInterface(*known);
        }
        auto* tab = new TabAccessible(Strip(), index);
        // The registry keeps the interface and the cache keeps its id; the hash is mutable because
        // child() is const.
        m_tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* tab = dynamic_cast<const TabAccessible*>(child);
        // Only a valid tab of this strip counts; a tab from another strip gives -1.
        return tab != nullptr && tab->Strip() == Strip() && tab->isValid() ? tab->Index() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        // The coordinates arrive in screen space; a point over no tab gives -1, for which child()
        // returns null.
        return child(Strip()->TabAt(Strip()->mapFromGlobal(QPoint(x, y))));
    }

private:
    TabStrip* Strip() const { return static_cast<TabStrip*>(widget()); }

    mutable QHash<int, QAccessible::Id> m_tabs;  // by place in the row, made when first asked for
};

QAccessibleInterface* TabStripFactory(const QString& className, QObject* object) {
    // The factory is consulted for objects of other classes too, and returns null for anything but
    // a TabStrip.
    if (object != nullptr && className == QLatin1String(TabStrip::staticMetaObject.className())) {
        return new TabStripAccessible(static_cast<TabStrip*>(object));
    }
    return nullptr;
}

}  // namespace

void InstallTabStripAccessibility() {
    // A function-local static runs its initializer once, even across threads, so the factory is
    // never installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(TabStripFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace velmora::ui
