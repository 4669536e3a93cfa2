// The desktop program: the main window runs the start-up (splash, store choice, logon) in its
// creation; a start that ends without work leaves without showing it.
#include "db/Connection.h"
#include "shell/ExitSignals.h"
#include "shell/MainWindow.h"
#include "shell/QtInteraction.h"
#include "spreadsheet/SheetViewerWindow.h"
#include "store/StoreSession.h"
#include "util/AppPaths.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

int main(int argc, char **argv) {
    int rc = 0;
    {
        QApplication app(argc, argv);
        // The standard dialogs' own texts (buttons of message and input boxes, the file dialog)
        // in Russian like the rest of the program; without the translation they stay English.
        QTranslator qtTexts;
        if (qtTexts.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qtTexts);
        kelbra::AppPaths::init(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        kelbra::Interaction::setApplicationTitle(kelbra::AppPaths::programName());
        // Spreadsheet documents made visible (an import's file, an exported document) open in
        // the program's own viewer windows.
        kelbra::SheetViewerWindows::install();
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        kelbra::QtInteraction ui;
        kelbra::StoreSession ds;
        {
            kelbra::MainWindow main(ds, ui, args);
            ui.setParent(&main);
            kelbra::installExitSignals(&main, [&main, &ds] {
                if (main.started()) {
                    main.requestExitFromSystem();
                    return;
                }
                // Still starting: a dialog waits for the user and nothing is unsaved but what
                // closing the store rolls back. Work of the start itself (an update, the
                // copies) is let finish; a later request ends the program then.
                if (ds.workRunning())
                    return;
                if (ds.dbMain().connected())
                    ds.disconnect();
                kelbra::db::shutdownAndExit(0);
            });
            if (main.createWindow()) {
                // The store is attached by now, so the client library has started: should
                // anything have put its own handlers in since, ours come back.
                kelbra::reclaimExitSignals();
                // Without a window manager nobody maximizes: fill the screen ourselves first.
                if (QScreen *screen = QGuiApplication::primaryScreen())
                    main.setGeometry(screen->availableGeometry());
                main.showMaximized();
                rc = QApplication::exec();
            } else {
                rc = main.endCode();
            }
            ui.setParent(nullptr);
        }
        // A start that stopped half-way may leave the store attached.
        if (ds.dbMain().connected())
            ds.disconnect();
    }
    kelbra::db::shutdownAndExit(rc);
}
