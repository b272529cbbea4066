// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/csv_recorder.h"
#include "record/poll.h"
#include "record/poll_watcher.h"
#include "record/trend_history.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class ExchangeTracker;
class QCustomPlot;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class SerialLink;
class TrendPlot;

// "温度记录": every temperature the window's polling reads, checked, at a glance in a table and
// as a live trend, and recorded to CSV as the replies arrive. It watches the window's exchange
// and never takes part in it.
class RecordWindow : public QWidget {
    Q_OBJECT
public:
    // The file dialogs, replaceable so tests need no modal dialog. Each returns an empty text
    // when the engineer cancels.
    struct FileChoices {
        std::function<QString(QWidget* parent, const QString& start)> folder;
        std::function<QString(QWidget* parent, const QString& start)> imageToSave;
        std::function<QString(QWidget* parent, const QString& start)> recordingToOpen;
    };

    RecordWindow(ExchangeTracker& exchange, SerialLink& link, QWidget* parent = nullptr,
                 PollWatcher::Clock clock = {});
    ~RecordWindow() override;

    FileChoices& fileChoices() { return choices_; }

    // Recording on, into `file` first when given (--record-file), else into the folder.
    void startRecording(const QString& file = {});
    void stopRecording();

    CsvRecorder& recorder() { return recorder_; }
    PollWatcher& watcher() { return watcher_; }
    TrendHistory& history() { return history_; }
    TrendPlot& trend() { return *trend_; }
    // The trend's plot, and a redraw of it now whatever the spacing of redraws.
    QCustomPlot* plot() const;
    void redrawNow();

    // Brings the table, the verdict and the plot up to date now instead of at the next tick.
    void refresh();
    // Shows an earlier recording in the plot; false with a message on screen when it cannot.
    bool openRecording(const QString& path);
    // Back to the live trend after showing a recording.
    void showLive();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct SensorState {
        std::optional<quint16> word;   // last good word
        std::optional<QDateTime> good; // when it came
        bool shown = false;
    };

    void onPoll(const Poll& poll);
    void updateTable();
    void updateVerdict();
    void updatePort();
    void updateRecordingLabels();

    SerialLink& link_;
    PollWatcher watcher_;
    CsvRecorder recorder_;
    TrendHistory history_;
    FileChoices choices_;

    QLabel* port_;
    QLabel* verdict_;
    QTableWidget* table_;
    TrendPlot* trend_;
    QPushButton* record_;
    QSpinBox* maxMiB_;
    QLabel* file_;
    QLabel* rows_;
    QLabel* problem_;

    QTimer tick_;

    std::optional<Poll> last_;
    quint16 firstRegister_ = 0;
    quint16 registerCount_ = 0;
    std::map<int, SensorState> sensors_;
};
