// SPDX-License-Identifier: GPL-3.0-or-later
// The sensor operations window: the form's own Frame4 at its place, every control shown where
// the layout puts it, the observation text beside it, and how the two windows live together.

#include "form/layout_table.h"
#include "window_rig.h"

#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Position of a control of Frame4 from the window's client origin, summed over its containers.
QPoint positionInFrame4(const QString& name) {
    QHash<QString, const LayoutRow*> rows;
    for (const LayoutRow& row : layoutTable())
        rows.insert(QString::fromLatin1(row.name), &row);
    QPoint at;
    for (QString n = name; n != "Frame4"; n = QString::fromLatin1(rows.value(n)->parent)) {
        const LayoutRow* row = rows.value(n);
        at += QPoint(twipsToPixels(row->left), twipsToPixels(row->top));
    }
    return at;
}

bool insideFrame4(const LayoutRow& row) {
    QHash<QString, QString> parents;
    for (const LayoutRow& r : layoutTable())
        parents.insert(QString::fromLatin1(r.name), QString::fromLatin1(r.parent));
    for (QString n = QString::fromLatin1(row.parent); !n.isEmpty(); n = parents.value(n))
        if (n == "Frame4")
            return true;
    return false;
}

} // namespace

class TestSensorOperationsWindow : public QObject {
    Q_OBJECT

private slots:
    void everyControlShownAtItsPlace() {
        WindowRig rig;
        QVERIFY(rig.showMain());
        SensorOperationsWindow* window = rig.showSensorOperations();
        QVERIFY(window);
        Form& form = rig.form();
        QCOMPARE(window->windowTitle(), QString("传感器操作区"));
        QCOMPARE(form.Frame4->parentWidget(), window);
        QCOMPARE(form.Frame4->pos(), QPoint(0, 0));
        QVERIFY(form.Frame4->isVisible());

        int controls = 0;
        for (const LayoutRow& row : layoutTable()) {
            if (!insideFrame4(row) || row.kind == ControlKind::Timer)
                continue;
            auto* widget = form.findChild<QWidget*>(QString::fromLatin1(row.name));
            QVERIFY2(widget, row.name);
            QVERIFY2(widget->isVisible(), row.name);
            QCOMPARE(widget->mapTo(window, QPoint(0, 0)), positionInFrame4(row.name));
            QCOMPARE(widget->size(), QSize(twipsToPixels(row.width), twipsToPixels(row.height)));
            // Black-box tools find it by its position in the window.
            const QPoint centre = positionInFrame4(row.name) + widget->rect().center();
            QWidget* found = window->childAt(centre);
            QVERIFY2(found == widget || widget->isAncestorOf(found), row.name);
            ++controls;
        }
        QVERIFY(controls > 0);
        QVERIFY(form.cmdAutoSearch->isVisible());
        // The main window itself is unchanged but for the group it never showed.
        QVERIFY(form.findChild<QGroupBox*>("Frame4"));
        QVERIFY(!form.isAncestorOf(form.Frame4) || form.Frame4->window() == window);
    }

    // The observation text is seen whole beside Frame4, whatever TXTSN's own visibility.
    void observationViewMirrorsTXTSN() {
        WindowRig rig;
        SensorOperationsWindow& window = rig.window->openSensorOperations();
        Form& form = rig.form();
        QPlainTextEdit* view = window.observationView();
        QVERIFY(view->isReadOnly());
        QVERIFY(view->geometry().left() >= form.Frame4->geometry().right());
        QVERIFY(view->height() >= 26 * view->fontMetrics().lineSpacing());

        form.TXTSN->hide();
        QStringList lines;
        for (int i = 1; i <= 26; ++i)
            lines << QString("传感器编号:%1序列号为：28 FF 4C 1A 03 16 04 9E ").arg(i);
        form.TXTSN->setPlainText(lines.join('\n'));
        QCOMPARE(view->toPlainText(), form.TXTSN->toPlainText());
        form.TXTSN->clear();
        QCOMPARE(view->toPlainText(), QString());
    }

    // A box raised by a control of the sensor window opens over that window; one raised by a
    // control of the main window over the main window, as before; and over the main window
    // again once the sensor window is closed.
    void boxesOpenOverTheWindowOfTheirControl() {
        WindowRig rig;
        QVERIFY(rig.showMain());
        SensorOperationsWindow* window = rig.showSensorOperations();
        QVERIFY(window);
        Form& form = rig.form();

        form.txtSensorid2->setText("x");
        QTest::mouseClick(form.cmdReadSNAll, Qt::LeftButton); // a counter that is no number
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QCOMPARE(rig.dialogs.messages.last().over, window);
        QTest::mouseClick(form.cmdSaveSn, Qt::LeftButton); // the same counter, refused again
        QCOMPARE(rig.dialogs.messages.last().over, window);
        rig.dialogs.fileAnswers << QString(); // cancelled
        QTest::mouseClick(form.cmdOpenFile, Qt::LeftButton);
        QCOMPARE(rig.dialogs.fileDialogs.size(), 1);
        QCOMPARE(rig.dialogs.fileDialogs.last().over, window);

        rig.link.setPortOpen(false);
        QTest::mouseClick(form.comDoOnce, Qt::LeftButton); // the main window's query
        QCOMPARE(rig.dialogs.messages.last().text, QStringLiteral("打开串口出错，请确定串口是否已被占用"));
        QCOMPARE(rig.dialogs.messages.last().over, nullptr);

        QVERIFY(window->close());
        const qsizetype before = rig.dialogs.messages.size();
        QTest::mouseClick(form.cmdReadSNAll, Qt::LeftButton);
        QCOMPARE(rig.dialogs.messages.size(), before + 1);
        QCOMPARE(rig.dialogs.messages.last().over, nullptr);
    }

    // The real boxes: a message box over the window it is asked for.
    void realBoxHasTheWindowAsItsParent() {
        QWidget main;
        QWidget second;
        main.show();
        second.show();
        QtDialogs dialogs(&main);
        DialogsOver over(dialogs, [&]() -> QWidget* { return &second; });
        QList<QWidget*> parents;
        auto closeNextBox = [&] {
            QTimer::singleShot(0, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    parents << box->parentWidget();
                    box->accept();
                }
            });
        };
        closeNextBox();
        over.message("over the second window", {}, Dialogs::Buttons::Ok, Dialogs::Icon::None);
        closeNextBox();
        dialogs.message("over the main window", {}, Dialogs::Buttons::Ok, Dialogs::Icon::None);
        QCOMPARE(parents, (QList<QWidget*>{&second, &main}));
    }

    // Closing the sensor window leaves the tool running; closing the main window ends it.
    void closingTheWindows() {
        WindowRig rig;
        QVERIFY(rig.showMain());
        SensorOperationsWindow* window = rig.showSensorOperations();
        QVERIFY(window);
        QVERIFY(window->close());
        QVERIFY(rig.form().isVisible());
        QCOMPARE(&rig.window->openSensorOperations(), window); // opened again, the same one
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The application quits when its last window is closed: none may stay open.
        QVERIFY(rig.form().close());
        QTRY_VERIFY(!window->isVisible());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }
};

QTEST_MAIN(TestSensorOperationsWindow)
#include "tst_sensor_operations_window.moc"
