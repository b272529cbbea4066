// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows after the partial repaints of a poll and of its group boxes is what a
// repaint of the whole window draws. The group boxes leave their title out of a repaint that
// cannot reach it; a repaint that touches any pixel of it must draw it.

#include "form/group_box.h"
#include "polling_rig.h"
#include "window_rig.h"

#include <QBackingStore>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>

namespace {

// The window as it is on screen: the offscreen platform's backing store.
QImage onScreen(QWidget& window) {
    const auto* image = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
    return image ? image->convertToFormat(QImage::Format_RGB32) : QImage();
}

// The window drawn anew, every widget whole.
QImage drawnWhole(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Group boxes of the window with some of their area on screen.
QList<GroupBox*> shownGroupBoxes(Form& form) {
    QList<GroupBox*> shown;
    for (GroupBox* box : form.findChildren<GroupBox*>())
        if (!box->visibleRegion().isEmpty())
            shown << box;
    return shown;
}

void settle() {
    // Repaints, then the title pixels a first paint asks to be found, then their repaints.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

} // namespace

class TestPollPainting : public QObject {
    Q_OBJECT

private slots:
    void pollShowsWhatAWholeRepaintDraws() {
        WindowRig rig;
        QVERIFY(rig.showMain());
        Form& form = rig.form();
        typeInto(form.txtDataLength, "24");
        settle();
        for (int poll = 0; poll < 3; ++poll) {
            QTest::mouseClick(form.comDoOnce, Qt::LeftButton);
            settle();
            QCOMPARE(Form::foreColor(form.txtValue[0]), kRed);
            QCOMPARE(onScreen(form), drawnWhole(form));
            QList<int> words;
            for (int sensor = 0; sensor < Form::kSensorRows; ++sensor)
                words << 2000 + 100 * sensor + poll;
            rig.link.deliver(registerReply(words));
            settle();
            QCOMPARE(form.txtValue[0]->text(), QString("20.0%1").arg(poll));
            QCOMPARE(onScreen(form), drawnWhole(form));
        }
    }

    // Repaints that reach a group box's title in part, whole or not at all. Strips one pixel
    // wide are laid across each edge of the place the style gives the title, a few pixels
    // either side, so that a pixel of the title left out of a repaint shows.
    void groupBoxRepaints_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("title whole") << "title";
        QTest::newRow("across the title's left edge") << "left";
        QTest::newRow("across the title's right edge") << "right";
        QTest::newRow("across the title's top edge") << "top";
        QTest::newRow("across the title's bottom edge") << "bottom";
        QTest::newRow("inside the frame") << "inside";
        QTest::newRow("title changed") << "retitled";
        QTest::newRow("group box disabled") << "disabled";
    }
    void groupBoxRepaints() {
        QFETCH(QString, where);
        WindowRig rig;
        QVERIFY(rig.showMain());
        Form& form = rig.form();
        settle();
        const QList<GroupBox*> boxes = shownGroupBoxes(form);
        QVERIFY(boxes.size() >= 5);
        for (GroupBox* box : boxes) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect title =
                box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            QVERIFY2(!title.isEmpty(), qPrintable(box->objectName()));
            QList<QRect> repaints;
            for (int offset = -3; offset <= 3; ++offset) {
                if (where == "left")
                    repaints << QRect(title.left() + offset, 0, 1, box->height());
                else if (where == "right")
                    repaints << QRect(title.right() + offset, 0, 1, box->height());
                else if (where == "top")
                    repaints << QRect(0, title.top() + offset, box->width(), 1);
                else if (where == "bottom")
                    repaints << QRect(0, title.bottom() + offset, box->width(), 1);
            }
            if (where == "title")
                repaints << title;
            else if (where == "inside")
                repaints << box->rect().adjusted(12, title.bottom() + 8, -12, -12);
            else if (where == "retitled")
                box->setTitle(box->title() + QStringLiteral("：改"));
            else if (where == "disabled")
                box->setEnabled(false);
            if (repaints.isEmpty())
                repaints << QRect();
            for (const QRect& area : repaints) {
                if (!area.isNull())
                    box->update(area);
                settle();
                QVERIFY2(onScreen(form) == drawnWhole(form), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                                            .arg(box->objectName())
                                                                            .arg(area.x())
                                                                            .arg(area.y())
                                                                            .arg(area.width())
                                                                            .arg(area.height())));
            }
        }
    }
};

QTEST_MAIN(TestPollPainting)
#include "tst_poll_painting.moc"
