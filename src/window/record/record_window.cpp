// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/record_window.h"

#include "link/port_names.h"
#include "link/serial_link.h"
#include "module/temperature.h"
#include "record/recording_file.h"
#include "record/trend_palette.h"
#include "record/trend_plot.h"
#include "record/trend_readout.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>
#include <array>

namespace {
// The window title. A recording shown appends " - " and its file name, which updatePort splits off
// again with section().
const QString kCaption = QStringLiteral("温度记录");
const QString kStart = QStringLiteral("开始记录");
const QString kStop = QStringLiteral("停止记录");
const QString kNoSensor = QStringLiteral("无传感器");
const QString kNone = QStringLiteral("—");
// The sensor table's columns; the cursors' one is shown while a cursor is set.
enum Column {
    // Column indexes, with kColumns as their count. The headers array and RoomyHeader's list of
    // widest texts follow this same order.
    kSensorColumn,
    kValueColumn,
    kMinColumn,
    kMaxColumn,
    kMeanColumn,
    kAgeColumn,
    kCursorColumn,
    kColumns
};
const QString kLatestHeader = QStringLiteral("°C");
const QString kLatestTip = QStringLiteral("最近一次读数");
const QString kPointerHeader = QStringLiteral("指针处 °C");
const QString kPointerTip = QStringLiteral("曲线上指针所在时刻（见曲线下方）的读数；空白表示该处没有读数");
const QString kChangeHeader = QStringLiteral("B−A °C");
// The period of refresh while the window is shown. Polls are taken in as they come, whatever this
// tick does.
constexpr int kTickMs = 250;
// How often the progress bar of a recording being read catches up with the loader.
constexpr int kReadingTickMs = 100;
// The progress bar's scale: bytes read map onto 0 to 1000, so a quarter read shows 250.
constexpr int kProgressSteps = 1000;
// A stretch of a curve's line in its sensor's cell: two dashes of a dashed one.
constexpr QSize kLineSample(22, 8);
// Holds sensor * 4 + look (see updateLegend), compared before redrawing the icon, font and
// colours.
constexpr int kLookRole = Qt::UserRole; // the sensor cell's look, to draw it again only when it changes
// Often enough to see a port closed and opened again by hand; it costs two calls.
constexpr int kPortWatchMs = 100;

QString moduleName(quint8 address) {
    return QStringLiteral("地址 %1").arg(address);
}

// Seconds since the epoch, with a millisecond fraction: the time base every ModuleHistory works
// in.
double secondsOf(const QDateTime& time) {
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

// Examples: under a minute, with tenths, 12345 ms gives "12.3 s". Under an hour, 125000 ms gives
// "2 min 5 s". From an hour, 3780000 ms gives "1 h 3 min".
QString sinceText(qint64 ms) {
    if (ms < 60'000)
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    if (ms < 3'600'000)
        return QStringLiteral("%1 min %2 s").arg(ms / 60'000).arg(ms / 1000 % 60);
    return QStringLiteral("%1 h %2 min").arg(ms / 3'600'000).arg(ms / 60'000 % 60);
}

// A header that keeps room under each column for the widest text it is meant to hold, so the
// table keeps its width as readings come and go; a wider text still widens its column.
class RoomyHeader : public QHeaderView {
public:
    RoomyHeader(std::vector<QStringList> widest, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent), widest_(std::move(widest)) {}

protected:
    // Finds the style's padding as the section width minus the advance of its current text, then
    // widens to each listed text plus that padding. Example: a 60 px section around a 40 px text
    // leaves 20 px, so a 70 px widest text asks for 90 px.
    QSize sectionSizeFromContents(int column) const override {
        QSize size = QHeaderView::sectionSizeFromContents(column);
        // What the section takes beside its text (margins, the sort indicator's room), as the
        // style measured it for the text it has.
        const QString shown = model() ? model()->headerData(column, orientation()).toString() : QString();
        const int beside = size.width() - fontMetrics().horizontalAdvance(shown);
        if (column >= 0 && column < int(widest_.size()))
            for (const QString& text : widest_[size_t(column)])
                size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(text) + beside));
        return size;
    }

private:
    std::vector<QStringList> widest_;
};

// Makes a right-aligned item on first use; after that, it sets the text only when it differs, so
// an unchanged refresh leaves every item as it was.
void setCell(QTableWidget* table, int row, int column, const QString& text) {
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, column, item);
    } else if (item->text() != text) {
        item->setText(text);
    }
}
} // namespace

// Climbs from the path (a file's own folder, for a file) to the nearest folder that exists. It
// stops at the root, where path() gives back the same string. A file keeps its name on that
// folder: for /a/b/x.csv with only /a existing, it gives /a/x.csv.
QString dialogStartFor(const QString& path, bool folder) {
    QString existing = QDir::cleanPath(folder ? path : QFileInfo(path).path());
    while (!QFileInfo(existing).isDir()) {
        const QString up = QFileInfo(existing).path();
        if (up == existing)
            break;
        existing = up;
    }
    if (!folder)
        return QDir(existing).filePath(QFileInfo(path).fileName());
    // A trailing separator: the whole of it is a folder, nothing in it a file's name.
    return existing.endsWith(u'/') ? existing : existing + u'/';
}

RecordWindow::RecordWindow(ExchangeTracker& exchange, SerialLink& link, QWidget* parent,
                           PollWatcher::Clock clock)
    : QWidget(parent, Qt::Window), link_(link), watcher_(exchange, std::move(clock)) {
    setObjectName("Record");
    setWindowTitle(kCaption);
    if (parent)
        setWindowIcon(parent->windowIcon());

    // The dialogs are called through choices_; each one starts from dialogStartFor, so a folder
    // since removed still opens near where it was.
    choices_.folder = [](QWidget* p, const QString& start) {
        return QFileDialog::getExistingDirectory(p, QStringLiteral("记录文件夹"),
                                                 dialogStartFor(start, true));
    };
    choices_.imageToSave = [](QWidget* p, const QString& start) {
        return QFileDialog::getSaveFileName(p, QStringLiteral("导出图片"), dialogStartFor(start, false),
                                            QStringLiteral("PNG (*.png)"));
    };
    choices_.csvToSave = [](QWidget* p, const QString& start) {
        return QFileDialog::getSaveFileName(p, QStringLiteral("导出 CSV"), dialogStartFor(start, false),
                                            QStringLiteral("CSV (*.csv)"));
    };
    choices_.recordingToOpen = [](QWidget* p, const QString& start) {
        return QFileDialog::getOpenFileName(p, QStringLiteral("打开记录"), dialogStartFor(start, true),
                                            QStringLiteral("CSV (*.csv)"));
    };

    port_ = new QLabel(this);
    port_->setObjectName("port");
    verdict_ = new QLabel(this);
    verdict_->setObjectName("verdict");
    // Lines that wrap, so a narrowed window keeps them whole.
    for (QLabel* line : {port_, verdict_})
        line->setWordWrap(true);
    auto* top = new QHBoxLayout;
    top->addWidget(port_, 1);
    top->addWidget(verdict_, 1);

    // The table is the curves' legend as well as the readings; row order and cell text are rebuilt
    // by updateTable.
    table_ = new QTableWidget(0, kColumns, this);
    table_->setObjectName("sensors");
    // Short headers keep the table narrow and the plot wide; their tooltips say the rest.
    const std::pair<QString, QString> headers[kColumns] = {
        {QStringLiteral("传感器"), QStringLiteral("曲线的颜色和线型；单击突出显示曲线，右键显示或隐藏曲线")},
        {QStringLiteral("°C"), QStringLiteral("最近一次读数")},
        {QStringLiteral("最小"), QStringLiteral("曲线视图内的最低读数 °C")},
        {QStringLiteral("最大"), QStringLiteral("曲线视图内的最高读数 °C")},
        {QStringLiteral("平均"),
         QStringLiteral("曲线视图内读数的平均值 °C；≈ 表示取自较早时段保留的粗略样本")},
        {QStringLiteral("距今"), QStringLiteral("距上次有效值的时间")},
        {kChangeHeader, QString()},
    };
    // Header items are made once here. updateTable later changes only the text and tooltip of the
    // value and cursor columns.
    for (int column = 0; column < kColumns; ++column) {
        auto* header = new QTableWidgetItem(headers[column].first);
        header->setToolTip(headers[column].second);
        table_->setHorizontalHeaderItem(column, header);
    }
    // The lowest temperature a word holds is the widest.
    const QString coldest = temperatureText(0x8000);
    // Room for what the pointer and the cursors read too: the table keeps its width as they move.
    table_->setHorizontalHeader(new RoomyHeader({{},
                                                 {kNoSensor, coldest, kPointerHeader},
                                                 {coldest},
                                                 {coldest},
                                                 {QStringLiteral("≈") + coldest},
                                                 {},
                                                 {kChangeHeader, QStringLiteral("≈+655.35")}},
                                                table_));
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Rows one font line plus 4 px high, so many sensors fit without scrolling.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    // As wide as its columns, no wider: the plot takes the rest.
    table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    table_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Hidden until a cursor is set; updateTable shows it and names it by the cursors present.
    table_->setColumnHidden(kCursorColumn, true);
    // Icons are drawn at kLineSample, the size lineSample draws the pen into in updateLegend.
    table_->setIconSize(kLineSample);

    // The module shown, chosen among those seen, and "清除".
    chooser_ = new QComboBox(this);
    chooser_->setObjectName("module");
    chooser_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    chooser_->setToolTip(QStringLiteral("表格和曲线所示的模块"));
    connect(chooser_, &QComboBox::activated, this,
            [this](int index) { chooseModule(quint8(chooser_->itemData(index).toUInt())); });
    auto* clear = new QPushButton(QStringLiteral("清除"), this);
    clear->setObjectName("clear");
    clear->setToolTip(QStringLiteral("曲线和表格重新开始；记录文件不受影响"));
    connect(clear, &QPushButton::clicked, this, &RecordWindow::clearHistories);
    auto* modules = new QHBoxLayout;
    modules->addWidget(chooser_);
    modules->addWidget(clear);
    modules->addStretch(1);

    trend_ = new TrendPlot(this);
    // The table is the legend: the curves take the width the plot's own would.
    trend_->setOwnLegend(false);
    connect(trend_, &TrendPlot::liveClicked, this, &RecordWindow::showLive);
    connect(trend_, &TrendPlot::openRecordingClicked, this, [this] {
        const QString path = choices_.recordingToOpen(this, recorder_.folder());
        if (!path.isEmpty())
            openRecording(path);
    });
    connect(trend_, &TrendPlot::exportClicked, this, [this] {
        const QString path =
            choices_.imageToSave(this, QDir(recorder_.folder()).filePath(trend_->proposedName("png")));
        // An empty result from savePng means no image was written, unlike saveCsv below, whose
        // non-empty result is the error.
        if (!path.isEmpty() && trend_->savePng(path).isEmpty())
            problem_->setText(QStringLiteral("无法保存图片 %1").arg(QDir::toNativeSeparators(path)));
    });
    connect(trend_, &TrendPlot::exportCsvClicked, this, [this] {
        const QString path =
            choices_.csvToSave(this, QDir(recorder_.folder()).filePath(trend_->proposedName("csv")));
        // A cancelled dialog gives an empty path, so nothing is written and no error is shown.
        const QString error = path.isEmpty() ? QString() : trend_->saveCsv(path);
        if (!error.isEmpty())
            problem_->setText(QStringLiteral("无法导出 %1：%2").arg(QDir::toNativeSeparators(path), error));
    });
    connect(trend_, &TrendPlot::viewStatsChanged, this, &RecordWindow::updateStats);
    connect(&trend_->readout(), &TrendReadout::changed, this, &RecordWindow::updateTable);
    connect(trend_, &TrendPlot::curveLooksChanged, this, &RecordWindow::updateLegend);
    // A click on any cell of a row highlights the curve whose number the row's sensor cell holds
    // as text.
    connect(table_, &QTableWidget::cellClicked, this,
            [this](int row) { trend_->highlight(table_->item(row, kSensorColumn)->text().toInt()); });
    // A right click on a row offers the curve menu, as one on a legend entry does.
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QTableWidgetItem* item = table_->itemAt(at);
        const QTableWidgetItem* name = item ? table_->item(item->row(), kSensorColumn) : nullptr;
        // A click off the rows gives sensor 0; the menu opens only when the plot has a curve for
        // the sensor found.
        const int sensor = name ? name->text().toInt() : 0;
        if (trend_->hasCurve(sensor))
            trend_->showCurveMenu(sensor, table_->viewport()->mapToGlobal(at));
    });

    record_ = new QPushButton(kStart, this);
    record_->setObjectName("recordButton");
    // One button both starts and stops recording; updateRecordingLabels sets its text from the
    // recorder's state.
    connect(record_, &QPushButton::clicked, this, [this] {
        if (recorder_.recording())
            stopRecording();
        else
            startRecording();
    });
    auto* folder = new QPushButton(QStringLiteral("记录文件夹…"), this);
    connect(folder, &QPushButton::clicked, this, [this] {
        const QString chosen = choices_.folder(this, recorder_.folder());
        if (!chosen.isEmpty())
            recorder_.setFolder(chosen);
        // The labels are refreshed even when the dialog was cancelled, so they always show the
        // recorder's folder.
        updateRecordingLabels();
    });
    maxMiB_ = new QSpinBox(this);
    // The upper limit is kLargestRecordingBytes in whole MiB. The recorder is given bytes: 5 MiB
    // becomes 5242880.
    maxMiB_->setRange(1, int(kLargestRecordingBytes / (1024 * 1024)));
    maxMiB_->setSuffix(QStringLiteral(" MiB"));
    maxMiB_->setPrefix(QStringLiteral("每个文件至多 "));
    maxMiB_->setValue(int(CsvRecorder::kDefaultMaxFileBytes / (1024 * 1024)));
    connect(maxMiB_, &QSpinBox::valueChanged, this,
            [this](int mib) { recorder_.setMaxFileBytes(qint64(mib) * 1024 * 1024); });
    file_ = new QLabel(this);
    file_->setObjectName("file");
    file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path wraps rather than widen the window past the screen.
    file_->setWordWrap(true);
    rows_ = new QLabel(this);
    rows_->setObjectName("rows");
    problem_ = new QLabel(this);
    problem_->setObjectName("problem");
    problem_->setWordWrap(true);
    // Problems show in red; each one stays until replaced or cleared by a new recording or a
    // recording opened.
    QPalette red = problem_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    problem_->setPalette(red);
    auto* recording = new QHBoxLayout;
    recording->addWidget(record_);
    recording->addWidget(folder);
    recording->addWidget(maxMiB_);
    recording->addWidget(rows_);
    recording->addWidget(file_, 1);

    reading_ = new QWidget(this);
    reading_->setObjectName("reading");
    readingFile_ = new QLabel(reading_);
    readingProgress_ = new QProgressBar(reading_);
    readingProgress_->setRange(0, kProgressSteps);
    auto* cancel = new QPushButton(QStringLiteral("取消"), reading_);
    connect(cancel, &QPushButton::clicked, this, &RecordWindow::cancelReading);
    auto* readingRow = new QHBoxLayout(reading_);
    readingRow->setContentsMargins(0, 0, 0, 0);
    readingRow->addWidget(readingFile_);
    readingRow->addWidget(readingProgress_, 1);
    readingRow->addWidget(cancel);
    reading_->hide();
    // The progress timer runs only between openRecording and the loader's end or a cancel.
    readingTick_.setInterval(kReadingTickMs);
    connect(&readingTick_, &QTimer::timeout, this, &RecordWindow::showReading);
    // The loader hands over the path, what it read and the histories built; recordingRead takes
    // them from there.
    connect(&loader_, &RecordingLoader::finished, this, &RecordWindow::recordingRead);

    auto* middle = new QHBoxLayout;
    middle->addWidget(table_);
    middle->addWidget(trend_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(modules);
    layout->addLayout(middle, 1);
    layout->addWidget(reading_);
    layout->addLayout(recording);
    layout->addWidget(problem_);
    resize(960, 620);

    // onPoll is connected before updateVerdict, and Qt calls slots in connection order, so the
    // verdict reads the last_ that onPoll has just set.
    connect(&watcher_, &PollWatcher::polled, this, &RecordWindow::onPoll);
    connect(&watcher_, &PollWatcher::polled, this, &RecordWindow::updateVerdict);
    // Each recorder failure is shown stamped with the watcher clock's time. The labels update too,
    // since the file or rows may have changed.
    connect(&recorder_, &CsvRecorder::failed, this, [this](const QString& text) {
        problem_->setText(
            QStringLiteral("%1  %2").arg(watcher_.now().toString(QStringLiteral("HH:mm:ss")), text));
        updateRecordingLabels();
    });
    connect(&recorder_, &CsvRecorder::fileStarted, this, [this] { updateRecordingLabels(); });
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &RecordWindow::refresh);
    // Shown or not, so a curve never runs across a time the line was gone.
    portSeen_ = link_.commPort();
    portOpenSeen_ = link_.portOpen();
    portWatch_.setInterval(kPortWatchMs);
    connect(&portWatch_, &QTimer::timeout, this, [this] { watchPort(); });
    portWatch_.start();
    // Fills the chooser and labels once; afterwards polls and the tick, which runs only while
    // shown, keep them current.
    updateChooser();
    updatePort();
    updateVerdict();
    updateRecordingLabels();
}

RecordWindow::~RecordWindow() = default;

QCustomPlot* RecordWindow::plot() const {
    return trend_->plot();
}

void RecordWindow::redrawNow() {
    trend_->redrawNow();
}

// Starts the tick and refreshes at once, so the window is current the moment it appears rather
// than a tick later.
void RecordWindow::showEvent(QShowEvent* event) {
    tick_.start();
    refresh();
    QWidget::showEvent(event);
}

void RecordWindow::hideEvent(QHideEvent* event) {
    // Hidden, it keeps recording and collecting but draws nothing.
    tick_.stop();
    QWidget::hideEvent(event);
}

void RecordWindow::startRecording(const QString& file) {
    recorder_.start(file);
    problem_->clear();
    updateRecordingLabels();
}

void RecordWindow::stopRecording() {
    recorder_.stop();
    updateRecordingLabels();
}

// Feeds one poll to the file, the live histories and the table state, then decides which module
// the view shows.
void RecordWindow::onPoll(const Poll& poll) {
    // A port changed since the last look changed before this request: its row comes first.
    watchPort(&poll);
    // The file first: it is the one thing that must not wait.
    recorder_.record(poll);
    // A lost or unopened port breaks every module's curves before this poll is counted.
    if (lineWentAway(poll.outcome.status))
        live_.interruptAll();
    const double seconds = secondsOf(poll.time);
    // Whether the address is new is read before module() creates it, so the chooser is rebuilt
    // only when a module is first seen.
    const bool seen = live_.find(poll.address) != nullptr;
    ModuleHistory& module = live_.module(poll.address);
    module.polled(seconds, poll.outcome, poll.replyAddress);
    // The table takes the register range of the latest request, so a new range for this address
    // changes its rows.
    ModuleTable& table = tables_[poll.address];
    table.firstRegister = poll.firstRegister;
    table.registerCount = poll.registerCount;
    if (poll.ok()) {
        for (size_t i = 0; i < poll.words.size(); ++i) {
            // Register 0 is sensor 1: a range starting at register 4 reads sensors 5, 6 and on.
            const int sensor = sensorOfRegister(poll.firstRegister + int(i));
            SensorState& state = table.sensors[sensor];
            state.word = poll.words[i];
            // The no-sensor word is stored so its cell can say so, but it adds no point and leaves
            // the age where it was.
            if (poll.words[i] != kNoSensorWord) {
                state.good = poll.time;
                // Temperatures are plotted in degrees: a word read as 2345 hundredths becomes
                // 23.45.
                module.add(sensor, seconds, double(temperatureHundredths(poll.words[i])) / 100.0);
            }
        }
    }
    // last_ is what updateVerdict shows and what watchPort copies for a line-gone row.
    last_ = poll;
    polled_ = poll.address;
    // Follows the polling unless the engineer chose another module; choosing it again follows.
    if (chosen_ == poll.address)
        chosen_.reset();
    // While a recording is shown, live data is still kept but nothing on screen changes. shown_
    // follows the polling so showLive comes back to it.
    if (showingRecording_) {
        if (!chosen_)
            shown_ = poll.address; // for when the live trend comes back
        return;
    }
    if (!seen)
        updateChooser();
    // Without a choice, the view moves to whichever module was just polled.
    if (!chosen_ && shown_ != poll.address)
        showModule(poll.address);
    if (shown_ == poll.address)
        trend_->liveChanged();
}

// Notices a port whose number changed or that opened or closed since the last look, and breaks
// every live curve. It also writes a row without values, so that a recording opened breaks at the
// same place.
void RecordWindow::watchPort(const Poll* next) {
    const qint16 port = link_.commPort();
    const bool open = link_.portOpen();
    if (port == portSeen_ && open == portOpenSeen_)
        return;
    const bool wasOpen = portOpenSeen_;
    portSeen_ = port;
    portOpenSeen_ = open;
    live_.interruptAll();
    // The recording keeps it as a row of the module polled last, without values, so that a
    // recording opened breaks there too; unless that row, or the poll's own, already says so.
    if (!wasOpen || !last_ || lineWentAway(last_->outcome.status) ||
        (next && lineWentAway(next->outcome.status)))
        return;
    // A copy of the last poll, so the row carries its address and register range.
    Poll gone = *last_;
    // Strictly between the polls around it, by the request's time when one came since: each
    // reading stays on its side of the row however the rows are sorted again (an export).
    gone.time = watcher_.now();
    // Example: last poll judged at 10.000 s, next judged at 10.500 s after waiting 200 ms, now
    // 10.600 s. The row takes min(10.600, 10.300, 10.499) = 10.300, and the max with 10.001 keeps
    // 10.300.
    if (next)
        gone.time = std::min({gone.time, next->time.addMSecs(-next->waitedMs), next->time.addMSecs(-1)});
    gone.time = std::max(gone.time, last_->time.addMSecs(1));
    // PortLost when the port is closed and the link reports an error; otherwise NotOpen, which
    // includes a port that only changed number while open.
    gone.outcome = {!open && !link_.errorText().isEmpty() ? ReplyStatus::PortLost : ReplyStatus::NotOpen};
    gone.replyAddress = 0;
    gone.waitedMs = 0;
    gone.words.clear();
    recorder_.record(gone);
    // The live history takes the row as a failed poll of that module too, at the same time as the
    // file's row.
    live_.module(gone.address).polled(secondsOf(gone.time), gone.outcome);
    // With last_ now a line-gone row, a second change before any poll writes no second row.
    last_ = gone;
    if (!showingRecording_ && shown_ == gone.address)
        trend_->liveChanged();
}

// Choosing the module being polled clears the choice, so the view follows polling again; any other
// address holds the view on it. With a recording shown, only the recording's choice changes.
void RecordWindow::chooseModule(quint8 address) {
    if (showingRecording_) {
        recordingShown_ = address;
    } else if (address == polled_) {
        chosen_.reset();
    } else {
        chosen_ = address;
    }
    showModule(address);
}

// Shows the module in the live or the recording histories, whichever is on screen, and brings the
// table, export name and chooser in line with it.
void RecordWindow::showModule(std::optional<quint8> address) {
    if (showingRecording_) {
        recordingShown_ = address;
        trend_->setModule(address ? recording_.find(*address) : nullptr);
    } else {
        shown_ = address;
        trend_->setModule(address ? live_.find(*address) : nullptr);
    }
    updateTable();
    updatePort(); // the export names the module shown
    // An address not in the chooser, or none at all, gives index -1 and leaves the chooser blank.
    const int index = address ? chooser_->findData(uint(*address)) : -1;
    if (chooser_->currentIndex() != index)
        chooser_->setCurrentIndex(index);
}

// Rebuilt from scratch with the chooser's signals blocked, so refilling and reselecting call no
// slot.
void RecordWindow::updateChooser() {
    const ModuleHistories& modules = showingRecording_ ? recording_ : live_;
    const QSignalBlocker quiet(chooser_);
    chooser_->clear();
    for (quint8 address : modules.addresses())
        chooser_->addItem(moduleName(address), uint(address));
    const std::optional<quint8> shown = showingRecording_ ? recordingShown_ : shown_;
    chooser_->setCurrentIndex(shown ? chooser_->findData(uint(*shown)) : -1);
    chooser_->setEnabled(chooser_->count() > 0);
}

// Leaves a recording first, so it is the live view that gets cleared; the recorder and its file
// are untouched.
void RecordWindow::clearHistories() {
    if (showingRecording_)
        showLive();
    trend_->setModule(nullptr); // before what it draws goes
    live_.clear();
    tables_.clear();
    chosen_.reset();
    shown_.reset();
    updateChooser();
    updateTable();
    trend_->redrawNow();
}

// Runs on each tick while shown: labels, table and a redraw of the plot.
void RecordWindow::refresh() {
    updatePort();
    updateVerdict();
    updateTable();
    updateRecordingLabels();
    trend_->redraw();
}

// Three cases: the port open, with its device and baud; no port chosen, when portChosen_ is set
// and says so; or the port closed.
void RecordWindow::updatePort() {
    const int number = link_.commPort();
    const QString device = QDir::toNativeSeparators(portDevice(number));
    const QString text =
        link_.portOpen()
            ? QStringLiteral("端口：COM%1（%2），%3 波特").arg(number).arg(device).arg(link_.baudRate())
        : portChosen_ && !portChosen_()
            ? QStringLiteral("端口：尚未选择，请在主窗口的“串口号”列表中选择一个端口")
            : QStringLiteral("端口：COM%1（%2）未打开").arg(number).arg(device);
    if (port_->text() != text)
        port_->setText(text);
    // What an export names: the module shown, and the port it is read on or the recording.
    const std::optional<quint8> shown = showingRecording_ ? recordingShown_ : shown_;
    // A recording is named by the file name after " - " in the title; the live view by its COM
    // port. No module shown gives address 0.
    trend_->setSubject({shown ? *shown : 0, showingRecording_
                                                ? windowTitle().section(QStringLiteral(" - "), 1)
                                                : QStringLiteral("COM%1").arg(number)});
}

void RecordWindow::updateVerdict() {
    // The last exchange judged, as its row says; one still awaited is news only before any.
    QString text;
    // A judged exchange always wins, so "awaiting" is shown only before the first poll.
    if (last_) {
        text = QStringLiteral("最后应答：%1（%2）")
                   .arg(statusText(*last_), last_->time.toString(QStringLiteral("HH:mm:ss.zzz")));
    } else if (watcher_.awaiting()) {
        text = QStringLiteral("等待应答");
    } else {
        text = QStringLiteral("最后应答：尚无");
    }
    if (verdict_->text() != text)
        verdict_->setText(text);
}

// Builds each row's sensor, value and age first, then writes cells only where they differ, then
// the stats and the legend.
void RecordWindow::updateTable() {
    // Each row's sensor, its last value and its age.
    std::vector<std::array<QString, 3>> rows;
    if (showingRecording_) {
        // The recording's last value of each sensor; its age means nothing now.
        const ModuleHistory* module = recordingShown_ ? recording_.find(*recordingShown_) : nullptr;
        for (int sensor : module ? module->trend().sensors() : std::vector<int>{}) {
            // The newest sample's max stands as the recording's last value; the age column shows a
            // dash.
            const TrendHistory::Sample& last = module->trend().samples(sensor)->back();
            rows.push_back({QString::number(sensor), QString::number(double(last.max), 'f', 2), kNone});
        }
    } else if (const auto found = shown_ ? tables_.find(*shown_) : tables_.end(); found != tables_.end()) {
        const ModuleTable& table = found->second;
        const QDateTime now = watcher_.now();
        for (int row = 0; row < table.registerCount; ++row) {
            const int sensor = sensorOfRegister(table.firstRegister + row);
            const auto state = table.sensors.find(sensor);
            const SensorState* known = state == table.sensors.end() ? nullptr : &state->second;
            QString value = kNone;
            // A sensor with no word yet shows a dash; one reporting the no-sensor word says so in
            // words.
            if (known && known->word)
                value = *known->word == kNoSensorWord ? kNoSensor : temperatureText(*known->word);
            // The age counts from the last good reading to now on the watcher's clock, so it keeps
            // growing while a sensor stays silent.
            rows.push_back({QString::number(sensor), value,
                            known && known->good ? sinceText(known->good->msecsTo(now)) : kNone});
        }
    }
    // The row count is set only when it changes.
    if (table_->rowCount() != int(rows.size()))
        table_->setRowCount(int(rows.size()));

    // While the pointer is over the curves, the value column reads them there instead; a cursor
    // set, a column reads them at it, or with both, what they changed by from A to B.
    const TrendReadout& readout = trend_->readout();
    const bool atPointer = readout.pointer().has_value();
    const std::optional<double> a = readout.a(), b = readout.b();
    // Sets a header's text and tip only when they differ from what it has.
    const auto header = [this](int column, const QString& text, const QString& tip) {
        QTableWidgetItem* item = table_->horizontalHeaderItem(column);
        if (item->text() != text)
            item->setText(text);
        if (item->toolTip() != tip)
            item->setToolTip(tip);
    };
    header(kValueColumn, atPointer ? kPointerHeader : kLatestHeader, atPointer ? kPointerTip : kLatestTip);
    // Both cursors name the column for the change; one names it after that cursor, A first.
    if (a && b)
        header(kCursorColumn, kChangeHeader, QStringLiteral("光标 B 处读数减去光标 A 处读数"));
    else if (a || b)
        header(kCursorColumn, QStringLiteral("%1 处 °C").arg(a ? "A" : "B"),
               QStringLiteral("光标 %1 处的读数").arg(a ? "A" : "B"));
    // The cursor column stays hidden while neither cursor is set.
    table_->setColumnHidden(kCursorColumn, !a && !b);
    const auto text = [](const std::map<int, TrendReading>& readings, int sensor) {
        const auto found = readings.find(sensor);
        return found == readings.end() ? QString() : readingText(found->second);
    };
    // A sensor without a reading at the pointer or a cursor gets an empty cell rather than a stale
    // value.
    for (int row = 0; row < int(rows.size()); ++row) {
        const std::array<QString, 3>& cells = rows[size_t(row)];
        const int sensor = cells[0].toInt();
        setCell(table_, row, kSensorColumn, cells[0]);
        setCell(table_, row, kValueColumn, atPointer ? text(readout.atPointer(), sensor) : cells[1]);
        setCell(table_, row, kAgeColumn, cells[2]);
        QString cursor;
        if (a && b) {
            // A change needs a reading at both cursors; with either missing, the cell is blank.
            const auto from = readout.atA().find(sensor), to = readout.atB().find(sensor);
            if (from != readout.atA().end() && to != readout.atB().end())
                cursor = changeText(from->second, to->second);
        } else if (a || b) {
            cursor = text(a ? readout.atA() : readout.atB(), sensor);
        }
        setCell(table_, row, kCursorColumn, cursor);
    }
    // The stats columns follow the rows just set, so they are filled after the row count is
    // settled.
    updateStats();
}

// Per row, the min, max and mean over the plot's view. Sensors without stats get blank cells, and
// an inexact mean takes the "≈" the header keeps room for.
void RecordWindow::updateStats() {
    const std::map<int, TrendStats>& stats = trend_->viewStats();
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* name = table_->item(row, kSensorColumn);
        const int sensor = name ? name->text().toInt() : 0;
        QString low, high, mean;
        if (const auto found = stats.find(sensor); found != stats.end()) {
            const TrendStats& over = found->second;
            low = QString::number(over.min, 'f', 2);
            high = QString::number(over.max, 'f', 2);
            mean = (over.exact ? QString() : QStringLiteral("≈")) + QString::number(over.mean, 'f', 2);
        }
        setCell(table_, row, kMinColumn, low);
        setCell(table_, row, kMaxColumn, high);
        setCell(table_, row, kMeanColumn, mean);
    }
    updateLegend();
}

// Draws each row's sensor cell as its curve's legend entry: a line sample in its pen, grey when
// hidden, bold when highlighted, nothing without a curve.
void RecordWindow::updateLegend() {
    enum Look { kNoCurve, kShown, kHidden, kHighlighted };
    for (int row = 0; row < table_->rowCount(); ++row) {
        QTableWidgetItem* name = table_->item(row, kSensorColumn);
        if (!name)
            continue;
        const int sensor = name->text().toInt();
        const Look look = !trend_->hasCurve(sensor)         ? kNoCurve
                          : !trend_->curveShown(sensor)     ? kHidden
                          : trend_->highlighted() == sensor ? kHighlighted
                                                            : kShown;
        // Four looks per sensor: sensor 3 highlighted gives 15, so a row that now holds another
        // sensor redraws even with the same look.
        const int key = sensor * 4 + look; // a row may come to hold another sensor
        if (name->data(kLookRole) == QVariant(key))
            continue;
        name->setData(kLookRole, key);
        QPen pen = trendPen(sensor);
        if (look == kHidden)
            pen.setColor(Qt::gray);
        name->setIcon(look == kNoCurve ? QIcon()
                                       : QIcon(lineSample(pen, kLineSample, table_->devicePixelRatioF())));
        QFont font = table_->font();
        font.setBold(look == kHighlighted);
        name->setFont(font);
        // Every cell of the row takes the curve's colour; only the sensor cell of a hidden curve
        // turns grey.
        for (int column = 0; column < kColumns; ++column)
            if (QTableWidgetItem* item = table_->item(row, column))
                item->setForeground(column == kSensorColumn && look == kHidden ? QColor(Qt::gray)
                                                                               : trendColour(sensor));
    }
}

// Shows the file being written, or the folder while none is; rows not written are mentioned only
// when there are some.
void RecordWindow::updateRecordingLabels() {
    record_->setText(recorder_.recording() ? kStop : kStart);
    const QString path = recorder_.currentFile();
    file_->setText(path.isEmpty()
                       ? QStringLiteral("文件夹：%1").arg(QDir::toNativeSeparators(recorder_.folder()))
                       : QStringLiteral("文件：%1").arg(QDir::toNativeSeparators(path)));
    QString rows = QStringLiteral("%1 行").arg(recorder_.rowsInFile());
    if (recorder_.rowsLost() > 0)
        rows += QStringLiteral("，%1 行未写入").arg(recorder_.rowsLost());
    rows_->setText(rows);
}

// The reading runs on while the window stays live; the tick shows progress, and recordingRead
// takes over when the loader finishes.
void RecordWindow::openRecording(const QString& path) {
    loader_.start(path);
    readingFile_->setText(QStringLiteral("正在读取 %1").arg(QFileInfo(path).fileName()));
    readingProgress_->setValue(0);
    reading_->show();
    readingTick_.start();
}

// Does nothing unless a reading is in progress; otherwise it reports the open as not done, as a
// failed read does.
void RecordWindow::cancelReading() {
    if (!loader_.busy())
        return;
    loader_.cancel();
    reading_->hide();
    readingTick_.stop();
    emit recordingDone(false);
}

// Example: 3 MB read of 12 MB sets 250 of 1000. An unknown total leaves the bar where it is.
void RecordWindow::showReading() {
    const qint64 total = loader_.bytesTotal();
    if (total > 0)
        readingProgress_->setValue(int(loader_.bytesRead() * kProgressSteps / total));
}

// On success, the recording replaces the live view. The plot lets go of what it draws before the
// histories are moved in.
void RecordWindow::recordingRead(const QString& path, const RecordingRead& read, ModuleHistories& recording) {
    reading_->hide();
    readingTick_.stop();
    if (!read.error.isEmpty()) {
        problem_->setText(
            QStringLiteral("无法打开记录 %1：%2").arg(QDir::toNativeSeparators(path), read.error));
        emit recordingDone(false);
        return;
    }
    setWindowTitle(QStringLiteral("%1 - %2").arg(kCaption, QFileInfo(path).fileName()));
    problem_->setText(read.skipped > 0 ? QStringLiteral("%1 行不完整，已略过").arg(read.skipped) : QString());
    trend_->setModule(nullptr); // before what it draws goes
    // The loader's histories are moved in, so the recording now owns them.
    recording_ = std::move(recording);
    showingRecording_ = true;
    // The module shown live if the recording has it, else its first.
    const std::vector<quint8> addresses = recording_.addresses();
    std::optional<quint8> shown;
    // Keeps the live module when the recording has it, else takes the recording's lowest address,
    // or none if it is empty.
    if (shown_ && recording_.find(*shown_))
        shown = shown_;
    else if (!addresses.empty())
        shown = addresses.front();
    recordingShown_ = shown;
    updateChooser();
    showModule(shown);
    trend_->showRecording();
    emit recordingDone(true);
}

// Drops the recording's data and returns to the live module last shown, which onPoll kept
// following meanwhile.
void RecordWindow::showLive() {
    trend_->setModule(nullptr);
    showingRecording_ = false;
    recording_.clear();
    recordingShown_.reset();
    updateChooser();
    showModule(shown_);
    trend_->showLive();
    setWindowTitle(kCaption);
}
