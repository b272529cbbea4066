// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/form.h"
#include "form/layout_table.h"
#include "form/line_control.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The built window against its layout table, and what the engineer sees at the design size.
class TestFormLayout : public QObject {
    Q_OBJECT

private slots:
    void everyControlAsLaidOut_data();
    void everyControlAsLaidOut();
    void windowAtDesignSize();
    void designSizeShowsTheWorkingGroupsOnly();
    void valueDisplayShowsRowZeroOnly();
    void statusImagesStackWithNotConnectedInFront();
    void timersDoNotTickBeforeAnIntervalIsSet();
    void intervalTimerSemantics();
    void listsAndDefaults();
    void formStateAtStart();
    void looks();
};

namespace {

// Returns the text a control shows: a group's title, a combo box's current text, and an empty
// string for other kinds such as frames, lines and timers.
QString textOf(QObject* control) {
    if (auto* w = qobject_cast<QGroupBox*>(control))
        return w->title();
    if (auto* w = qobject_cast<QLabel*>(control))
        return w->text();
    if (auto* w = qobject_cast<QLineEdit*>(control))
        return w->text();
    if (auto* w = qobject_cast<QPlainTextEdit*>(control))
        return w->toPlainText();
    if (auto* w = qobject_cast<QComboBox*>(control))
        return w->currentText();
    if (auto* w = qobject_cast<QPushButton*>(control))
        return w->text();
    return {};
}

// Label and Image rows must both be QLabel objects. A PictureBox may be any QFrame except a group
// box, and a Timer must be an IntervalTimer.
bool isOfKind(QObject* control, ControlKind kind) {
    switch (kind) {
    case ControlKind::Group:
        return qobject_cast<QGroupBox*>(control);
    case ControlKind::Label:
    case ControlKind::Image:
        return qobject_cast<QLabel*>(control);
    case ControlKind::TextBox:
        return qobject_cast<QLineEdit*>(control);
    case ControlKind::MultiLineTextBox:
        return qobject_cast<QPlainTextEdit*>(control);
    case ControlKind::ComboBox:
        return qobject_cast<QComboBox*>(control);
    case ControlKind::Button:
        return qobject_cast<QPushButton*>(control);
    case ControlKind::PictureBox:
        return qobject_cast<QFrame*>(control) && !qobject_cast<QGroupBox*>(control);
    case ControlKind::Line:
        return qobject_cast<LineControl*>(control);
    case ControlKind::Timer:
        return qobject_cast<IntervalTimer*>(control);
    }
    // Reached only for a value outside the listed kinds.
    return false;
}

// Geometry of a control in the window's coordinates.
QRect inWindow(Form& form, QWidget* widget) {
    // A widget's geometry is relative to its parent, so nested controls are mapped into the window
    // before being compared with its client area.
    return QRect(widget->mapTo(&form, QPoint(0, 0)), widget->size());
}

} // namespace

// Rows are named after their controls, so a failing row names the control it concerns.
void TestFormLayout::everyControlAsLaidOut_data() {
    QTest::addColumn<int>("index");
    const auto& table = layoutTable();
    for (int index = 0; index < int(table.size()); ++index)
        QTest::newRow(table[index].name) << index;
}

void TestFormLayout::everyControlAsLaidOut() {
    QFETCH(int, index);
    const LayoutRow& row = layoutTable()[index];
    Form form;
    QObject* control = form.findChild<QObject*>(row.name);
    QVERIFY2(control, row.name);
    QVERIFY(isOfKind(control, row.kind));
    // The parent is checked by name, so a control must sit in the container the table puts it in.
    QCOMPARE(control->parent()->objectName(), QString(row.parent));
    QCOMPARE(control->property("tag").toString(), QString::fromUtf8(row.tag));
    auto* widget = qobject_cast<QWidget*>(control);
    // Timers are plain objects, not widgets, so they have no geometry, text or tooltip to check.
    if (row.kind == ControlKind::Timer) {
        QVERIFY(!widget);
        return;
    }
    QVERIFY(widget);
    // Table positions are in twips relative to the parent, converted here to the pixels that
    // geometry() reports.
    QCOMPARE(widget->geometry(), QRect(twipsToPixels(row.left), twipsToPixels(row.top),
                                       twipsToPixels(row.width), twipsToPixels(row.height)));
    QCOMPARE(textOf(control), QString::fromUtf8(row.text));
    // isHidden reads only the control's own flag, so a control inside a hidden group still counts
    // as visible.
    QCOMPARE(!widget->isHidden(), row.visible);
    QCOMPARE(widget->toolTip(), QString::fromUtf8(row.toolTip));
}

void TestFormLayout::windowAtDesignSize() {
    Form form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.objectName(), QString("frmMain"));
    QCOMPARE(form.windowTitle(), QString("KR7300D MODBUS温度采集模块工具软件V14.11.10"));
    QCOMPARE(form.size(), QSize(643, 431));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!form.windowIcon().isNull());
}

void TestFormLayout::designSizeShowsTheWorkingGroupsOnly() {
    Form form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect client = form.rect();
    for (QGroupBox* group :
         {form.Frame5, form.Frame6, form.Frame10, form.Frame2, form.Frame11, form.Frame1}) {
        QVERIFY2(group->isVisible(), qPrintable(group->objectName()));
        QVERIFY2(client.intersects(inWindow(form, group)), qPrintable(group->objectName()));
    }
    // Frame6 runs past the right edge: lblCounter is cut off by 90 twips (6 pixels).
    const QRect counter = inWindow(form, form.lblCounter);
    // Both sides take right() + 1 to get the edge just past the last pixel, so the difference is
    // the overhang: 90 twips at 15 per pixel gives 6.
    QCOMPARE(counter.right() + 1 - client.right() - 1, 6);

    // The address group lies below the client area until the window is enlarged.
    QVERIFY(form.Frame12->isVisible());
    QVERIFY(!client.intersects(inWindow(form, form.Frame12)));
    // 7815 twips at 15 per pixel is 521 pixels, tall enough to take in the whole address group.
    form.resize(643, 7815 / 15);
    QVERIFY(form.rect().contains(inWindow(form, form.Frame12)));

    // The sensor group is never seen, whatever the size.
    QVERIFY(!form.Frame4->isVisible());
    QVERIFY(!form.cmdAutoInput->isVisible());
}

void TestFormLayout::valueDisplayShowsRowZeroOnly() {
    Form form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect picture = form.PictureShow->rect();
    // Each value control's geometry is compared with PictureShow's own rect. Row zero must lie
    // within the picture, and every other row must lie fully outside it.
    QVERIFY(picture.contains(form.txtValue[0]->geometry()));
    QVERIFY(picture.contains(form.lblValue[0]->geometry()));
    QVERIFY(picture.contains(form.lblDanWei[0]->geometry()));
    for (int i = 1; i < Form::kSensorRows; ++i) {
        QVERIFY2(!picture.intersects(form.txtValue[i]->geometry()), qPrintable(QString::number(i)));
        QVERIFY(!picture.intersects(form.lblValue[i]->geometry()));
        QVERIFY(!picture.intersects(form.lblDanWei[i]->geometry()));
    }
    QCOMPARE(form.txtValue[0]->font().pointSizeF(), 21.75);
    QCOMPARE(form.lblDanWei[0]->font().pointSizeF(), 15.75);
    QCOMPARE(form.txtValue[0]->alignment(), Qt::AlignCenter);

    // TXTSN shown while PictureShow is hidden: only its 132x15-twip corner lies inside the group.
    form.PictureShow->hide();
    form.TXTSN->show();
    const QRect inside = form.Frame2->rect().intersected(form.TXTSN->geometry());
    QCOMPARE(inside.size(), QSize(twipsToPixels(132), twipsToPixels(15)));
}

void TestFormLayout::statusImagesStackWithNotConnectedInFront() {
    Form form;
    // A new window shows imgNotConnected on top, and bringToFront changes only which picture is on
    // top.
    QCOMPARE(form.frontStatusImage(), form.imgNotConnected);
    form.bringToFront(form.ImgYellow);
    QCOMPARE(form.frontStatusImage(), form.ImgYellow);
    form.bringToFront(form.imgConnected);
    QCOMPARE(form.frontStatusImage(), form.imgConnected);
    // All three pictures stay unhidden at the same spot, so stacking order alone decides which one
    // the engineer sees.
    for (QLabel* image : {form.imgNotConnected, form.ImgYellow, form.imgConnected}) {
        QVERIFY(!image->isHidden());
        QCOMPARE(image->pos(), QPoint(24, 0));
        QVERIFY(!image->pixmap().isNull());
    }
    // The three pictures differ.
    QVERIFY(form.imgNotConnected->pixmap().toImage() != form.ImgYellow->pixmap().toImage());
    QVERIFY(form.ImgYellow->pixmap().toImage() != form.imgConnected->pixmap().toImage());
}

// Each timer starts enabled with interval 0, and 50 ms of event loop must pass without a single
// tick from any of them.
void TestFormLayout::timersDoNotTickBeforeAnIntervalIsSet() {
    Form form;
    QSignalSpy t2(form.Timer2, &IntervalTimer::tick);
    QSignalSpy t3(form.Timer3, &IntervalTimer::tick);
    QSignalSpy t6(form.Timer6, &IntervalTimer::tick);
    for (IntervalTimer* timer : {form.Timer2, form.Timer3, form.Timer6}) {
        QVERIFY(timer->isEnabled());
        QCOMPARE(timer->interval(), 0);
    }
    QTest::qWait(50);
    QCOMPARE(t2.count() + t3.count() + t6.count(), 0);
}

// A timer ticks only when it is enabled and has a nonzero interval. Changing either setting keeps
// the other as it was.
void TestFormLayout::intervalTimerSemantics() {
    IntervalTimer timer;
    QSignalSpy ticks(&timer, &IntervalTimer::tick);
    timer.setEnabled(false);
    timer.setInterval(5);
    QVERIFY(!timer.isTicking()); // an interval alone does not start a disabled timer
    timer.setEnabled(true);
    QVERIFY(timer.isTicking());
    QTRY_VERIFY(ticks.count() >= 2);
    timer.setInterval(0); // interval 0: no ticks, enabled or not
    QVERIFY(!timer.isTicking());
    QVERIFY(timer.isEnabled());
    const int before = ticks.count();
    QTest::qWait(30);
    QCOMPARE(ticks.count(), before);
    timer.setInterval(5);
    timer.setEnabled(false);
    QCOMPARE(timer.interval(), 5); // disabling keeps the interval
    QVERIFY(!timer.isTicking());
}

// Combo1 lists COM1 to COM16 and Combo2 lists three baud rates. Neither has an item selected, yet
// each shows a text, COM4 and 19200, which a QComboBox shows at index -1 only when it is editable.
void TestFormLayout::listsAndDefaults() {
    Form form;
    QCOMPARE(form.Combo1->count(), 16);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(form.Combo1->itemText(i), QString("COM%1").arg(i + 1));
    QCOMPARE(form.Combo1->currentIndex(), -1);
    QCOMPARE(form.Combo1->currentText(), QString("COM4"));
    QCOMPARE(form.Combo2->count(), 3);
    QCOMPARE(form.Combo2->itemText(0), QString("9600"));
    QCOMPARE(form.Combo2->itemText(1), QString("19200"));
    QCOMPARE(form.Combo2->itemText(2), QString("38400"));
    QCOMPARE(form.Combo2->currentIndex(), -1);
    QCOMPARE(form.Combo2->currentText(), QString("19200"));
}

void TestFormLayout::formStateAtStart() {
    Form form;
    const FormState& s = form.state;
    QCOMPARE(s.PortReady, false);
    QCOMPARE(s.MaxSensor, qint16(0));
    QCOMPARE(s.EventCount, 0);
}

// PictureShow's grey is its window colour while TXTSN's is its base colour, the role each kind of
// widget paints its background with.
void TestFormLayout::looks() {
    Form form;
    QCOMPARE(Form::foreColor(form.findChild<QLabel*>("Label2(13)")), kRed);
    QCOMPARE(form.PictureShow->palette().color(QPalette::Window), QColor(224, 224, 224));
    QCOMPARE(form.TXTSN->palette().color(QPalette::Base), QColor(224, 224, 224));
    QCOMPARE(form.lblErrCounter->alignment(), Qt::AlignCenter);
    QCOMPARE(form.txtStationID->alignment(), Qt::AlignCenter);
    QCOMPARE(form.findChild<QLabel*>("Label2(7)")->text(), QString("将地址       改为"));
    QVERIFY(qobject_cast<LineControl*>(form.Line1)->isSlash());
    QCOMPARE(form.txtStationID->accessibleName(), QString("设备地址"));
}

QTEST_MAIN(TestFormLayout)
#include "tst_form_layout.moc"
