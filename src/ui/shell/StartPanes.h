#pragma once
// Panes of the shell itself: the what's-new page, and the stand-in for screens that later
// work builds (it says so instead of pretending to be the screen).
#include "shell/Pane.h"

class QCheckBox;

namespace kelbra {

class HelpBrowser;

class FirstStartPane : public Pane {
    Q_OBJECT
public:
    explicit FirstStartPane(MainWindowBase *main);
    // The main window wants it and the settings do not suppress it.
    static bool shouldShow(MainWindowBase &main);
    void showPane() override;
    HelpBrowser *HelpHWND;
    QCheckBox *chbxShow;
};

class NotBuiltPane : public Pane {
    Q_OBJECT
public:
    // `className` is the class the real screen will have; `caption` its caption.
    NotBuiltPane(MainWindowBase *main, const QString &className, const QString &caption);
};

} // namespace kelbra
