// Hostile text in every input box of both windows, through real clicks on every button that
// reads the box. For each box and value either a message is shown and nothing goes out, or every
// frame written carries, at the box's byte, exactly the value the box's rule gives for that text
// (and that value is in the box's accepted range). Nothing crashes, no other byte is touched.

#include "window_rig.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

namespace {

// How a box's text becomes a frame byte.
// NotInFrame: the button checks the box but sends nothing of it, so its frame stays the same.
enum class Rule { IntegerPart, NearestEven, Interval, NotInFrame };

// A button that reads a box, and where the box's value lands.
struct Reader {
    const char* box;
    const char* button;
    Rule rule;
    int frameByte; // index in the frame written; -1 for the interval of Timer2 or no byte
    int low;
    int high;
};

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
};

// Texts every button accepts, set before each click so that only the hostile box differs.
const std::pair<const char*, const char*> kGoodTexts[] = {
    {"txtStationID", "1"}, {"txtFunID", "3"},    {"txtStartID", "0"},      {"txtDataLength", "1"},
    {"txtSetID(0)", "1"},  {"txtSetID(1)", "2"}, {"txtSensorReadID", "1"}, {"txtObjSensorid", "01"},
};

// A hostile text and the values each rule may take from it; nullopt: it must be refused.
// Where the system locale may or may not read a text as a number, either is allowed.
struct Hostile {
    const char* name;
    QString text;
    std::optional<qint64> integerPart;
    std::optional<qint64> nearestEven;
    bool maybeRefused = false;
};

QList<Hostile> hostileTexts() {
    return {
        {"empty", "", {}, {}},
        {"blanks", "   ", {}, {}},
        {"letters", "abc", {}, {}},
        {"1e308", "1e308", {}, {}},
        {"-1e308", "-1e308", {}, {}},
        {"NaN", "NaN", {}, {}},
        {"inf", "inf", {}, {}},
        {"&H10", "&H10", {}, {}},
        {"full-width digits", QStringLiteral("１２"), 12, 12, true},
        {"10,000 characters", QString(10000, u'9'), {}, {}},
        {"10,000 blanks then 7", QString(10000, u' ') + "7", 7, 7, true},
        {"255.5", "255.5", 255, 256},
        {"256", "256", 256, 256},
        {"-0.5", "-0.5", -1, 0},
        {"minus sign -0.5", QStringLiteral("\u22120.5"), -1, 0, true},
        {"lone minus", "-", {}, {}},
        {"2.5", "2.5", 2, 2},
        {"24.9", "24.9", 24, 25},
    };
}

} // namespace

class TestHostileText : public QObject {
    Q_OBJECT

private slots:
    void everyBoxEveryButton_data();
    void everyBoxEveryButton();
};

void TestHostileText::everyBoxEveryButton_data() {
    QTest::addColumn<int>("reader");
    QTest::addColumn<int>("hostile");
    const QList<Hostile> texts = hostileTexts();
    for (int r = 0; r < int(std::size(kReaders)); ++r)
        for (int h = 0; h < texts.size(); ++h)
            QTest::addRow("%s by %s: %s", kReaders[r].box, kReaders[r].button, texts[h].name) << r << h;
}

void TestHostileText::everyBoxEveryButton() {
    QFETCH(int, reader);
    QFETCH(int, hostile);
    const Reader& r = kReaders[reader];
    const Hostile h = hostileTexts()[hostile];

    WindowRig rig;
    Form& form = rig.form();
    QVERIFY(rig.showMain());
    QVERIFY(rig.showSensorOperations());
    FakeSerialLink& link = rig.link;
    RecordingDialogs& dialogs = rig.dialogs;
    QVERIFY(link.portOpen());

    auto* button = form.findChild<QPushButton*>(r.button);
    auto* box = form.findChild<QLineEdit*>(r.box);
    QVERIFY(button && box);
    auto setGoodTexts = [&] {
        for (const auto& [name, text] : kGoodTexts) {
            auto* good = form.findChild<QLineEdit*>(name);
            QVERIFY(good);
            good->setText(text);
        }
    };
    // The frame the button writes with every box holding a good text.
    setGoodTexts();
    QByteArray reference;
    if (r.rule != Rule::Interval) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(link.frames.size(), 1);
        reference = link.frames.first();
        link.clearRecord();
        setGoodTexts();
    }
    const int intervalBefore = form.Timer2->interval();

    box->setText(h.text);
    QTest::mouseClick(button, Qt::LeftButton);

    // The interval's range is checked on the integer part, its value is the nearest whole number.
    const std::optional<qint64> checked = r.rule == Rule::NearestEven ? h.nearestEven : h.integerPart;
    std::optional<qint64> value = r.rule == Rule::IntegerPart ? h.integerPart : h.nearestEven;
    if (!checked || *checked < r.low || *checked > r.high)
        value.reset();
    const bool written =
        r.rule != Rule::Interval ? !link.frames.isEmpty() : form.Timer2->interval() != intervalBefore;
    if (r.rule == Rule::NotInFrame) {
        if (!written)
            QVERIFY2(!dialogs.messages.isEmpty(), "refused without a word");
        else
            QCOMPARE(hexTexts(link.frames), hexTexts({reference}));
        return;
    }
    if (!written) {
        QVERIFY2(!dialogs.messages.isEmpty(), "refused without a word");
        QVERIFY2(!value || h.maybeRefused, "a valid value was refused");
        return;
    }
    QVERIFY2(value.has_value(), "a value that fails the checks went out");
    QCOMPARE(dialogs.texts(), QStringList());
    if (r.rule == Rule::Interval) {
        QCOMPARE(form.Timer2->interval(), int(*value));
        return;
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
