// SPDX-License-Identifier: GPL-3.0-or-later
// The address group and the identification group used by hand on the real tool, with its real
// serial port, against the module simulator: clicks and typing, and what comes back.
// The slots run in order on one module, which keeps the address each of them leaves.

#include "form/form.h"
#include "message_texts.h"
#include "sensors/sensor_operations_window.h"
#include "simulator_beside_window.h"
#include "window_rig.h"

#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

class TestAddressAndSensorsOnSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = SimulatorProcess::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(
            line_.start({"--address", "1", "--sensors", "5", "--temps", "25.00,-2.00", "--baud", "19200"}));

        tool_ = std::make_unique<RealPortWindow>(line_.directory());
        QVERIFY2(tool_->link.portOpen(), "start-up did not open COM4");
        Form& form = tool_->form();
        form.resize(form.width(), 7815 / 15 + 10); // the address group comes into view
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    // Read the address, move the module from 1 to 5, and query it there.
    void addressRoundTrip() {
        Form& form = tool_->form();
        QTest::mouseClick(form.cmdReadAdd, Qt::LeftButton);
        QTRY_COMPARE(form.TXTSN->toPlainText(), AddressText::kReport.arg(1));
        QCOMPARE(form.txtSetID[0]->text(), QString("1"));

        changeAddress("5");
        QCOMPARE(form.txtStationID->text(), QString("5"));

        QTest::mouseClick(form.comDoOnce, Qt::LeftButton);
        QCOMPARE(form.txtCommand->text().left(3), QString("05 "));
        QTRY_COMPARE(Form::foreColor(form.txtValue[0]), kBlack);
        QCOMPARE(form.txtValue[0]->text(), QString("25.00"));
        QCOMPARE(tool_->dialogs.texts(), QStringList());
    }

    // Identification through the sensor operations window, at positions 3 and 24, on a module at
    // address 2: the line carries the serial number the module sent, whatever its address.
    void identifyAndSearch() {
        Form& form = tool_->form();
        changeAddress("2");
        SensorOperationsWindow& sensors = tool_->window.openSensorOperations();
        QVERIFY(QTest::qWaitForWindowExposed(&sensors));

        for (const auto& [position, next] : {std::pair{"3", "4"}, std::pair{"24", "1"}}) {
            typeInto(form.txtSensorReadID, position);
            QTest::mouseClick(form.cmdAutoInput, Qt::LeftButton);
            QCOMPARE(form.txtSensorReadID->text(), QString(next));
            QTRY_COMPARE(form.txtState->toPlainText().size(), 13 * 3);
            const QString dump = form.txtState->toPlainText();
            QVERIFY2(dump.startsWith(" 02 22 08 28 "), qPrintable(dump));
            const QString line = IdentificationText::kLine.arg(position, dump.mid(10, 24));
            QCOMPARE(form.TXTSN->toPlainText(), line);
            QCOMPARE(sensors.observationView()->toPlainText(), line);
        }

        QTest::mouseClick(form.cmdAutoSearch, Qt::LeftButton);
        QTRY_COMPARE(form.TXTSN->toPlainText(), IdentificationText::kCount.arg(5));
        QCOMPARE(tool_->dialogs.texts(), QStringList());
        changeAddress("1");
    }

private:
    void changeAddress(const QString& address) {
        Form& form = tool_->form();
        typeInto(form.txtSetID[1], address);
        QTest::mouseClick(form.cmdChangeID, Qt::LeftButton);
        QTRY_COMPARE(form.TXTSN->toPlainText(), AddressText::kReport.arg(address));
        QCOMPARE(form.txtSetID[0]->text(), address);
    }

    SimulatorBesideWindow line_;
    std::unique_ptr<RealPortWindow> tool_;
};

QTEST_MAIN(TestAddressAndSensorsOnSimulator)
#include "tst_address_and_sensors_on_simulator.moc"
