// SPDX-License-Identifier: GPL-3.0-or-later
#include "traffic/traffic_window.h"

#include "module/protocol.h"
#include "settings/whole_file.h"
#include "traffic/count_label.h"
#include "traffic/traffic_log.h"
#include "traffic/traffic_rows_view.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("通讯记录");
const QString kPause = QStringLiteral("暂停");
const QString kResume = QStringLiteral("继续");
const QString kCsvFilter = QStringLiteral("CSV 文件 (*.csv)");
const QString kTextFilter = QStringLiteral("文本文件 (*.txt)");

// One entry of the result filter: the label shown and the set of verdicts it admits. Entries are
// added to the combo box in the order of verdictChoices(), so a combo index is also an index into
// that list.
struct VerdictChoice {
    QString text;
    std::bitset<kTrafficVerdicts> verdicts;
};

// A set with a single verdict's bit on. A filter built from it admits replies of that verdict
// alone.
std::bitset<kTrafficVerdicts> only(TrafficVerdict verdict) {
    return std::bitset<kTrafficVerdicts>().set(size_t(verdict));
}

// Built once, on first use, and shared by the constructor and applyFilter; its order must match
// the combo items. The first entry sets every bit and admits all rows. The second clears only
// Good, so it admits every fault.
const std::vector<VerdictChoice>& verdictChoices() {
    static const std::vector<VerdictChoice> choices{
        {QStringLiteral("全部"), std::bitset<kTrafficVerdicts>().set()},
        {QStringLiteral("全部故障"),
         std::bitset<kTrafficVerdicts>().set().reset(size_t(TrafficVerdict::Good))},
        {QStringLiteral("正常"), only(TrafficVerdict::Good)},
        {QStringLiteral("CRC 错误"), only(TrafficVerdict::Crc)},
        {QStringLiteral("无应答"), only(TrafficVerdict::Silence)},
        {QStringLiteral("异常应答"), only(TrafficVerdict::Exception)},
        {QStringLiteral("应答不完整"), only(TrafficVerdict::CutShort)},
        {QStringLiteral("其他地址"), only(TrafficVerdict::OtherAddress)},
        {QStringLiteral("其他"), only(TrafficVerdict::Other)},
    };
    return choices;
}

// The broadcast address carries its number in parentheses after the label. Any other address is
// plain decimal, so address 17 shows as "17".
QString addressChoiceText(quint8 address) {
    return address == kBroadcastAddress ? QStringLiteral("广播 (%1)").arg(address) : QString::number(address);
}

} // namespace

TrafficWindow::TrafficWindow(TrafficLog& log, QWidget* parent) : QWidget(parent, Qt::Window), log_(log) {
    setObjectName("Traffic");
    setWindowTitle(kCaption);
    if (parent)
        setWindowIcon(parent->windowIcon());
    // A callable member, so the file choice can be swapped without a dialog. The result is CSV if
    // the CSV filter was picked or the name ends in .csv in any case, so "log.CSV" saved under the
    // text filter is still CSV. Cancelling gives an empty path, which saveClicked ignores.
    fileToSave_ = [](QWidget* p) {
        QString chosenFilter;
        const QString path =
            QFileDialog::getSaveFileName(p, QStringLiteral("保存通讯记录"), QString(),
                                         kTextFilter + QStringLiteral(";;") + kCsvFilter, &chosenFilter);
        return SaveChoice{path, chosenFilter == kCsvFilter ||
                                    path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)};
    };

    pause_ = new QPushButton(kPause, this);
    pause_->setObjectName("pause");
    pause_->setCheckable(true);
    pause_->setToolTip(QStringLiteral("暂停期间不记录新的请求和应答，也不计数"));
    clear_ = new QPushButton(QStringLiteral("清除"), this);
    clear_->setObjectName("clear");
    save_ = new QPushButton(QStringLiteral("保存…"), this);
    save_->setObjectName("save");
    save_->setToolTip(QStringLiteral("把当前显示的行保存为文本或 CSV 文件"));
    verdicts_ = new QComboBox(this);
    verdicts_->setObjectName("verdictFilter");
    for (const VerdictChoice& choice : verdictChoices())
        verdicts_->addItem(choice.text);
    verdicts_->setToolTip(QStringLiteral("按结果筛选应答；选了某一结果时不显示请求行"));
    addresses_ = new QComboBox(this);
    addresses_->setObjectName("addressFilter");
    addresses_->addItem(QStringLiteral("全部地址"));
    addresses_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* controls = new QHBoxLayout;
    controls->addWidget(pause_);
    controls->addWidget(clear_);
    controls->addWidget(save_);
    controls->addSpacing(12);
    controls->addWidget(new QLabel(QStringLiteral("结果："), this));
    controls->addWidget(verdicts_);
    controls->addWidget(new QLabel(QStringLiteral("地址："), this));
    controls->addWidget(addresses_);
    controls->addStretch(1);

    // A label a count, its width the layout's and never its text's: a count that grows moves nothing.
    auto* counts = new QGridLayout;
    // Four labels to a grid row: label i goes to row i/4, column i%4, so labels 0 to 3 fill row 0
    // and labels 4 to 7 fill row 1. The last label spans all four columns of row 2.
    for (size_t i = 0; i < counts_.size(); ++i) {
        counts_[i] = new CountLabel(this);
        counts_[i]->setObjectName(QStringLiteral("count%1").arg(i));
        if (i + 1 < counts_.size())
            counts->addWidget(counts_[i], int(i / 4), int(i % 4));
        else
            counts->addWidget(counts_[i], 2, 0, 1, 4); // the share of faults on a line of its own
    }
    counts_.back()->setToolTip(QStringLiteral("故障应答占全部应答的比例，括号内为应答总数"));
    dropped_ = new CountLabel(this);
    dropped_->setObjectName("dropped");
    dropped_->hide();
    note_ = new QLabel(this);
    note_->hide();
    note_->setObjectName("note");
    note_->setWordWrap(true);

    table_ = new TrafficRowsView(log_, this);
    table_->setObjectName("rows");
    // A row clicked, whole: the bytes a cell cuts short, wrapped, to read and copy.
    detail_ = new QPlainTextEdit(this);
    detail_->setObjectName("detail");
    detail_->setReadOnly(true);
    detail_->setPlaceholderText(QStringLiteral("点击一行，在此显示它的全部字节"));
    // Three lines, or what its scroll bar needs where more.
    detail_->setFixedHeight(std::max(detail_->fontMetrics().lineSpacing() * 3 + 2 * detail_->frameWidth() +
                                         int(2 * detail_->document()->documentMargin()),
                                     detail_->minimumSizeHint().height()));
    // The index is among the rows shown when the signal is sent. It is read at once, before a
    // later filter or a dropped row can shift it.
    connect(table_, &TrafficRowsView::rowClicked, this,
            [this](int row) { detail_->setPlainText(trafficDetailText(log_.shownRow(row))); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(counts);
    layout->addWidget(dropped_);
    layout->addWidget(note_);
    layout->addWidget(table_, 1);
    layout->addWidget(detail_);
    resize(720, 520);

    // Pausing is passed to the log, and the button text flips between pause and resume to match
    // the checked state.
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        log_.setPaused(paused);
        pause_->setText(paused ? kResume : kPause);
    });
    // The log is emptied and the detail pane cleared. The log's reset also makes the rows view
    // drop its highlighted row.
    connect(clear_, &QPushButton::clicked, &log_, &TrafficLog::clear);
    connect(clear_, &QPushButton::clicked, detail_, &QPlainTextEdit::clear);
    connect(save_, &QPushButton::clicked, this, &TrafficWindow::saveClicked);
    connect(verdicts_, &QComboBox::currentIndexChanged, this, &TrafficWindow::applyFilter);
    connect(addresses_, &QComboBox::currentIndexChanged, this, &TrafficWindow::applyFilter);
    // Every batch from the log refreshes the counts and the address choices, which may have gained
    // new addresses.
    connect(&log_, &TrafficLog::changed, this, [this] {
        updateCounts();
        updateAddresses();
    });
    updateCounts();
    updateAddresses();
}

QString TrafficWindow::countsText() const {
    QStringList texts;
    for (const CountLabel* label : counts_)
        texts << label->text();
    return texts.join(QStringLiteral("　"));
}

void TrafficWindow::updateCounts() {
    static const std::array<QString, kTrafficVerdicts> kNames{
        QStringLiteral("正常"),     QStringLiteral("CRC 错误"),   QStringLiteral("无应答"),
        QStringLiteral("异常应答"), QStringLiteral("应答不完整"), QStringLiteral("其他地址"),
        QStringLiteral("其他")};
    // Only the labels whose text changes are drawn again, and nothing is laid out again.
    const TrafficCounts& counts = log_.counts();
    // kNames follows the order of counts.byVerdict, so label i shows the count of verdict i.
    for (size_t i = 0; i < kNames.size(); ++i)
        counts_[i]->setText(kNames[i] + u' ' + QString::number(counts.byVerdict[i]));
    // The share is a fraction scaled to a percentage with two decimals, so 0.0125 shows as 1.25,
    // followed by the total count.
    counts_.back()->setText(QStringLiteral("故障占比 %1 %（共 %2）")
                                .arg(QString::number(100.0 * counts.faultShare(), 'f', 2))
                                .arg(counts.total()));
    if (log_.dropped() > 0)
        dropped_->setText(QStringLiteral("只保留最近 %1 行，已舍弃更早的 %2 行（计数仍包括它们）")
                              .arg(log_.capacity())
                              .arg(log_.dropped()));
    // Shown or hidden only when its visibility must change, so an unchanged state triggers no new
    // layout at each tick.
    if (dropped_->isHidden() == (log_.dropped() > 0))
        dropped_->setVisible(log_.dropped() > 0);
    QStringList notes;
    if (log_.paused())
        notes << QStringLiteral("已暂停");
    if (log_.skipped() > 0)
        notes << QStringLiteral("暂停期间未记录 %1 行").arg(log_.skipped());
    if (!saveNote_.isEmpty())
        notes << saveNote_;
    // Joined with a separator and set only when the text differs. The save note stays in the line
    // until the next save replaces it.
    if (const QString note = notes.join(QStringLiteral("；")); note != note_->text())
        showNote(note);
}

void TrafficWindow::showNote(const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty()); // no empty line above the rows
}

// Only the number of items is compared: when it equals the addresses seen plus the "all" item, the
// list is taken as unchanged.
void TrafficWindow::updateAddresses() {
    const QList<quint8> seen = log_.addresses();
    if (addresses_->count() == seen.size() + 1)
        return;
    // Rebuilt as seen, the one chosen kept.
    const QVariant chosen = addresses_->currentData();
    // Blocked so that clearing and refilling do not call applyFilter at each step.
    const QSignalBlocker blocker(addresses_);
    addresses_->clear();
    addresses_->addItem(QStringLiteral("全部地址"));
    for (const quint8 address : seen)
        addresses_->addItem(addressChoiceText(address), int(address));
    // The "all" item carries no data, so nothing chosen means index 0. If the chosen address is
    // gone, as after a clear, findData gives -1 and the box falls back to "all". applyFilter is
    // then called by hand, since the blocker held back the index change.
    const int at = chosen.isValid() ? addresses_->findData(chosen) : 0;
    addresses_->setCurrentIndex(std::max(at, 0));
    if (chosen.isValid() && at < 0)
        applyFilter();
}

void TrafficWindow::applyFilter() {
    TrafficFilter filter;
    // The max guards an index of -1 from an empty box, falling back to the first choice.
    filter.verdicts = verdictChoices()[size_t(std::max(verdicts_->currentIndex(), 0))].verdicts;
    // Only a listed address carries data. With "all", filter.address stays unset and every address
    // passes.
    if (const QVariant address = addresses_->currentData(); address.isValid())
        filter.address = quint8(address.toInt());
    log_.setFilter(filter);
    // The view jumps to the newest rows after filtering, since the old top row may be gone or
    // moved.
    table_->showNewest();
}

// Writes only the rows shown, so the current filter applies, as UTF-8 with CRLF line ends for CSV
// and LF for text. The whole file is built in memory and then written. An empty string means
// success; otherwise the reason is returned.
QString TrafficWindow::save(const QString& path, bool csv) const {
    QByteArray bytes;
    const auto line = [&](const QString& text) { bytes += text.toUtf8() + (csv ? "\r\n" : "\n"); };
    if (csv)
        line(trafficCsvHeader());
    for (int row = 0; row < log_.rowCount(); ++row)
        line(csv ? trafficCsvLine(log_.shownRow(row)) : trafficLine(log_.shownRow(row)));
    const Outcome<void> written = writeWholeFile(path, bytes);
    return written ? QString() : written.why();
}

void TrafficWindow::saveClicked() {
    const SaveChoice choice = fileToSave_(this);
    if (choice.path.isEmpty())
        return;
    // Native separators are used only in the note; the path as chosen is the one written.
    const QString path = QDir::toNativeSeparators(choice.path);
    if (const QString why = save(choice.path, choice.csv); !why.isEmpty())
        saveNote_ = QStringLiteral("无法保存 %1：%2").arg(path, why);
    else
        saveNote_ = QStringLiteral("已保存 %1 行到 %2").arg(log_.rowCount()).arg(path);
    // The note is stored, not shown directly, so it joins the paused and skipped notes.
    updateCounts();
}
