// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

// The windows beside the main window ("传感器操作区", "温度记录", ...): a menu of them on a right
// click of the main window's background, each opened beside the main window the first time,
// hidden when closed and shown again from the menu, and closed with the main window so that it
// never keeps the tool running.
class CompanionWindows : public QObject {
    Q_OBJECT
public:
    // Makes the window on first use and returns it; the same one every time.
    using Maker = std::function<QWidget&()>;

    // `keepVisible`: the part of the main window (in its own coordinates) no companion may cover.
    CompanionWindows(QWidget& main, QRect keepVisible);

    void add(const QString& caption, Maker make);

    // Shows the companion of that caption, beside the main window the first time, and raises it.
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
    };
    void place(QWidget& companion);

    QWidget& main_;
    QRect keepVisible_;
    QMenu* menu_;
    std::vector<Entry> entries_;
};

// Where a companion of `companionSize` (frame included) goes beside a main window at
// `mainFrame` on a screen whose free area is `available`, and where the main window goes (it
// moves aside only when the screen is too narrow for both side by side). `keepVisible` is the
// part of the main window, in its own frame's coordinates, the companion must not cover; a
// companion too wide for that is narrowed.
struct CompanionPlacement {
    QRect companion;
    QRect main;
};
CompanionPlacement placeCompanion(const QRect& available, const QRect& mainFrame, const QRect& keepVisible,
                                  const QSize& companionSize);
