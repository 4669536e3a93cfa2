#pragma once
// Sizes and places of top-level windows decided by the program itself: no window manager is
// assumed (a kiosk workstation, the offscreen platform), so a window asked to be maximized, or
// left to be placed, would otherwise open at its layout's minimum in the screen's corner.
#include <QRect>
#include <QSize>

class QWidget;

namespace kelbra {

// The area windows may take: the primary screen's available geometry; empty without a screen.
QRect screenRoom();

// `wanted` cut to the room and centred in it.
QRect fittedGeometry(QSize wanted, const QRect &room);

// Gives a top-level window the frame `frame`: its own frame margins, once its platform window
// exists, are taken off (a window manager's decorations, the offscreen platform's border).
void setFrameGeometry(QWidget *w, const QRect &frame);

// The widest free strip of the room beside `owner` (right, left, below or above it), when it
// holds at least `least`; a null rect otherwise.
QRect besideGeometry(const QRect &owner, QSize least, const QRect &room);

// A preview opened from `owner` (the window the person works in) goes beside it without
// covering it: into a free strip of the screen, else the two share the screen side by side
// (the owner narrowed to no less than its layout allows). Without an owner the preview gets
// `wanted` centred.
void placeBeside(QWidget *preview, QWidget *owner, QSize wanted);

} // namespace kelbra
