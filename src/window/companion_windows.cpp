// SPDX-License-Identifier: GPL-3.0-or-later
#include "companion_windows.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
constexpr int kGap = 8;
} // namespace

CompanionPlacement placeCompanion(const QRect& available, const QRect& mainFrame, const QRect& keepVisible,
                                  const QSize& companionSize) {
    CompanionPlacement out{QRect(QPoint(), companionSize), mainFrame};
    const int width = companionSize.width();
    const int top = std::clamp(mainFrame.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - companionSize.height()));
    if (mainFrame.right() + 1 + kGap + width <= available.right() + 1) {
        out.companion.moveTo(mainFrame.right() + 1 + kGap, top);
    } else if (mainFrame.left() - kGap - width >= available.left()) {
        out.companion.moveTo(mainFrame.left() - kGap - width, top);
    } else if (mainFrame.width() + kGap + width <= available.width()) {
        // Both fit side by side once the main window moves to the left edge.
        out.main.moveLeft(available.left());
        out.companion.moveTo(out.main.right() + 1 + kGap, top);
    } else {
        // Too narrow: the main window goes to the right edge and the companion to the left,
        // over the main window's left part but short of what must stay visible.
        out.main.moveLeft(std::max(available.left(), available.right() + 1 - mainFrame.width()));
        const int right = out.main.left() + keepVisible.left() - kGap;
        out.companion.moveTo(available.left(), top);
        out.companion.setWidth(std::max(1, std::min(width, right - available.left())));
    }
    return out;
}

CompanionWindows::CompanionWindows(QWidget& main, QRect keepVisible)
    : QObject(&main), main_(main), keepVisible_(keepVisible), menu_(new QMenu(&main)) {
    menu_->setObjectName("companionMenu");
    main_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&main_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(main_.mapToGlobal(at)); });
    main_.installEventFilter(this);
}

void CompanionWindows::add(const QString& caption, Maker make) {
    entries_.push_back({caption, std::move(make), nullptr});
    QAction* action = menu_->addAction(caption);
    connect(action, &QAction::triggered, this, [this, caption] { open(caption); });
}

QStringList CompanionWindows::captions() const {
    QStringList out;
    for (const Entry& entry : entries_)
        out << entry.caption;
    return out;
}

QWidget* CompanionWindows::open(const QString& caption) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.caption == caption; });
    if (found == entries_.end())
        return nullptr;
    const bool first = !found->window;
    QWidget& window = found->make();
    found->window = &window;
    if (first) {
        window.ensurePolished();
        place(window);
    }
    window.show();
    window.raise();
    window.activateWindow();
    return &window;
}

void CompanionWindows::place(QWidget& companion) {
    const QScreen* screen = main_.screen();
    if (!screen)
        return;
    // Before its first show a window has no frame yet; the main window's tells its size.
    const QSize decoration = main_.frameGeometry().size() - main_.geometry().size();
    const QRect mainFrame = main_.frameGeometry();
    const QRect keep = keepVisible_.translated(main_.geometry().topLeft() - mainFrame.topLeft());
    const CompanionPlacement placed =
        placeCompanion(screen->availableGeometry(), mainFrame, keep, companion.size() + decoration);
    if (placed.main.topLeft() != mainFrame.topLeft())
        main_.move(placed.main.topLeft());
    if (placed.companion.width() < companion.width() + decoration.width())
        companion.resize(placed.companion.width() - decoration.width(), companion.height());
    companion.move(placed.companion.topLeft());
}

bool CompanionWindows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &main_ && event->type() == QEvent::Close)
        // After the close has gone through: a close the main window refused keeps them.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (main_.isVisible())
                    return;
                for (const Entry& entry : entries_)
                    if (entry.window)
                        entry.window->close();
            },
            Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}
