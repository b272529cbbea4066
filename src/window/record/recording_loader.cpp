// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/recording_loader.h"

#include <QThread>
#include <algorithm>

// Everything one read owns. The loader, the thread's lambda and the finished handler each hold it
// by shared_ptr, so it outlives a cancel or a newer start until that handler has run.
struct RecordingLoader::Job {
    QString path;
    RecordingProgress progress;
    RecordingRead read;
    ModuleHistories modules;
};

RecordingLoader::RecordingLoader(QObject* parent) : QObject(parent) {}

// Threads already retired have left threads_ and go by deleteLater. Those still listed are waited
// for here, which the cancel lets end soon.
RecordingLoader::~RecordingLoader() {
    cancel();
    for (QThread* thread : threads_) {
        thread->wait();
        delete thread;
    }
}

void RecordingLoader::start(const QString& path) {
    // Cancelling first stops the read running. Because current_ then no longer points at its job,
    // that read's finished handler returns without emitting.
    cancel();
    auto job = std::make_shared<Job>();
    job->path = path;
    current_ = job;
    QThread* thread =
        QThread::create([job] { job->read = readRecording(job->path, job->modules, &job->progress); });
    threads_.push_back(thread);
    // Queued to this object's thread: the job is done by then.
    connect(thread, &QThread::finished, this, [this, thread, job] {
        // Runs for every thread, current or dropped, so threads_ keeps only those still running.
        retire(thread);
        if (current_ != job)
            return;
        current_.reset();
        emit finished(job->path, job->read, job->modules);
    });
    thread->start(QThread::LowPriority);
}

// The flag is what the reader checks to stop. Resetting current_ makes busy() false at once, and
// path() and the byte counts then give empty and 0.
void RecordingLoader::cancel() {
    if (current_)
        current_->progress.cancel.store(true);
    current_.reset();
}

void RecordingLoader::retire(QThread* thread) {
    threads_.erase(std::remove(threads_.begin(), threads_.end(), thread), threads_.end());
    // deleteLater, because this runs from that thread's own finished signal.
    thread->deleteLater();
}

QString RecordingLoader::path() const {
    return current_ ? current_->path : QString();
}

qint64 RecordingLoader::bytesRead() const {
    return current_ ? current_->progress.bytesRead.load(std::memory_order_relaxed) : 0;
}

qint64 RecordingLoader::bytesTotal() const {
    return current_ ? current_->progress.bytesTotal.load(std::memory_order_relaxed) : 0;
}
