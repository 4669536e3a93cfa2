#include "util/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kelbra {

QRect screenRoom() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect fittedGeometry(QSize wanted, const QRect &room) {
    QRect r(QPoint(), wanted.boundedTo(room.size()));
    r.moveCenter(room.center());
    return r;
}

void setFrameGeometry(QWidget *w, const QRect &frame) {
    w->winId(); // the platform window, which knows the margins
    const QWindow *handle = w->windowHandle();
    w->setGeometry(frame.marginsRemoved(handle ? handle->frameMargins() : QMargins()));
}

QRect besideGeometry(const QRect &owner, QSize least, const QRect &room) {
    const QRect strips[] = {
        QRect(QPoint(owner.right() + 1, room.top()), room.bottomRight()),
        QRect(room.topLeft(), QPoint(owner.left() - 1, room.bottom())),
        QRect(QPoint(room.left(), owner.bottom() + 1), room.bottomRight()),
        QRect(room.topLeft(), QPoint(room.right(), owner.top() - 1)),
    };
    QRect best;
    for (const QRect &s : strips)
        if (s.width() >= least.width() && s.height() >= least.height() &&
            qint64(s.width()) * s.height() > qint64(best.width()) * best.height())
            best = s;
    return best;
}

void placeBeside(QWidget *preview, QWidget *owner, QSize wanted) {
    const QRect room = screenRoom();
    if (room.isEmpty())
        return;
    const QSize least = preview->minimumSizeHint().expandedTo(QSize(320, 240));
    if (!owner || !owner->isVisible()) {
        preview->setGeometry(fittedGeometry(wanted, room));
        return;
    }
    // The places are the windows' frames; the preview's frame is not known before it shows, and
    // is taken to be the owner's.
    const QRect ownerFrame = owner->frameGeometry();
    const QRect ownerInside = owner->geometry();
    const QMargins frame(ownerInside.left() - ownerFrame.left(), ownerInside.top() - ownerFrame.top(),
                         ownerFrame.right() - ownerInside.right(),
                         ownerFrame.bottom() - ownerInside.bottom());
    if (const QRect strip = besideGeometry(ownerFrame, least, room); !strip.isNull()) {
        preview->setGeometry(strip.marginsRemoved(frame));
        return;
    }
    // No strip wide enough: the owner moves to the left of the screen and narrows as far as its
    // layout lets it, down to half the screen; the preview takes the right.
    const int ownerLeast = owner->minimumSizeHint().width() + frame.left() + frame.right();
    const int ownerWidth = std::max(ownerLeast, std::min(room.width() / 2, ownerFrame.width()));
    owner->setGeometry(
        QRect(room.left(), ownerFrame.top(), ownerWidth, ownerFrame.height()).marginsRemoved(frame));
    const QRect right(QPoint(room.left() + ownerWidth, room.top()), room.bottomRight());
    preview->setGeometry(right.width() >= least.width() ? right.marginsRemoved(frame)
                                                        : fittedGeometry(wanted, room));
}

} // namespace kelbra
