// SPDX-License-Identifier: GPL-3.0-or-later
#include "form/tooltip_notes.h"

#include <QEvent>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace {
// These are dynamic properties kept on the control itself: the tooltip it had before its first
// note, and each of the two notes, from which the whole tip is rebuilt.
constexpr const char* kOwnTip = "kr7300OwnToolTip";
constexpr const char* kNoteUpper = "kr7300ToolTipNoteUpper";
constexpr const char* kNoteLower = "kr7300ToolTipNoteLower";

class ToolTipRefresher : public QObject {
public:
    // The filter is parented to the context, so it is deleted with it, and Qt stops calling a
    // deleted filter.
    ToolTipRefresher(QWidget* control, QObject* context, std::function<void()> refresh)
        : QObject(context), refresh_(std::move(refresh)) {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The refresh runs before the control sees the event. The base call returns false, so the
        // event goes on and the control shows the tip just refreshed.
        if (event->type() == QEvent::ToolTip && refresh_)
            refresh_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> refresh_;
};
} // namespace

void setToolTipNote(QWidget* control, ToolTipNote place, const QString& note) {
    if (!control)
        return;
    // The own tooltip is taken once only, so later calls rebuild from this stored text and not
    // from the joined tooltip: own A with upper B shows A above B, and a later upper C replaces B
    // rather than adding below it.
    if (!control->property(kOwnTip).isValid())
        control->setProperty(kOwnTip, control->toolTip());
    control->setProperty(place == ToolTipNote::Upper ? kNoteUpper : kNoteLower, note);
    QStringList lines;
    for (const char* part : {kOwnTip, kNoteUpper, kNoteLower})
        if (const QString text = control->property(part).toString(); !text.isEmpty())
            lines << text;
    const QString tip = lines.join(QLatin1Char('\n'));
    if (control->toolTip() != tip)
        control->setToolTip(tip);
}

void refreshBeforeToolTip(QWidget* control, QObject* context, std::function<void()> refresh) {
    if (control && context)
        new ToolTipRefresher(control, context, std::move(refresh)); // a child of the context
}
