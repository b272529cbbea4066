// SPDX-License-Identifier: GPL-3.0-or-later
// The trend plot under real input: the readout and line under the pointer, two cursors and what
// changed between them, the legend's menu, the value axis by hand, span buttons after a zoom or
// drag, failed polls on the time axis, and what the exports write.

#include "module/temperature.h"
#include "record/csv_recorder.h"
#include "record/module_history.h"
#include "record/recording_file.h"
#include "record/trend_cursors.h"
#include "record/trend_curve.h"
#include "record/trend_faults.h"
#include "record/trend_palette.h"
#include "record/trend_plot.h"
#include "record/trend_readout.h"
#include "record/trend_stats.h"
#include "record/trend_value_axis.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

double at(int hour, int minute, int second) {
    return double(QDateTime(QDate(2026, 12, 16), QTime(hour, minute, second)).toMSecsSinceEpoch()) / 1000.0;
}

// Sensor s reads 10 s + i / 10 at the i-th second from `start`, for `seconds` seconds.
TrendHistory ramps(double start, int seconds, int sensors = 3) {
    TrendHistory history;
    for (int i = 0; i < seconds; ++i)
        for (int s = 1; s <= sensors; ++s)
            history.append(s, start + i, 10.0 * s + i / 10.0);
    return history;
}

// The plot of a module's history, shown, drawn, the whole history in view.
struct PlotRig {
    ModuleHistory module;
    TrendHistory& history = module.trend();
    TrendPlot plot;
    QCustomPlot* qcp = plot.plot();

    explicit PlotRig(TrendHistory filled, TrendPlot::Span span = TrendPlot::Span::All) {
        history = std::move(filled);
        show(span);
    }
    explicit PlotRig(ModuleHistory filled, TrendPlot::Span span = TrendPlot::Span::All) {
        module = std::move(filled);
        show(span);
    }
    void show(TrendPlot::Span span) {
        plot.setModule(&module);
        plot.resize(900, 600);
        plot.show();
        plot.setSpan(span);
        plot.liveChanged();
        plot.redrawNow();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&plot); }
    QPoint pixelAt(double time) const {
        return QPoint(qRound(qcp->xAxis->coordToPixel(time)), qcp->axisRect()->center().y());
    }
    QCPItemStraightLine* pointerLine() const {
        // The first line on the cursors' layer is the pointer's.
        for (QCPLayerable* item : qcp->layer("cursors")->children())
            if (auto* line = qobject_cast<QCPItemStraightLine*>(item))
                return line;
        return nullptr;
    }
    QPushButton* button(const QString& text) const {
        for (QPushButton* b : plot.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // The pointer to `where`, from a pixel beside it: a move to where it already is is no move.
    void hover(const QPoint& where) {
        QTest::mouseMove(qcp, where + QPoint(1, 1));
        QTest::mouseMove(qcp, where);
    }
    void wheel(const QPoint& where, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(where, qcp->mapToGlobal(where), {}, {0, 120}, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(qcp, &event);
    }
};

// The sensors of a scripted module: two solid curves and a dashed one.
const std::array kScriptSensors{1, 2, 13};

// Polls of module 1 by a script of steps, a word and its number each:
//   okN    N good polls            dotN    N good polls whose readings no line shows
//   failN  N polls without reply   waitN   N seconds without a poll
//   everyN the polls N ms apart (1000 to begin with)
// Registers 0 to 12 are read; sensors 1, 2 and 13 read 10 s + a tenth of the poll's number, in
// the dot polls 10 s + 7.77; the others have no sensor. Each poll goes to `sink`; the times of
// the dot polls come back.
std::vector<double> runScript(const QString& script, const std::function<void(const Poll&)>& sink) {
    Poll poll;
    poll.address = 1;
    poll.registerCount = 13;
    poll.time = QDateTime(QDate(2026, 12, 16), QTime(12, 0));
    int everyMs = 1000;
    int count = 0;
    std::vector<double> dots;
    for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
        const qsizetype digit = step.indexOf(QRegularExpression("[0-9]"));
        const QString word = step.left(digit);
        const int number = step.mid(digit).toInt();
        if (word == "wait") {
            poll.time = poll.time.addSecs(number);
        } else if (word == "every") {
            everyMs = number;
        } else {
            for (int i = 0; i < number; ++i, ++count) {
                poll.time = poll.time.addMSecs(everyMs);
                poll.outcome = {word == "fail" ? ReplyStatus::NoReply : ReplyStatus::Ok};
                poll.words.assign(poll.registerCount, kNoSensorWord);
                if (word == "fail") {
                    poll.words.clear();
                } else {
                    for (int sensor : kScriptSensors)
                        poll.words[size_t(sensor - 1)] =
                            *temperatureWord(1000 * sensor + (word == "dot" ? 777 : count % 10 * 10));
                }
                if (word == "dot")
                    dots.push_back(double(poll.time.toMSecsSinceEpoch()) / 1000.0);
                sink(poll);
            }
        }
    }
    return dots;
}

// A poll as the record window takes it into a module's history.
void take(ModuleHistory& module, const Poll& poll) {
    const double seconds = double(poll.time.toMSecsSinceEpoch()) / 1000.0;
    module.polled(seconds, poll.outcome, poll.replyAddress);
    for (size_t i = 0; i < poll.words.size(); ++i)
        if (poll.words[i] != kNoSensorWord)
            module.add(sensorOfRegister(poll.firstRegister + int(i)), seconds,
                       double(temperatureHundredths(poll.words[i])) / 100.0);
}

// Module `address` of a recording of these bytes, read as "打开记录…" reads it; empty when the
// file cannot be written or read.
ModuleHistory openedRecording(const QByteArray& bytes, quint8 address) {
    QTemporaryDir folder;
    QFile file(folder.filePath("recording.csv"));
    ModuleHistories modules;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !readRecording(file.fileName(), modules).error.isEmpty())
        return ModuleHistory{};
    return std::move(modules.module(address));
}

// What "导出 CSV…" writes of the whole of a module drawn, as module `address`, at `path`.
QString exportedWhole(ModuleHistory module, int address, const QString& path) {
    PlotRig rig(std::move(module));
    if (!rig.exposed())
        return QStringLiteral("not shown");
    rig.plot.setSubject({address, "COM1"});
    const QString error = rig.plot.saveCsv(path);
    if (!error.isEmpty())
        return error;
    QFile exported(path);
    return exported.open(QIODevice::ReadOnly) ? QString::fromLatin1(exported.readAll())
                                              : exported.errorString();
}

TrendCurve* curveOf(QCustomPlot* plot, int sensor) {
    for (int g = 0; g < plot->graphCount(); ++g)
        if (plot->graph(g)->name() == trendName(sensor))
            return qobject_cast<TrendCurve*>(plot->graph(g));
    return nullptr;
}

} // namespace

class TestTrendPlot : public QObject {
    Q_OBJECT

private slots:
    // Over the curves the pointer draws a line, its time below, and reads each curve shown;
    // leaving the curves, for the legend or another widget, takes the line and the values away.
    // The readout keeps its height all the while.
    void readoutFollowsThePointer_data() {
        QTest::addColumn<bool>("toLegend"); // else off the plot
        QTest::newRow("to the legend") << true;
        QTest::newRow("off the plot") << false;
    }
    void readoutFollowsThePointer() {
        QFETCH(bool, toLegend);
        PlotRig rig(ramps(at(12, 0, 0), 60));
        QVERIFY(rig.exposed());
        const int height = rig.plot.readout().height();
        rig.hover(rig.pixelAt(at(12, 0, 20)));
        QTRY_VERIFY(rig.plot.cursors().pointer());
        QVERIFY(rig.pointerLine() && rig.pointerLine()->visible());
        QVERIFY2(rig.plot.readout().pointerLine().startsWith("指针 12:00:"),
                 qPrintable(rig.plot.readout().pointerLine()));
        QCOMPARE(rig.plot.readout().atPointer(),
                 (std::map<int, TrendReading>{{1, {12.0, 12.0}}, {2, {22.0, 22.0}}, {3, {32.0, 32.0}}}));
        QCOMPARE(rig.plot.readout().height(), height);

        if (toLegend)
            QTest::mouseMove(rig.qcp, rig.qcp->legend->rect().center());
        else
            QTest::mouseMove(&rig.plot.readout(), rig.plot.readout().rect().center());
        QTRY_VERIFY(!rig.plot.cursors().pointer());
        QVERIFY(!rig.pointerLine()->visible());
        QCOMPARE(rig.plot.readout().pointerLine(), QString());
        QVERIFY(rig.plot.readout().atPointer().empty());
        QCOMPARE(rig.plot.readout().height(), height);
    }

    // A click sets A, the next B, with the time between them and what each curve reads at each;
    // Shift and a click moves B; a third click starts again at A; a right click takes both away.
    // The lowest, highest and mean reading of each curve over the view are kept for the table.
    void twoCursorsAndTheView() {
        PlotRig rig(ramps(at(12, 0, 0), 60));
        QVERIFY(rig.exposed());
        QTest::mouseClick(rig.qcp, Qt::LeftButton, {}, rig.pixelAt(at(12, 0, 10)));
        QVERIFY(rig.plot.cursors().a() && !rig.plot.cursors().b());
        QTest::mouseClick(rig.qcp, Qt::LeftButton, {}, rig.pixelAt(at(12, 0, 40)));
        QVERIFY(rig.plot.cursors().b());
        const TrendReadout& readout = rig.plot.readout();
        const auto between = [&rig] {
            const double seconds = *rig.plot.cursors().b() - *rig.plot.cursors().a();
            return QStringLiteral("Δt %1 s").arg(seconds, 0, 'f', 1);
        };
        const auto change = [&readout](int sensor) {
            return changeText(readout.atA().at(sensor), readout.atB().at(sensor));
        };
        QVERIFY(std::abs(*rig.plot.cursors().b() - *rig.plot.cursors().a() - 30) < 0.5);
        QVERIFY2(readout.cursorLine().contains(between()), qPrintable(readout.cursorLine()));
        QCOMPARE(change(1), QString("+3.00"));
        QCOMPARE(change(3), QString("+3.00"));

        QTest::mouseClick(rig.qcp, Qt::LeftButton, Qt::ShiftModifier, rig.pixelAt(at(12, 0, 5)));
        QVERIFY2(readout.cursorLine().contains(between()) && between().contains('-'),
                 qPrintable(readout.cursorLine()));
        QCOMPARE(change(2), QString("-0.50"));

        QTest::mouseClick(rig.qcp, Qt::LeftButton, {}, rig.pixelAt(at(12, 0, 50)));
        QVERIFY(rig.plot.cursors().a() && !rig.plot.cursors().b());
        QVERIFY(std::abs(*rig.plot.cursors().a() - at(12, 0, 50)) < 0.5);
        QTest::mouseClick(rig.qcp, Qt::RightButton, {}, rig.pixelAt(at(12, 0, 30)));
        QVERIFY(!rig.plot.cursors().a() && !rig.plot.cursors().b());

        // Over the whole minute, S1 runs from 10.00 to 15.90, 12.95 on average, the cursors or none.
        const auto stats = rig.plot.viewStats().find(1);
        QVERIFY(stats != rig.plot.viewStats().end());
        QVERIFY(stats->second.exact);
        QVERIFY(std::abs(stats->second.min - 10.0) < 1e-3);
        QVERIFY(std::abs(stats->second.max - 15.9) < 1e-3);
        QVERIFY(std::abs(stats->second.mean - 12.95) < 1e-3);
    }

    // Older spans kept only as coarser samples still give each curve's extremes; their mean is
    // marked as coming from those samples, and a time read there gives the span's extremes.
    void statsOfCoarseSpans() {
        TrendHistory history(64 * 1024); // small: the first readings leave level 0
        for (int i = 0; i < 100'000; ++i)
            history.append(1, i, i % 1000 == 500 ? 99.0 : 20.0);
        const auto early = statsOver(history, 1, 0, 10'000);
        QVERIFY(early);
        QVERIFY(!early->exact);
        QCOMPARE(early->min, 20.0);
        QCOMPARE(early->max, 99.0);
        const auto late = statsOver(history, 1, 99'990, 99'999);
        QVERIFY(late && late->exact);
        QCOMPARE(late->mean, 20.0);
        QVERIFY(!statsOver(history, 2, 0, 10));
        const auto coarse = readingAt(history, 1, 500.5, 0);
        QVERIFY(coarse && !coarse->exact());
        QCOMPARE(coarse->low, 20.0);
        QCOMPARE(coarse->high, 99.0);
        QCOMPARE(readingText(*coarse), QString("20.00…99.00"));
        QCOMPARE(readingAt(history, 1, 99'995.4, 0), std::optional(TrendReading{20.0, 20.0}));
    }

    // A right click on a legend entry offers all, none, only it or it hidden.
    void legendActions_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<bool>>("shown"); // S1, S2, S3 afterwards
        QTest::newRow("all") << "显示全部曲线" << QList<bool>{true, true, true};
        QTest::newRow("none") << "隐藏全部曲线" << QList<bool>{false, false, false};
        QTest::newRow("only this") << "只显示 S2" << QList<bool>{false, true, false};
        QTest::newRow("this hidden") << "隐藏 S2" << QList<bool>{true, false, false};
    }
    void legendActions() {
        QFETCH(QString, action);
        QFETCH(QList<bool>, shown);
        PlotRig rig(ramps(at(12, 0, 0), 60));
        QVERIFY(rig.exposed());
        rig.plot.setCurveShown(3, false); // one hidden already
        QCPGraph* s2 = nullptr;
        for (int g = 0; g < rig.qcp->graphCount(); ++g)
            if (rig.qcp->graph(g)->name() == "S2")
                s2 = rig.qcp->graph(g);
        QVERIFY(s2);
        QTest::mouseClick(rig.qcp, Qt::RightButton, {},
                          rig.qcp->legend->itemWithPlottable(s2)->rect().center());
        auto* menu = rig.plot.findChild<QMenu*>("curveMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == action)
                chosen = a;
        QVERIFY(chosen);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        QTRY_VERIFY(!menu->isVisible());
        for (int s = 1; s <= 3; ++s)
            QCOMPARE(rig.plot.curveShown(s), shown[s - 1]);
        // The readout reads the curves shown only.
        rig.hover(rig.pixelAt(at(12, 0, 20)));
        QTRY_VERIFY(rig.plot.cursors().pointer());
        for (int s = 1; s <= 3; ++s)
            QCOMPARE(rig.plot.readout().atPointer().count(s) > 0, bool(shown[s - 1]));
    }

    // 24 curves in a plot as low as a laptop leaves it. With a legend of its own, the legend
    // takes more columns, every entry inside the plot, where a right click on it offers its
    // menu; without (a table is the legend), the curves reach the plot's edge. Either way the
    // picture exported has every entry, in columns as its height holds them, beside curves as
    // wide as on screen, and the plot on screen is as it was.
    void exportCarriesTheLegend_data() {
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("own, tall") << true << 900 << false;
        QTest::newRow("own, laptop") << true << 330 << true;
        QTest::newRow("elsewhere, tall") << false << 900 << false;
        QTest::newRow("elsewhere, laptop") << false << 330 << true;
    }
    void exportCarriesTheLegend() {
        QFETCH(bool, own);
        QFETCH(int, height);
        QFETCH(bool, wraps);
        PlotRig rig(ramps(at(12, 0, 0), 60, 24));
        rig.plot.setOwnLegend(own);
        rig.plot.resize(900, height);
        QVERIFY(rig.exposed());
        rig.plot.redrawNow();
        rig.plot.redrawNow(); // fitted to the layout the first drawing made
        QCPLegend* legend = rig.qcp->legend;
        const QRect curves = rig.qcp->axisRect()->rect();
        QCOMPARE(legend->visible(), own);
        if (own) {
            QCOMPARE(legend->columnCount() > 1, wraps);
            QCPPlottableLegendItem* s24 = nullptr;
            for (int i = 0; i < legend->itemCount(); ++i) {
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
                if (!entry)
                    continue; // a grid of columns: cells past the last entry are empty
                QVERIFY2(rig.qcp->rect().contains(entry->outerRect()),
                         qPrintable(entry->plottable()->name()));
                if (entry->plottable()->name() == QStringLiteral("S24"))
                    s24 = entry;
            }
            QVERIFY(s24);
            QTest::mouseClick(rig.qcp, Qt::RightButton, {}, s24->rect().center());
            auto* menu = rig.plot.findChild<QMenu*>("curveMenu");
            QVERIFY(menu);
            QTRY_VERIFY(menu->isVisible());
            bool onlyS24 = false;
            for (QAction* a : menu->actions())
                onlyS24 = onlyS24 || a->text() == QStringLiteral("只显示 S24");
            QVERIFY(onlyS24);
            menu->close();
        } else {
            QVERIFY2(curves.right() >= rig.qcp->width() - 20, qPrintable(QString::number(curves.right())));
        }

        QTemporaryDir folder;
        const QImage exported(rig.plot.savePng(folder.filePath("trend.png")));
        QVERIFY(!exported.isNull());
        QCOMPARE(exported.height(), rig.qcp->height());
        if (own)
            QCOMPARE(exported.width(), rig.qcp->width());
        // Every curve's entry right of the curves, its line sample in its colour; the curves end
        // where they end on screen, a title above moving them down only.
        for (int sensor = 1; sensor <= 24; ++sensor) {
            int coloured = 0;
            for (int y = 0; y < exported.height(); ++y)
                for (int x = curves.right() + 3; x < exported.width(); ++x)
                    coloured += exported.pixelColor(x, y) == trendColour(sensor);
            QVERIFY2(coloured >= 5, qPrintable(QString("S%1: %2 px").arg(sensor).arg(coloured)));
        }
        QCOMPARE(legend->visible(), own);
        QCOMPARE(rig.qcp->axisRect()->rect(), curves);
        QCOMPARE(rig.qcp->plotLayout()->rowCount(), 1);
    }

    // However narrow the plot and whatever its labels say (times, the date too over midnight or
    // past a day), the time axis's labels keep apart, at least two of them where they fit.
    void timeLabelsKeepApart_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("every");
        QTest::newRow("a minute, beside a table at 1366x768") << 400 << at(12, 0, 0) << 60 << 1;
        QTest::newRow("five minutes, narrow") << 330 << at(12, 0, 0) << 300 << 1;
        QTest::newRow("five minutes over midnight, narrow") << 330 << at(23, 58, 0) << 300 << 1;
        QTest::newRow("a minute, very narrow") << 220 << at(12, 0, 0) << 60 << 1;
        QTest::newRow("ten minutes, wide") << 1400 << at(12, 0, 0) << 600 << 1;
        QTest::newRow("three days") << 500 << at(0, 0, 0) << 3 * 86400 << 60;
    }
    void timeLabelsKeepApart() {
        QFETCH(int, width);
        QFETCH(double, from);
        QFETCH(int, seconds);
        QFETCH(int, every);
        TrendHistory history;
        for (int i = 0; i <= seconds; i += every)
            history.append(1, from + i, 20.0 + i % 7);
        PlotRig rig(std::move(history));
        rig.plot.setOwnLegend(false);
        rig.plot.resize(width, 400);
        QVERIFY(rig.exposed());
        rig.plot.redrawNow();
        rig.plot.redrawNow(); // ticks for the axis's width the first drawing laid out
        const QCPAxis* axis = rig.qcp->xAxis;
        const QFontMetrics metrics(axis->tickLabelFont());
        const QVector<double> ticks = axis->tickVector();
        const QVector<QString> labels = axis->tickVectorLabels();
        int shown = 0, widest = 0; // half the widest label
        double lastRight = -1e9;
        for (qsizetype i = 0; i < ticks.size(); ++i) {
            if (!axis->range().contains(ticks[i]))
                continue;
            int half = 0;
            for (const QString& line : labels[i].split('\n'))
                half = std::max(half, metrics.horizontalAdvance(line) / 2 + 1);
            const double x = axis->coordToPixel(ticks[i]);
            QVERIFY2(x - half >= lastRight + 4,
                     qPrintable(QString("%1 runs into the label before").arg(labels[i])));
            lastRight = x + half;
            widest = std::max(widest, half);
            ++shown;
        }
        // A label's width and a gap, four times over, hold two labels whatever step is tidy.
        QVERIFY(shown >= 1);
        if (rig.qcp->axisRect()->width() >= 4 * (2 * widest + 24))
            QVERIFY2(shown >= 2, qPrintable(QString::number(shown)));
    }

    // Ctrl and the wheel zoom the values, and fix the axis there; the plain wheel zooms time
    // only. Limits typed fix it too, whatever comes; "自动" fits the curves again.
    void valueAxisByHand() {
        PlotRig rig(ramps(at(12, 0, 0), 60));
        QVERIFY(rig.exposed());
        auto* automatic = rig.plot.findChild<QCheckBox*>("valueAxisAutomatic");
        QVERIFY(automatic && automatic->isChecked());
        const QPoint middle = rig.qcp->axisRect()->center();
        const QCPRange values = rig.qcp->yAxis->range(), times = rig.qcp->xAxis->range();

        rig.wheel(middle, Qt::ControlModifier);
        QVERIFY(rig.qcp->yAxis->range().size() < values.size() * 0.95);
        QCOMPARE(rig.qcp->xAxis->range(), times);
        QVERIFY(!automatic->isChecked());
        const QCPRange zoomed = rig.qcp->yAxis->range();
        rig.wheel(middle, Qt::NoModifier);
        QVERIFY(rig.qcp->xAxis->range().size() < times.size() * 0.95);
        rig.plot.redrawNow();
        QCOMPARE(rig.qcp->yAxis->range(), zoomed);

        auto* low = rig.plot.findChild<QDoubleSpinBox*>("valueAxisLow");
        auto* high = rig.plot.findChild<QDoubleSpinBox*>("valueAxisHigh");
        QVERIFY(low && high);
        for (auto [box, text] : {std::pair{high, "40"}, std::pair{low, "-5"}}) {
            box->selectAll();
            QTest::keyClicks(box, text);
            QTest::keyClick(box, Qt::Key_Return);
        }
        rig.history.append(1, at(12, 1, 0), 80.0);
        rig.plot.liveChanged();
        rig.plot.redrawNow();
        QCOMPARE(rig.qcp->yAxis->range().lower, -5.0);
        QCOMPARE(rig.qcp->yAxis->range().upper, 40.0);

        QTest::mouseClick(automatic, Qt::LeftButton);
        rig.plot.setSpan(TrendPlot::Span::All);
        rig.plot.redrawNow();
        QVERIFY(rig.qcp->yAxis->range().upper > 80);
        QVERIFY(rig.qcp->yAxis->range().lower > 5);
    }

    // After a zoom or a drag no span button is checked and "返回实时" is offered; it brings back
    // the span chosen, following the newest reading.
    void spanButtonsAfterTheEngineerMovesTime_data() {
        QTest::addColumn<bool>("drag"); // else the wheel
        QTest::newRow("drag") << true;
        QTest::newRow("wheel") << false;
    }
    void spanButtonsAfterTheEngineerMovesTime() {
        QFETCH(bool, drag);
        PlotRig rig(ramps(at(12, 0, 0), 600), TrendPlot::Span::Minute);
        QVERIFY(rig.exposed());
        QPushButton* minute = rig.button("1 分钟");
        QPushButton* live = rig.button("返回实时");
        QVERIFY(minute && live);
        QVERIFY(minute->isChecked());
        QVERIFY(!live->isVisible());
        const QPoint middle = rig.qcp->axisRect()->center();
        if (drag) {
            QTest::mousePress(rig.qcp, Qt::LeftButton, {}, middle);
            QTest::mouseMove(rig.qcp, middle + QPoint(60, 0));
            QTest::mouseMove(rig.qcp, middle + QPoint(120, 0));
            QTest::mouseRelease(rig.qcp, Qt::LeftButton, {}, middle + QPoint(120, 0));
        } else {
            rig.wheel(middle, Qt::NoModifier);
        }
        QVERIFY(rig.qcp->xAxis->range().upper < at(12, 9, 59));
        for (QPushButton* b : rig.plot.findChildren<QPushButton*>())
            QVERIFY2(!b->isChecked(), qPrintable(b->text()));
        QVERIFY(live->isVisible());
        QVERIFY(!rig.plot.cursors().a()); // a drag sets no cursor

        QTest::mouseClick(live, Qt::LeftButton);
        QVERIFY(minute->isChecked());
        QVERIFY(!live->isVisible());
        rig.plot.redrawNow();
        QVERIFY(std::abs(rig.qcp->xAxis->range().lower - at(12, 8, 59)) < 1e-3);
    }

    // A recording shown takes its whole span; back to live, the span chosen before returns.
    void liveAgainAfterARecording() {
        PlotRig rig(ramps(at(12, 0, 0), 600), TrendPlot::Span::Minute);
        QVERIFY(rig.exposed());
        ModuleHistory recording;
        recording.trend() = ramps(at(8, 0, 0), 7200);
        rig.plot.setModule(&recording);
        rig.plot.showRecording();
        rig.plot.redrawNow();
        QVERIFY(rig.button("全部")->isChecked());
        QVERIFY(rig.button("返回实时")->isVisible());
        rig.plot.setModule(&rig.module);
        rig.plot.showLive();
        QVERIFY(rig.button("1 分钟")->isChecked());
        QVERIFY(!rig.button("返回实时")->isVisible());
    }

    // The time axis names the day whenever the view runs over midnight.
    void dateOnTheTimeAxis_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("dated");
        QTest::newRow("within a day") << at(12, 0, 0) << 600 << false;
        QTest::newRow("over midnight") << at(23, 58, 0) << 600 << true;
        QTest::newRow("days") << at(0, 0, 0) << 3 * 86400 << true;
    }
    void dateOnTheTimeAxis() {
        QFETCH(double, start);
        QFETCH(int, seconds);
        QFETCH(bool, dated);
        TrendHistory history;
        for (int i = 0; i <= seconds; i += std::max(1, seconds / 600))
            history.append(1, start + i, 20.0);
        PlotRig rig(std::move(history));
        QVERIFY(rig.exposed());
        const QStringList ticks = rig.qcp->xAxis->tickVectorLabels();
        QVERIFY(!ticks.isEmpty());
        const QRegularExpression date("\\d{4}-\\d\\d-\\d\\d");
        for (const QString& tick : ticks)
            QCOMPARE(date.match(tick).hasMatch(), dated);
    }

    // A reading no line shows (one between breaks, or readings within a pixel or two of each
    // other) is a dot in its curve's colour, filled under a solid line, a ring under a dashed
    // one, in view and in the picture exported; the pointer and a cursor read it. A reading a
    // line shows has no dot.
    void loneReadingsAreDots_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("opened"); // read from a recording, else polled
        QTest::newRow("first") << "dot1 fail2 ok20" << false;
        QTest::newRow("in the middle") << "ok20 fail2 dot1 fail2 ok20" << false;
        QTest::newRow("last") << "ok20 fail2 dot1" << false;
        QTest::newRow("the one poll before the address changed") << "dot1" << false;
        QTest::newRow("one failed poll is joined over") << "ok10 fail1 ok1 fail1 ok10" << false;
        QTest::newRow("a short stretch in a long view") << "ok100 wait3600 dot3 wait3600 ok100" << false;
        QTest::newRow("at a coarse level") << "every50 ok30000 fail2 dot1 fail2 ok30000" << false;
        QTest::newRow("in an opened recording") << "dot1 fail2 ok20 fail2 dot1 fail2 ok20 fail2 dot1" << true;
    }
    void loneReadingsAreDots() {
        QFETCH(QString, script);
        QFETCH(bool, opened);
        ModuleHistory module;
        std::vector<double> dots;
        if (opened) {
            QByteArray text = recordingHeader(0, 13) + "\r\n";
            dots = runScript(script, [&text](const Poll& poll) { text += recordingRow(poll) + "\r\n"; });
            module = openedRecording(text, 1);
            QVERIFY(!module.trend().empty());
        } else {
            dots = runScript(script, [&module](const Poll& poll) { take(module, poll); });
        }
        PlotRig rig(std::move(module));
        QVERIFY(rig.exposed());
        const QImage shown = rig.qcp->toPixmap().toImage();
        QTemporaryDir folder;
        const QImage exported(rig.plot.savePng(folder.filePath("trend.png")));
        QVERIFY(!exported.isNull());

        // Readings a pixel apart are one point of the plot: a dot for each such point, none
        // for a reading a line shows.
        for (int sensor : kScriptSensors) {
            TrendCurve* curve = curveOf(rig.qcp, sensor);
            QVERIFY(curve);
            const QVector<QCPGraphData> drawn = curve->dots();
            for (const QCPGraphData& dot : drawn) {
                QVERIFY2(std::find(dots.begin(), dots.end(), dot.key) != dots.end(),
                         qPrintable(QString("a dot at %1").arg(dot.key, 0, 'f', 3)));
                QCOMPARE(float(dot.value), float(10.0 * sensor + 7.77));
            }
            for (double time : dots)
                QVERIFY2(std::any_of(drawn.begin(), drawn.end(),
                                     [&](const QCPGraphData& dot) {
                                         return std::abs(rig.qcp->xAxis->coordToPixel(dot.key) -
                                                         rig.qcp->xAxis->coordToPixel(time)) <= 2;
                                     }),
                         qPrintable(QString("no dot at %1").arg(time, 0, 'f', 3)));
            const QCPScatterStyle style = curve->dotStyle();
            QCOMPARE(style.pen().color(), trendColour(sensor));
            QCOMPARE(style.shape(), trendPen(sensor).style() == Qt::SolidLine ? QCPScatterStyle::ssDisc
                                                                              : QCPScatterStyle::ssCircle);
        }
        if (dots.empty())
            return;

        // Drawn: a filled dot's middle is in its colour, in view and in the picture exported,
        // where a title above moves the curves down but not sideways.
        const TrendCurve* first = curveOf(rig.qcp, 1);
        const QPoint middle = first->coordsToPixels(dots.front(), 17.77).toPoint();
        QCOMPARE(shown.pixelColor(middle), trendColour(1));
        int coloured = 0;
        for (int y = 0; y < exported.height(); ++y)
            coloured += exported.pixelColor(middle.x(), y) == trendColour(1);
        QVERIFY2(coloured >= 5, qPrintable(QString::number(coloured)));

        // Read by the pointer and by a cursor, where nothing else of the curve is within reach.
        for (auto it = first->data()->constBegin(); it != first->data()->constEnd(); ++it)
            if (!std::isnan(it->value) && it->key != dots.front() &&
                std::abs(first->coordsToPixels(it->key, it->value).x() - middle.x()) < 20)
                return;
        rig.hover(middle);
        QTRY_VERIFY(rig.plot.cursors().pointer());
        const TrendReading dot{17.77, 17.77};
        QCOMPARE(float(rig.plot.readout().atPointer().at(1).low), float(dot.low));
        QTest::mouseClick(rig.qcp, Qt::LeftButton, {}, middle);
        QVERIFY(rig.plot.cursors().a());
        QCOMPARE(float(rig.plot.readout().atA().at(1).low), float(dot.low));
    }

    // A failed poll is a tick up from the time axis in its kind's colour; kinds within one pixel
    // column stand on one another, none hidden.
    void faultTicks() {
        PlotRig rig(ramps(at(12, 0, 0), 60));
        QVERIFY(rig.exposed());
        const std::pair<double, ReplyStatus> faults[] = {{at(12, 0, 16) + 0.5, ReplyStatus::NoReply},
                                                         {at(12, 0, 31) + 0.5, ReplyStatus::CrcWrong},
                                                         {at(12, 0, 46) + 0.5, ReplyStatus::Exception}};
        for (auto [time, status] : faults)
            rig.module.polled(time, status);
        rig.module.polled(at(12, 0, 46) + 0.5001, ReplyStatus::Exception);
        rig.module.polled(at(12, 0, 46) + 0.5002, ReplyStatus::NoReply);
        rig.plot.redrawNow();
        QCOMPARE(rig.plot.faultTicks().ticks().size(), size_t(5));
        const QImage image = rig.qcp->toPixmap().toImage();
        const int y = rig.qcp->axisRect()->rect().bottom() - 8; // above the axis's own ticks
        for (auto [time, status] : faults) {
            const int x = qRound(rig.qcp->xAxis->coordToPixel(time));
            QCOMPARE(image.pixelColor(x, y), TrendFaultTicks::colour(status));
        }
        const int shared = qRound(rig.qcp->xAxis->coordToPixel(at(12, 0, 46) + 0.5));
        QCOMPARE(image.pixelColor(shared, y - 12), TrendFaultTicks::colour(ReplyStatus::NoReply));

        // However low the plot, the lowest reading (S1's first, 10.00) is drawn above the ticks,
        // also once the plot was made lower: the redraws the window asks for fit it again.
        rig.plot.resize(900, 330);
        QTRY_VERIFY(rig.qcp->axisRect()->height() < 200);
        const auto clear = [&rig] {
            rig.plot.redraw();
            return rig.qcp->yAxis->coordToPixel(10.0) <
                   rig.qcp->axisRect()->rect().bottom() - TrendFaultTicks::kTickPixels - 3;
        };
        QTRY_VERIFY(clear());
        QVERIFY(TrendFaultTicks::colour(ReplyStatus::NoReply) !=
                TrendFaultTicks::colour(ReplyStatus::CrcWrong));
        QVERIFY(TrendFaultTicks::colour(ReplyStatus::CrcWrong) !=
                TrendFaultTicks::colour(ReplyStatus::Exception));
    }

    // The name proposed tells the module, date and time; ".png" is added when missing; the
    // picture has a title above the curves naming module, port, date and span.
    void exportsPng_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("without suffix") << "trend"
                                        << "trend.png";
        QTest::newRow("with suffix") << "trend.PNG"
                                     << "trend.PNG";
    }
    void exportsPng() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        PlotRig rig(ramps(at(23, 59, 0), 120));
        QVERIFY(rig.exposed());
        rig.plot.setSubject({7, "COM4"});
        QCOMPARE(rig.plot.proposedName("png"), QString("地址7-2026-12-17-0000.png"));
        const QString title = exportTitle(rig.plot.subject(), rig.qcp->xAxis->range());
        QVERIFY2(title.startsWith("地址 7  COM4  2026-12-16 23:58:57 至 2026-12-17 00:01:"),
                 qPrintable(title));
        QVERIFY2(title.endsWith("2 分钟"), qPrintable(title));

        QTemporaryDir folder;
        const QString path = rig.plot.savePng(folder.filePath(typed));
        QCOMPARE(path, folder.filePath(written));
        const QImage image(path);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), rig.qcp->size());
        // The title's row: text where the plot alone has at most its top tick label.
        const QImage plain = rig.qcp->toPixmap().toImage();
        const auto dark = [](const QImage& picture) {
            int count = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < picture.width(); ++x)
                    count += qGray(picture.pixel(x, y)) < 128;
            return count;
        };
        QVERIFY2(dark(image) > dark(plain) + 20,
                 qPrintable(QString("%1 %2").arg(dark(image)).arg(dark(plain))));
        // The plot is as it was.
        QCOMPARE(rig.qcp->plotLayout()->rowCount(), 1);
    }

    // "导出 CSV…" writes the view's readings and failed polls as a recording, which reads back.
    void exportsTheViewAsARecording() {
        TrendHistory history;
        for (int i = 0; i < 600; ++i) {
            history.append(2, at(12, 0, 0) + i, 20.0 + i / 100.0);
            if (i % 2 == 0)
                history.append(4, at(12, 0, 0) + i, -2.5);
        }
        PlotRig rig(std::move(history));
        QVERIFY(rig.exposed());
        rig.plot.setSubject({7, "COM4"});
        rig.qcp->xAxis->setRange(at(12, 1, 0), at(12, 2, 0) - 0.5);   // by hand: 12:01:00 to 12:01:59
        rig.module.polled(at(12, 0, 30) + 0.5, ReplyStatus::NoReply); // out of view
        rig.module.polled(at(12, 1, 30) + 0.5, ReplyStatus::NoReply);
        rig.module.polled(at(12, 1, 40) + 0.5, ReplyOutcome{ReplyStatus::Exception, 0x02}); // its code kept
        QTemporaryDir folder;
        QCOMPARE(rig.plot.saveCsv(folder.filePath("view")), QString());

        ModuleHistories modules;
        const RecordingRead read = readRecording(folder.filePath("view.csv"), modules);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.rows, qint64(62)); // 60 polls and the two that failed
        QCOMPARE(read.skipped, qint64(0));
        QCOMPARE(modules.addresses(), (std::vector<quint8>{7}));
        const ModuleHistory& back = *modules.find(7);
        QCOMPARE(back.faults().size(), size_t(2));
        QCOMPARE(back.faults().front().time, at(12, 1, 30) + 0.5);
        QCOMPARE(back.faults().back().exceptionCode, quint8(0x02));
        QCOMPARE(back.trend().sensors(), (std::vector<int>{2, 4}));
        const auto readings = [&back](int sensor) {
            std::vector<TrendHistory::Sample> out;
            for (const TrendHistory::Sample& sample : *back.trend().samples(sensor))
                if (!sample.isBreak())
                    out.push_back(sample);
            return out;
        };
        QCOMPARE(readings(2).size(), size_t(60));
        QCOMPARE(readings(4).size(), size_t(30));
        QCOMPARE(readings(2).front().time, at(12, 1, 0));
        QCOMPARE(readings(2).front().min, 20.6f);
        QCOMPARE(readings(2).back().min, 21.19f);
        QCOMPARE(readings(4).front().min, -2.5f);
        QFile file(folder.filePath("view.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith(recordingHeader(1, 3) + "\r\n"));
        QVERIFY(text.contains("2026-12-16T12:01:01.000,7,ok,,20.61,,\r\n"));
        QVERIFY(text.contains("2026-12-16T12:01:30.500,7,no-reply,,,,\r\n"));
        QVERIFY(text.contains("2026-12-16T12:01:40.500,7,exception-02,,,,\r\n"));
    }

    // A recording opened and exported whole is the recording again, row for row: every failed
    // poll with what its status carries (the module that answered, the exception's code).
    void exportOfARecordingIsTheRecording_data() {
        QTest::addColumn<ReplyStatus>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("answered");
        QTest::newRow("another address") << ReplyStatus::OtherAddress << 0 << 5;
        QTest::newRow("address 247") << ReplyStatus::OtherAddress << 0 << 247;
        QTest::newRow("address 0") << ReplyStatus::OtherAddress << 0 << 0;
        QTest::newRow("exception") << ReplyStatus::Exception << 2 << 0;
        QTest::newRow("no reply") << ReplyStatus::NoReply << 0 << 0;
        QTest::newRow("cut short") << ReplyStatus::CutShort << 0 << 0;
        QTest::newRow("crc") << ReplyStatus::CrcWrong << 0 << 0;
        QTest::newRow("other function") << ReplyStatus::OtherFunction << 0 << 0;
        QTest::newRow("malformed") << ReplyStatus::Malformed << 0 << 0;
        QTest::newRow("gateway, no reply") << ReplyStatus::GatewayNoReply << 0 << 0;
    }
    void exportOfARecordingIsTheRecording() {
        QFETCH(ReplyStatus, status);
        QFETCH(int, code);
        QFETCH(int, answered);
        QTemporaryDir folder;
        CsvRecorder recorder;
        recorder.start(folder.filePath("recording.csv"));
        Poll poll;
        poll.address = 3;
        poll.registerCount = 2;
        poll.time = QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0, 125));
        for (int i = 0; i < 7; ++i) {
            const bool failed = i == 2 || i == 4 || i == 5;
            poll.outcome = failed ? ReplyOutcome{status, quint8(code)} : ReplyOutcome{ReplyStatus::Ok};
            poll.replyAddress = failed ? quint8(answered) : quint8(3);
            poll.words =
                failed ? std::vector<quint16>{} : std::vector<quint16>{quint16(2000 + i), kNoSensorWord};
            recorder.record(poll);
            poll.time = poll.time.addMSecs(1000);
        }
        poll.words = {2100, 2200}; // the second sensor too, so the export has its column
        poll.outcome = {ReplyStatus::Ok};
        recorder.record(poll);
        recorder.stop();
        QFile recorded(recorder.currentFile());
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray rows = recorded.readAll();
        if (status == ReplyStatus::OtherAddress)
            QVERIFY2(rows.contains(",3,other-address," + QByteArray::number(answered) + ","),
                     rows.constData());

        ModuleHistories modules;
        const RecordingRead read = readRecording(recorded.fileName(), modules);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.rows, qint64(8));
        const QString exported = folder.filePath("exported.csv");
        QCOMPARE(exportedWhole(std::move(modules.module(3)), 3, exported), QString::fromLatin1(rows));

        // Read again from what it wrote: the same failed polls once more.
        ModuleHistories again;
        QCOMPARE(readRecording(exported, again).error, QString());
        QCOMPARE(again.find(3)->faults().size(), size_t(3));
        for (const ModuleHistory::Fault& fault : again.find(3)->faults())
            QCOMPARE(int(fault.replyAddress), status == ReplyStatus::OtherAddress ? answered : 0);
    }

    // A recording of the older columns says the module that answered in its status ("other
    // address 0A", in hex); exported, it is the detail, in decimal.
    void olderRecordingExportedAnew() {
        ModuleHistory module = openedRecording("time,address,status,S1\r\n"
                                               "2026-12-16T10:00:00.000,1,ok,25.00\r\n"
                                               "2026-12-16T10:00:01.000,1,other address 0A,\r\n"
                                               "2026-12-16T10:00:02.000,1,exception 02,\r\n"
                                               "2026-12-16T10:00:03.000,1,ok,25.50\r\n",
                                               1);
        QCOMPARE(module.faults().size(), size_t(2));
        QTemporaryDir folder;
        QCOMPARE(exportedWhole(std::move(module), 1, folder.filePath("exported.csv")),
                 QString("time,address,status,detail,T1\r\n"
                         "2026-12-16T10:00:00.000,1,ok,,25.00\r\n"
                         "2026-12-16T10:00:01.000,1,other-address,10,\r\n"
                         "2026-12-16T10:00:02.000,1,exception-02,,\r\n"
                         "2026-12-16T10:00:03.000,1,ok,,25.50\r\n"));
    }

    // A highlighted curve is drawn wider, over the others, and shown; again, as the others.
    void highlight() {
        PlotRig rig(ramps(at(12, 0, 0), 60));
        QVERIFY(rig.exposed());
        rig.plot.setCurveShown(2, false);
        rig.plot.highlight(2);
        QCPGraph* s2 = rig.qcp->graph(1);
        QCOMPARE(s2->name(), QString("S2"));
        QVERIFY(s2->visible());
        QVERIFY(s2->pen().widthF() > trendPen(2).widthF());
        QCOMPARE(s2->layer()->name(), QString("marks"));
        rig.plot.highlight(2);
        QCOMPARE(s2->pen(), trendPen(2));
        QCOMPARE(s2->layer()->name(), QString("main"));
    }

    // However narrow the plot, every control is shown whole: the rows wrap.
    void controlsFitANarrowPlot_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1200;
        QTest::newRow("narrow") << 340;
    }
    void controlsFitANarrowPlot() {
        QFETCH(int, width);
        PlotRig rig(ramps(at(12, 0, 0), 60));
        QVERIFY(rig.exposed());
        rig.plot.showRecording(); // "返回实时" shown too
        rig.plot.resize(width, 700);
        QTRY_COMPARE(rig.plot.width(), std::max(width, rig.plot.minimumSizeHint().width()));
        QVERIFY(rig.plot.minimumSizeHint().width() <= 340);
        QApplication::processEvents();
        const QRect inside = rig.plot.rect();
        for (QWidget* control : rig.plot.findChildren<QWidget*>()) {
            if (!control->isVisible() ||
                !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QAbstractSpinBox*>(control)))
                continue;
            const QRect at(control->mapTo(&rig.plot, QPoint(0, 0)), control->size());
            QVERIFY2(inside.contains(at), qPrintable(control->objectName() + " " +
                                                     (qobject_cast<QAbstractButton*>(control)
                                                          ? qobject_cast<QAbstractButton*>(control)->text()
                                                          : QString())));
        }
    }

    // Every curve of 24 has a pen of its own at least 1.5 px wide.
    void palette() {
        QSet<QString> looks;
        for (int sensor = 1; sensor <= 24; ++sensor) {
            QVERIFY(trendPen(sensor).widthF() >= 1.5);
            looks.insert(trendColour(sensor).name());
        }
        QCOMPARE(looks.size(), 24);
    }
};

QTEST_MAIN(TestTrendPlot)
#include "tst_trend_plot.moc"
