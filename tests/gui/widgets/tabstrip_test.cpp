// The tab strip: which of its changes run the window's handlers, in which order a close
// runs them, and where the selection ends up after a tab is deleted.

#include "ui/tabstrip.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

#include "ui/skintabcontrol.h"
#include "widgettests.h"

namespace {

using velmora::ui::SkinTabControl;
using velmora::ui::TabStrip;

class SkinTabControlTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void programChangesRunNoHandler();
    void mouseClickOnTabRunsChangeOnce();
    void mouseClickAfterSelectionCleared();
    void closeButton_data();
    void closeButton();
    void refusedCloseKeepsTab();
    void deleteTabKeepsSelectionOnSameTab_data();
    void deleteTabKeepsSelectionOnSameTab();
    void contextMenuOnlyOverTabRow();
    void tabsSizeToCaptionsAndHitWhereDrawn();
    void longRowScrollsAndKeepsTheSelectedTabInView();
    void closeNeedsPressAndReleaseOnTheButton();
    void assistiveTechnologySeesTheTabsAndSelects();

private:
    void MakeStrip(const QStringList& captions);
    void ClickTab(int index);
    void ClickCloseButton(int index);
    QStringList Captions() const;
    QString Selected() const;

    std::unique_ptr<SkinTabControl> m_strip;
    // Every handler call, with what the strip reported while it ran.
    QStringList m_calls;
    bool m_allowClose = true;
};

void SkinTabControlTest::init() {
    m_calls.clear();
    m_allowClose = true;
}

void SkinTabControlTest::cleanup() { m_strip.reset(); }

void SkinTabControlTest::MakeStrip(const QStringList& captions) {
    m_strip = std::make_unique<SkinTabControl>();
    m_strip->resize(640, 300);
    connect(m_strip.get(), &SkinTabControl::Changed, this,
            [this] { m_calls << QStringLiteral("change sel=%1").arg(m_strip->ItemIndex()); });
    // Does what the window does: show the left neighbour, or the right one when the
    // first tab closes, or nothing when this is the last tab; then delete the tab.
    connect(m_strip.get(), &SkinTabControl::CloseRequested, this, [this](int index) {
        m_calls << QStringLiteral("close %1 of %2").arg(index).arg(m_strip->Count());
        if (!m_allowClose) {
            return;
        }
        if (m_strip->Count() < 2) {
            m_strip->SetItemIndex(-1);
        } else {
            m_strip->SetItemIndex(index > 0 ? index - 1 : 1);
        }
        m_strip->DeleteTab(index);
        m_calls << QStringLiteral("after count=%1 sel=%2").arg(m_strip->Count()).arg(m_strip->ItemIndex());
    });
    for (const QString& caption : captions) {
        m_strip->AddTab(caption);
    }
    m_strip->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_strip.get()));
}

void SkinTabControlTest::ClickTab(int index) {
    TabStrip* bar = m_strip->Bar();
    QVERIFY(!bar->TabRect(index).isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(index).center());
}

void SkinTabControlTest::ClickCloseButton(int index) {
    TabStrip* bar = m_strip->Bar();
    const QRect button = bar->CloseButtonRect(index);
    QVERIFY2(!button.isEmpty(), "the tab's close button is not in view");
    QTest::mouseClick(bar, Qt::LeftButton, {}, button.center());
}

QStringList SkinTabControlTest::Captions() const {
    QStringList captions;
    for (int i = 0; i < m_strip->Count(); ++i) {
        captions << m_strip->TabCaption(i);
    }
    return captions;
}

QString SkinTabControlTest::Selected() const {
    const int index = m_strip->ItemIndex();
    return index < 0 ? QString() : m_strip->TabCaption(index);
}

void SkinTabControlTest::programChangesRunNoHandler() {
    MakeStrip({});
    m_strip->AddTab(QStringLiteral("连衣裙"));
    m_strip->AddTab(QStringLiteral("T恤"));
    m_strip->AddTab(QStringLiteral("所有类目"));
    m_strip->SetItemIndex(2);
    QCOMPARE(m_strip->ItemIndex(), 2);
    m_strip->SetItemIndex(0);
    m_strip->DeleteTab(1);
    m_strip->SetItemIndex(1);
    m_strip->DeleteTab(1);
    // No tab selected while tabs exist: the window uses this on its way to closing the last.
    m_strip->SetItemIndex(-1);
    QCOMPARE(m_strip->ItemIndex(), -1);
    QCOMPARE(m_strip->Count(), 1);
    QCOMPARE(m_calls, QStringList());
}

void SkinTabControlTest::mouseClickOnTabRunsChangeOnce() {
    MakeStrip({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    m_strip->SetItemIndex(0);
    ClickTab(2);
    QCOMPARE(m_calls, QStringList{QStringLiteral("change sel=2")});
    // The tab already selected: nothing changes, nothing runs.
    ClickTab(2);
    QCOMPARE(m_calls.size(), 1);
    ClickTab(1);
    QCOMPARE(m_calls, (QStringList{QStringLiteral("change sel=2"), QStringLiteral("change sel=1")}));
}

void SkinTabControlTest::mouseClickAfterSelectionCleared() {
    // With the selection cleared, clicking the tab that was selected last is a selection
    // like any other.
    MakeStrip({QStringLiteral("a"), QStringLiteral("b")});
    m_strip->SetItemIndex(1);
    m_strip->SetItemIndex(-1);
    ClickTab(1);
    QCOMPARE(m_calls, QStringList{QStringLiteral("change sel=1")});
    QCOMPARE(m_strip->ItemIndex(), 1);

    // A right click is not a selection.
    m_calls.clear();
    m_strip->SetItemIndex(-1);
    QTest::mouseClick(m_strip->Bar(), Qt::RightButton, {}, m_strip->Bar()->TabRect(1).center());
    QCOMPARE(m_calls, QStringList());
    QCOMPARE(m_strip->ItemIndex(), -1);
}

void SkinTabControlTest::closeButton_data() {
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("captionsAfter");
    QTest::addColumn<QString>("selectedAfter");

    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("selected tab") << abc << 1 << 1
                                  << QStringList{QStringLiteral("close 1 of 3"), QStringLiteral("after count=2 sel=0")}
                                  << QStringList{QStringLiteral("a"), QStringLiteral("c")} << QStringLiteral("a");
    QTest::newRow("another tab is selected first")
        << abc << 0 << 2
        << QStringList{QStringLiteral("change sel=2"), QStringLiteral("close 2 of 3"),
                       QStringLiteral("after count=2 sel=1")}
        << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("b");
    // The window selects the right neighbour, which moves down one place when tab 0 goes.
    QTest::newRow("first tab, from another")
        << abc << 2 << 0
        << QStringList{QStringLiteral("change sel=0"), QStringLiteral("close 0 of 3"),
                       QStringLiteral("after count=2 sel=0")}
        << QStringList{QStringLiteral("b"), QStringLiteral("c")} << QStringLiteral("b");
    QTest::newRow("only tab") << QStringList{QStringLiteral("a")} << 0 << 0
                              << QStringList{QStringLiteral("close 0 of 1"), QStringLiteral("after count=0 sel=-1")}
                              << QStringList() << QString();
    // With the selection cleared the clicked tab is still selected before it is asked about.
    QTest::newRow("no tab selected") << abc << -1 << 1
                                     << QStringList{QStringLiteral("change sel=1"), QStringLiteral("close 1 of 3"),
                                                    QStringLiteral("after count=2 sel=0")}
                                     << QStringList{QStringLiteral("a"), QStringLiteral("c")} << QStringLiteral("a");
}

void SkinTabControlTest::closeButton() {
    QFETCH(QStringList, captions);
    QFETCH(int, selected);
    QFETCH(int, clicked);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, captionsAfter);
    QFETCH(QString, selectedAfter);

    MakeStrip(captions);
    m_strip->SetItemIndex(selected);
    ClickCloseButton(clicked);
    QCOMPARE(m_calls, calls);
    QCOMPARE(Captions(), captionsAfter);
    QCOMPARE(Selected(), selectedAfter);
}

void SkinTabControlTest::refusedCloseKeepsTab() {
    MakeStrip({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    m_strip->SetItemIndex(0);
    m_allowClose = false;
    ClickCloseButton(2);
    QCOMPARE(m_calls, (QStringList{QStringLiteral("change sel=2"), QStringLiteral("close 2 of 3")}));
    QCOMPARE(Captions(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(m_strip->ItemIndex(), 2);
}

void SkinTabControlTest::deleteTabKeepsSelectionOnSameTab_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<QString>("captionAfter");

    QTest::newRow("earlier tab") << 2 << 0 << 1 << QStringLiteral("c");
    QTest::newRow("later tab") << 0 << 1 << 0 << QStringLiteral("a");
    QTest::newRow("selected tab") << 1 << 1 << -1 << QString();
    QTest::newRow("index out of range") << 1 << 3 << 1 << QStringLiteral("b");
}

void SkinTabControlTest::deleteTabKeepsSelectionOnSameTab() {
    QFETCH(int, selected);
    QFETCH(int, deleted);
    QFETCH(int, selectedAfter);
    QFETCH(QString, captionAfter);

    MakeStrip({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    m_strip->SetItemIndex(selected);
    m_strip->DeleteTab(deleted);
    QCOMPARE(m_strip->ItemIndex(), selectedAfter);
    QCOMPARE(Selected(), captionAfter);
    if (selectedAfter >= 0) {
        // Still the selected tab: a click on it is no change.
        ClickTab(selectedAfter);
    }
    QCOMPARE(m_calls, QStringList());
}

void SkinTabControlTest::contextMenuOnlyOverTabRow() {
    MakeStrip({QStringLiteral("a"), QStringLiteral("b")});
    QMenu menu;
    menu.addAction(QStringLiteral("关闭当前活动页"));
    m_strip->SetContextMenu(&menu);
    // The result page fills the page area and has no menu of its own: its right clicks
    // reach the strip as well.
    auto* page = new QWidget(m_strip->PageArea());
    page->setGeometry(0, 0, m_strip->PageArea()->width(), m_strip->PageArea()->height());
    page->show();

    const auto rightClick = [](QWidget* target, QPoint pos) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
        QApplication::sendEvent(target, &event);
    };

    rightClick(page, QPoint(20, 20));
    QVERIFY(!menu.isVisible());

    rightClick(m_strip->Bar(), m_strip->Bar()->TabRect(1).center());
    QVERIFY(menu.isVisible());
    menu.hide();
    QCOMPARE(m_calls, QStringList());
}

void SkinTabControlTest::tabsSizeToCaptionsAndHitWhereDrawn() {
    MakeStrip({QStringLiteral("T恤"), QStringLiteral("韩版修身显瘦长袖连衣裙"),
               QStringLiteral("韩版修身显瘦长袖连衣裙女装春秋新款大码宽松百搭")});
    TabStrip* bar = m_strip->Bar();
    const QRect shortTab = bar->TabRect(0);
    const QRect longTab = bar->TabRect(1);
    const QRect longerTab = bar->TabRect(2);
    // A long keyword widens its tab, up to a limit past which its caption is cut.
    QVERIFY2(longTab.width() > shortTab.width(), qPrintable(QString::number(longTab.width())));
    QVERIFY(longerTab.width() >= longTab.width());
    QVERIFY(longerTab.width() < 2 * longTab.width());
    for (int i = 0; i < bar->Count(); ++i) {
        const QRect tab = bar->TabRect(i);
        QVERIFY(bar->CloseButtonRect(i).intersected(tab) == bar->CloseButtonRect(i));
        QCOMPARE(bar->TabAt(tab.topLeft()), i);
        QCOMPARE(bar->TabAt(tab.bottomRight()), i);
        if (i > 0) {
            QVERIFY(tab.left() > bar->TabRect(i - 1).right() + 1);  // a gap, not an overlap
            QCOMPARE(bar->TabAt(QPoint(tab.left() - 1, 10)), -1);
        }
    }
    QCOMPARE(bar->TabAt(QPoint(longerTab.right() + 5, 10)), -1);

    // The selected tab's bolder caption moves no tab.
    m_strip->SetItemIndex(1);
    QCOMPARE(bar->TabRect(2), longerTab);

    // A larger face measures the tabs again, and they still stand apart.
    QFont larger = bar->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    bar->setFont(larger);
    QVERIFY(bar->TabRect(1).width() > longTab.width());
    QVERIFY(bar->TabRect(2).left() > bar->TabRect(1).right() + 1);
}

void SkinTabControlTest::longRowScrollsAndKeepsTheSelectedTabInView() {
    QStringList captions;
    for (int i = 0; i < 30; ++i) {
        captions << QStringLiteral("关键字%1").arg(i);
    }
    MakeStrip(captions);
    TabStrip* bar = m_strip->Bar();
    QVERIFY(bar->Overflows());
    const auto wholeInView = [bar](int index) {
        const QRect tab = bar->TabRect(index);
        return !tab.isEmpty() && tab.left() >= 0 && !bar->CloseButtonRect(index).isEmpty();
    };

    // Selecting the last tab brings it whole into view, past the first ones.
    m_strip->SetItemIndex(29);
    QVERIFY(wholeInView(29));
    QVERIFY(bar->TabRect(0).isEmpty());
    const int first = bar->FirstInView();
    QVERIFY(first > 0);

    // The arrows sit right of the tabs: a click there scrolls and selects nothing. The row
    // scrolls no further than its end.
    const QPoint forward(bar->width() - 5, 14);
    const QPoint back(bar->width() - 25, 14);
    QCOMPARE(bar->TabAt(forward), -1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, forward);
    QCOMPARE(bar->FirstInView(), first);
    QTest::mouseClick(bar, Qt::LeftButton, {}, back);
    QTest::mouseClick(bar, Qt::LeftButton, {}, back);
    QCOMPARE(bar->FirstInView(), first - 2);
    QVERIFY(m_calls.isEmpty());

    // The wheel scrolls a tab a notch; a touchpad's half steps add up to one.
    const auto wheel = [bar](int delta) {
        const QPointF at(20, 14);
        QWheelEvent event(at, bar->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &event);
    };
    wheel(120);
    QCOMPARE(bar->FirstInView(), first - 3);
    wheel(-60);
    QCOMPARE(bar->FirstInView(), first - 3);
    wheel(-60);
    QCOMPARE(bar->FirstInView(), first - 2);

    // A click on the tab now first in view selects that tab.
    ClickTab(first - 2);
    QCOMPARE(m_strip->ItemIndex(), first - 2);
    m_strip->SetItemIndex(0);
    QCOMPARE(bar->FirstInView(), 0);

    // Once the rest fits, the row goes back to its start and the arrows go.
    m_strip->SetItemIndex(29);
    while (m_strip->Count() > 3) {
        m_strip->DeleteTab(0);
    }
    QVERIFY(!bar->Overflows());
    QCOMPARE(bar->FirstInView(), 0);
    QVERIFY(wholeInView(0));
    QCOMPARE(m_strip->ItemIndex(), 2);
}

void SkinTabControlTest::closeNeedsPressAndReleaseOnTheButton() {
    MakeStrip({QStringLiteral("a"), QStringLiteral("b")});
    m_strip->SetItemIndex(0);
    TabStrip* bar = m_strip->Bar();
    // Pressed on the button, released off it: changed one's mind, nothing closes.
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->CloseButtonRect(1).center());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->TabRect(1).topLeft() + QPoint(3, 3));
    QCOMPARE(m_calls, QStringList());
    QCOMPARE(m_strip->Count(), 2);
}

void SkinTabControlTest::assistiveTechnologySeesTheTabsAndSelects() {
    MakeStrip({QStringLiteral("连衣裙"), QStringLiteral("T恤"), QStringLiteral("所有类目")});
    m_strip->SetItemIndex(1);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_strip->Bar());
    QVERIFY(list != nullptr);
    QCOMPARE(list->role(), QAccessible::PageTabList);
    QCOMPARE(list->childCount(), 3);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* tab = list->child(i);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(list->indexOfChild(tab), i);
        QCOMPARE(tab->parent(), list);
        QCOMPARE(bool(tab->state().selected), i == 1);
        names << tab->text(QAccessible::Name);
    }
    QCOMPARE(names, Captions());
    // Where a tab is drawn is where it is found.
    const QRect third = list->child(2)->rect();
    QCOMPARE(list->childAt(third.center().x(), third.center().y()), list->child(2));

    // Pressing a tab selects it as a click does.
    QAccessibleActionInterface* press = list->child(2)->actionInterface();
    QVERIFY(press != nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(m_calls, QStringList{QStringLiteral("change sel=2")});
    QVERIFY(list->child(2)->state().selected);

    // A closed tab is no longer there to be read.
    m_strip->DeleteTab(2);
    QCOMPARE(list->childCount(), 2);
    QVERIFY(list->child(2) == nullptr);
}

}  // namespace

namespace velmora::ui::test {

void AddTabStripTests(std::vector<TestClass>& classes) {
    classes.push_back(Make<SkinTabControlTest>("SkinTabControlTest"));
}

}  // namespace velmora::ui::test

#include "tabstrip_test.moc"
