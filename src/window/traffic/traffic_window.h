// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "traffic/traffic_log.h"

#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class CountLabel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TrafficRowsView;

// "通讯记录": every request and reply of the window and its companions, as rows, with running
// counts per verdict and the share of faults; pause, clear, a filter by verdict and address,
// "保存…" of the rows shown to a text or CSV file, and the row clicked shown whole below them.
class TrafficWindow : public QWidget {
    Q_OBJECT
public:
    // The file dialog, replaceable so tests need no modal dialog: the path chosen and whether
    // CSV was the type chosen; an empty path when the engineer cancels.
    struct SaveChoice {
        QString path;
        bool csv = false;
    };
    using FileToSave = std::function<SaveChoice(QWidget* parent)>;

    explicit TrafficWindow(TrafficLog& log, QWidget* parent = nullptr);

    void setFileToSave(FileToSave choose) { fileToSave_ = std::move(choose); }
    // The rows shown into `path`, whole or not at all; the reason when not.
    QString save(const QString& path, bool csv) const;
    // The counts as shown, one after the other.
    QString countsText() const;

private:
    void updateCounts();
    void updateAddresses();
    void showNote(const QString& note);
    void applyFilter();
    void saveClicked();

    TrafficLog& log_;
    QPushButton* pause_;
    QPushButton* clear_;
    QPushButton* save_;
    QComboBox* verdicts_;
    QComboBox* addresses_;
    std::array<CountLabel*, kTrafficVerdicts + 1> counts_{}; // a count each, then the share of faults
    CountLabel* dropped_; // the rows the ring dropped, which change at every batch once it is full
    QLabel* note_;        // the pause, rows skipped while paused, a save that failed
    TrafficRowsView* table_;
    QPlainTextEdit* detail_; // the row clicked, whole
    FileToSave fileToSave_;
    QString saveNote_; // what the last "保存…" came to
};
