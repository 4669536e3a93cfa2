/*
 * Builds two panes for the main window: a start page that shows a help page, with a check box
 * deciding whether it appears again, and a pane that shows only a centred notice. The check box
 * and shouldShow use one stored setting, where 0 or a missing value means show and 1 means
 * suppress.
 */
#include "shell/StartPanes.h"

#include "shell/HelpWindow.h"
#include "shell/MainWindowBase.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"

#include <QCheckBox>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelbra {

FirstStartPane::FirstStartPane(MainWindowBase *main) : Pane(main) {
    setObjectName(QStringLiteral("TfrmFirstStart"));
    setWindowTitle(QString()); // the caption of the splash panel, which is empty
    tlbarBrowserMenu->hide();
    auto *lay = new QVBoxLayout(pnlPane);
    lay->setContentsMargins(0, 0, 0, 0);
    HelpHWND = new HelpBrowser(pnlPane);
    lay->addWidget(HelpHWND, 1);
    chbxShow = new QCheckBox(QStringLiteral("Показывать эту страничку при старте"), pnlPane);
    chbxShow->setObjectName(QStringLiteral("chbxShow"));
    lay->addWidget(chbxShow);
    QSettings &ini = main->dataStore().iniFile();
    // Checked means the stored NoStartupDialog value is 0, and a missing value reads as 0, so the
    // page is shown by default.
    chbxShow->setChecked(ini.value(key::NoStartupDialog, 0).toInt() == 0);
    // Attached only now, so that setting the box above writes nothing.
    connect(chbxShow, &QCheckBox::clicked, this, [main](bool on) {
        // Writes the inverse of the box (checked gives 0, unchecked gives 1) and syncs at once, so
        // the choice reaches the settings file immediately rather than at shutdown.
        main->dataStore().iniFile().setValue(key::NoStartupDialog, on ? 0 : 1);
        main->dataStore().iniFile().sync();
    });
}

bool FirstStartPane::shouldShow(MainWindowBase &main) {
    return main.useStartupDialog() && main.dataStore().iniFile().value(key::NoStartupDialog, 0).toInt() == 0;
}

void FirstStartPane::showPane() {
    Pane::showPane();
    // The help page is loaded after the base pane is shown, and again on every showing.
    HelpHWND->showPage(AppPaths::helpFile(),
                       helpPageOfTopic(QStringLiteral("::/startup/whatsnew.htm>update_info")));
}

NotBuiltPane::NotBuiltPane(MainWindowBase *main, const QString &className, const QString &caption)
    : Pane(main) {
    setObjectName(className);
    setWindowTitle(caption);
    auto *lay = new QVBoxLayout(pnlPane);
    auto *text = new QLabel(QStringLiteral("Этот экран ещё не построен."), pnlPane);
    text->setObjectName(QStringLiteral("lblNotBuilt"));
    text->setAlignment(Qt::AlignCenter);
    lay->addWidget(text);
}

} // namespace kelbra
