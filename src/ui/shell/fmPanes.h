#pragma once
// Panes of the shell itself: the what's-new page, and the stand-in for screens that later
// work builds (it says so instead of pretending to be the screen).
#include "shell/fmPane.h"

class QCheckBox;

namespace kelbra {

class THelpBrowser;

class TfrmFirstStart : public TfrmPane {
    Q_OBJECT
public:
    explicit TfrmFirstStart(TfrmMainProto *main);
    // The main window wants it and the settings do not suppress it.
    static bool ShouldShow(TfrmMainProto &main);
    void ShowPane() override;
    THelpBrowser *HelpHWND;
    QCheckBox *chbxShow;
};

class TfrmNotBuiltPane : public TfrmPane {
    Q_OBJECT
public:
    // `className` is the class the real screen will have; `caption` its caption.
    TfrmNotBuiltPane(TfrmMainProto *main, const QString &className, const QString &caption);
};

} // namespace kelbra
