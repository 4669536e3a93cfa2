#pragma once
// The wait cursor for work of seconds done on the window's thread, put back however the work
// ends (an exception too).
#include <QApplication>

namespace kelbra {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace kelbra
