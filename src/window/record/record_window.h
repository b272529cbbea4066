// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/csv_recorder.h"
#include "record/module_history.h"
#include "record/poll.h"
#include "record/poll_watcher.h"
#include "record/recording_loader.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class ExchangeTracker;
class QComboBox;
class QCustomPlot;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class SerialLink;
class TrendPlot;

// Where a file dialog should open for `path`: a folder (`folder`), or a file proposed in one.
// A dialog handed a folder not made yet opens in the working folder and takes the folder's last
// name for a file name; this starts it in the nearest folder that is there, the name kept.
QString dialogStartFor(const QString& path, bool folder);

// "温度记录": every temperature the window's polling reads, checked, at a glance in a table and
// as a live trend, and recorded to CSV as the replies arrive. It watches the window's exchange
// and never takes part in it. It keeps a history a module (address) polled since it opened; the
// table and the plot show one, named "地址 N", chosen in a list of them: the module polled, until
// the engineer chooses another (choosing the polled one again follows the polling again).
class RecordWindow : public QWidget {
    Q_OBJECT
public:
    // The file dialogs, replaceable so tests need no modal dialog. Each returns an empty text
    // when the engineer cancels.
    struct FileChoices {
        std::function<QString(QWidget* parent, const QString& start)> folder;
        std::function<QString(QWidget* parent, const QString& start)> imageToSave;
        std::function<QString(QWidget* parent, const QString& start)> csvToSave;
        std::function<QString(QWidget* parent, const QString& start)> recordingToOpen;
    };

    RecordWindow(ExchangeTracker& exchange, SerialLink& link, QWidget* parent = nullptr,
                 PollWatcher::Clock clock = {});
    ~RecordWindow() override;

    FileChoices& fileChoices() { return choices_; }

    // Whether the link's port is anyone's choice (none after a start with no port saved); the
    // port line names it only then.
    void setPortChosen(std::function<bool()> chosen) { portChosen_ = std::move(chosen); }

    // Recording on, into `file` first when given (--record-file), else into the folder.
    void startRecording(const QString& file = {});
    void stopRecording();

    CsvRecorder& recorder() { return recorder_; }
    PollWatcher& watcher() { return watcher_; }
    ModuleHistories& histories() { return live_; }
    // The module the table and the plot show; none before the first poll.
    std::optional<quint8> shownAddress() const { return shown_; }
    // Shows this module's table and curves, as the engineer's choice in the list.
    void chooseModule(quint8 address);
    // "清除": the live histories, their table and list start afresh; a recording shown goes.
    void clearHistories();
    TrendPlot& trend() { return *trend_; }
    // The trend's plot, and a redraw of it now whatever the spacing of redraws.
    QCustomPlot* plot() const;
    void redrawNow();

    // Brings the table, the verdict and the plot up to date now instead of at the next tick.
    void refresh();
    // Reads an earlier recording in the background, its progress on screen with a cancel, then
    // shows it in the plot, or a message why it cannot; polls go on meanwhile. A read still
    // running is dropped.
    void openRecording(const QString& path);
    bool readingRecording() const { return loader_.busy(); }
    // Stops the read running; the plot stays as it was.
    void cancelReading();
    // Back to the live trend after showing a recording.
    void showLive();

signals:
    // The read of a recording ended: shown in the plot, or not (it could not be, or was cancelled).
    void recordingDone(bool shown);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct SensorState {
        std::optional<quint16> word;   // last good word
        std::optional<QDateTime> good; // when it came
    };
    // What the table shows of a module: its last registers read and their values.
    struct ModuleTable {
        quint16 firstRegister = 0;
        quint16 registerCount = 0;
        std::map<int, SensorState> sensors;
    };

    void onPoll(const Poll& poll);
    void updateTable();
    // The lowest, highest and mean reading of each row's curve over the plot's view; blank for
    // a curve hidden or without a reading in view.
    void updateStats();
    // Each row's sensor cell is its curve's legend entry: a stretch of its line, grey while the
    // curve is hidden, bold while highlighted; the row in the curve's colour.
    void updateLegend();
    void updateVerdict();
    void updatePort();
    void updateRecordingLabels();
    void recordingRead(const QString& path, const RecordingRead& read, ModuleHistories& recording);
    void showReading();
    // The line lost, closed or changed since the last look: every curve breaks, and a recording
    // has a row of it, before the poll `next` when one came since.
    void watchPort(const Poll* next = nullptr);
    // The list of modules, of the recording shown or the live ones, and the one shown.
    void updateChooser();
    void showModule(std::optional<quint8> address);

    SerialLink& link_;
    PollWatcher watcher_;
    CsvRecorder recorder_;
    ModuleHistories live_;
    ModuleHistories recording_;
    bool showingRecording_ = false;
    std::optional<quint8> shown_;
    std::optional<quint8> polled_; // the address of the last poll
    std::optional<quint8> chosen_; // by the engineer, while another module is polled
    std::optional<quint8> recordingShown_;
    RecordingLoader loader_;
    FileChoices choices_;
    std::function<bool()> portChosen_;

    QLabel* port_;
    QLabel* verdict_;
    QComboBox* chooser_;
    QTableWidget* table_;
    TrendPlot* trend_;
    QPushButton* record_;
    QSpinBox* maxMiB_;
    QLabel* file_;
    QLabel* rows_;
    QLabel* problem_;
    QWidget* reading_; // a recording's read under way: its name, progress and a cancel
    QLabel* readingFile_;
    QProgressBar* readingProgress_;

    QTimer tick_;
    QTimer readingTick_;
    QTimer portWatch_;
    qint16 portSeen_ = 0;
    bool portOpenSeen_ = false;

    std::optional<Poll> last_;
    std::map<quint8, ModuleTable> tables_;
};
