#include "shell/Automation.h"

#include "directories/PartnersPane.h"
#include "prices/ImportWindow.h"
#include "prices/PriceListsPane.h"
#include "prices/SupplierPricesPane.h"
#include "shell/MainWindow.h"
#include "util/DataGrid.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <memory>

namespace kelbra {

namespace {
void say(const QString &line) {
    std::fprintf(stderr, "kelbra: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Calls `act` on every tick until it returns true.
void every(QObject *context, int ms, std::function<bool()> act) {
    auto *t = new QTimer(context);
    t->setInterval(ms);
    QObject::connect(t, &QTimer::timeout, context, [t, act] {
        if (act()) {
            t->stop();
            t->deleteLater();
        }
    });
    t->start();
}

template <class W> W *visibleTopLevel() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<W *>(w); found && found->isVisible())
            return found;
    return nullptr;
}

void runImport(MainWindow &main, bool hold) {
    const QString file = QFileInfo(qEnvironmentVariable("KELBRA_AUTOMATE_PRICE")).absoluteFilePath();
    const QString firm = qEnvironmentVariable("KELBRA_AUTOMATE_FIRM");
    // Chosen again at every tick until that dialog has gone: the dialog may still be reading
    // its folder and change its selection meanwhile. A later file dialog (the next file, after
    // the confirmation) is left alone.
    struct Seen {
        bool any = false;
        QPointer<QFileDialog> dialog;
    };
    auto fileDialog = std::make_shared<Seen>();
    every(&main, 20, [file, fileDialog] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!fileDialog->any) {
            if (!dlg)
                return false;
            *fileDialog = {true, dlg};
        }
        if (!dlg || dlg != fileDialog->dialog.data())
            return true;
        // What the dialog returns is a selection in its list, else the typed name: no
        // selection, the name typed, and the dialog closed once it returns that name.
        for (auto *view : dlg->findChildren<QAbstractItemView *>())
            if (view->selectionModel())
                view->selectionModel()->clear();
        if (auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(file);
        if (dlg->selectedFiles() == QStringList{file})
            static_cast<QDialog *>(dlg)->done(QDialog::Accepted);
        return false;
    });
    every(&main, 20, [firm] {
        auto *firms = qobject_cast<PartnersPane *>(QApplication::activeModalWidget());
        if (!firms)
            return false;
        const QModelIndexList found =
            firms->model->match(firms->model->index(0, 0), Qt::DisplayRole, firm, 1, Qt::MatchExactly);
        if (found.isEmpty())
            return false;
        firms->dbgrdBrowse->setCurrentIndex(found.first());
        QTimer::singleShot(0, firms, [firms] { firms->selectConfirm(); });
        return true;
    });
    every(&main, 20, [&main, hold] {
        ImportWindow *import = visibleTopLevel<ImportWindow>();
        if (!import || !import->btnOk->isEnabled())
            return false;
        if (hold) {
            // Runs inside the import's progress, which lets window events run.
            auto held = std::make_shared<bool>(false);
            every(import, 5, [&main, import, held] {
                if (*held) // the tick inside the hold below
                    return true;
                if (import->iRealRow <= 0)
                    return false;
                *held = true;
                say(QStringLiteral("importing"));
                while (!main.exitRequested())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                return true;
            });
        }
        every(&main, 20, [] {
            auto *confirm = qobject_cast<ImportConfirmationPane *>(QApplication::activeModalWidget());
            if (!confirm || !confirm->isVisible())
                return false;
            say(QStringLiteral("confirming"));
            return true;
        });
        QTimer::singleShot(0, import->btnOk, &QPushButton::click);
        return true;
    });
    main.btnPrices->click();
    if (auto *prices = qobject_cast<PriceListsPane *>(main.ActivePane))
        prices->btnAdd->trigger();
}
} // namespace

bool automated() {
    return !qEnvironmentVariableIsEmpty("KELBRA_AUTOMATE");
}

void answerDialogsAutomatically() {
    static bool watching = false;
    if (!automated() || watching)
        return;
    watching = true;
    every(qApp, 20, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            say(QStringLiteral("dialog: ") +
                QString(box->text()).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
            // As the Esc key would: "Нет" of a question, "OK" of a message.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &esc);
        }
        return false;
    });
}

void startAutomation(MainWindow &main) {
    if (!automated())
        return;
    answerDialogsAutomatically();
    const QString mode = qEnvironmentVariable("KELBRA_AUTOMATE");
    say(QStringLiteral("ready"));
    if (mode == QLatin1String("import") || mode == QLatin1String("hold"))
        QTimer::singleShot(0, &main,
                           [&main, hold = mode == QLatin1String("hold")] { runImport(main, hold); });
}

} // namespace kelbra
