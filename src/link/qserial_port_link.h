// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/serial_link.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <chrono>

// The serial link on a real port (or a pseudo-terminal standing in for one).
class QSerialPortLink : public SerialLink {
    Q_OBJECT
public:
    explicit QSerialPortLink(QObject* parent = nullptr);
    ~QSerialPortLink() override;

    bool setCommPort(qint16 port) override;
    qint16 commPort() const override { return commPort_; }
    bool setSettings(const QString& settings) override;
    qint32 baudRate() const override { return settings_.baudRate; }
    bool setPortOpen(bool open) override;
    bool portOpen() const override { return port_.isOpen(); }
    void setInBufferCount(int count) override;
    void setOutBufferCount(int count) override;
    void setRThreshold(int threshold) override;
    int rThreshold() const override { return rThreshold_; }
    bool output(const QByteArray& bytes) override;
    QByteArray input() override;
    QByteArray waitingInput() override;
    QByteArray inputAll() override;
    int commEvent() const override { return commEvent_; }
    QString errorText() const override { return errorText_; }

    // The device the port number leads to, and the one now open (empty when closed).
    QString deviceName() const;

private:
    static constexpr qint64 kReadBufferBytes = 16 * 1024;
    static constexpr int kMaxDriverThreshold = 255; // VMIN is one byte
    // How long errors may go on, with the device there and no byte read, before the holder
    // hears of it (kEventPortFailing).
    static constexpr std::chrono::milliseconds kPortFailingAfter{1000};

    struct LineSettings {
        qint32 baudRate = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };
    static bool parseSettings(const QString& text, LineSettings& out);
    bool applySettings();
    void onReadyRead();
    bool fetchHeld();
    void armDriverThreshold();
    bool setDriverThreshold(int bytes);
    void onError(QSerialPort::SerialPortError error);
    bool deviceGone();
    void resumeReading();
    void dropLink();

    QSerialPort port_;
    LineSettings settings_;
    qint16 commPort_ = 1;
    int rThreshold_ = 0;
    int commEvent_ = 0;
    int driverThreshold_ = 0; // VMIN on the open port; 0 before it is set
    bool dropping_ = false;
    bool looking_ = false; // inside waitingInput: what the port announces raises no event yet
    QString errorText_;
    // Since the first of a run of errors the port survived, with no byte read in between.
    QElapsedTimer failingSince_;
};
