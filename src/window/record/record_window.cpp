// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/record_window.h"

#include "link/port_names.h"
#include "link/serial_link.h"
#include "module/temperature.h"
#include "record/recording_file.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QString kCaption = QStringLiteral("温度记录");
const QString kStart = QStringLiteral("开始记录");
const QString kStop = QStringLiteral("停止记录");
const QString kNoSensor = QStringLiteral("无传感器");
const QString kNone = QStringLiteral("—");
constexpr int kTickMs = 250;
// Replies arrive after their line time; beyond it and this margin a reply counts as missing.
constexpr int kReplyMarginMs = 100;
constexpr int kPlotShareDivisor = 10; // the plot takes at most a tenth of the time between redraws

QColor curveColour(int sensor) {
    // Neighbouring sensors get distant hues; the second dozen darker.
    const int index = (sensor - 1) % 24;
    const int hue = (index % 12) * 5 % 12 * 30;
    return index < 12 ? QColor::fromHsv(hue, 230, 210) : QColor::fromHsv((hue + 15) % 360, 255, 130);
}

QString sinceText(qint64 ms) {
    if (ms < 60'000)
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    if (ms < 3'600'000)
        return QStringLiteral("%1 min %2 s").arg(ms / 60'000).arg(ms / 1000 % 60);
    return QStringLiteral("%1 h %2 min").arg(ms / 3'600'000).arg(ms / 60'000 % 60);
}

QString celsiusText(quint16 word) {
    const int hundredths = temperatureHundredths(word);
    return QString::number(double(hundredths) / 100.0, 'f', 2);
}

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

RecordWindow::RecordWindow(ExchangeTracker& exchange, SerialLink& link, QWidget* parent,
                           PollWatcher::Clock clock)
    : QWidget(parent, Qt::Window), link_(link), watcher_(exchange, std::move(clock)) {
    setObjectName("Record");
    setWindowTitle(kCaption);
    if (parent)
        setWindowIcon(parent->windowIcon());

    choices_.folder = [](QWidget* p, const QString& start) {
        return QFileDialog::getExistingDirectory(p, QStringLiteral("记录文件夹"), start);
    };
    choices_.imageToSave = [](QWidget* p, const QString& start) {
        return QFileDialog::getSaveFileName(p, QStringLiteral("导出图片"), start,
                                            QStringLiteral("PNG (*.png)"));
    };
    choices_.recordingToOpen = [](QWidget* p, const QString& start) {
        return QFileDialog::getOpenFileName(p, QStringLiteral("打开记录"), start,
                                            QStringLiteral("CSV (*.csv)"));
    };

    port_ = new QLabel(this);
    port_->setObjectName("port");
    verdict_ = new QLabel(this);
    verdict_->setObjectName("verdict");
    auto* top = new QHBoxLayout;
    top->addWidget(port_, 1);
    top->addWidget(verdict_, 1);

    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName("sensors");
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("传感器"), QStringLiteral("°C"), QStringLiteral("距上次有效值")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->setMinimumWidth(230);
    table_->setMaximumWidth(300);

    plot_ = new QCustomPlot(this);
    plot_->setObjectName("plot");
    plot_->setMinimumSize(400, 300);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    ticker->setDateTimeSpec(Qt::LocalTime);
    plot_->xAxis->setTicker(ticker);
    plot_->xAxis->setLabel(QStringLiteral("时间"));
    plot_->yAxis->setLabel(QStringLiteral("°C"));
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Thin lines without antialiasing: 24 curves redraw many times faster, and the curves of a
    // pixel column's lowest and highest values need no smoothing. Each curve goes to the painter
    // as one polyline: the library's "fast polylines", a call a segment, take longer in Qt 6.
    plot_->setNotAntialiasedElements(QCP::aePlottables);
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    // The legend to the right of the curves, not over them: up to 24 entries. Its top in line
    // with the curves', and room on either side so it touches neither the axis nor the edge.
    plot_->legend->setVisible(true);
    auto* side = new QCPLayoutGrid;
    plot_->plotLayout()->addElement(0, 1, side);
    side->addElement(0, 0, plot_->legend);
    side->addElement(1, 0, new QCPLayoutElement(plot_));
    side->setRowStretchFactor(1, 100);
    side->setAutoMargins(QCP::msTop);
    side->setMargins(QMargins(8, 0, 10, 0));
    auto* tops = new QCPMarginGroup(plot_);
    plot_->axisRect()->setMarginGroup(QCP::msTop, tops);
    side->setMarginGroup(QCP::msTop, tops);
    plot_->plotLayout()->setColumnStretchFactor(1, 0.001);
    plot_->legend->setSelectableParts(QCPLegend::spNone);
    connect(plot_, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
                if (!entry)
                    return;
                QCPAbstractPlottable* curve = entry->plottable();
                curve->setVisible(!curve->visible());
                entry->setTextColor(curve->visible() ? Qt::black : Qt::gray);
                plotDirty_ = true;
                updatePlot();
            });
    // The engineer's own wheel or drag stops the axis from following the newest poll; a click,
    // on the legend or the curves, does not.
    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (!settingRange_) {
            following_ = false;
            plotDirty_ = true;
            updatePlot();
        }
    });
    connect(plot_, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { showReadout(plot_->xAxis->pixelToCoord(event->position().x())); });

    readout_ = new QLabel(this);
    readout_->setObjectName("readout");
    readout_->setWordWrap(true);
    readout_->setMinimumHeight(2 * readout_->fontMetrics().lineSpacing());

    auto* spans = new QHBoxLayout;
    const std::pair<Span, QString> spanTexts[] = {{Span::Minute, QStringLiteral("1 分钟")},
                                                  {Span::TenMinutes, QStringLiteral("10 分钟")},
                                                  {Span::Hour, QStringLiteral("1 小时")},
                                                  {Span::All, QStringLiteral("全部")}};
    for (const auto& [span, text] : spanTexts) {
        auto* button = new QPushButton(text, this);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        spanButtons_[span] = button;
        spans->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, span = span] { setSpan(span); });
    }
    spanButtons_[span_]->setChecked(true);
    spans->addStretch(1);
    live_ = new QPushButton(QStringLiteral("返回实时"), this);
    live_->hide();
    connect(live_, &QPushButton::clicked, this, &RecordWindow::showLive);
    auto* open = new QPushButton(QStringLiteral("打开记录…"), this);
    connect(open, &QPushButton::clicked, this, [this] {
        const QString path = choices_.recordingToOpen(this, recorder_.folder());
        if (!path.isEmpty())
            openRecording(path);
    });
    auto* exportPng = new QPushButton(QStringLiteral("导出 PNG…"), this);
    connect(exportPng, &QPushButton::clicked, this, [this] {
        const QString path = choices_.imageToSave(this, recorder_.folder());
        if (!path.isEmpty() && !plot_->savePng(path))
            problem_->setText(QStringLiteral("无法保存图片 %1").arg(QDir::toNativeSeparators(path)));
    });
    spans->addWidget(live_);
    spans->addWidget(open);
    spans->addWidget(exportPng);

    record_ = new QPushButton(kStart, this);
    record_->setObjectName("recordButton");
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
        updateRecordingLabels();
    });
    maxMiB_ = new QSpinBox(this);
    maxMiB_->setRange(1, 4096);
    maxMiB_->setSuffix(QStringLiteral(" MiB"));
    maxMiB_->setPrefix(QStringLiteral("每个文件至多 "));
    maxMiB_->setValue(int(CsvRecorder::kDefaultMaxFileBytes / (1024 * 1024)));
    connect(maxMiB_, &QSpinBox::valueChanged, this,
            [this](int mib) { recorder_.setMaxFileBytes(qint64(mib) * 1024 * 1024); });
    file_ = new QLabel(this);
    file_->setObjectName("file");
    file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows_ = new QLabel(this);
    rows_->setObjectName("rows");
    problem_ = new QLabel(this);
    problem_->setObjectName("problem");
    problem_->setWordWrap(true);
    QPalette red = problem_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    problem_->setPalette(red);
    auto* recording = new QHBoxLayout;
    recording->addWidget(record_);
    recording->addWidget(folder);
    recording->addWidget(maxMiB_);
    recording->addWidget(rows_);
    recording->addWidget(file_, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(plot_, 1);
    right->addWidget(readout_);
    right->addLayout(spans);
    auto* middle = new QHBoxLayout;
    middle->addWidget(table_);
    middle->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(recording);
    layout->addWidget(problem_);
    resize(960, 620);

    connect(&watcher_, &PollWatcher::polled, this, &RecordWindow::onPoll);
    connect(&recorder_, &CsvRecorder::failed, this, [this](const QString& text) {
        problem_->setText(
            QStringLiteral("%1  %2").arg(watcher_.now().toString(QStringLiteral("HH:mm:ss")), text));
        updateRecordingLabels();
    });
    connect(&recorder_, &CsvRecorder::fileStarted, this, [this] { updateRecordingLabels(); });
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &RecordWindow::refresh);
    sincePlot_.start();
    updatePort();
    updateVerdict();
    updateRecordingLabels();
}

RecordWindow::~RecordWindow() = default;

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

void RecordWindow::onPoll(const Poll& poll) {
    // The file first: it is the one thing that must not wait.
    recorder_.record(poll);
    if (poll.firstRegister != firstRegister_ || poll.registerCount != registerCount_) {
        firstRegister_ = poll.firstRegister;
        registerCount_ = poll.registerCount;
        table_->setRowCount(0);
    }
    if (poll.ok()) {
        const double seconds = double(poll.time.toMSecsSinceEpoch()) / 1000.0;
        for (size_t i = 0; i < poll.words.size(); ++i) {
            const int sensor = sensorOfRegister(poll.firstRegister + int(i));
            SensorState& state = sensors_[sensor];
            state.word = poll.words[i];
            if (poll.words[i] != kNoSensorWord) {
                state.good = poll.time;
                history_.append(sensor, seconds, double(temperatureHundredths(poll.words[i])) / 100.0);
            }
        }
        plotDirty_ = true;
    }
    last_ = poll;
}

void RecordWindow::refresh() {
    updatePort();
    updateVerdict();
    updateTable();
    updateRecordingLabels();
    updatePlot();
}

void RecordWindow::updatePort() {
    const int number = link_.commPort();
    const QString device = QDir::toNativeSeparators(portDevice(number));
    const QString text =
        link_.portOpen()
            ? QStringLiteral("端口：COM%1（%2），%3 波特").arg(number).arg(device).arg(link_.baudRate())
            : QStringLiteral("端口：COM%1（%2）未打开").arg(number).arg(device);
    if (port_->text() != text)
        port_->setText(text);
}

void RecordWindow::updateVerdict() {
    QString text;
    if (const std::optional<qint64> waiting = watcher_.waitingMs()) {
        const qint64 waited = *waiting;
        const qint64 lineMs =
            (2 * qint64(registerCount_) + 5 + 8) * 10 * 1000 / std::max(1, link_.baudRate());
        text = waited > lineMs + kReplyMarginMs ? QStringLiteral("最后应答：%1 ms 内无应答").arg(waited)
                                                : QStringLiteral("等待应答");
    } else if (last_) {
        text = QStringLiteral("最后应答：%1（%2）")
                   .arg(statusText(*last_), last_->time.toString(QStringLiteral("HH:mm:ss.zzz")));
    } else {
        text = QStringLiteral("最后应答：尚无");
    }
    if (verdict_->text() != text)
        verdict_->setText(text);
}

void RecordWindow::updateTable() {
    if (table_->rowCount() != registerCount_)
        table_->setRowCount(registerCount_);
    const QDateTime now = watcher_.now();
    for (int row = 0; row < registerCount_; ++row) {
        const int sensor = sensorOfRegister(firstRegister_ + row);
        setCell(table_, row, 0, QString::number(sensor));
        const auto found = sensors_.find(sensor);
        const SensorState* state = found == sensors_.end() ? nullptr : &found->second;
        QString value = kNone;
        if (state && state->word)
            value = *state->word == kNoSensorWord ? kNoSensor : celsiusText(*state->word);
        setCell(table_, row, 1, value);
        setCell(table_, row, 2, state && state->good ? sinceText(state->good->msecsTo(now)) : kNone);
    }
}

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

double RecordWindow::spanSeconds() const {
    switch (span_) {
    case Span::Minute:
        return 60;
    case Span::TenMinutes:
        return 600;
    case Span::Hour:
        return 3600;
    case Span::All:
        break;
    }
    return 0;
}

void RecordWindow::setSpan(Span span) {
    span_ = span;
    spanButtons_[span]->setChecked(true);
    following_ = true;
    plotDirty_ = true;
    updatePlot();
}

QCPGraph* RecordWindow::graphFor(int sensor) {
    const auto found = graphs_.find(sensor);
    if (found != graphs_.end())
        return found->second;
    QCPGraph* graph = plot_->addGraph();
    graph->setName(QStringLiteral("S%1").arg(sensor));
    graph->setPen(QPen(curveColour(sensor), 1));
    graph->setAdaptiveSampling(false); // handed a pixel column's extremes already
    graphs_[sensor] = graph;
    // Legend entries in sensor order.
    plot_->legend->clearItems();
    for (const auto& [number, g] : graphs_) {
        g->addToLegend();
        if (QCPPlottableLegendItem* item = plot_->legend->itemWithPlottable(g))
            item->setTextColor(g->visible() ? Qt::black : Qt::gray);
    }
    return graph;
}

void RecordWindow::followSpan() {
    const TrendHistory& source = showingLoaded_ ? loaded_ : history_;
    if (source.empty())
        return;
    const double last = source.lastTime();
    const double first = source.firstTime();
    // A span longer than what was seen starts at the first reading, not in empty time.
    const double span = spanSeconds();
    double from = span > 0 ? std::max(first, last - span) : first;
    double to = last;
    if (to - from < 1) {
        from = to - 1;
    }
    // A little room after the newest point.
    to += (to - from) * 0.02;
    settingRange_ = true;
    plot_->xAxis->setRange(from, to);
    settingRange_ = false;
}

void RecordWindow::redrawNow() {
    plotDirty_ = true;
    updatePlot(true);
}

void RecordWindow::updatePlot(bool now) {
    if (!isVisible() || !plotDirty_)
        return;
    // Redraws are spaced so that the plot takes at most a tenth of the time.
    if (!now && sincePlot_.elapsed() * 1'000'000 < lastPlotNs_ * kPlotShareDivisor)
        return;
    QElapsedTimer cost;
    cost.start();
    plotDirty_ = false;
    const TrendHistory& source = showingLoaded_ ? loaded_ : history_;
    if (following_)
        followSpan();
    const QCPRange range = plot_->xAxis->range();
    const int columns = std::max(1, plot_->axisRect()->width());
    std::vector<TrendHistory::Point> points;
    QVector<QCPGraphData> data;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int sensor : source.sensors()) {
        QCPGraph* graph = graphFor(sensor);
        source.decimate(sensor, range.lower, range.upper, columns, points);
        data.resize(qsizetype(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            data[qsizetype(i)] = QCPGraphData(points[i].time, points[i].value);
            if (graph->visible() && points[i].time >= range.lower && points[i].time <= range.upper) {
                low = std::min(low, points[i].value);
                high = std::max(high, points[i].value);
            }
        }
        graph->data()->set(data, true);
    }
    // Curves of sensors the source does not hold (a recording opened, or the live one back).
    for (auto& [sensor, graph] : graphs_)
        if (!source.has(sensor))
            graph->data()->clear();
    if (std::isfinite(low)) {
        const double margin = std::max(0.5, (high - low) * 0.05);
        plot_->yAxis->setRange(low - margin, high + margin);
    }
    plot_->replot();
    lastPlotNs_ = cost.nsecsElapsed();
    totalPlotNs_ += lastPlotNs_;
    sincePlot_.restart();
}

void RecordWindow::showReadout(double key) {
    // Only values drawn within a few pixels of the pointer: elsewhere there is nothing to read.
    constexpr double kReachPixels = 12;
    const double pixel = plot_->xAxis->range().size() / std::max(1, plot_->axisRect()->width());
    QStringList parts;
    for (const auto& [sensor, graph] : graphs_) {
        if (!graph->visible() || graph->data()->isEmpty())
            continue;
        auto it = graph->data()->findBegin(key, true);
        auto best = it;
        if (it != graph->data()->constEnd() && it + 1 != graph->data()->constEnd() &&
            std::abs((it + 1)->key - key) < std::abs(it->key - key))
            best = it + 1;
        if (best == graph->data()->constEnd() || std::abs(best->key - key) > kReachPixels * pixel)
            continue;
        parts << QStringLiteral("S%1 %2").arg(sensor).arg(best->value, 0, 'f', 2);
    }
    if (!parts.isEmpty())
        parts.prepend(
            QDateTime::fromMSecsSinceEpoch(qint64(key * 1000.0)).toString(QStringLiteral("HH:mm:ss")));
    readout_->setText(parts.join(QStringLiteral("  ")));
}

bool RecordWindow::openRecording(const QString& path) {
    loaded_.clear();
    const RecordingRead read = readRecording(path, loaded_);
    if (!read.error.isEmpty()) {
        problem_->setText(
            QStringLiteral("无法打开记录 %1：%2").arg(QDir::toNativeSeparators(path), read.error));
        return false;
    }
    showingLoaded_ = true;
    live_->show();
    setWindowTitle(QStringLiteral("%1 - %2").arg(kCaption, QFileInfo(path).fileName()));
    problem_->setText(read.skipped > 0 ? QStringLiteral("%1 行不完整，已略过").arg(read.skipped) : QString());
    setSpan(Span::All);
    return true;
}

void RecordWindow::showLive() {
    showingLoaded_ = false;
    loaded_.clear();
    live_->hide();
    setWindowTitle(kCaption);
    setSpan(span_);
}
