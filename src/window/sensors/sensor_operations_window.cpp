// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensors/sensor_operations_window.h"

#include "form/form.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {
const QString kCaption = QStringLiteral("传感器操作区");
constexpr int kObservationLines = 26;
// The view narrowed to fit beside the main window keeps a serial-number line whole.
constexpr int kLeastObservationColumns = 24;
constexpr int kGap = 8;
} // namespace

SensorOperationsWindow::SensorOperationsWindow(Form& form)
    : QWidget(&form, Qt::Window), form_(form), view_(new QPlainTextEdit(this)) {
    setObjectName("SensorOperations");
    setWindowTitle(kCaption);
    setWindowIcon(form.windowIcon());

    QGroupBox* frame = form_.Frame4;
    frame->setParent(this);
    frame->move(0, 0);
    for (QWidget* hidden : {static_cast<QWidget*>(form_.Frame3), static_cast<QWidget*>(form_.Frame15),
                            static_cast<QWidget*>(form_.cmdAutoSearch), static_cast<QWidget*>(frame)})
        hidden->show();

    view_->setObjectName("TXTSNView");
    view_->setReadOnly(true);
    view_->setAccessibleName(form_.TXTSN->accessibleName());
    view_->setFont(form_.TXTSN->font());
    view_->setPalette(form_.TXTSN->palette());
    view_->setToolTip(form_.TXTSN->toolTip());
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QFontMetrics metrics(view_->font());
    const int margins = 2 * (view_->frameWidth() + int(view_->document()->documentMargin())) + 2;
    const int viewHeight = std::max(frame->height(), metrics.lineSpacing() * kObservationLines + margins);
    const auto widthFor = [&](int columns) {
        return metrics.horizontalAdvance(QString(columns, QLatin1Char('0'))) + margins +
               view_->verticalScrollBar()->sizeHint().width();
    };
    view_->setGeometry(frame->width() + kGap, 0, widthFor(40), viewHeight);
    setMinimumSize(frame->width() + kGap + widthFor(kLeastObservationColumns) + kGap, frame->height());

    // Nobody edits the copy: no undo history to keep what it drops.
    view_->setUndoRedoEnabled(false);
    view_->setPlainText(form_.TXTSN->toPlainText());
    connect(form_.TXTSN->document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { mirrorChange(position, removed, added); });
    showNewest();

    resize(view_->geometry().right() + 1 + kGap, viewHeight);
}

void SensorOperationsWindow::resizeEvent(QResizeEvent* event) {
    const int left = form_.Frame4->width() + kGap;
    view_->setGeometry(left, 0, width() - left - kGap, height());
    QWidget::resizeEvent(event);
}

void SensorOperationsWindow::mirrorChange(int position, int removed, int added) {
    // The change is made again on the copy, so that a line added costs that line and not the
    // whole text. A reported range may reach over the final paragraph end, which no edit
    // takes away: each side stops before its own.
    QTextDocument* source = form_.TXTSN->document();
    QTextDocument* copy = view_->document();
    const int sourceEnd = source->characterCount() - 1;
    const int copyEnd = copy->characterCount() - 1;
    if (position > copyEnd || position > sourceEnd) {
        view_->setPlainText(source->toPlainText());
        return showNewest();
    }
    QTextCursor from(source);
    from.setPosition(position);
    from.setPosition(std::min(position + added, sourceEnd), QTextCursor::KeepAnchor);
    QTextCursor to(copy);
    to.setPosition(position);
    to.setPosition(std::min(position + removed, copyEnd), QTextCursor::KeepAnchor);
    to.insertText(from.selectedText());
    // A change the report did not describe whole is caught by the lengths: then the copy is
    // made anew.
    if (copy->characterCount() != source->characterCount())
        view_->setPlainText(source->toPlainText());
    showNewest();
}

void SensorOperationsWindow::showNewest() {
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}
