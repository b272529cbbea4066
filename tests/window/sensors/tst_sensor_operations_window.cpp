// SPDX-License-Identifier: GPL-3.0-or-later
// The sensor operations window: the form's own Frame4 at its place, every control shown where
// the layout puts it, the observation text beside it, and how the two windows live together.

#include "form/layout_table.h"
#include "sensors/txtsn_text.h"
#include "window_rig.h"

#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <functional>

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

using Edit = std::function<void(Form&)>;

// Lines as an identification lists them, numbered first to last.
QString readLines(int first, int last) {
    QStringList lines;
    for (int i = first; i <= last; ++i)
        lines << QString("传感器编号:%1序列号为：28 FF 4C 1A 03 16 04 9E ").arg(i);
    return lines.join("\r\n");
}

} // namespace

Q_DECLARE_METATYPE(Edit)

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

    // The observation text is seen whole beside Frame4, whatever TXTSN's own visibility, and
    // follows every kind of change to it.
    void observationViewMirrorsTXTSN_data() {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("replaced whole")
            << Edit([](Form& form) { form.TXTSN->setPlainText(readLines(1, 26)); });
        QTest::newRow("cleared") << Edit([](Form& form) { form.TXTSN->clear(); });
        QTest::newRow("lines appended") << Edit([](Form& form) {
            for (int i = 1; i <= 3; ++i)
                appendToTxtsn(form, readLines(i, i) + "\r\n");
        });
        QTest::newRow("typed in the middle") << Edit([](Form& form) {
            QTextCursor cursor(form.TXTSN->document());
            cursor.setPosition(40);
            cursor.insertText("typed\nby hand");
        });
        QTest::newRow("lines cut out") << Edit([](Form& form) {
            QTextCursor cursor(form.TXTSN->document());
            cursor.setPosition(30);
            cursor.setPosition(150, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        });
        QTest::newRow("end cut off") << Edit([](Form& form) {
            QTextCursor cursor(form.TXTSN->document());
            cursor.setPosition(100);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        });
        QTest::newRow("appended past the most lines kept")
            << Edit([](Form& form) { appendToTxtsn(form, readLines(1, kTxtsnMaxLines + 5) + "\r\n"); });
    }
    void observationViewMirrorsTXTSN() {
        QFETCH(Edit, edit);
        WindowRig rig;
        Form& form = rig.form();
        form.TXTSN->setPlainText(readLines(1, 4)); // before the window: copied when it opens
        SensorOperationsWindow& window = rig.window->openSensorOperations();
        QPlainTextEdit* view = window.observationView();
        QVERIFY(view->isReadOnly());
        QVERIFY(view->geometry().left() >= form.Frame4->geometry().right());
        QVERIFY(view->height() >= 26 * view->fontMetrics().lineSpacing());
        QCOMPARE(view->toPlainText(), form.TXTSN->toPlainText());

        form.TXTSN->hide();
        edit(form);
        QCOMPARE(view->toPlainText(), form.TXTSN->toPlainText());
        form.TXTSN->clear();
        QCOMPARE(view->toPlainText(), QString());
    }

    // The read's threshold stays armed after the reply: every burst of noise on the line adds a
    // line. TXTSN keeps the newest lines up to its most, the copy takes each new line alone
    // (work in proportion to the lines, not to the text so far), and no undo history keeps
    // what was dropped.
    void noiseAfterOneReadKeepsTheNewestLines() {
        WindowRig rig;
        QVERIFY(rig.showMain());
        SensorOperationsWindow* window = rig.showSensorOperations();
        QVERIFY(window);
        Form& form = rig.form();
        QTest::mouseClick(form.cmdReadSensorID, Qt::LeftButton);
        QCOMPARE(rig.link.frames.size(), 1);
        rig.link.deliver(hexBytes("01 23 08 28 FF 4C 1A 03 16 04 9E 12 34"));
        QCOMPARE(form.TXTSN->toPlainText(), QStringLiteral("01:   28 FF 4C 1A 03 16 04 9E\n"));

        qint64 copied = 0;
        connect(window->observationView()->document(), &QTextDocument::contentsChange, window,
                [&copied](int, int, int added) { copied += added; });
        constexpr int kBursts = kTxtsnMaxLines + 500;
        QString newest;
        qint64 written = 0;
        for (int burst = 0; burst < kBursts; ++burst) {
            QByteArray noise(11, char(burst));
            noise[4] = char(burst >> 8);
            rig.link.deliver(noise);
            newest = "01:  " + QString(hexText(noise.mid(3, 8))).prepend(' ');
            written += newest.size() + 1;
        }
        const QStringList shown = form.TXTSN->toPlainText().split('\n');
        QCOMPARE(shown.size(), kTxtsnMaxLines + 1); // the last line ending leaves an empty line
        QCOMPARE(shown.at(kTxtsnMaxLines - 1), newest);
        QCOMPARE(shown.last(), QString());
        QCOMPARE(form.TXTSN->document()->availableUndoSteps(), 0);
        QCOMPARE(window->observationView()->toPlainText(), form.TXTSN->toPlainText());
        // Generous: a copy made anew at each line would take hundreds of times as much.
        QVERIFY2(copied <= 2 * written,
                 qPrintable(QStringLiteral("%1 characters copied for %2 written").arg(copied).arg(written)));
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
