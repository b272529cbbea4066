// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/trend_export.h"

#include "module/temperature.h"
#include "record/recording_file.h"
#include "record/trend_history.h"
#include "record/trend_span.h"

#include <QPainter>
#include <QSaveFile>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {
// Seconds since the epoch, rounded to milliseconds (1.2345 s becomes 1235 ms), as local time.
QDateTime localTime(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000));
}

// An address of 0 or less means no module is known.
QString moduleText(const TrendSubject& subject) {
    return subject.address > 0 ? QStringLiteral("地址 %1").arg(subject.address) : QStringLiteral("温度记录");
}

// The integer divisions truncate: 119 s gives "119 秒", 5400 s gives "90 分钟", 7200 s gives "2 小时",
// 172800 s gives "2 天".
QString spanText(double seconds) {
    const qint64 whole = qRound64(seconds);
    if (whole < 120)
        return QStringLiteral("%1 秒").arg(whole);
    if (whole < 2 * 3600)
        return QStringLiteral("%1 分钟").arg(whole / 60);
    if (whole < 2 * 86400)
        return QStringLiteral("%1 小时").arg(whole / 3600);
    return QStringLiteral("%1 天").arg(whole / 86400);
}
} // namespace

QString proposedExportName(const TrendSubject& subject, double time, const QString& suffix) {
    // Unlike the title, no space in the name, and the time only to the minute.
    const QString module =
        subject.address > 0 ? QStringLiteral("地址%1").arg(subject.address) : QStringLiteral("温度记录");
    return QStringLiteral("%1-%2.%3")
        .arg(module, localTime(time).toString(QStringLiteral("yyyy-MM-dd-HHmm")), suffix);
}

QString withSuffix(const QString& path, const QString& suffix) {
    const QString ending = QLatin1Char('.') + suffix;
    // Case-insensitive, so "trend.PNG" keeps its own ending.
    return path.endsWith(ending, Qt::CaseInsensitive) ? path : path + ending;
}

QString exportTitle(const TrendSubject& subject, const QCPRange& view) {
    QStringList parts{moduleText(subject)};
    if (!subject.port.isEmpty())
        parts << subject.port;
    const QDateTime from = localTime(view.lower), to = localTime(view.upper);
    const QString day = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The second time drops its date when both ends fall on the same day.
    parts << QStringLiteral("%1 至 %2")
                 .arg(from.toString(day),
                      to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss") : day));
    parts << spanText(view.size());
    return parts.join(QStringLiteral("  "));
}

bool saveTrendPng(QCustomPlot* plot, const QString& path, const QString& title,
                  const std::function<int(int height)>& beside) {
    // The title over the whole picture, what is beside the curves too, wrapped where it is longer
    // than the picture is wide; the plot below it, with dates on its time axis.
    constexpr int kTitleMargin = 6;
    // One point larger than the plot's own font.
    const QFont font(plot->font().family(), plot->font().pointSize() + 1);
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    // Wrapped to the picture's width less both margins; the width is kept at least 1 for a plot
    // too narrow.
    const QRect text = QFontMetrics(font).boundingRect(
        QRect(0, 0, std::max(1, plot->width() - 2 * kTitleMargin), plot->height()), flags, title);
    const int titleHeight = text.height() + 2 * kTitleMargin;
    const int plotHeight = std::max(1, plot->height() - titleHeight);
    // The ticker's format is saved here and put back once the pixmap is taken, so the plot on
    // screen keeps the format it had.
    auto* ticker = dynamic_cast<QCPAxisTickerDateTime*>(plot->xAxis->ticker().data());
    const QString format = ticker ? ticker->dateTimeFormat() : QString();
    showTimesFor(plot->xAxis, true);
    // beside is told the plot's height and answers the width it adds on the right.
    const int width = plot->width() + (beside ? beside(plotHeight) : 0);
    const QPixmap curves = plot->toPixmap(width, plotHeight);
    if (ticker)
        ticker->setDateTimeFormat(format);
    plot->replot(); // laid out for the screen again

    // Full widget height: the title band plus the plot below it.
    QImage picture(width, plot->height(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(kTitleMargin, kTitleMargin, width - 2 * kTitleMargin, text.height()), flags,
                     title);
    painter.drawPixmap(0, titleHeight, curves);
    painter.end();
    // False when the image could not be written.
    return picture.save(path, "PNG");
}

QString saveTrendCsv(const TrendHistory& history, int address, double t0, double t1,
                     const std::vector<TrendFaultTicks::Tick>& faults, const QString& path, qint64* rows) {
    const std::vector<int> sensors = history.sensors();
    // With neither readings nor faults, no file is created and this message is the result.
    if (sensors.empty() && faults.empty())
        return QStringLiteral("没有可导出的读数");
    // Register r is sensor r + 1: the block runs from the lowest sensor to the highest.
    const int firstSensor = sensors.empty() ? 1 : sensors.front();
    // With no sensors, a one-register block, so that the failed-poll rows still have a layout.
    const int lastSensor = sensors.empty() ? 1 : sensors.back();
    Poll poll;
    poll.address = quint8(address);
    poll.firstRegister = quint16(firstSensor - 1);
    poll.registerCount = quint16(lastSensor - firstSensor + 1);

    // QSaveFile writes to a temporary file and replaces the file at path only on commit, so a
    // failed export leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QByteArray text = recordingHeader(poll.firstRegister, poll.registerCount) + "\r\n";

    // The readings of one poll share its time: walk the curves side by side, a row a time.
    using Cursor = std::deque<TrendHistory::Sample>::const_iterator;
    // For each sensor, its samples from t0 to t1 inclusive; lower and upper bound need the samples
    // ordered by time.
    std::vector<std::pair<Cursor, Cursor>> curves;
    for (int sensor : sensors) {
        const auto* readings = history.samples(sensor, 0);
        const auto before = [](const TrendHistory::Sample& s, double t) { return s.time < t; };
        const auto after = [](double t, const TrendHistory::Sample& s) { return t < s.time; };
        const Cursor from = std::lower_bound(readings->begin(), readings->end(), t0, before);
        curves.emplace_back(from, std::upper_bound(from, readings->end(), t1, after));
    }
    // The faults are searched the same way, so they too must be in time order.
    auto fault = std::lower_bound(faults.begin(), faults.end(), t0,
                                  [](const TrendFaultTicks::Tick& f, double t) { return f.time < t; });
    qint64 written = 0;
    for (;;) {
        // The earliest reading not yet written over all curves; infinity once every curve is used
        // up.
        double next = std::numeric_limits<double>::infinity();
        for (auto& [at, end] : curves) {
            while (at != end && at->isBreak())
                ++at; // the reader finds the breaks again where rows are missing or failed
            if (at != end)
                next = std::min(next, at->time);
        }
        // A fault goes first only when strictly earlier: at an equal time the reading row is
        // written first. Faults after t1 are left out.
        const bool faultFirst = fault != faults.end() && fault->time <= t1 && fault->time < next;
        if (faultFirst) {
            Poll failed = poll;
            failed.time = localTime(fault->time);
            failed.outcome = ReplyOutcome{fault->status, fault->exceptionCode};
            failed.replyAddress = fault->replyAddress;
            text += recordingRow(failed) + "\r\n";
            ++fault;
            ++written;
            continue;
        }
        // Ends once no readings and no faults in range remain.
        if (!std::isfinite(next))
            break;
        poll.time = localTime(next);
        poll.outcome = ReplyOutcome{ReplyStatus::Ok};
        // Each register starts as no sensor; only curves with a reading at exactly this time fill
        // theirs in.
        poll.words.assign(poll.registerCount, kNoSensorWord);
        for (size_t i = 0; i < curves.size(); ++i) {
            auto& [at, end] = curves[i];
            if (at == end || at->time != next)
                continue;
            // °C to hundredths: 25.004 becomes 2500. Where temperatureWord gives nothing, the
            // column stays empty.
            const int hundredths = int(std::lround(double(at->min) * 100));
            if (const auto word = temperatureWord(hundredths))
                poll.words[size_t(sensors[i] - firstSensor)] = *word;
            ++at;
        }
        text += recordingRow(poll) + "\r\n";
        ++written;
        // The buffer is written out once it passes 1 MiB, so a long export does not sit whole in
        // memory.
        if (text.size() > (1 << 20)) {
            if (file.write(text) != text.size())
                return file.errorString();
            text.clear();
        }
    }
    // rows is set only once the file is committed.
    if (file.write(text) != text.size() || !file.commit())
        return file.errorString();
    if (rows)
        *rows = written;
    return {};
}
