/*
 * The shell's own panes. TfrmFirstStart shows the what's-new help page, with a check box that
 * writes its choice straight to the settings. TfrmNotBuiltPane fills its body with a centred
 * notice under the given object name and caption.
 */
#include "shell/fmPanes.h"

#include "shell/HelpViewer.h"
#include "shell/fmMainProto.h"
#include "store/DataStore.h"
#include "util/AppPaths.h"
#include "store/StoredKeys.h"

#include <QCheckBox>
#include <QToolBar>
#include <QLabel>
#include <QVBoxLayout>

namespace kelbra {

TfrmFirstStart::TfrmFirstStart(TfrmMainProto *main) : TfrmPane(main) {
    setObjectName(QStringLiteral("TfrmFirstStart"));
    setWindowTitle(QString()); // the caption of the splash panel, which is empty
    tlbarBrowserMenu->hide();
    auto *lay = new QVBoxLayout(pnlPane);
    lay->setContentsMargins(0, 0, 0, 0);
    HelpHWND = new THelpBrowser(pnlPane);
    lay->addWidget(HelpHWND, 1);
    chbxShow = new QCheckBox(QStringLiteral("Показывать эту страничку при старте"), pnlPane);
    chbxShow->setObjectName(QStringLiteral("chbxShow"));
    lay->addWidget(chbxShow);
    QSettings &ini = main->DataStore().IniFile();
    // Checked when the stored value is 0, and also when no value is stored, because the default
    // read is 0.
    chbxShow->setChecked(ini.value(key::NoStartupDialog, 0).toInt() == 0);
    // Attached only now, so that setting the box above writes nothing.
    connect(chbxShow, &QCheckBox::clicked, this, [main](bool on) {
        // Ticked writes 0 and cleared writes 1; sync writes the settings at once.
        main->DataStore().IniFile().setValue(key::NoStartupDialog, on ? 0 : 1);
        main->DataStore().IniFile().sync();
    });
}

bool TfrmFirstStart::ShouldShow(TfrmMainProto &main) {
    // Both must hold: the main window asks for the page, and the setting does not turn it off.
    return main.UseStartupDialog() &&
           main.DataStore().IniFile().value(key::NoStartupDialog, 0).toInt() == 0;
}

void TfrmFirstStart::ShowPane() {
    // The base shows the pane first, then the page is loaded into the help browser.
    TfrmPane::ShowPane();
    HelpHWND->ShowPage(AppPaths::helpFile(), HelpPageOfTopic(QStringLiteral("::/startup/whatsnew.htm>update_info")));
}

TfrmNotBuiltPane::TfrmNotBuiltPane(TfrmMainProto *main, const QString &className, const QString &caption)
    : TfrmPane(main) {
    setObjectName(className);
    setWindowTitle(caption);
    auto *lay = new QVBoxLayout(pnlPane);
    auto *text = new QLabel(QStringLiteral("Этот экран ещё не построен."), pnlPane);
    text->setObjectName(QStringLiteral("lblNotBuilt"));
    text->setAlignment(Qt::AlignCenter);
    lay->addWidget(text);
}

} // namespace kelbra
