// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensors/txtsn_text.h"

#include "form/form.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The block after the last line ending (usually empty) is the line being written.
void dropOldestLines(QTextDocument& document) {
    const int excess = document.blockCount() - 1 - kTxtsnMaxLines;
    if (excess <= 0)
        return;
    // The undo history would keep every dropped line's text: it goes with them, and the
    // drop itself is not recorded.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor oldest(&document);
    oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    oldest.removeSelectedText();
    document.setUndoRedoEnabled(undo);
}

} // namespace

void appendToTxtsn(Form& form, const QString& text) {
    QTextDocument& document = *form.TXTSN->document();
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    dropOldestLines(document);
}
