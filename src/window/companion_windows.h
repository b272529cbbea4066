// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

// The windows beside the main window ("传感器操作区", "温度记录", ...): a menu of them on a right
// click of the main window's background, each opened where it covers neither the main window's
// key controls nor another companion, hidden when closed and shown again from the menu, and
// closed with the main window so that it never keeps the tool running.
class CompanionWindows : public QObject {
    Q_OBJECT
public:
    // Makes the window on first use and returns it; the same one every time.
    using Maker = std::function<QWidget&()>;

    // `keepVisible`: the part of the main window (in its own coordinates) no companion may cover.
    CompanionWindows(QWidget& main, QRect keepVisible);

    void add(const QString& caption, Maker make);

    // Shows the companion of that caption and raises it: placed the first time, and again when
    // where it was would now cover the main window's key controls or another companion.
    QWidget* open(const QString& caption);

    QMenu* menu() const { return menu_; }
    QStringList captions() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QString caption;
        Maker make;
        QWidget* window = nullptr;
        QSize preferred; // its own size before it was first placed, frame excluded
    };
    void place(Entry& entry);
    // Whether a companion shown again where it was would still lie clear of the rest.
    bool stillFits(const Entry& entry) const;
    QList<QRect> othersShown(const QWidget* except) const;
    QRect keptGlobal() const;

    QWidget& main_;
    QRect keepVisible_;
    QMenu* menu_;
    std::vector<Entry> entries_;
};

// The screen as a companion opens on it, in global coordinates, window frames included.
struct CompanionScene {
    QRect available;         // the screen's free area (without a taskbar)
    QRect main;              // the main window's frame
    QRect keepVisible;       // the part of `main` no companion may cover
    QList<QRect> companions; // the companions already shown
    int titleHeight = 0;     // a frame's title bar, the step of a cascade
};

struct CompanionPlacement {
    QRect companion;
    QRect main;
};

// Where a companion goes, frame included, and where the main window goes. In order of
// preference: beside the main window at its own size; so once the main window moves to the top
// left corner (only while no companion is shown); narrowed or shortened, down to `minimum`,
// beside it; over the main window's other parts, short of what must stay visible; and where
// nothing is free, cascaded over the companions so each title bar stays in sight. Never off the
// screen, never over `keepVisible`, never smaller than `minimum` unless the screen is.
CompanionPlacement placeCompanion(const CompanionScene& scene, const QSize& preferred, const QSize& minimum);
