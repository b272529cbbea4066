// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/csv_recorder.h"

#include "record/recording_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// A named pipe (or a socket): what opening for writing may wait on without end.
bool isNamedPipe(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
#else
    Q_UNUSED(path);
    return false;
#endif
}

const QString kFilePrefix = QStringLiteral("kr7300d");

} // namespace

CsvRecorder::CsvRecorder(QObject* parent) : QObject(parent) {}

CsvRecorder::~CsvRecorder() {
    closeFile();
}

QString CsvRecorder::defaultFolder() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir(documents).filePath(QStringLiteral("kr7300d-tool"));
}

void CsvRecorder::setMaxFileBytes(qint64 bytes) {
    maxFileBytes_ = bytes > 0 ? std::min(bytes, kLargestRecordingBytes) : kDefaultMaxFileBytes;
}

void CsvRecorder::start(const QString& firstFile) {
    closeFile();
    recording_ = true;
    requestedFile_ = firstFile;
    requestedTaken_ = false;
    path_.clear();
    rows_ = 0;
    lost_ = 0;
    problem_.clear();
}

void CsvRecorder::stop() {
    recording_ = false;
    closeFile();
}

void CsvRecorder::closeFile() {
    if (file_.isOpen())
        file_.close();
}

QString CsvRecorder::newFileName(const QDateTime& time) const {
    QString folder = folder_;
    QString prefix = kFilePrefix;
    if (!requestedFile_.isEmpty()) {
        // Files after the one asked for go beside it, under its name.
        const QFileInfo asked(requestedFile_);
        folder = asked.absolutePath();
        prefix = asked.completeBaseName();
    }
    const QString stem =
        QStringLiteral("%1-%2").arg(prefix, time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString name = QDir(folder).filePath(stem + QStringLiteral(".csv"));
    for (int n = 2; QFileInfo::exists(name) || name == path_; ++n)
        name = QDir(folder).filePath(QStringLiteral("%1-%2.csv").arg(stem).arg(n));
    return name;
}

bool CsvRecorder::openFor(const Poll& poll) {
    const QByteArray header = recordingHeader(poll.firstRegister, poll.registerCount);
    QString path;
    bool existing = false; // a file we did not make: never removed, only appended to
    if (!requestedFile_.isEmpty() && !requestedTaken_) {
        path = requestedFile_;
        // An existing recording of the same columns goes on; any other file is left alone, an
        // older recording of the same registers among them: its header does not name our columns.
        QFile file(path);
        if (isNamedPipe(path)) {
            // Opening it waits for good while nobody reads it, and it is no recording: left
            // alone like any other file.
            path = newFileName(poll.time);
        } else if (file.exists()) {
            existing = true;
            // A recording cut off mid-row is left as it is: a row appended would join the cut one.
            const auto endsWhole = [&file] { return file.seek(file.size() - 1) && file.read(1) == "\n"; };
            // Its first line read no further than a recording's longest: a file of one endless
            // line is no recording of ours.
            const auto sameHeader = [&file, &header] {
                const QByteArray line = file.readLine(kLongestRecordingLine);
                return line.endsWith('\n') && line.trimmed() == header;
            };
            if (file.size() > 0 && !(file.open(QIODevice::ReadOnly) && sameHeader() && endsWhole())) {
                existing = false;
                path = newFileName(poll.time);
            }
        }
    } else {
        path = newFileName(poll.time);
    }
    const QFileInfo info(path);
    path_ = path;
    if (!QDir().mkpath(info.absolutePath())) {
        fail(tr("无法建立记录文件夹 %1").arg(QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }
    file_.setFileName(path);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Unbuffered | (existing ? QIODevice::Append : QIODevice::NewOnly);
    if (!file_.open(mode)) {
        fail(tr("无法建立记录文件 %1：%2").arg(QDir::toNativeSeparators(path), file_.errorString()));
        return false;
    }
    const qint64 before = file_.size();
    if (before == 0 && file_.write(header + "\r\n") != header.size() + 2) {
        fail(tr("无法写入记录文件 %1：%2").arg(QDir::toNativeSeparators(path), file_.errorString()));
        if (existing && !file_.isSequential())
            file_.resize(before);
        file_.close();
        if (!existing)
            QFile::remove(path); // an empty file with half a header is of no use to anyone
        return false;
    }
    if (path == requestedFile_)
        requestedTaken_ = true;
    rows_ = 0;
    header_ = header;
    day_ = poll.time.date();
    emit fileStarted(path);
    return true;
}

void CsvRecorder::record(const Poll& poll) {
    if (!recording_)
        return;
    if (file_.isOpen()) {
        const bool rotate = poll.time.date() != day_ || file_.size() >= maxFileBytes_ ||
                            recordingHeader(poll.firstRegister, poll.registerCount) != header_;
        if (rotate) {
            file_.close();
        } else if (!QFileInfo::exists(path_)) {
            // Removed under us: said at once, and the rows go on into a new file.
            file_.close();
            fail(tr("记录文件已被删除：%1").arg(QDir::toNativeSeparators(path_)));
        }
    }
    if (!file_.isOpen() && !openFor(poll)) {
        ++lost_;
        return;
    }
    const QByteArray line = recordingRow(poll) + "\r\n";
    const qint64 before = file_.size();
    if (file_.write(line) != line.size()) {
        const QString reason = file_.errorString();
        // Nothing of a failed row may stay, or the next row would be joined to its remains.
        if (file_.isSequential() || !file_.resize(before))
            file_.close();
        ++lost_;
        fail(tr("无法写入记录文件 %1：%2").arg(QDir::toNativeSeparators(path_), reason));
        return;
    }
    ++rows_;
    if (!problem_.isEmpty()) {
        problem_.clear();
        emit recovered();
    }
    emit rowWritten(rows_);
}

void CsvRecorder::fail(const QString& text) {
    problem_ = text;
    emit failed(text);
}
