// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/poll.h"

#include <QFile>
#include <QObject>
#include <QString>

// Writes every poll as one row of a recording (recording_file.h) the moment it comes, one write
// a row straight to the system, so a tool killed while recording loses at most the row being
// written. A new file starts with a new day, past a size, and when the registers read change. A
// row that cannot be written is reported and the next row tries again; nothing of it stays in
// the file.
class CsvRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultMaxFileBytes = 64 * 1024 * 1024;

    explicit CsvRecorder(QObject* parent = nullptr);
    ~CsvRecorder() override;

    // Where new files go; made when missing.
    void setFolder(const QString& folder) { folder_ = folder; }
    QString folder() const { return folder_; }
    // A file that has reached this size is closed; the next row starts a new one. At most the
    // largest the reader takes.
    void setMaxFileBytes(qint64 bytes);
    qint64 maxFileBytes() const { return maxFileBytes_; }

    // Starts recording; the first file is `firstFile` when given (appended to when it holds the
    // same columns, a recording of the older columns among the files left alone), else a new
    // file in the folder. Files are opened at their first row.
    void start(const QString& firstFile = {});
    void stop();
    bool recording() const { return recording_; }

    void record(const Poll& poll);

    QString currentFile() const { return path_; } // the file written last, also after stop
    qint64 rowsInFile() const { return rows_; }
    qint64 rowsLost() const { return lost_; }    // rows that could not be written
    QString problem() const { return problem_; } // why the last row failed; empty once one works

    // The folder recordings go to when the engineer has chosen none.
    static QString defaultFolder();

signals:
    void fileStarted(const QString& path);
    void rowWritten(qint64 rowsInFile);
    void failed(const QString& text);
    void recovered();

private:
    bool openFor(const Poll& poll);
    QString newFileName(const QDateTime& time) const;
    void fail(const QString& text);
    void closeFile();

    QString folder_ = defaultFolder();
    qint64 maxFileBytes_ = kDefaultMaxFileBytes;
    bool recording_ = false;
    QString requestedFile_; // --record-file, taken by the first file
    bool requestedTaken_ = false;
    QString path_;
    QFile file_;
    QByteArray header_;
    QDate day_;
    qint64 rows_ = 0;
    qint64 lost_ = 0;
    QString problem_;
};
