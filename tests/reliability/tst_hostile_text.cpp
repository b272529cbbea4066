// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile text in every input box of both windows, through real clicks on every button that
// reads the box. For each box and value either a message is shown and nothing goes out, or every
// frame written carries, at the box's byte, exactly the value the box's rule gives for that text
// (and that value is in the box's accepted range). Nothing crashes, no other byte is touched.
// The serial-number bytes reach their boxes only through an imported list, so their hostile
// texts come in through a list file.

#include "test_shard.h"
#include "window_rig.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <optional>

namespace {

// How a box's text becomes what the button puts out.
enum class Rule {
    IntegerPart, // frame byte: the integer part
    NearestEven, // frame byte: the nearest whole number, a half to the even one
    WriteCursor, // frame byte: the integer part; the entry written is the nearest one
    NextCursor,  // the same, once the cursor has moved on by one
    HexByte,     // a field of the imported entry, through its box, as a hexadecimal byte
    Interval,    // the interval of Timer2: range on the integer part, value the nearest
    StartsTimer, // read-all starts (Timer6) only for a value in range; nothing of it is sent
    ListCount,   // the count line of the list file saved
    NotInFrame,  // the button checks the box but sends nothing of it: its frame stays the same
};

// A button (or "Timer3", a tick of automatic writing) that reads a box, and where the value lands.
struct Reader {
    const char* box;
    const char* button;
    Rule rule;
    int frameByte; // index in the frame written; -1 where the value is no frame byte
    int low;
    int high;
    const char* before = nullptr; // clicked before the hostile text is put in
    bool quietBelowRange = false; // below the range the box silently starts again at "1"
};

constexpr int kEntries = 24;

const Reader kReaders[] = {
    {"txtStationID", "comDoOnce", Rule::IntegerPart, 0, 0, 255},
    {"txtFunID", "comDoOnce", Rule::NearestEven, 1, 0, 255},
    {"txtStartID", "comDoOnce", Rule::IntegerPart, 3, 0, 255},
    {"txtDataLength", "comDoOnce", Rule::IntegerPart, 5, 1, 24},
    {"txtTimerSet", "cmdOneM", Rule::Interval, -1, 50, 60000},
    {"txtSetID(0)", "cmdChangeID", Rule::IntegerPart, 0, 0, 255},
    {"txtSetID(1)", "cmdChangeID", Rule::IntegerPart, 5, 0, 249},
    {"txtStationID", "cmdAutoInput", Rule::IntegerPart, 0, 0, 255},
    {"txtSensorReadID", "cmdAutoInput", Rule::IntegerPart, 3, 1, 24},
    {"txtObjSensorid", "cmdAutoInput", Rule::NotInFrame, -1, 0, 0},
    {"txtStationID", "cmdAutoSearch", Rule::NotInFrame, -1, 0, 0},
    {"txtStationID", "cmdReadSensorID", Rule::IntegerPart, 0, 0, 255},
    {"txtSensorid2", "cmdReadSensorID", Rule::NearestEven, 3, 1, 24, nullptr, true},
    {"txtDataLength", "cmdReadSensorID", Rule::NotInFrame, -1, 0, 0},
    {"txtSensorid2", "cmdReadSNAll", Rule::StartsTimer, -1, 1, 24},
    {"txtSensorid2", "cmdSaveSn", Rule::ListCount, -1, 1, 24},
    {"txtStationID", "cmdFirst", Rule::IntegerPart, 0, 0, 255},
    {"txtObjSensorid", "cmdFirst", Rule::NotInFrame, -1, 0, 0},
    {"txtObjSensorid", "cmdWriteNext", Rule::NextCursor, 3, 1, kEntries},
    {"txtStationID", "Timer3", Rule::IntegerPart, 0, 0, 255, "cmdWriteAllSn"},
    {"txtObjSensorid", "Timer3", Rule::WriteCursor, 3, 1, kEntries, "cmdWriteAllSn"},
    {"txtSenseSn(0)", "cmdFirst", Rule::HexByte, 4, 0, 255},
    {"txtSenseSn(1)", "cmdFirst", Rule::HexByte, 5, 0, 255},
    {"txtSenseSn(2)", "cmdFirst", Rule::HexByte, 6, 0, 255},
    {"txtSenseSn(3)", "cmdFirst", Rule::HexByte, 7, 0, 255},
    {"txtSenseSn(4)", "cmdFirst", Rule::HexByte, 8, 0, 255},
    {"txtSenseSn(5)", "cmdFirst", Rule::HexByte, 9, 0, 255},
    {"txtSenseSn(6)", "cmdFirst", Rule::HexByte, 10, 0, 255},
    {"txtSenseSn(7)", "cmdFirst", Rule::HexByte, 11, 0, 255},
    {"txtSenseSn(1)", "Timer3", Rule::HexByte, 5, 0, 255, "cmdWriteAllSn"},
    {"txtSenseSn(7)", "Timer3", Rule::HexByte, 11, 0, 255, "cmdWriteAllSn"},
};

// Texts every button accepts, set before each click so that only the hostile box differs.
const std::pair<const char*, const char*> kGoodTexts[] = {
    {"txtStationID", "1"}, {"txtFunID", "3"},       {"txtStartID", "0"},      {"txtDataLength", "24"},
    {"txtSetID(0)", "1"},  {"txtSetID(1)", "2"},    {"txtSensorReadID", "1"}, {"txtObjSensorid", "01"},
    {"txtSensorid2", "1"}, {"txtTimerSet", "1000"},
};

// Every entry of the imported list is the same, so that only the box's byte differs.
const QStringList kEntryFields{"28", "FF", "4C", "1A", "03", "16", "04", "9E"};

QByteArray listFile(const QString& firstEntry) {
    QByteArray bytes = QByteArray::number(kEntries) + "\r\n";
    for (int i = 1; i <= kEntries; ++i)
        bytes += '"' + (i == 1 ? firstEntry : kEntryFields.join(u' ')).toUtf8() + "\"\r\n";
    return bytes;
}

// A hostile text and the number it stands for, if any; nullopt: every reader must refuse it.
// Where the system locale may or may not read a text as a number, either is allowed.
struct Hostile {
    const char* name;
    QString text;
    std::optional<double> number;
    bool maybeRefused = false;
};

QList<Hostile> hostileTexts() {
    return {
        {"empty", "", {}},
        {"blanks", "   ", {}},
        {"letters", "abc", {}},
        {"1e308", "1e308", 1e308},
        {"-1e308", "-1e308", -1e308},
        {"NaN", "NaN", {}},
        {"inf", "inf", {}},
        {"&H10", "&H10", {}},
        {"full-width digits", QStringLiteral("１２"), 12, true},
        {"10,000 characters", QString(10000, u'9'), {}},
        {"10,000 blanks then 7", QString(10000, u' ') + "7", 7, true},
        {"255.5", "255.5", 255.5},
        {"256", "256", 256},
        {"-0.5", "-0.5", -0.5},
        {"minus sign -0.5", QStringLiteral("\u22120.5"), -0.5, true},
        {"lone minus", "-", {}},
        {"2.5", "2.5", 2.5},
        {"24.9", "24.9", 24.9},
    };
}

// Texts that only a hexadecimal box reads differently.
QList<Hostile> hexTexts() {
    return {
        {"hex 28", "28", {}},   {"hex 0", "0", {}},       {"hex a5", "a5", {}},
        {"hex 0F", "0F", {}},   {"hex F", "F", {}},       {"hex 00F", "00F", {}},
        {"hex 100", "100", {}}, {"hex 0x10", "0x10", {}}, {"hex +1", "+1", {}},
        {"hex FF", "FF", {}},   {"hex G", "G", {}},       {"hex 30 zeros FF", QString(30, u'0') + "FF", {}},
        {"hex 1FF", "1FF", {}}, {"hex -0", "-0", {}},
    };
}

QList<Hostile> textsFor(const Reader& reader) {
    QList<Hostile> texts = hostileTexts();
    if (reader.rule == Rule::HexByte)
        texts += hexTexts();
    return texts;
}

// A box's text as one hexadecimal byte: hexadecimal digits only, leading zeros allowed.
std::optional<int> hexByte(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    QString significant = text;
    while (significant.size() > 1 && significant.front() == u'0')
        significant.remove(0, 1);
    bool ok = false;
    const uint value = significant.toUInt(&ok, 16);
    if (!ok || value > 0xFF)
        return std::nullopt;
    return int(value);
}

bool within(double value, const Reader& reader) {
    return value >= reader.low && value <= reader.high;
}

} // namespace

// One window for all the texts of a box and button: building and showing both windows for
// each of several hundred rows took most of the test's time. Before each row the window goes
// back to what start-up left: every box's text, the form state, the timers, the record.
class SharedWindow {
public:
    WindowRig* forReader(int reader) {
        if (reader != reader_ || !rig_) {
            rig_.reset();
            rig_ = std::make_unique<WindowRig>();
            if (!rig_->showMain() || !rig_->showSensorOperations())
                return nullptr;
            reader_ = reader;
            boxes_ = rig_->form().findChildren<QLineEdit*>();
            startTexts_.clear();
            for (QLineEdit* box : boxes_)
                startTexts_ << box->text();
            startState_ = rig_->form().state;
            return rig_.get();
        }
        Form& form = rig_->form();
        for (IntervalTimer* timer : {form.Timer2, form.Timer3, form.Timer6}) {
            timer->setInterval(0);
            timer->setEnabled(true);
        }
        for (qsizetype i = 0; i < boxes_.size(); ++i)
            boxes_[i]->setText(startTexts_[i]);
        form.state = startState_;
        rig_->link.setPortOpen(true);
        rig_->link.clearRecord();
        rig_->dialogs.messages.clear();
        rig_->dialogs.fileDialogs.clear();
        rig_->dialogs.fileAnswers.clear();
        QFile::remove(rig_->programDirectory.filePath("saved.txt"));
        return rig_.get();
    }
    void reset() { rig_.reset(); }

private:
    int reader_ = -1;
    std::unique_ptr<WindowRig> rig_;
    QList<QLineEdit*> boxes_;
    QStringList startTexts_;
    FormState startState_;
};

class TestHostileText : public QObject {
    Q_OBJECT

private slots:
    void everyBoxEveryButton_data();
    void everyBoxEveryButton();
    void cleanupTestCase() { window_.reset(); }

private:
    SharedWindow window_;
};

void TestHostileText::everyBoxEveryButton_data() {
    QTest::addColumn<int>("reader");
    QTest::addColumn<int>("hostile");
    for (int r = 0; r < int(std::size(kReaders)); ++r) {
        if (!inTestShard(r))
            continue;
        const QList<Hostile> texts = textsFor(kReaders[r]);
        for (int h = 0; h < texts.size(); ++h)
            QTest::addRow("%s by %s: %s", kReaders[r].box, kReaders[r].button, texts[h].name) << r << h;
    }
}

void TestHostileText::everyBoxEveryButton() {
    QFETCH(int, reader);
    QFETCH(int, hostile);
    const Reader& r = kReaders[reader];
    const Hostile h = textsFor(r)[hostile];

    WindowRig* shared = window_.forReader(reader);
    QVERIFY(shared);
    WindowRig& rig = *shared;
    Form& form = rig.form();
    FakeSerialLink& link = rig.link;
    RecordingDialogs& dialogs = rig.dialogs;
    QVERIFY(link.portOpen());

    auto* box = form.findChild<QLineEdit*>(r.box);
    QVERIFY(box);
    const bool byTimer3 = QByteArray(r.button) == "Timer3";
    auto* button = byTimer3 ? nullptr : form.findChild<QPushButton*>(r.button);
    QVERIFY(button || byTimer3);

    auto importList = [&](const QString& firstEntry) {
        const QString path = rig.programDirectory.filePath("list.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(listFile(firstEntry));
        file.close();
        dialogs.fileAnswers << path;
        QTest::mouseClick(form.cmdOpenFile, Qt::LeftButton);
    };
    auto setGoodTexts = [&] {
        for (const auto& [name, text] : kGoodTexts) {
            auto* good = form.findChild<QLineEdit*>(name);
            QVERIFY(good);
            good->setText(text);
        }
    };
    // The button's own step after the hostile text is in: a click, or the next tick.
    auto act = [&] {
        if (byTimer3)
            emit form.Timer3->tick();
        else
            QTest::mouseClick(button, Qt::LeftButton);
    };
    auto clickBefore = [&] {
        if (r.before)
            QTest::mouseClick(form.findChild<QPushButton*>(r.before), Qt::LeftButton);
    };

    // A good list in, then the frame the button writes with every box holding a good text.
    setGoodTexts();
    importList(kEntryFields.join(u' '));
    QCOMPARE(dialogs.texts(), QStringList());
    const bool writesFrames =
        r.rule != Rule::Interval && r.rule != Rule::StartsTimer && r.rule != Rule::ListCount;
    QByteArray reference;
    if (writesFrames) {
        clickBefore();
        act();
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(link.frames.size(), 1);
        reference = link.frames.first();
        link.clearRecord();
        setGoodTexts();
    }
    const int intervalBefore = form.Timer2->interval();
    const QString listPath = rig.programDirectory.filePath("saved.txt");

    clickBefore();
    if (r.rule == Rule::HexByte) {
        QStringList fields = kEntryFields;
        fields[r.frameByte - 4] = h.text;
        importList(fields.join(u' '));
    } else {
        box->setText(h.text);
    }
    if (r.rule == Rule::ListCount)
        dialogs.fileAnswers = QStringList{listPath};
    const qsizetype messagesBefore = dialogs.messages.size();
    act();
    const bool told = dialogs.messages.size() > messagesBefore;

    if (r.rule == Rule::HexByte) {
        // Whatever the import made of the entry, the frame holds exactly what the boxes hold.
        bool allBytes = true;
        for (QLineEdit* field : form.txtSenseSn)
            allBytes = allBytes && hexByte(field->text()).has_value();
        if (link.frames.isEmpty()) {
            QVERIFY2(told, "refused without a word");
            QVERIFY2(!allBytes, "a valid entry was refused");
            return;
        }
        QVERIFY2(allBytes, "a field that is no byte went out");
        QCOMPARE(link.frames.size(), 1);
        const QByteArray frame = link.frames.first();
        QCOMPARE(frame.size(), reference.size());
        QCOMPARE(frame.first(4), reference.first(4));
        for (int k = 0; k < 8; ++k)
            QCOMPARE(int(quint8(frame[4 + k])), *hexByte(form.txtSenseSn[size_t(k)]->text()));
        return;
    }

    // What the box's rule makes of the number, and whether it passes the checks.
    std::optional<double> x = h.number;
    if (x && r.rule == Rule::NextCursor)
        *x += 1;
    const bool nearestRule = r.rule == Rule::NearestEven;
    std::optional<qint64> value;
    if (x) {
        const double whole = std::floor(*x);
        const double nearest = std::nearbyint(*x);
        bool valid = within(nearestRule ? nearest : whole, r);
        if (r.rule == Rule::WriteCursor || r.rule == Rule::NextCursor)
            valid = valid && within(nearest, r); // the entry of the nearest number is written
        if (valid)
            value = qint64(nearestRule || r.rule == Rule::Interval ? nearest : whole);
        if (r.rule == Rule::ListCount && valid)
            value = qint64(*x > 1 ? std::floor(*x - 1) : whole); // the save counts one back
    }

    bool written = !link.frames.isEmpty();
    if (r.rule == Rule::Interval)
        written = form.Timer2->interval() != intervalBefore;
    else if (r.rule == Rule::StartsTimer)
        written = form.Timer6->isTicking();
    else if (r.rule == Rule::ListCount)
        written = QFile::exists(listPath);

    if (r.rule == Rule::NotInFrame) {
        if (!written)
            QVERIFY2(told, "refused without a word");
        else
            QCOMPARE(hexTexts(link.frames), hexTexts({reference}));
        return;
    }
    if (!written) {
        const bool quietRestart = r.quietBelowRange && x && std::nearbyint(*x) < r.low && box->text() == "1";
        QVERIFY2(told || quietRestart, "refused without a word");
        QVERIFY2(!value || h.maybeRefused, "a valid value was refused");
        return;
    }
    QVERIFY2(value.has_value(), "a value that fails the checks went out");
    QVERIFY2(!told, qPrintable(dialogs.texts().join(u'|')));
    switch (r.rule) {
    case Rule::Interval:
        QCOMPARE(form.Timer2->interval(), int(*value));
        return;
    case Rule::StartsTimer:
        QCOMPARE(box->text(), QStringLiteral("1"));
        return;
    case Rule::ListCount: {
        QFile saved(listPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readLine(), QByteArray::number(*value) + "\r\n");
        return;
    }
    default:
        break;
    }
    QCOMPARE(link.frames.size(), 1);
    const QByteArray frame = link.frames.first();
    QCOMPARE(frame.size(), reference.size());
    QCOMPARE(int(quint8(frame[r.frameByte])), int(*value));
    // Everything but the box's byte and the CRC is as before.
    for (int i = 0; i < frame.size() - 2; ++i)
        if (i != r.frameByte)
            QCOMPARE(int(quint8(frame[i])), int(quint8(reference[i])));
}

QTEST_MAIN(TestHostileText)
#include "tst_hostile_text.moc"
