// SPDX-License-Identifier: GPL-3.0-or-later
#include "module/protocol.h"
#include "module/replies.h"
#include "module/reply_check.h"
#include "module/requests.h"
#include "module/serial_number.h"
#include "test_bytes.h"

#include <QTest>

// These let QTest columns and QFETCH carry the request, reply and fault types.
Q_DECLARE_METATYPE(ModuleRequest)
Q_DECLARE_METATYPE(ModuleReply)
Q_DECLARE_METATYPE(RequestProblem)
Q_DECLARE_METATYPE(ReplyFault)

namespace {

// The same eight bytes are the write request's payload and its expected echo. The EchoDiffers row
// changes only the last byte, 9E to 9F.
const SerialNumberBytes kWritten{0x28, 0xFF, 0x4C, 0x1A, 0x03, 0x16, 0x04, 0x9E};

} // namespace

class TestModuleFrames : public QObject {
    Q_OBJECT

private slots:
    // Every request and its good reply: built to these bytes, read back to the same value.
    void roundTrip_data() {
        QTest::addColumn<ModuleRequest>("request");
        QTest::addColumn<QByteArray>("requestWire");
        QTest::addColumn<ModuleReply>("reply");
        QTest::addColumn<QByteArray>("replyWire");

        // Byte count 06 stands for three registers of two bytes each, sent high byte first: 07 D0
        // is 0x07D0, and FF 38 is 0xFF38.
        QTest::newRow("read holding registers")
            << ModuleRequest{RegisterReadRequest{1, kFunctionReadHoldingRegisters, 0, 3}}
            << hexBytes("01 03 00 00 00 03 05 CB")
            << ModuleReply{RegisterReply{1, kFunctionReadHoldingRegisters, {0x07D0, 0xFF38, 0xFFFF}}}
            << hexBytes("01 03 06 07 D0 FF 38 FF FF 51 79");
        // Byte count 02 covers the one register 09 C4, which is 2500.
        QTest::newRow("read input registers")
            << ModuleRequest{RegisterReadRequest{1, kFunctionReadInputRegisters, 2, 1}}
            << hexBytes("01 04 00 02 00 01 90 0A")
            << ModuleReply{RegisterReply{1, kFunctionReadInputRegisters, {2500}}}
            << hexBytes("01 04 02 09 C4 BE F3");
        // The second field, 10, goes out as 0A after 22 01. The reply comes under function 22 with
        // eight serial bytes.
        QTest::newRow("identify")
            << ModuleRequest{IdentifyRequest{2, 10}} << hexBytes("02 22 01 0A 00 04 D9 C3")
            << ModuleReply{SerialNumberReply{
                   2, kFunctionSerialNumberStore, {0x28, 0x01, 0x6B, 0x1D, 0x4E, 0x0A, 0x01, 0x91}}}
            << hexBytes("02 22 08 28 01 6B 1D 4E 0A 01 91 CA 8D");
        QTest::newRow("serial-number read")
            << ModuleRequest{SerialNumberReadRequest{2, 1}} << hexBytes("02 23 01 01 00 08 95 C4")
            << ModuleReply{SerialNumberReply{
                   2, kFunctionSerialNumberRead, {0x28, 0x01, 0x6B, 0x1D, 0x4E, 0x0A, 0x00, 0xCF}}}
            << hexBytes("02 23 08 28 01 6B 1D 4E 0A 00 CF 1B 20");
        // The request goes to broadcast address FA. The reply comes from address 07 and carries 07
        // as its value.
        QTest::newRow("address read")
            << ModuleRequest{AddressReadRequest{}} << hexBytes("FA 25 02 00 00 01 99 FE")
            << ModuleReply{AddressReply{7}} << hexBytes("07 25 02 07 50 39");
        // A request sent to address 1 writes register 0B00 with 5. The confirming echo comes from
        // the new address 05.
        QTest::newRow("address change")
            << ModuleRequest{AddressChangeRequest{1, 5}} << hexBytes("01 06 0B 00 00 05 4B ED")
            << ModuleReply{AddressChangeReply{5}} << hexBytes("05 06 0B 00 00 05 4A 69");
        // The reply 03 25 01 08 reads as SensorCountReply{3, 8}.
        QTest::newRow("sensor search")
            << ModuleRequest{SensorSearchRequest{}} << hexBytes("FA 25 05 01 00 02 89 4B")
            << ModuleReply{SensorCountReply{3, 8}} << hexBytes("03 25 01 08 11 FD");
        QTest::newRow("serial-number write")
            << ModuleRequest{SerialNumberWriteRequest{1, 5, kWritten}}
            << hexBytes("01 22 0C 05 28 FF 4C 1A 03 16 04 9E FF 41")
            << ModuleReply{SerialNumberReply{1, kFunctionSerialNumberStore, kWritten}}
            << hexBytes("01 22 08 28 FF 4C 1A 03 16 04 9E FC EF");
    }
    void roundTrip() {
        QFETCH(ModuleRequest, request);
        QFETCH(QByteArray, requestWire);
        QFETCH(ModuleReply, reply);
        QFETCH(QByteArray, replyWire);

        // Comparing hex text rather than raw bytes makes a failed comparison print a readable
        // frame.
        QCOMPARE(hexText(buildRequest(request)), hexText(requestWire));
        // The first three bytes must be enough to learn the whole request length, so a receiver
        // can tell where the frame ends.
        QCOMPARE(requestFrameLength(requestWire.first(3)), requestWire.size());
        const RequestReading reading = readRequest(requestWire);
        QCOMPARE(reading.problem, RequestProblem::None);
        QVERIFY(reading.request == request);

        QCOMPARE(hexText(buildReply(reply)), hexText(replyWire));
        // The expected reply length is what a client waits for. It must match the good reply
        // exactly, or checkReply and readReply would see too few or too many bytes.
        const ExpectedReply expected = expectedReply(request);
        QCOMPARE(expected.length, replyWire.size());
        QVERIFY(checkReply(expected, replyWire).ok());
        const ReplyResult<ModuleReply> read = readReply(request, replyWire);
        QVERIFY(read.ok());
        QVERIFY(read.value == reply);
    }

    // What a module makes of a frame that is none of its requests.
    void requestProblems_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<RequestProblem>("problem");
        QTest::newRow("unknown function")
            << hexBytes("01 05 00 00 00 01 0C 0A") << RequestProblem::UnknownFunction;
        // Function 22 is known, but its variant byte 07 is not.
        QTest::newRow("unknown 22 request")
            << hexBytes("01 22 07 01 00 04 A8 BA") << RequestProblem::UnknownVariant;
        // Function 06 is accepted only for register 0B00; 0C00 is refused.
        QTest::newRow("06 on another register")
            << hexBytes("01 06 0C 00 00 05 4A 99") << RequestProblem::OtherRegister;
        QTest::newRow("CRC wrong") << hexBytes("01 23 01 01 00 08 95 F8") << RequestProblem::CrcWrong;
        // Seven bytes, one short of the eight this read needs.
        QTest::newRow("cut short") << hexBytes("01 03 00 00 00 03 05") << RequestProblem::Length;
        // The window's search frame: the module takes eight bytes and the zero after them is no part.
        QTest::newRow("search with a ninth byte")
            << hexBytes("FA 25 05 01 00 02 89 4B 00") << RequestProblem::Length;
        // A write needs fourteen bytes, so eight is too short even though eight is a whole frame
        // for other requests.
        QTest::newRow("a write cut to eight bytes")
            << hexBytes("01 22 0C 05 28 FF 4C 1A") << RequestProblem::Length;
        QTest::newRow("one byte") << hexBytes("01") << RequestProblem::Length;
    }
    void requestProblems() {
        QFETCH(QByteArray, frame);
        QFETCH(RequestProblem, problem);
        const RequestReading reading = readRequest(frame);
        QCOMPARE(reading.problem, problem);
        // No request is given back for any problem.
        QVERIFY(!reading.request);
    }

    // Replies that must never be taken for a value.
    void replyFaults_data() {
        QTest::addColumn<ModuleRequest>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<ReplyFault>("fault");
        QTest::addColumn<int>("exceptionCode");

        const ModuleRequest read3{RegisterReadRequest{1, kFunctionReadHoldingRegisters, 0, 3}};
        // Zero bytes count as a short reply, not as a separate fault.
        QTest::newRow("nothing") << read3 << QByteArray() << ReplyFault::CutShort << 0;
        QTest::newRow("cut short") << read3 << hexBytes("01 03 06 07 D0 FF 38 FF FF 51")
                                   << ReplyFault::CutShort << 0;
        // The client takes exactly the expected bytes; anything after them is not called good.
        QTest::newRow("a byte too many")
            << read3 << hexBytes("01 03 06 07 D0 FF 38 FF FF 51 79 00") << ReplyFault::TooLong << 0;
        QTest::newRow("CRC wrong") << read3 << hexBytes("01 03 06 07 D0 FF 38 FF FF 51 78")
                                   << ReplyFault::CrcWrong << 0;
        QTest::newRow("a data bit flipped")
            << read3 << hexBytes("01 03 06 07 D1 FF 38 FF FF 51 79") << ReplyFault::CrcWrong << 0;
        QTest::newRow("another address")
            << read3 << hexBytes("02 03 06 07 D0 FF 38 FF FF 45 89") << ReplyFault::OtherAddress << 0;
        QTest::newRow("another function")
            << read3 << hexBytes("01 04 06 07 D0 FF 38 FF FF 10 9F") << ReplyFault::OtherFunction << 0;
        // A valid eight-byte frame with function 06 reports OtherFunction rather than CutShort,
        // even though the read expects eleven bytes.
        QTest::newRow("another whole frame, shorter")
            << read3 << hexBytes("01 06 0B 00 00 05 4B ED") << ReplyFault::OtherFunction << 0;
        // The byte count says 04 while six data bytes follow, so the frame does not agree with
        // itself.
        QTest::newRow("byte count wrong")
            << read3 << hexBytes("01 03 04 07 D0 FF 38 FF FF 72 B9") << ReplyFault::Malformed << 0;
        // 83 is 0x80 set on function 03; the exception code 02 is passed back.
        QTest::newRow("exception") << read3 << hexBytes("01 83 02 C0 F1") << ReplyFault::Exception << 2;
        // Four of an exception's five bytes are not enough for the exception to be read.
        QTest::newRow("exception cut short") << read3 << hexBytes("01 83 02 C0") << ReplyFault::CutShort << 0;
        QTest::newRow("exception, CRC wrong")
            << read3 << hexBytes("01 83 02 C0 F2") << ReplyFault::CrcWrong << 0;

        const ModuleRequest change{AddressChangeRequest{1, 5}};
        QTest::newRow("address change refused from the current address")
            << change << hexBytes("01 86 03 02 61") << ReplyFault::Exception << 3;
        // After a change to 5, a confirmation from the old address 1 is not taken as success.
        QTest::newRow("address change confirmed from the current address")
            << change << hexBytes("01 06 0B 00 00 05 4B ED") << ReplyFault::OtherAddress << 0;
        // The reply comes from 5 but echoes the value 6; the value the module reports is still
        // returned.
        QTest::newRow("address change to another address")
            << change << hexBytes("05 06 0B 00 00 06 0A 68") << ReplyFault::EchoDiffers << 0;

        // Count byte 01 with a value fits a sensor search, not an address read.
        QTest::newRow("address read answered with a count")
            << ModuleRequest{AddressReadRequest{}} << hexBytes("01 25 01 08 10 45") << ReplyFault::Malformed
            << 0;
        QTest::newRow("serial-number write echoes other bytes")
            << ModuleRequest{SerialNumberWriteRequest{1, 5, kWritten}}
            << hexBytes("01 22 08 28 FF 4C 1A 03 16 04 9F 3D 2F") << ReplyFault::EchoDiffers << 0;
    }
    void replyFaults() {
        QFETCH(ModuleRequest, request);
        QFETCH(QByteArray, reply);
        QFETCH(ReplyFault, fault);
        QFETCH(int, exceptionCode);

        const ReplyResult<ModuleReply> read = readReply(request, reply);
        QVERIFY(!read.ok());
        // Faults are compared by name so a failure prints a readable fault.
        QCOMPARE(replyFaultName(read.verdict.fault.value()), replyFaultName(fault));
        QCOMPARE(int(read.verdict.exceptionCode), exceptionCode);
        // Only a write's echo carries what the module says it did.
        QCOMPARE(read.value.has_value(), fault == ReplyFault::EchoDiffers);
    }

    void exceptionReply() {
        // 86 is 0x80 set on function 06, and 03 is the illegal-data-value code.
        QCOMPARE(hexText(buildExceptionReply(1, kFunctionAddressChange, kExceptionIllegalDataValue)),
                 "01 86 03 02 61");
        // A receiver knows from the function byte that five bytes are all there is.
        const ExpectedReply expected =
            expectedReply(RegisterReadRequest{1, kFunctionReadHoldingRegisters, 0, 24});
        // The second byte decides the length. An exception function gives five bytes; otherwise
        // the full register reply is assumed, even before the function byte arrives.
        QCOMPARE(replyFrameLength(expected, hexBytes("01 83")), kExceptionReplyLength);
        QCOMPARE(replyFrameLength(expected, hexBytes("01 03")), registerReplyLength(24));
        QCOMPARE(replyFrameLength(expected, hexBytes("01")), registerReplyLength(24));
    }

    void checkByte_data() {
        QTest::addColumn<QByteArray>("seven");
        QTest::addColumn<int>("check");
        // Maxim's worked example of the 1-Wire CRC.
        QTest::newRow("Maxim's example") << hexBytes("02 1C B8 01 00 00 00") << 0xA2;
        // The eighth byte of the identify reply, 91, is the check byte of its first seven.
        QTest::newRow("temperature sensor") << hexBytes("28 01 6B 1D 4E 0A 01") << 0x91;
        // Seven zero bytes give check byte 00.
        QTest::newRow("all zero") << hexBytes("00 00 00 00 00 00 00") << 0x00;
    }
    void checkByte() {
        QFETCH(QByteArray, seven);
        QFETCH(int, check);
        QCOMPARE(int(serialCheckByte(seven)), check);
        // The array is zeroed first, so byte 7 is set only by withCheckByte.
        SerialNumberBytes serial{};
        std::copy(seven.cbegin(), seven.cend(), serial.begin());
        serial = withCheckByte(serial);
        QCOMPARE(int(serial[7]), check);
        QVERIFY(checkByteFits(serial));
        // Flipping one bit of the check byte must make checkByteFits fail.
        serial[7] ^= 1;
        QVERIFY(!checkByteFits(serial));
    }
};

// These frame tests need no event loop, so no QApplication is created.
QTEST_APPLESS_MAIN(TestModuleFrames)
#include "tst_module_frames.moc"
