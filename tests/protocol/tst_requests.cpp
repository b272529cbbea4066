// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/form.h"
#include "fake_serial_link.h"
#include "module/hex_text.h"
#include "protocol/requests.h"
#include "test_bytes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// A fake link that also traces the window: before each link write (and on settle()) it lists the
// watched fields that changed since the previous write, so the trace shows where every state
// change falls between the link writes. Changes between the same two writes are listed in the
// fixed order of snapshot().
class TracingLink : public FakeSerialLink {
public:
    // Keeps a reference to the form, so the form must outlive the link. In Window, form is
    // declared first, which makes that so.
    explicit TracingLink(Form& form) : form_(form) {}

    // The fake link's record is cleared and a baseline is taken, so only changes made after this
    // call are listed.
    void startTrace() {
        clearRecord();
        last_ = snapshot();
    }
    // Picks up the changes that fall after the last link write, since no further write will
    // trigger them.
    void settle() { noteChanges(); }

    // Every override lists the pending changes before the base call. In the expected traces, each
    // write entry such as "InputMode=1" therefore comes after the field changes that preceded it.
    void setInputMode(int mode) override {
        noteChanges();
        FakeSerialLink::setInputMode(mode);
    }
    void setInputLen(int length) override {
        noteChanges();
        FakeSerialLink::setInputLen(length);
    }
    void setInBufferCount(int count) override {
        noteChanges();
        FakeSerialLink::setInBufferCount(count);
    }
    void setOutBufferCount(int count) override {
        noteChanges();
        FakeSerialLink::setOutBufferCount(count);
    }
    void setRThreshold(int threshold) override {
        noteChanges();
        FakeSerialLink::setRThreshold(threshold);
    }
    void setSThreshold(int threshold) override {
        noteChanges();
        FakeSerialLink::setSThreshold(threshold);
    }
    // Passes the base link's result through unchanged.
    bool output(const QByteArray& bytes) override {
        noteChanges();
        return FakeSerialLink::output(bytes);
    }

private:
    // Entries are compared by position, so their order here fixes the order of changes within one
    // gap. HiByte is empty while it holds no value.
    QStringList snapshot() const {
        const FormState& s = form_.state;
        return {"txtState=" + form_.txtState->toPlainText(),
                "HiByte=" + (s.HiByte ? FormatHex(quint8(*s.HiByte)) : QString()),
                "LoByte=" + FormatHex(s.LoByte),
                QString("ReplyLength=%1").arg(s.ReplyLength),
                QString("CmdLenth=%1").arg(s.CmdLenth),
                "CmdText=" + s.CmdText,
                "txtCommand=" + form_.txtCommand->text(),
                "front=" + form_.frontStatusImage()->objectName(),
                QString("CmdMode=%1").arg(s.CmdMode)};
    }
    // startTrace must already have run: last_ has to hold a snapshot of the same length, because
    // it is indexed alongside the new one.
    void noteChanges() {
        const QStringList now = snapshot();
        for (qsizetype i = 0; i < now.size(); ++i)
            if (now[i] != last_[i])
                writes << now[i];
        last_ = now;
    }

    Form& form_;
    // The snapshot taken at the last write, at settle(), or at startTrace().
    QStringList last_;
};

// The requests Window::start can issue, one for each Requests entry point under test.
enum class Request {
    RegisterRead,
    Identify,
    SerialNumberRead,
    AddressRead,
    AddressChange,
    SensorSearch,
    SerialNumberWrite
};

// The window as the previous request left it, with the boxes of a row applied.
// The box each refused value is read from, by its control name.
QString boxOf(const Requests::Refusal& refusal) {
    using Field = Requests::Field;
    // Each refused field maps to its control's name. A serial-number byte also carries its index,
    // so for example serialByte 3 gives "txtSenseSn(3)".
    switch (refusal.field) {
    case Field::StationId:
        return "txtStationID";
    case Field::FunctionCode:
        return "txtFunID";
    case Field::StartId:
        return "txtStartID";
    case Field::DataLength:
        return "txtDataLength";
    case Field::IdentifyPosition:
        return "txtSensorReadID";
    case Field::ReadPosition:
        return "txtSensorid2";
    case Field::CurrentAddress:
        return "txtSetID(0)";
    case Field::NewAddress:
        return "txtSetID(1)";
    case Field::WritePosition:
        return "txtObjSensorid";
    case Field::SerialNumberByte:
        return QString("txtSenseSn(%1)").arg(refusal.serialByte);
    }
    // This is reached only for a field outside the cases above. The empty name it returns matches
    // no expected box.
    return {};
}

// The members are built in declaration order, so the link and the requests refer to a form that
// already exists. Sensorid is not a box: start passes it straight to ReadSensorID.
struct Window {
    Form form;
    TracingLink link{form};
    Requests requests{form, link};
    qint16 Sensorid = 1;

    // Each setting has the form "name=value". section('=', 1) keeps everything after the first
    // '=', so "txtObjSensorid=" sets an empty box. Settings are applied in order, so a later one
    // overrides an earlier one for the same box.
    Window(bool portOpen, const QStringList& boxes) {
        if (portOpen)
            link.setPortOpen(true);
        for (const QString& setting : boxes) {
            const QString name = setting.section('=', 0, 0);
            const QString value = setting.section('=', 1);
            if (name == "Sensorid") {
                Sensorid = qint16(value.toInt());
                continue;
            }
            QLineEdit* box = form.findChild<QLineEdit*>(name);
            // On failure, QVERIFY2 marks the test failed and returns from this constructor,
            // leaving the remaining boxes unset.
            QVERIFY2(box, qPrintable(name));
            box->setText(value);
        }
        // These earlier values make the trace show whether a request empties them or leaves them
        // alone. For example, "txtState=" appears only when " 99" is cleared.
        form.txtState->setPlainText(" 99");
        form.txtCommand->setText("previous");
        form.state.CmdText = "previous ";
        // An image the request is bound to replace, so the trace shows it.
        form.bringToFront(portOpen ? form.imgNotConnected : form.imgConnected);
    }

    // What the caller does first, then the request.
    Requests::Result start(Request request) {
        // Each case first does what that request's caller does, then starts the trace, so the
        // caller's own changes never appear in it.
        FormState& state = form.state;
        // Callers of modes 2, 5 and 6 set the mode and empty CmdText before issuing the request.
        const auto callerSets = [&state](qint16 mode) {
            state.CmdMode = mode;
            state.CmdText.clear();
        };
        switch (request) {
        case Request::RegisterRead:
            // Only CmdText is emptied here. The trace shows that registerRead sets CmdMode=1
            // itself.
            state.CmdText.clear();
            link.startTrace();
            return requests.registerRead();
        case Request::Identify:
            callerSets(2);
            link.startTrace();
            return requests.identify();
        case Request::SerialNumberRead:
            // CmdText keeps "previous ", so the serial-number trace shows ReadSensorID emptying
            // it.
            state.CmdMode = 3; // ReadSensorID empties CmdText itself
            link.startTrace();
            return requests.ReadSensorID(Sensorid);
        case Request::AddressRead:
            callerSets(5);
            link.startTrace();
            // addressRead returns nothing, so it reports no refusal.
            requests.addressRead();
            return std::nullopt;
        case Request::AddressChange:
            callerSets(5);
            link.startTrace();
            return requests.addressChange();
        case Request::SensorSearch:
            callerSets(6);
            link.startTrace();
            requests.sensorSearch();
            return std::nullopt;
        case Request::SerialNumberWrite:
            // No caller step is needed here. The trace shows that WriteSensorID sets CmdMode=8
            // itself.
            link.startTrace();
            return requests.WriteSensorID();
        }
        // None of the enumerators above reach this line.
        return std::nullopt;
    }
};

// The four link writes that every request makes before building its frame.
const QStringList kPrepare{"InBufferCount=0", "InputLen=0", "InputMode=1", "RThreshold=0"};
// Seven writes made only by the serial-number write, with InputMode=1 set both first and last.
const QStringList kReinitialise{"InputMode=1",  "InputLen=0",   "InBufferCount=0", "OutBufferCount=0",
                                "SThreshold=0", "RThreshold=1", "InputMode=1"};

// The end of a common sequence: echo shown, then the image, then the frame if the port is open.
QStringList sent(const QString& echo, const QString& wire, bool open) {
    // The echo is shown first, then the front image. With the port closed, the image is
    // imgNotConnected and no Output is recorded.
    if (!open)
        return {"txtCommand=" + echo, "front=imgNotConnected"};
    return {"txtCommand=" + echo, "front=imgConnected", "Output=" + wire};
}

} // namespace

Q_DECLARE_METATYPE(Request)

class TestRequests : public QObject {
    Q_OBJECT

private slots:
    // Every link write and every state change of each request, in order.
    void sequence_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("trace");

        // Station 1, function 3, start 0, and three registers.
        const QStringList station1{"txtStationID=1", "txtFunID=3", "txtStartID=0", "txtDataLength=3"};
        // The register read comes only with the port open: its caller handles a closed one.
        QTest::newRow("register read") << Request::RegisterRead << station1 << true
                                       << QStringList{"front=ImgYellow"} + kPrepare +
                                              QStringList{"HiByte=05",
                                                          "LoByte=CB",
                                                          "ReplyLength=11",
                                                          "RThreshold=11",
                                                          "CmdMode=1",
                                                          "Output=01 03 00 00 00 03 05 CB",
                                                          "CmdText=01 03 00 00 00 03 05 CB ",
                                                          "txtCommand=01 03 00 00 00 03 05 CB "};

        // Each remaining request gets one row with the port open and one with it closed. The
        // setters still run when closed, and only Output is missing.
        for (const bool open : {true, false}) {
            const char* port = open ? "open" : "closed";
            // In the identify echo, position 10 shows as "A" while station 2 shows as "02". The
            // frame itself carries 0A. Only identify sets CmdLenth.
            QTest::addRow("identify, %s", port)
                << Request::Identify << QStringList{"txtStationID=2", "txtSensorReadID=10"} << open
                << kPrepare +
                       QStringList{"HiByte=D9", "LoByte=C3", "CmdLenth=13", "CmdText=02 22 01 A 00 04 D9 C3 ",
                                   "RThreshold=13"} +
                       sent("02 22 01 A 00 04 D9 C3 ", "02 22 01 0A 00 04 D9 C3", open);
            // txtState and CmdText are emptied before the link is prepared.
            QTest::addRow("serial-number read, %s", port)
                << Request::SerialNumberRead << QStringList{"txtStationID=2", "Sensorid=1"} << open
                << QStringList{"txtState=", "CmdText="} + kPrepare +
                       QStringList{"HiByte=95", "LoByte=C4", "CmdText=02 23 01 01 00 08 95 C4 ",
                                   "RThreshold=11"} +
                       sent("02 23 01 01 00 08 95 C4 ", "02 23 01 01 00 08 95 C4", open);
            // The station box holds "x" and is never read: this frame always starts with FA.
            QTest::addRow("address read, %s", port)
                << Request::AddressRead << QStringList{"txtStationID=x"} << open
                << kPrepare +
                       QStringList{"HiByte=99", "LoByte=FE", "CmdText=FA 25 02 00 00 01 99 FE ",
                                   "RThreshold=6"} +
                       sent("FA 25 02 00 00 01 99 FE ", "FA 25 02 00 00 01 99 FE", open);
            QTest::addRow("address change 1 to 5, %s", port)
                << Request::AddressChange << QStringList{"txtSetID(0)=1", "txtSetID(1)=5"} << open
                << kPrepare +
                       QStringList{"HiByte=4B", "LoByte=ED", "CmdText=01 06 0B 00 00 05 4B ED ",
                                   "RThreshold=8"} +
                       sent("01 06 0B 00 00 05 4B ED ", "01 06 0B 00 00 05 4B ED", open);
            // Nine bytes go out; the zero after the CRC is not echoed.
            QTest::addRow("sensor search, %s", port)
                << Request::SensorSearch << QStringList{} << open
                << kPrepare +
                       QStringList{"HiByte=89", "LoByte=4B", "CmdText=FA 25 05 01 00 02 89 4B ",
                                   "RThreshold=6"} +
                       sent("FA 25 05 01 00 02 89 4B ", "FA 25 05 01 00 02 89 4B 00", open);
            // The serial-number write first reinitialises the link, empties the echo, turns the
            // front yellow and sets mode 8. Only then does it prepare the link like the others.
            QTest::addRow("serial-number write, %s", port)
                << Request::SerialNumberWrite
                << QStringList{"txtStationID=2",  "txtObjSensorid=1", "txtSenseSn(0)=28", "txtSenseSn(1)=0",
                               "txtSenseSn(2)=0", "txtSenseSn(3)=0",  "txtSenseSn(4)=0",  "txtSenseSn(5)=0",
                               "txtSenseSn(6)=0", "txtSenseSn(7)=0"}
                << open
                << QStringList{"txtState="} + kReinitialise +
                       QStringList{"txtCommand=", "front=ImgYellow", "CmdMode=8"} + kPrepare +
                       QStringList{"HiByte=F3", "LoByte=AC",
                                   "CmdText=02 22 0C 01 28 00 00 00 00 00 00 00 F3 AC ", "RThreshold=13"} +
                       sent("02 22 0C 01 28 00 00 00 00 00 00 00 F3 AC ",
                            "02 22 0C 01 28 00 00 00 00 00 00 00 F3 AC", open);
        }
    }
    // Each request must report no refusal, and exactly one frame must go out when the port is
    // open, none when closed.
    void sequence() {
        QFETCH(Request, request);
        QFETCH(QStringList, boxes);
        QFETCH(bool, open);
        QFETCH(QStringList, trace);

        Window window(open, boxes);
        QVERIFY(!window.start(request));
        // settle adds the changes made after the last link write, such as the echo in the register
        // read.
        window.link.settle();
        QCOMPARE(window.link.writes, trace);
        QCOMPARE(window.link.frames.size(), open ? 1 : 0);
    }

    // Frames byte for byte at the edges of the conversions, with their echo and threshold.
    void frame_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<int>("threshold");

        // Builds the four boxes of a register read from their texts.
        const auto read = [](const char* station, const char* function, const char* start,
                             const char* count) {
            return QStringList{QString("txtStationID=") + station, QString("txtFunID=") + function,
                               QString("txtStartID=") + start, QString("txtDataLength=") + count};
        };
        // 24 registers is 0x18 in the frame. The threshold is 5 + 2 × 24 = 53.
        QTest::newRow("24 registers")
            << Request::RegisterRead << read("1", "3", "0", "24") << hexBytes("01 03 00 00 00 18 45 C0")
            << "01 03 00 00 00 18 45 C0 " << 53;
        // The function code is rounded half to even: 2.5 becomes 2, 3.5 becomes 4, 254.5 becomes
        // 254, and -0.5 becomes 0.
        QTest::newRow("function 2.5 goes out as 2")
            << Request::RegisterRead << read("1", "2.5", "0", "3") << hexBytes("01 02 00 00 00 03 38 0B")
            << "01 02 00 00 00 03 38 0B " << 11;
        QTest::newRow("function 3.5 goes out as 4")
            << Request::RegisterRead << read("1", "3.5", "0", "3") << hexBytes("01 04 00 00 00 03 B0 0B")
            << "01 04 00 00 00 03 B0 0B " << 11;
        QTest::newRow("function 254.5 goes out as 254")
            << Request::RegisterRead << read("1", "254.5", "0", "3") << hexBytes("01 FE 00 00 00 03 68 1F")
            << "01 FE 00 00 00 03 68 1F " << 11;
        QTest::newRow("function -0.5 goes out as 0")
            << Request::RegisterRead << read("1", "-0.5", "0", "3") << hexBytes("01 00 00 00 00 03 41 CB")
            << "01 00 00 00 00 03 41 CB " << 11;
        // Address, start and count take the floor instead of rounding: 2.7 becomes 2, 1.9 becomes
        // 1, and 3.99 becomes 3.
        QTest::newRow("integer parts of address, start and count")
            << Request::RegisterRead << read("2.7", "3", "1.9", "3.99") << hexBytes("02 03 00 01 00 03 54 38")
            << "02 03 00 01 00 03 54 38 " << 11;
        // Start and count go out as two bytes each, high byte first, so 255 becomes 00 FF. The
        // threshold, 5 + 2 × 255 = 515, goes beyond a byte.
        QTest::newRow("every byte 255")
            << Request::RegisterRead << read("255", "255", "255", "255")
            << hexBytes("FF FF 00 FF 00 FF 70 70") << "FF FF 00 FF 00 FF 70 70 " << 515;
        QTest::newRow("identify, digits padded, letters alone")
            << Request::Identify << QStringList{"txtStationID=10", "txtSensorReadID=1"}
            << hexBytes("0A 22 01 01 00 04 A9 49") << "A 22 01 01 00 04 A9 49 " << 13;
        QTest::newRow("serial-number read of position 255")
            << Request::SerialNumberRead << QStringList{"txtStationID=1", "Sensorid=255"}
            << hexBytes("01 23 01 FF 00 08 F4 07") << "01 23 01 FF 00 08 F4 07 " << 11;
        QTest::newRow("serial-number read of position 0")
            << Request::SerialNumberRead << QStringList{"txtStationID=1", "Sensorid=0"}
            << hexBytes("01 23 01 00 00 08 C4 37") << "01 23 01 00 00 08 C4 37 " << 11;
        // The new address takes its integer part, so 255.9 goes out as FF.
        QTest::newRow("address change 0 to 255")
            << Request::AddressChange << QStringList{"txtSetID(0)=0", "txtSetID(1)=255.9"}
            << hexBytes("00 06 0B 00 00 FF CA 7F") << "00 06 0B 00 00 FF CA 7F " << 8;
        // The serial bytes are read as hex in either case and with leading zeros. "3" becomes 03,
        // "004" becomes 04, and "ff" becomes FF. The echo is upper case and padded.
        QTest::newRow("serial number in any hex spelling")
            << Request::SerialNumberWrite
            << QStringList{"txtStationID=1",    "txtObjSensorid=5", "txtSenseSn(0)=28", "txtSenseSn(1)=ff",
                           "txtSenseSn(2)=4c",  "txtSenseSn(3)=1A", "txtSenseSn(4)=3",  "txtSenseSn(5)=16",
                           "txtSenseSn(6)=004", "txtSenseSn(7)=9e"}
            << hexBytes("01 22 0C 05 28 FF 4C 1A 03 16 04 9E FF 41")
            << "01 22 0C 05 28 FF 4C 1A 03 16 04 9E FF 41 " << 13;
    }
    void frame() {
        QFETCH(Request, request);
        QFETCH(QStringList, boxes);
        QFETCH(QByteArray, wire);
        QFETCH(QString, echo);
        QFETCH(int, threshold);

        Window window(true, boxes);
        // Every row must pass, so start must report no refusal.
        QVERIFY(!window.start(request));
        QCOMPARE(window.link.frames, QList<QByteArray>{wire});
        QCOMPARE(window.form.txtCommand->text(), echo);
        // The echo in the box and CmdText must be the same text.
        QCOMPARE(window.form.state.CmdText, echo);
        QCOMPARE(window.link.rThreshold(), threshold);
        // For a register read, the receive threshold must also equal the stored reply length.
        if (request == Request::RegisterRead)
            QCOMPARE(window.form.state.ReplyLength, threshold);
    }

    // A value that is no byte: the request names its box and leaves link and window untouched.
    void refusal_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("box");

        const auto read = [](const char* station, const char* function, const char* start,
                             const char* count) {
            return QStringList{QString("txtStationID=") + station, QString("txtFunID=") + function,
                               QString("txtStartID=") + start, QString("txtDataLength=") + count};
        };
        // The address takes its floor, so -0.5 becomes -1 and is refused. Empty text and "1x" are
        // not numbers at all.
        QTest::newRow("address 256") << Request::RegisterRead << read("256", "3", "0", "3") << "txtStationID";
        QTest::newRow("address -0.5")
            << Request::RegisterRead << read("-0.5", "3", "0", "3") << "txtStationID";
        QTest::newRow("address empty") << Request::RegisterRead << read("", "3", "0", "3") << "txtStationID";
        QTest::newRow("address no number")
            << Request::RegisterRead << read("1x", "3", "0", "3") << "txtStationID";
        // 255.5 rounds to the even 256, and -0.6 rounds to -1. Both fall outside a byte.
        QTest::newRow("function 255.5")
            << Request::RegisterRead << read("1", "255.5", "0", "3") << "txtFunID";
        QTest::newRow("function -0.6") << Request::RegisterRead << read("1", "-0.6", "0", "3") << "txtFunID";
        QTest::newRow("start 256") << Request::RegisterRead << read("1", "3", "256", "3") << "txtStartID";
        QTest::newRow("count 300") << Request::RegisterRead << read("1", "3", "0", "300") << "txtDataLength";
        // Start and count are both bad, and the refusal names start, the one that comes earlier in
        // the frame.
        QTest::newRow("first bad box in frame order")
            << Request::RegisterRead << read("1", "3", "-1", "-1") << "txtStartID";
        // 1e3 reads as 1000, which is too large for the address.
        QTest::newRow("identify, address")
            << Request::Identify << QStringList{"txtStationID=1e3", "txtSensorReadID=1"} << "txtStationID";
        QTest::newRow("identify, position")
            << Request::Identify << QStringList{"txtStationID=1", "txtSensorReadID=256"} << "txtSensorReadID";
        QTest::newRow("serial-number read, address")
            << Request::SerialNumberRead << QStringList{"txtStationID=-1", "Sensorid=1"} << "txtStationID";
        // The refusal names the box txtSensorid2 even though the value came from the Sensorid
        // argument.
        QTest::newRow("serial-number read, position 256")
            << Request::SerialNumberRead << QStringList{"txtStationID=1", "Sensorid=256"} << "txtSensorid2";
        QTest::newRow("serial-number read, position -1")
            << Request::SerialNumberRead << QStringList{"txtStationID=1", "Sensorid=-1"} << "txtSensorid2";
        QTest::newRow("address change, current")
            << Request::AddressChange << QStringList{"txtSetID(0)=256", "txtSetID(1)=5"} << "txtSetID(0)";
        QTest::newRow("address change, new")
            << Request::AddressChange << QStringList{"txtSetID(0)=1", "txtSetID(1)=-1"} << "txtSetID(1)";
    }
    // A refused value must stop the request before any link call or window change, so settle finds
    // nothing to list.
    void refusal() {
        QFETCH(Request, request);
        QFETCH(QStringList, boxes);
        QFETCH(QString, box);

        Window window(true, boxes);
        const Requests::Result result = window.start(request);
        QVERIFY(result);
        QCOMPARE(boxOf(*result), box);
        window.link.settle();
        QCOMPARE(window.link.writes, QStringList{});
        QVERIFY(window.link.frames.isEmpty());
    }

    // WriteSensorID prepares the link and the window, then stops at the first value that is no byte.
    void writeStopsAtBadByte_data() {
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("box");

        QTest::newRow("address") << QStringList{"txtStationID=256"} << "txtStationID";
        QTest::newRow("position") << QStringList{"txtObjSensorid=-1"} << "txtObjSensorid";
        QTest::newRow("position no number") << QStringList{"txtObjSensorid="} << "txtObjSensorid";
        // The serial bytes follow the hex-byte rules: empty, 1FF, G0, a leading blank and a sign
        // are all refused.
        QTest::newRow("empty serial byte") << QStringList{"txtSenseSn(0)="} << "txtSenseSn(0)";
        QTest::newRow("serial byte 1FF") << QStringList{"txtSenseSn(3)=1FF"} << "txtSenseSn(3)";
        QTest::newRow("serial byte not hex") << QStringList{"txtSenseSn(7)=G0"} << "txtSenseSn(7)";
        QTest::newRow("serial byte with a blank") << QStringList{"txtSenseSn(5)= 28"} << "txtSenseSn(5)";
        QTest::newRow("serial byte with a sign") << QStringList{"txtSenseSn(1)=+28"} << "txtSenseSn(1)";
        // Two bad serial bytes are present, and the refusal names the earlier one.
        QTest::newRow("the first of two")
            << QStringList{"txtSenseSn(2)=X", "txtSenseSn(6)=Y"} << "txtSenseSn(2)";
        // The position is checked before any serial byte.
        QTest::newRow("position before serial")
            << QStringList{"txtObjSensorid=300", "txtSenseSn(0)=X"} << "txtObjSensorid";
    }
    void writeStopsAtBadByte() {
        QFETCH(QStringList, boxes);
        QFETCH(QString, box);

        // The station and position default to 1. A row's own setting for the same box comes later,
        // so it overrides the default.
        Window window(true, QStringList{"txtStationID=1", "txtObjSensorid=1"} + boxes);
        const Requests::Result result = window.start(Request::SerialNumberWrite);
        QVERIFY(result);
        QCOMPARE(boxOf(*result), box);
        window.link.settle();
        const QStringList preparation = QStringList{"txtState="} + kReinitialise +
                                        QStringList{"txtCommand=", "front=ImgYellow", "CmdMode=8"} + kPrepare;
        // The whole preparation happens, but nothing past it: no CRC, no CmdText and no echo.
        QCOMPARE(window.link.writes, preparation);
        // The threshold stays at the 0 set during preparation, and no frame goes out.
        QCOMPARE(window.link.rThreshold(), 0);
        QVERIFY(window.link.frames.isEmpty());
    }
};

QTEST_MAIN(TestRequests)
#include "tst_requests.moc"
