/*
 * A separate top-level window that takes over the main window's Frame4 group and shows beside it a
 * read-only copy of TXTSN, kept in step through TXTSN's textChanged signal and always scrolled to
 * its last line. The constructor sizes everything from the frame and from the view's font metrics.
 * The first show places the window beside the main window on that window's screen. The window
 * watches the main window's close events and closes itself once the main window is no longer
 * visible.
 */
#include "sensors/sensor_operations_window.h"

#include "app/form.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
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

    // Frame4 is reparented out of the main window into this one at the top left, and the loop then
    // shows Frame3, Frame15, cmdAutoSearch and the frame itself.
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
    // Frame width and document margin count on both sides, plus two pixels; the view is at least
    // as tall as the frame and as 26 lines, and as wide as forty '0' digits plus the scroll bar.
    const int margins = 2 * (view_->frameWidth() + int(view_->document()->documentMargin())) + 2;
    const int viewHeight = std::max(frame->height(), metrics.lineSpacing() * kObservationLines + margins);
    const int viewWidth = metrics.horizontalAdvance(QString(40, QLatin1Char('0'))) + margins +
                          view_->verticalScrollBar()->sizeHint().width();
    view_->setGeometry(frame->width() + kGap, 0, viewWidth, viewHeight);

    const auto mirror = [this] {
        const QString text = form_.TXTSN->toPlainText();
        // Comparing first skips setPlainText when the text is unchanged; the scroll to the maximum
        // runs either way.
        if (view_->toPlainText() != text)
            view_->setPlainText(text);
        view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    };
    connect(form_.TXTSN, &QPlainTextEdit::textChanged, this, mirror);
    mirror();

    // The window is the view's right edge plus one gap wide, and exactly as tall as the view.
    resize(view_->geometry().right() + 1 + kGap, viewHeight);
    // Closed with the main window, so that closing the main window ends the tool; closed on its
    // own, it is only hidden.
    form_.installEventFilter(this);
}

bool SensorOperationsWindow::eventFilter(QObject* watched, QEvent* event) {
    // The check is queued, so it runs after the close event has been handled: a close the main
    // window ignores leaves it visible, and this window stays open.
    if (watched == &form_ && event->type() == QEvent::Close)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!form_.isVisible())
                    close();
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void SensorOperationsWindow::showEvent(QShowEvent* event) {
    // placed_ limits placement to the first show; later shows keep the window wherever it was.
    if (!placed_) {
        placed_ = true;
        placeBesideForm();
    }
    QWidget::showEvent(event);
}

// First to the right of the main window, else to its left, so that neither hides the other
// where the screen has room for both.
void SensorOperationsWindow::placeBesideForm() {
    const QScreen* screen = form_.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect main = form_.frameGeometry();
    // The width of the window decorations, so that placement works on the outer frame rather than
    // the client area.
    const int frameWidth = frameGeometry().width() - geometry().width();
    const int outerWidth = width() + frameWidth;
    int left = main.right() + 1 + kGap;
    // Right of the main window, else left, else pinned to the screen's right edge or its left
    // edge: with screen 0..1919, main window 100..1500 and outer width 500, 1509+500 overflows,
    // 100-8-500 = -408 is off screen, so left = max(0, 1920-500) = 1420.
    if (left + outerWidth > available.right() + 1)
        left = main.left() - kGap - outerWidth;
    if (left < available.left())
        left = std::max(available.left(), available.right() + 1 - outerWidth);
    // The main window's top, lowered only as far as keeps the bottom on screen, and never above
    // the screen's top.
    const int top =
        std::clamp(main.top(), available.top(), std::max(available.top(), available.bottom() - height()));
    move(left, top);
}
