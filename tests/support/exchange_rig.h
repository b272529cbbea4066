// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/reception.h"
#include "exchange/send_sequence.h"
#include "fake_serial_link.h"
#include "form/form.h"
#include "recording_dialogs.h"
#include "test_bytes.h"

#include <QStringList>

// The window's exchange on the real form, for a feature to be built on: a fake port that is
// open, recorded message boxes, and the send sequence and reception every feature goes through.
// The record of the link starts empty. Link with `exchange`.
struct ExchangeRig {
    Form form;
    FakeSerialLink link;
    RecordingDialogs dialogs;
    SendSequence sendSequence{form, link};
    Reception reception{form, link, sendSequence};

    ExchangeRig() {
        link.setPortOpen(true);
        link.clearRecord();
    }

    // Sent frames as "01 03 00 00 00 03 05 CB".
    QStringList sentFrames() const { return hexTexts(link.frames); }
};
