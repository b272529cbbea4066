// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>

#include <QRegion>

// A group box that looks exactly as QGroupBox, at less cost. Every repaint of a child that does
// not cover its area (a label, a button, a scroll bar) repaints the group box as well: the style
// works out the title's place three times, shaping the title text each time, and draws the
// title again even where the repaint does not reach it. Here the style remembers the places,
// which depend only on the box's size, title, font and looks, and the title is drawn only when
// the repaint touches a pixel the title's drawing changes (found once, by drawing the box with
// and without its title into transparent images).
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    GroupBox(const QString& title, QWidget* parent = nullptr);

    // The pixels the title's drawing changes, in the box's coordinates; empty until found.
    QRegion titlePixels() const { return titleKnown_ ? titlePixels_ : QRegion(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the title's pixels depend on beyond the events that make them found again.
    struct Looks {
        QSize size;
        QString title;
        bool flat = false;
        bool checkable = false;
        bool checked = false;
        Qt::Alignment alignment;
        qreal pixelRatio = 0;
        bool operator==(const Looks&) const = default;
    };
    Looks looks() const;
    void findTitlePixels();
    void forgetTitlePixels();

    QRegion titlePixels_;
    Looks titleLooks_;
    bool titleKnown_ = false;
    bool findPosted_ = false;
    enum class Paint { Dirty, Whole, WithoutTitle } forced_ = Paint::Dirty;
};
