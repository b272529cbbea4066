// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/module_history.h"
#include "record/recording_file.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QThread;

// Reads an earlier recording in a thread of its own, so the window goes on drawing, polling and
// recording meanwhile. One read at a time: a new one, or a cancel, drops the one running, whose
// thread ends on its own soon after.
class RecordingLoader : public QObject {
    Q_OBJECT
public:
    explicit RecordingLoader(QObject* parent = nullptr);
    // Cancels what still runs and waits for it.
    ~RecordingLoader() override;

    void start(const QString& path);
    // Nothing more is reported of the read running.
    void cancel();
    bool busy() const { return current_ != nullptr; }
    QString path() const;
    // Of the read running; the total is 0 until the file is open.
    qint64 bytesRead() const;
    qint64 bytesTotal() const;

signals:
    // The read of `path` ended; `modules` holds what it found. Not for a read cancelled.
    void finished(const QString& path, const RecordingRead& read, ModuleHistories& modules);

private:
    struct Job;
    void retire(QThread* thread);

    std::shared_ptr<Job> current_;
    std::vector<QThread*> threads_; // still running, the current one's among them
};
