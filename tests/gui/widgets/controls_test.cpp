// The form's input controls, the picture and label buttons, the result view's scroll bar,
// the message box seam and the window messages.

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QStringList>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ui/keywordbox.h"
#include "ui/labelbutton.h"
#include "ui/numberbox.h"
#include "ui/picturebutton.h"
#include "ui/scrollbarwidget.h"
#include "ui/skinbutton.h"
#include "ui/skinmessage.h"
#include "ui/skinpicker.h"
#include "ui/windowmessage.h"
#include "view/basescrollbar.h"
#include "widgettests.h"

namespace {

using velmora::ui::KeywordBox;
using velmora::ui::LabelButton;
using velmora::ui::NumberBox;
using velmora::ui::PictureButton;
using velmora::ui::ScrollBarWidget;
using velmora::ui::SkinMessage;
using velmora::ui::SkinPicker;
using velmora::view::BaseScrollBar;

// Keyboard input reaches the focused widget of the active window only.
bool ShowFocused(QWidget& widget) {
    // Show, activate and focus, in that order. The function returns false when the window never
    // becomes active or focus lands elsewhere, so the caller fails instead of sending keys that go
    // nowhere.
    widget.show();
    widget.activateWindow();
    widget.setFocus();
    return QTest::qWaitForWindowActive(&widget) && widget.hasFocus();
}

// ---------------------------------------------------------------------------------------

class InputControlsTest final : public QObject {
    Q_OBJECT

private slots:
    void pickerRunsChangeForUserPicksOnly();
    void pickerEntriesKeepIdsPicturesAndTooltips();
    void keywordBoxAddItemKeepsText_data();
    void keywordBoxAddItemKeepsText();
    void keywordBoxEnterAndTypingLeaveHistoryAlone();
    void numberBoxTyping_data();
    void numberBoxTyping();
    void numberBoxStepsStayInRange();
    void numberBoxSetText_data();
    void numberBoxSetText();
};

void InputControlsTest::pickerRunsChangeForUserPicksOnly() {
    SkinPicker picker;
    picker.AddEntry(QStringLiteral("列表"));
    picker.AddEntry(QStringLiteral("大图"));
    picker.AddEntry(QStringLiteral("第三"));
    std::vector<int> seen;  // the index the handler found, once per run
    // The handler reads ItemIndex when Picked fires, so seen records the index already in effect
    // at that moment.
    QObject::connect(&picker, &velmora::ui::SkinPicker::Picked, [&] { seen.push_back(picker.ItemIndex()); });
    QVERIFY(ShowFocused(picker));

    // Changes made in code, including one and back, must emit nothing.
    picker.SetItemIndex(2);
    picker.SetItemIndex(0);
    QCOMPARE(picker.ItemIndex(), 0);
    QVERIFY(seen.empty());

    // Down moves from 0 to 1 and Up moves back; each key press must emit exactly once.
    QTest::keyClick(&picker, Qt::Key_Down);
    QCOMPARE(seen, std::vector<int>{1});
    QCOMPARE(picker.Text(), QStringLiteral("大图"));
    QTest::keyClick(&picker, Qt::Key_Up);
    QCOMPARE(seen, (std::vector<int>{1, 0}));

    // A change made in code after user picks still emits nothing, so seen keeps its two entries.
    picker.SetItemIndex(1);
    QCOMPARE(seen.size(), std::size_t{2});
}

void InputControlsTest::pickerEntriesKeepIdsPicturesAndTooltips() {
    SkinPicker picker;
    QPixmap dot(16, 16);
    dot.fill(Qt::red);
    // Category ids are large and arbitrary; the credit pickers show only a picture.
    picker.AddEntry(QStringLiteral("所有类目"), 0);
    picker.AddEntry(QStringLiteral("女装/女士精品"), 50010404);
    // A picture-only entry: empty caption, id 7, an icon and a tooltip.
    picker.AddEntry(QString(), 7, QIcon(dot), QStringLiteral("一钻"));
    QCOMPARE(picker.Count(), 3);
    QCOMPARE(picker.EntryId(0), 0);
    QCOMPARE(picker.EntryId(1), 50010404);
    QCOMPARE(picker.EntryId(2), 7);
    QCOMPARE(picker.EntryCaption(1), QStringLiteral("女装/女士精品"));
    QVERIFY(!picker.itemIcon(2).isNull());
    QCOMPARE(picker.itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("一钻"));
    // An entry added without a tooltip must leave no tooltip data at all.
    QVERIFY(!picker.itemData(1, Qt::ToolTipRole).isValid());

    picker.SetItemIndex(2);
    // The picture-only entry has an empty caption, so the picker's text is empty while its id is
    // still found.
    QCOMPARE(picker.Text(), QString());
    QCOMPARE(picker.EntryId(picker.ItemIndex()), 7);

    // Clearing all entries must leave no current index, shown as -1.
    picker.ClearEntries();
    QCOMPARE(picker.Count(), 0);
    QCOMPARE(picker.ItemIndex(), -1);
}

void InputControlsTest::keywordBoxAddItemKeepsText_data() {
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QString>("text");

    // An editable box takes the first entry as its text when its list was empty.
    QTest::newRow("typed text, empty history") << QStringList() << QStringLiteral("连衣裙");
    QTest::newRow("no text, empty history") << QStringList() << QString();
    QTest::newRow("typed text, history") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                         << QStringLiteral("c");
    // The text equals an existing entry, so AddItem must keep it even when it matches the list.
    QTest::newRow("text equal to an entry") << QStringList{QStringLiteral("a")} << QStringLiteral("a");
}

// Each AddItem must keep the text as set. Example, "typed text, history": the items become a, b,
// T恤, 手机 and the text stays "c".
void InputControlsTest::keywordBoxAddItemKeepsText() {
    QFETCH(QStringList, history);
    QFETCH(QString, text);

    KeywordBox box;
    for (const QString& item : history) {
        box.AddItem(item);
    }
    box.SetText(text);
    box.AddItem(QStringLiteral("T恤"));
    box.AddItem(QStringLiteral("手机"));
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.Items(), history + QStringList({QStringLiteral("T恤"), QStringLiteral("手机")}));
}

void InputControlsTest::keywordBoxEnterAndTypingLeaveHistoryAlone() {
    KeywordBox box;
    box.AddItem(QStringLiteral("shoes"));
    box.AddItem(QStringLiteral("shirt"));
    QVERIFY(ShowFocused(box));
    // Cleared after showing, so typing starts from an empty box.
    box.SetText(QString());

    // Typing the start of an entry must not complete it: the text is the keyword searched.
    QTest::keyClicks(&box, QStringLiteral("sh"));
    QCOMPARE(box.Text(), QStringLiteral("sh"));

    QTest::keyClicks(&box, QStringLiteral("oe bag"));
    // Neither Return nor Enter may add the typed text to the history.
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClick(&box, Qt::Key_Enter);
    QCOMPARE(box.Text(), QStringLiteral("shoe bag"));
    QCOMPARE(box.Items(), (QStringList{QStringLiteral("shoes"), QStringLiteral("shirt")}));
}

void InputControlsTest::numberBoxTyping_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    QTest::newRow("plain") << QStringLiteral("250") << QStringLiteral("250") << 250;
    QTest::newRow("largest") << QStringLiteral("999999999") << QStringLiteral("999999999") << 999999999;
    // Only nine digits are kept, so the tenth keystroke has no effect.
    QTest::newRow("tenth character dropped")
        << QStringLiteral("1234567890") << QStringLiteral("123456789") << 123456789;
    QTest::newRow("letters dropped") << QStringLiteral("12a3") << QStringLiteral("123") << 123;
    // The minus sign is dropped, so the number can never go below zero.
    QTest::newRow("no sign") << QStringLiteral("-7") << QStringLiteral("7") << 7;
}

void InputControlsTest::numberBoxTyping() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, number);

    NumberBox box;
    QVERIFY(ShowFocused(box));
    // The inner line edit's text is selected so that typing replaces whatever the box showed at
    // first.
    auto* edit = box.findChild<QLineEdit*>();
    QVERIFY(edit != nullptr);
    edit->selectAll();
    QTest::keyClicks(&box, typed);
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.Number(), number);
}

void InputControlsTest::numberBoxStepsStayInRange() {
    NumberBox box;
    QVERIFY(ShowFocused(box));
    box.SetNumber(5);
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.Number(), 6);
    QCOMPARE(box.Text(), QStringLiteral("6"));
    // Up at the maximum must leave 999999999, and Down at zero must leave 0 with the text "0".
    box.SetNumber(NumberBox::kMaximum);
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.Number(), 999999999);
    box.SetNumber(0);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.Number(), 0);
    QCOMPARE(box.Text(), QStringLiteral("0"));
}

void InputControlsTest::numberBoxSetText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    QTest::newRow("number") << QStringLiteral("250") << 250;
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("largest") << QStringLiteral("999999999") << 999999999;
    // A tab may have stored an empty price box: it shows empty and keeps the number.
    QTest::newRow("empty") << QString() << 42;
}

void InputControlsTest::numberBoxSetText() {
    QFETCH(QString, text);
    QFETCH(int, number);

    NumberBox box;
    // Starting from 42 lets the "empty" row show that an empty text keeps the previous number.
    box.SetNumber(42);
    box.SetText(text);
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.Number(), number);
}

// ---------------------------------------------------------------------------------------

enum class ButtonKind { Label, Picture };

}  // namespace

// addColumn<ButtonKind> needs this metatype, and the macro must be written at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(ButtonKind)

namespace {

// Both buttons report the same notifications; the test drives either through this.
class AnyButton final {
public:
    // Builds either kind of button and appends one word to events for each of the five
    // notifications. The lambdas capture this, so an AnyButton must stay where it was built.
    explicit AnyButton(ButtonKind kind) {
        velmora::ui::SkinButton* button = nullptr;
        if (kind == ButtonKind::Label) {
            button = new LabelButton(QStringLiteral("下一页"));
            button->resize(44, 18);
        } else {
            auto* picture = new PictureButton;
            QPixmap pixmap(57, 31);
            pixmap.fill(Qt::darkGreen);
            // Both pictures are the same plain pixmap, because this wrapper only watches
            // notifications, not drawing.
            picture->SetPictures(pixmap, pixmap);
            picture->resize(57, 31);
            button = picture;
        }
        // Owns the top-level button; m_widget is declared after events, so it is destroyed first
        // and a signal sent while the button is torn down still finds events alive.
        m_widget.reset(button);
        using velmora::ui::SkinButton;
        QObject::connect(button, &SkinButton::MouseDown, [this] { events << QStringLiteral("down"); });
        QObject::connect(button, &SkinButton::MouseUp, [this] { events << QStringLiteral("up"); });
        QObject::connect(button, &SkinButton::MouseEntered, [this] { events << QStringLiteral("enter"); });
        QObject::connect(button, &SkinButton::MouseLeft, [this] { events << QStringLiteral("leave"); });
        QObject::connect(button, &SkinButton::Clicked, [this] { events << QStringLiteral("click"); });
    }

    QWidget* Widget() const { return m_widget.get(); }

    QStringList events;

private:
    std::unique_ptr<QWidget> m_widget;
};

class ButtonsTest final : public QObject {
    Q_OBJECT

private slots:
    void mouseNotifications_data();
    void mouseNotifications();
    void enterAndLeave_data();
    void enterAndLeave();
    void labelShadowChangesDrawing();
};

void ButtonsTest::mouseNotifications_data() {
    QTest::addColumn<ButtonKind>("kind");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("releaseInside");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("events");

    const QStringList downUp{QStringLiteral("down"), QStringLiteral("up")};
    for (const auto& [kind, name] :
         {std::pair{ButtonKind::Label, "label"}, std::pair{ButtonKind::Picture, "picture"}}) {
        QTest::addRow("%s left click", name)
            << kind << Qt::LeftButton << true << true << downUp + QStringList{QStringLiteral("click")};
        // The press effect moves the control on any button, so down and up come for all.
        QTest::addRow("%s right click", name) << kind << Qt::RightButton << true << true << downUp;
        QTest::addRow("%s left released outside", name) << kind << Qt::LeftButton << false << true << downUp;
        // Four rows per kind; a disabled button is expected to report nothing at all.
        QTest::addRow("%s disabled", name) << kind << Qt::LeftButton << true << false << QStringList();
    }
}

void ButtonsTest::mouseNotifications() {
    QFETCH(ButtonKind, kind);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, releaseInside);
    QFETCH(bool, enabled);
    QFETCH(QStringList, events);

    AnyButton any(kind);
    QWidget* widget = any.Widget();
    widget->setEnabled(enabled);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    // Cleared after showing, so an enter caused by the window appearing is not counted.
    any.events.clear();

    const QPoint inside = widget->rect().center();
    // 20 pixels past the right edge, level with the centre.
    const QPoint outside(widget->width() + 20, inside.y());
    QTest::mousePress(widget, button, {}, inside);
    QTest::mouseRelease(widget, button, {}, releaseInside ? inside : outside);
    QCOMPARE(any.events, events);
}

void ButtonsTest::enterAndLeave_data() {
    QTest::addColumn<ButtonKind>("kind");
    QTest::newRow("label") << ButtonKind::Label;
    QTest::newRow("picture") << ButtonKind::Picture;
}

void ButtonsTest::enterAndLeave() {
    QFETCH(ButtonKind, kind);
    AnyButton any(kind);
    QWidget* widget = any.Widget();
    // Both kinds are expected to show the pointing-hand cursor even before they are shown.
    QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);

    const QPointF pos(widget->rect().center());
    // Sending the events directly makes the result independent of where the real cursor is.
    QEnterEvent enter(pos, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
    QCOMPARE(any.events, (QStringList{QStringLiteral("enter"), QStringLiteral("leave")}));
}

void ButtonsTest::labelShadowChangesDrawing() {
    LabelButton label(QStringLiteral("上一页"));
    label.resize(44, 18);
    // The links are designed with their shadow on.
    QVERIFY(label.ShadowVisible());
    // grab draws the widget without showing it, so images taken at each step can be compared.
    const QImage withShadow = label.grab().toImage();

    label.SetShadowVisible(false);
    QVERIFY(!label.ShadowVisible());
    QVERIFY(label.grab().toImage() != withShadow);

    label.SetShadowVisible(true);
    QVERIFY(label.ShadowVisible());
    // Turning the shadow back on must give exactly the first drawing.
    QCOMPARE(label.grab().toImage(), withShadow);
}

// ---------------------------------------------------------------------------------------

class ScrollBarWidgetTest final : public QObject {
    Q_OBJECT

private slots:
    void mirrorsPlainBar_data();
    void mirrorsPlainBar();
    void userActionsMovePlainBar_data();
    void userActionsMovePlainBar();
    void arrowClickMovesBySmallChange();
};

// The highest value is max - pageSize + 1. Example: 3000 - 545 + 1 = 2456. With no page size the
// highest value is max itself and the page step is 1.
void ScrollBarWidgetTest::mirrorsPlainBar_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("highest");
    QTest::addColumn<int>("pageStep");

    // The plain bar as the window creates it: no page size yet, so Max is reachable.
    QTest::newRow("at start") << 100 << 0 << 0 << true << 100 << 1;
    QTest::newRow("tall page") << 3000 << 545 << 700 << true << 2456 << 545;
    QTest::newRow("thumb at the end") << 3000 << 545 << 2456 << true << 2456 << 545;
    QTest::newRow("disabled for a short page") << 3000 << 545 << 0 << false << 2456 << 545;
}

void ScrollBarWidgetTest::mirrorsPlainBar() {
    QFETCH(int, max);
    QFETCH(int, pageSize);
    QFETCH(int, position);
    QFETCH(bool, enabled);
    QFETCH(int, highest);
    QFETCH(int, pageStep);

    // The widget is made before plain gets its settings, so Sync must copy them across.
    BaseScrollBar plain;
    ScrollBarWidget widget(plain);
    plain.SetMax(max);
    plain.SetPageSize(pageSize);
    plain.SetSmallChange(80);
    plain.SetLargeChange(pageSize);
    plain.SetPosition(position);
    plain.SetEnabled(enabled);
    widget.Sync();

    QCOMPARE(widget.minimum(), 0);
    QCOMPARE(widget.maximum(), highest);
    QCOMPARE(widget.pageStep(), pageStep);
    QCOMPARE(widget.value(), position);
    QCOMPARE(widget.sliderPosition(), position);
    QCOMPARE(widget.isEnabled(), enabled);
    // The bar must never take keyboard focus.
    QCOMPARE(widget.focusPolicy(), Qt::NoFocus);
}

// 1000 - 300 + 1 gives the highest value of 701. Examples: 100 - 80 = 20; 50 - 80 clamps to 0; 650
// + 80 = 730 clamps to 701; 400 - 250 = 150; 600 + 250 = 850 clamps to 701.
void ScrollBarWidgetTest::userActionsMovePlainBar_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("dragTo");
    QTest::addColumn<int>("expected");

    // Max 1000, page 300, steps 80 and 250: the highest position is 701. The track step
    // differs from the page on purpose, so a bar that stepped by its own page would show.
    QTest::newRow("arrow down") << 0 << int(QAbstractSlider::SliderSingleStepAdd) << 0 << 80;
    QTest::newRow("arrow up") << 100 << int(QAbstractSlider::SliderSingleStepSub) << 0 << 20;
    QTest::newRow("arrow up near the top") << 50 << int(QAbstractSlider::SliderSingleStepSub) << 0 << 0;
    QTest::newRow("arrow down near the end") << 650 << int(QAbstractSlider::SliderSingleStepAdd) << 0 << 701;
    QTest::newRow("track down") << 0 << int(QAbstractSlider::SliderPageStepAdd) << 0 << 250;
    QTest::newRow("track up") << 400 << int(QAbstractSlider::SliderPageStepSub) << 0 << 150;
    QTest::newRow("track down near the end") << 600 << int(QAbstractSlider::SliderPageStepAdd) << 0 << 701;
    QTest::newRow("thumb drag") << 0 << int(QAbstractSlider::SliderMove) << 333 << 333;
    QTest::newRow("thumb drag to the end") << 100 << int(QAbstractSlider::SliderMove) << 701 << 701;
}

void ScrollBarWidgetTest::userActionsMovePlainBar() {
    QFETCH(int, start);
    QFETCH(int, action);
    QFETCH(int, dragTo);
    QFETCH(int, expected);

    BaseScrollBar plain;
    plain.SetMax(1000);
    plain.SetPageSize(300);
    plain.SetSmallChange(80);
    plain.SetLargeChange(250);
    plain.SetPosition(start);
    ScrollBarWidget widget(plain);
    std::vector<int> moves;
    // Records each position plain reports, so the test can require one change per action at the
    // final position.
    plain.SetOnChange([&] { moves.push_back(plain.Position()); });

    if (action == QAbstractSlider::SliderMove) {
        // What a drag of the thumb does.
        widget.setSliderDown(true);
        widget.setSliderPosition(dragTo);
        widget.setSliderDown(false);
    } else {
        widget.triggerAction(static_cast<QAbstractSlider::SliderAction>(action));
    }
    QCOMPARE(plain.Position(), expected);
    // Exactly one change: intermediate or repeated notifications would make this comparison fail.
    QCOMPARE(moves, std::vector<int>{expected});
    QCOMPARE(widget.value(), expected);
    QCOMPARE(widget.sliderPosition(), expected);
}

void ScrollBarWidgetTest::arrowClickMovesBySmallChange() {
    BaseScrollBar plain;
    plain.SetMax(3000);
    plain.SetPageSize(545);
    plain.SetSmallChange(80);
    plain.SetLargeChange(545);
    ScrollBarWidget widget(plain);
    widget.resize(19, 545);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    // The style option copies the widget's state so the style can report where the add-line arrow
    // is drawn.
    QStyleOptionSlider option;
    option.initFrom(&widget);
    option.orientation = Qt::Vertical;
    option.minimum = widget.minimum();
    option.maximum = widget.maximum();
    option.sliderPosition = widget.sliderPosition();
    option.sliderValue = widget.value();
    option.singleStep = widget.singleStep();
    option.pageStep = widget.pageStep();
    const QRect arrow =
        widget.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &widget);
    // Fails if the style draws no add-line arrow, since there would be nothing to click.
    QVERIFY(arrow.isValid());
    QTest::mouseClick(&widget, Qt::LeftButton, {}, arrow.center());
    // One click must move by the small change, 80, not by the page of 545.
    QCOMPARE(plain.Position(), 80);
    QCOMPARE(widget.value(), 80);
}

// ---------------------------------------------------------------------------------------

// Records the window messages it receives and the thread it receives them on.
class MessageReceiver final : public QObject {
public:
    std::vector<int> numbers;
    std::vector<QThread*> threads;
    int otherEvents = 0;

protected:
    // Window messages are recorded with their thread; other events in the user range are counted
    // and accepted; all remaining events go to QObject.
    bool event(QEvent* event) override {
        // Tested first, so a window message never falls into the user-range counter.
        if (const auto* message = dynamic_cast<velmora::ui::WindowMessageEvent*>(event)) {
            numbers.push_back(message->Number());
            threads.push_back(QThread::currentThread());
            return true;
        }
        // QEvent::User is 1000, so the 1247 event posted by the worker is counted here.
        if (event->type() >= QEvent::User) {
            ++otherEvents;
            return true;
        }
        return QObject::event(event);
    }
};

class MessagesTest final : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void answererReplacesMessageBox();
    void postedMessagesArriveInOrderOnReceiverThread();
};

// Runs after every test function and sets an empty answerer, so the lambda, which holds a
// reference to a local list, is never called after that list is gone.
void MessagesTest::cleanup() { SkinMessage::SetAnswerer({}); }

void MessagesTest::answererReplacesMessageBox() {
    QStringList asked;
    // The answerer is given text then title, and records title first so the order below can be
    // checked.
    SkinMessage::SetAnswerer([&](const QString& text, const QString& title) { asked << title << text; });
    QWidget parent;
    SkinMessage::MessageDlg(&parent, QStringLiteral("没有找到相关商品"), QStringLiteral("提示"));
    QCOMPARE(asked, (QStringList{QStringLiteral("提示"), QStringLiteral("没有找到相关商品")}));
    // No modal widget may be active and no QMessageBox may exist among the top-level widgets.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        QVERIFY2(qobject_cast<QMessageBox*>(widget) == nullptr, "a message box was created");
    }
}

void MessagesTest::postedMessagesArriveInOrderOnReceiverThread() {
    using namespace velmora::ui;
    // The message numbers the workers were designed around.
    const int numbers[] = {1245, 1246, 1055, 1056};
    // 400 posts cycle through the four numbers 100 times, so the expected order is fixed.
    constexpr int kPosts = 400;
    std::vector<int> expected;
    for (int i = 0; i < kPosts; ++i) {
        expected.push_back(numbers[i % 4]);
    }

    MessageReceiver receiver;
    // Atomic because the worker writes it while the main thread reads it.
    std::atomic<bool> posted = false;
    // Joins on every way out of the test, a failed check included.
    std::jthread worker([&] {
        for (int i = 0; i < kPosts; ++i) {
            PostWindowMessage(&receiver, numbers[i % 4]);
            if (i == kPosts / 2) {
                // Not a window message, though in the user range: the window must ignore it.
                QCoreApplication::postEvent(&receiver, new QEvent(static_cast<QEvent::Type>(1247)));
            }
        }
        posted = true;
    });
    // The main thread keeps handling events while the worker posts.
    QTRY_VERIFY_WITH_TIMEOUT(posted.load() && receiver.numbers.size() == expected.size(), 30000);
    worker.join();
    // Delivers anything still queued before the counts are compared.
    QCoreApplication::processEvents();

    // Messages must arrive in exactly the order they were posted.
    QCOMPARE(receiver.numbers, expected);
    QCOMPARE(receiver.otherEvents, 1);
    // Every message is posted from the worker but must be handled on the main thread, where the
    // receiver lives.
    for (QThread* thread : receiver.threads) {
        QCOMPARE(thread, QThread::currentThread());
    }
}

}  // namespace

namespace velmora::ui::test {

// Adds the four test classes under their own names using Make from widgettests.h, in the order
// listed.
void AddControlTests(std::vector<TestClass>& classes) {
    classes.push_back(Make<InputControlsTest>("InputControlsTest"));
    classes.push_back(Make<ButtonsTest>("ButtonsTest"));
    classes.push_back(Make<ScrollBarWidgetTest>("ScrollBarWidgetTest"));
    classes.push_back(Make<MessagesTest>("MessagesTest"));
}

}  // namespace velmora::ui::test

#include "controls_test.moc"
