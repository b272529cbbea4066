// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensors/sensor_operations_window.h"

#include "form/form.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

namespace {
const QString kCaption = QStringLiteral("传感器操作区");
constexpr int kObservationLines = 26;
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
    const int viewWidth = metrics.horizontalAdvance(QString(40, QLatin1Char('0'))) + margins +
                          view_->verticalScrollBar()->sizeHint().width();
    view_->setGeometry(frame->width() + kGap, 0, viewWidth, viewHeight);

    const auto mirror = [this] {
        const QString text = form_.TXTSN->toPlainText();
        if (view_->toPlainText() != text)
            view_->setPlainText(text);
        view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    };
    connect(form_.TXTSN, &QPlainTextEdit::textChanged, this, mirror);
    mirror();

    resize(view_->geometry().right() + 1 + kGap, viewHeight);
}
