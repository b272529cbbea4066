// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensors/txtsn_text.h"

#include "form/form.h"

#include <QPlainTextEdit>
#include <QTextCursor>

void appendToTxtsn(Form& form, const QString& text) {
    QTextCursor end(form.TXTSN->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}
