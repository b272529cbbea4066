// SPDX-License-Identifier: GPL-3.0-or-later
#include "companion_windows.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <tuple>

namespace {
constexpr int kGap = 8;
// A title bar's height where the frame is not known yet (no window manager, or before the
// first show).
constexpr int kTitleHeight = 30;
// Far more companions than the tool has: the cascade ends at the screen's edge before that.
constexpr int kMostCascadeSteps = 32;

QRect clearance(const QRect& rect) {
    return rect.adjusted(-kGap, -kGap, kGap, kGap);
}

// The largest rectangles of `area` that keep clear of every obstacle by kGap.
QList<QRect> freeRects(const QRect& area, const QList<QRect>& obstacles) {
    QList<QRect> rects{area};
    for (const QRect& obstacle : obstacles) {
        const QRect o = clearance(obstacle);
        QList<QRect> pieces;
        for (const QRect& r : std::as_const(rects)) {
            if (!r.intersects(o)) {
                pieces << r;
                continue;
            }
            if (o.left() > r.left())
                pieces << QRect(r.topLeft(), QPoint(o.left() - 1, r.bottom()));
            if (o.right() < r.right())
                pieces << QRect(QPoint(o.right() + 1, r.top()), r.bottomRight());
            if (o.top() > r.top())
                pieces << QRect(r.topLeft(), QPoint(r.right(), o.top() - 1));
            if (o.bottom() < r.bottom())
                pieces << QRect(QPoint(r.left(), o.bottom() + 1), r.bottomRight());
        }
        // Only the largest: a piece inside another adds no place.
        rects.clear();
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            bool inside = false;
            for (qsizetype j = 0; j < pieces.size() && !inside; ++j)
                inside = j != i && pieces[j].contains(pieces[i]) && (pieces[j] != pieces[i] || j < i);
            if (!inside)
                rects << pieces[i];
        }
    }
    return rects;
}

// Where a span of `length` starts within [freeStart, freeEnd) to lie nearest the main window's
// [mainStart, mainEnd): against it when beside it, level with it when across from it.
int nearestStart(int freeStart, int freeEnd, int length, int mainStart, int mainEnd) {
    if (freeStart >= mainEnd)
        return freeStart;
    if (freeEnd <= mainStart)
        return freeEnd - length;
    return std::clamp(mainStart, freeStart, freeEnd - length);
}

QRect placeIn(const QRect& free, const QSize& size, const QRect& main) {
    const QSize fitted = size.boundedTo(free.size());
    return {nearestStart(free.left(), free.right() + 1, fitted.width(), main.left(), main.right() + 1),
            nearestStart(free.top(), free.bottom() + 1, fitted.height(), main.top(), main.bottom() + 1),
            fitted.width(), fitted.height()};
}

// Where a companion lies against the main window, the most natural first: right, left,
// below, above, over it.
int side(const QRect& companion, const QRect& main) {
    if (companion.left() > main.right())
        return 0;
    if (companion.right() < main.left())
        return 1;
    if (companion.top() > main.bottom())
        return 2;
    if (companion.bottom() < main.top())
        return 3;
    return 4;
}

// A rectangle the same size moved wholly onto `area`, its top left kept when it is larger.
QRect onto(QRect rect, const QRect& area) {
    rect.moveLeft(std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width())));
    rect.moveTop(std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height())));
    return rect;
}

struct Candidate {
    QRect companion;
    QRect main;
    int tier = 0;       // 0: clear of the main window; 1: over its parts that may be covered
    bool full = false;  // at its own size
    bool moved = false; // the main window moves
    qint64 area = 0;
    int side = 0;

    auto rank() const { return std::tuple(tier, !full, -area, moved, side); }
};

// The best place clear of the main window (tier 0), or of its key part only (tier 1), and of
// `others`, for each position the main window may take.
std::optional<Candidate> bestPlace(const CompanionScene& scene, const QList<QRect>& mains,
                                   const QList<QRect>& others, const QSize& preferred, const QSize& minimum) {
    std::optional<Candidate> best;
    for (const QRect& main : mains) {
        const QRect keep = scene.keepVisible.translated(main.topLeft() - scene.main.topLeft());
        for (int tier : {0, 1}) {
            QList<QRect> obstacles = others;
            obstacles << (tier == 0 ? main : keep);
            for (const QRect& free : freeRects(scene.available, obstacles)) {
                if (free.width() < minimum.width() || free.height() < minimum.height())
                    continue;
                Candidate candidate;
                candidate.companion = placeIn(free, preferred, main);
                candidate.main = main;
                candidate.tier = tier;
                candidate.full = candidate.companion.size() == preferred;
                candidate.moved = main != scene.main;
                candidate.area = qint64(candidate.companion.width()) * candidate.companion.height();
                candidate.side = side(candidate.companion, main);
                if (!best || candidate.rank() < best->rank())
                    best = candidate;
            }
        }
    }
    return best;
}

} // namespace

CompanionPlacement placeCompanion(const CompanionScene& scene, const QSize& preferred, const QSize& minimum) {
    const QSize least = minimum.boundedTo(preferred);
    // The main window wholly on the screen; or, while no companion is shown beside it, in the
    // top left corner for the most room beside it and below its key controls. Once one is shown
    // it stays, or it would leave that one behind.
    QList<QRect> mains{onto(scene.main, scene.available)};
    const QRect corner = onto(QRect(scene.available.topLeft(), scene.main.size()), scene.available);
    if (corner != mains.front() && scene.companions.isEmpty())
        mains << corner;

    if (const auto place = bestPlace(scene, mains, scene.companions, preferred, least))
        return {place->companion, place->main};

    // Nothing free beside the companions: where it would go without them, stepped down and right
    // past each one whose title bar it would cover, within the same free part of the screen.
    const auto alone = bestPlace(scene, mains.mid(0, 1), {}, preferred, least);
    if (!alone) {
        // A screen too small for it anywhere clear of the key controls: at its least size in the
        // corner away from the main window, moved out of the way first, covering what it must.
        const QSize size = least.boundedTo(scene.available.size());
        return {QRect(scene.available.bottomRight() - QPoint(size.width() - 1, size.height() - 1), size),
                mains.back()};
    }
    const QRect keep = scene.keepVisible.translated(alone->main.topLeft() - scene.main.topLeft());
    QRect region = scene.available;
    for (const QRect& free : freeRects(scene.available, {alone->tier == 0 ? alone->main : keep}))
        if (free.contains(alone->companion))
            region = free;
    const int step = (scene.titleHeight > 0 ? scene.titleHeight : kTitleHeight) + kGap;
    const auto coversTitle = [&](const QRect& rect) {
        return std::any_of(scene.companions.begin(), scene.companions.end(), [&](const QRect& other) {
            return rect.intersects(QRect(other.topLeft(), QSize(other.width(), step)));
        });
    };
    QRect cascaded = alone->companion;
    for (int k = 0; k <= kMostCascadeSteps; ++k) {
        QRect next(alone->companion.topLeft() + QPoint(k * step, k * step), alone->companion.size());
        next = next.intersected(region);
        if (next.width() < least.width() || next.height() < least.height())
            break;
        cascaded = next;
        if (!coversTitle(next))
            return {cascaded, alone->main};
    }
    // The cascade ran into the screen's edge: any place in that part of the screen, at least at
    // its least size, that leaves every title bar in sight; else the last step of the cascade.
    for (int y = region.top(); y + least.height() - 1 <= region.bottom(); y += step)
        for (int x = region.left(); x + least.width() - 1 <= region.right(); x += step) {
            const QRect at = QRect(QPoint(x, y), alone->companion.size()).intersected(region);
            if (at.width() >= least.width() && at.height() >= least.height() && !coversTitle(at))
                return {at, alone->main};
        }
    return {cascaded, alone->main};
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
    entries_.push_back({caption, std::move(make), nullptr, {}});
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
        found->preferred = window.size();
    }
    if (first || (!window.isVisible() && !stillFits(*found)))
        place(*found);
    window.show();
    window.raise();
    window.activateWindow();
    return &window;
}

QList<QRect> CompanionWindows::othersShown(const QWidget* except) const {
    QList<QRect> out;
    for (const Entry& entry : entries_)
        if (entry.window && entry.window != except && entry.window->isVisible())
            out << entry.window->frameGeometry();
    return out;
}

QRect CompanionWindows::keptGlobal() const {
    return keepVisible_.translated(main_.geometry().topLeft());
}

bool CompanionWindows::stillFits(const Entry& entry) const {
    const QScreen* screen = main_.screen();
    const QRect frame = entry.window->frameGeometry();
    const QList<QRect> others = othersShown(entry.window);
    return screen && screen->availableGeometry().contains(frame) && !frame.intersects(keptGlobal()) &&
           std::none_of(others.begin(), others.end(),
                        [&](const QRect& other) { return other.intersects(frame); });
}

void CompanionWindows::place(Entry& entry) {
    QWidget& companion = *entry.window;
    const QScreen* screen = main_.screen();
    if (!screen)
        return;
    // Before its first show a window has no frame yet; the main window's tells its size.
    const QRect mainFrame = main_.frameGeometry();
    const QSize decoration = mainFrame.size() - main_.geometry().size();
    CompanionScene scene;
    scene.available = screen->availableGeometry();
    scene.main = mainFrame;
    scene.keepVisible = keptGlobal();
    scene.companions = othersShown(&companion);
    scene.titleHeight = main_.geometry().top() - mainFrame.top();
    // The least its layout allows, and never below what it asks for itself.
    const QSize minimum = companion.minimumSizeHint().expandedTo(companion.minimumSize()).expandedTo({1, 1});
    const CompanionPlacement placed =
        placeCompanion(scene, entry.preferred + decoration, minimum + decoration);
    if (placed.main.topLeft() != mainFrame.topLeft())
        main_.move(placed.main.topLeft());
    companion.resize(placed.companion.size() - decoration);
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
