// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "form/dialogs.h"
#include "form/form_state.h"
#include "form/interval_timer.h"

#include <QColor>
#include <QWidget>
#include <array>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The window frmMain: every named control, built from the layout table, and the form state.
// It knows no feature and no serial port; handlers read and write its controls directly.
class Form : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSensorRows = 24;

    explicit Form(QWidget* parent = nullptr);

    FormState state;

    // Serial port settings
    QGroupBox* Frame5{};
    QLabel* Label3{};
    QComboBox* Combo1{};
    QComboBox* Combo2{};
    QPushButton* cmdCom{};

    // Status
    QGroupBox* Frame6{};
    QFrame* Picture2{};
    QLabel* imgNotConnected{};
    QLabel* ImgYellow{};
    QLabel* imgConnected{};
    QLabel* lblErrCounter{};
    QWidget* Line1{};
    QLabel* lblCounter{};

    // Modbus fields
    QGroupBox* Frame10{};
    QLineEdit* txtStationID{};
    QLineEdit* txtFunID{};
    QLineEdit* txtStartID{};
    QLineEdit* txtDataLength{};

    // Observation window and value display
    QGroupBox* Frame2{};
    QFrame* PictureShow{};
    QPlainTextEdit* TXTSN{};
    std::array<QLabel*, kSensorRows> lblValue{};
    std::array<QLineEdit*, kSensorRows> txtValue{};
    std::array<QLabel*, kSensorRows> lblDanWei{};

    // Query
    QGroupBox* Frame11{};
    QLineEdit* txtTimerSet{};
    QPushButton* comDoOnce{};
    QPushButton* cmdOneM{};
    QPushButton* cmdStopOnce{};
    IntervalTimer* Timer2{};

    // Request and reply echo
    QGroupBox* Frame1{};
    QLineEdit* txtCommand{};
    QPlainTextEdit* txtState{};

    // Address
    QGroupBox* Frame12{};
    std::array<QLineEdit*, 2> txtSetID{};
    QPushButton* cmdChangeID{};
    QPushButton* cmdReadAdd{};

    // Sensor operations (created hidden)
    QGroupBox* Frame4{};
    QGroupBox* Frame14{};
    QLineEdit* txtSensorReadID{};
    QPushButton* cmdAutoInput{};
    QGroupBox* Frame3{};
    QLineEdit* txtSensorid2{};
    QPushButton* cmdReadSensorID{};
    QPushButton* cmdReadSNAll{};
    QPushButton* cmdSaveSn{};
    IntervalTimer* Timer6{};
    QGroupBox* Frame15{};
    QLineEdit* txtObjSensorid{};
    std::array<QLineEdit*, 8> txtSenseSn{};
    QPushButton* cmdFirst{};
    QPushButton* cmdWriteNext{};
    QPushButton* cmdOpenFile{};
    QPushButton* cmdWriteAllSn{};
    QPushButton* cmdStopWrite{};
    QPushButton* cmdAutoSearch{};
    IntervalTimer* Timer3{};

    // The file dialog control, shared by the serial-number save and import.
    CommonDialog CommonDialog1;

    // The status image in front is the one seen.
    void bringToFront(QLabel* statusImage);
    QLabel* frontStatusImage() const;

    // Text colour of a box.
    static void setForeColor(QWidget* box, const QColor& color);
    static QColor foreColor(const QWidget* box);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool centred_ = false;
};

inline const QColor kRed{255, 0, 0};
inline const QColor kBlack{0, 0, 0};
