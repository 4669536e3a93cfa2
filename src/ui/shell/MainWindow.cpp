/*
 * The program's main window. The constructor builds the toolbar commands, the Service menu and
 * hidden shortcuts and gives commands their help topics. connectStore shows the splash while the
 * store connects, then adds Help and applies the user's rights. The first show queues formShow,
 * which drops the splash and runs, in order, the first-start pane, the abnormal-end check, the
 * offer about unconfirmed price imports and automation. With KELBRA_SCREENSHOT set, a timer-driven
 * chain then opens panes and dialogs and saves pictures of them.
 */
#include "shell/MainWindow.h"

#include "directories/CardDialog.h"
#include "directories/PartnersPane.h"
#include "documents/DocumentBrowserPane.h"
#include "options/OptionsPane.h"
#include "prices/ImportWindow.h"
#include "prices/PreviousPrices.h"
#include "prices/PriceListsPane.h"
#include "prices/PriceSearchPane.h"
#include "prices/SupplierPricesPane.h"
#include "script/SqlMonitorWindow.h"
#include "script/SqlScriptWindow.h"
#include "shell/Automation.h"
#include "shell/BackupDialog.h"
#include "shell/HelpWindow.h"
#include "shell/SplashWindow.h"
#include "shell/StartPanes.h"
#include "startup/Startup.h"
#include "store/Maintenance.h"
#include "store/NewStore.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "users/Permissions.h"
#include "users/UsersPane.h"
#include "util/AppPaths.h"
#include "util/DataGrid.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/WaitCursor.h"
#include "util/Workstation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <functional>

namespace kelbra {

MainWindow::MainWindow(StoreSession &ds, Interaction &ui, const QStringList &args)
    : MainWindowBase(ds, ui, args) {
    // The splash is owned here and deleted either in formShow or in the destructor; showModeLine
    // checks it for null because it may already be gone.
    frmSplash = new SplashWindow;
    QStyle *st = style();
    btnOrder = addCommand(tlbarMainMenu, QStringLiteral("btnZakaz"), QStringLiteral("Заказать"),
                          st->standardIcon(QStyle::SP_FileDialogContentsView));
    btnOrder->setWhatsThis(QStringLiteral("5001"));
    // F1 on this button opens topic 5001; the other commands get their own numbers below.
    setHelpContext(btnOrder, 5001);
    connect(btnOrder, &QToolButton::clicked, this, &MainWindow::btnOrderClick);
    btnRequest = addCommand(tlbarMainMenu, QStringLiteral("btnZayav"), QStringLiteral("Заявки"),
                            st->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(btnRequest, &QToolButton::clicked, this, [this] { openPaneOf<RequestsPane>(); });
    btnOrders = addCommand(tlbarMainMenu, QStringLiteral("btnOrders"), QStringLiteral("Заказы"),
                           st->standardIcon(QStyle::SP_FileDialogListView));
    connect(btnOrders, &QToolButton::clicked, this, [this] { openPaneOf<OrdersPane>(); });
    btnPrices = addCommand(tlbarMainMenu, QStringLiteral("btnPrices"), QStringLiteral("Прайсы"),
                           st->standardIcon(QStyle::SP_DirIcon));
    connect(btnPrices, &QToolButton::clicked, this, [this] { openPaneOf<PriceListsPane>(); });
    btnSuppliers = addCommand(tlbarMainMenu, QStringLiteral("btnSuppliers"), QStringLiteral("Партнеры"),
                              st->standardIcon(QStyle::SP_DirHomeIcon));
    connect(btnSuppliers, &QToolButton::clicked, this, [this] { openPartnersPane(*this); });
    setHelpContext(btnOrders, 5048);
    setHelpContext(btnPrices, 5002);
    setHelpContext(btnSuppliers, 5047);

    ppmnService = new QMenu(this);
    ppmnService->setObjectName(QStringLiteral("ppmnService"));
    mnitOwner = ppmnService->addAction(QStringLiteral("Карточка"));
    mnitOwner->setObjectName(QStringLiteral("mnitOwner"));
    connect(mnitOwner, &QAction::triggered, this, [this] {
        // An exception from the owner card is reported through m_ui instead of leaving the slot.
        try {
            openOwnerCard(this, m_ds, m_ui, getOwnerID());
        } catch (const std::exception &e) {
            m_ui.error(errorText(e));
        }
    });
    mnitDirectoryUsers = ppmnService->addAction(QStringLiteral("Пользователи"));
    mnitDirectoryUsers->setObjectName(QStringLiteral("mnitVocsUsers"));
    connect(mnitDirectoryUsers, &QAction::triggered, this, [this] { openUsersPane(*this); });
    mnitOptions_First = ppmnService->addMenu(QStringLiteral("Настройки"));
    mnitOptions_First->setObjectName(QStringLiteral("mnitOptions_First"));
    mnitOptions = mnitOptions_First->addAction(QStringLiteral("Опции..."));
    mnitOptions->setObjectName(QStringLiteral("mnitOptions"));
    connect(mnitOptions, &QAction::triggered, this, &MainWindow::mnitOptionsClick);
    mnitAddStore = mnitOptions_First->addAction(QStringLiteral("Добавить новую базу данных..."));
    mnitAddStore->setObjectName(QStringLiteral("mnitAddStore"));
    // Default caption and price 0; the member userCreateDB returns without doing anything when
    // there is no m_master.
    connect(mnitAddStore, &QAction::triggered, this,
            [this] { userCreateDB(QStringLiteral("Новая база данных"), 0); });
    ppmnService->addSeparator();
    mnitBackups = ppmnService->addAction(QStringLiteral("Резервные копии..."));
    mnitBackups->setObjectName(QStringLiteral("mnitBackups"));
    connect(mnitBackups, &QAction::triggered, this, &MainWindow::mnitBackupsClick);
    mnitMaintenance = ppmnService->addAction(QStringLiteral("Обслуживание базы"));
    mnitMaintenance->setObjectName(QStringLiteral("mnitMaintenance"));
    connect(mnitMaintenance, &QAction::triggered, this, &MainWindow::mnitMaintenanceClick);
    btnService = addCommand(tlbarMainMenu, QStringLiteral("btnService"), QStringLiteral("Сервис"),
                            st->standardIcon(QStyle::SP_FileDialogInfoView));
    setHelpContext(btnService, 5003);
    btnService->setMenu(ppmnService);
    // InstantPopup makes a click open the menu; the button has no action of its own.
    btnService->setPopupMode(QToolButton::InstantPopup);

    btnExit = addCommand(tlbarExit, QStringLiteral("btnExit"), QStringLiteral("Выход"),
                         st->standardIcon(QStyle::SP_DialogCloseButton));
    setHelpContext(btnExit, 1021);
    connect(btnExit, &QToolButton::clicked, this, &QWidget::close);

    // Shortcuts without a visible command: Ctrl+Alt+M and Ctrl+Alt+S open the SQL windows, F12
    // drops the Service menu, and F11 goes through btnOrderClick, which keeps the rights check.
    // The last two are registered with an empty action.
    addHiddenItem(QStringLiteral("mnitSQLMonitor"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M),
                  [this] { mnitSQLMonitorClick(); });
    addHiddenItem(QStringLiteral("mnitSQLExec"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
                  [this] { mnitSQLExecClick(); });
    addHiddenItem(QStringLiteral("mnitService"), QKeySequence(Qt::Key_F12),
                  [this] { btnService->showMenu(); });
    addHiddenItem(QStringLiteral("mnitOrder"), QKeySequence(Qt::Key_F11), [this] { btnOrderClick(); });
    addHiddenItem(QStringLiteral("mnitWhatIsIt"), QKeySequence(Qt::SHIFT | Qt::Key_F1), {});
    addHiddenItem(QStringLiteral("mnitCtrlAltW"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W), {});
    connect(mnitAbout, &QAction::triggered, this, &MainWindow::mnitAboutClick);
    connect(mnitProductSite, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://korvane.example/kelbra"))); });
    connect(mnitSoftSite, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://korvane.example/"))); });
}

MainWindow::~MainWindow() {
    // Null after formShow has run, in which case the delete does nothing.
    delete frmSplash;
}

QString MainWindow::getMainCaption() {
    // E.g. ProjectName "P" and caption "Store A" give "P: Store A". ProjectName is set from the
    // program name in connectStore.
    return m_ds.ProjectName + QStringLiteral(": ") + m_ds.DataBaseCaption;
}

void MainWindow::initMainWindow() {
    flgAdvancedCanges = true;
}

void MainWindow::registerUpdateCommands() {
    lstCommands.registerUpdateCommands(m_ds, m_ui);
}

void MainWindow::showModeLine(const QString &line) {
    if (frmSplash)
        frmSplash->setModeLine(line);
}

bool MainWindow::connectStore() {
    // processEvents lets the splash paint before the base connection blocks the event loop; on
    // failure the splash is hidden and the window does not go on.
    frmSplash->show();
    frmSplash->raise();
    QApplication::processEvents();
    if (!MainWindowBase::connectStore()) {
        frmSplash->hide();
        return false;
    }
    pnlBrowser->setText(m_ds.DataBaseCaption);
    m_ds.ProjectName = AppPaths::programName();
    // The Help button and the rest come after the commands of the base creation.
    btnHelp = addCommand(tlbarMainMenu, QStringLiteral("btnHelp"), QStringLiteral("Справка"),
                         style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    setHelpContext(btnHelp, 1020);
    btnHelp->setMenu(ppmnAbout);
    btnHelp->setPopupMode(QToolButton::InstantPopup);
    // Rights are applied only once every guarded command exists, including the base's.
    applyUserPermissions();
    // The copies and the engine's services reach the store file on this computer.
    mnitBackups->setEnabled(m_ds.isMaster());
    mnitMaintenance->setEnabled(m_ds.isMaster());
    return true;
}

// Asked once the window shows, before anything else is offered: a store the last work left
// unclosed is the first thing to look at.
void MainWindow::offerCheckAfterAbnormalEnd() {
    // Asked only when an abnormal end was found; Yes, the default, runs the same check and rebuild
    // offer as the menu item.
    if (abnormalEndFound() &&
        m_ui.question(QStringLiteral("Обслуживание базы"), abnormalEndQuestion(m_ds.DataBaseCaption),
                      MsgIcon::Warning, int(MsgButton::Yes) | int(MsgButton::No),
                      MsgButton::Yes) == MsgButton::Yes)
        mnitMaintenanceClick();
}

void MainWindow::showEvent(QShowEvent *e) {
    MainWindowBase::showEvent(e);
    // m_shown limits this to the first show, and only once m_started is set. The zero timer runs
    // formShow after the show event has finished.
    if (!m_shown && m_started) {
        m_shown = true;
        QTimer::singleShot(0, this, &MainWindow::formShow);
    }
}

void MainWindow::formShow() {
    updateCaptions();
    centerSplash();
    if (FirstStartPane::shouldShow(*this))
        openPaneOf<FirstStartPane>();
    // The splash goes only after the first-start pane has opened, so the user never sees an empty
    // moment between them.
    delete frmSplash;
    frmSplash = nullptr;
    answerDialogsAutomatically();
    offerCheckAfterAbnormalEnd();
    offerUnconfirmedImportsBack();
    startAutomation(*this);
    // The pictures start 1.5 s later, after the questions above have been answered.
    if (!qEnvironmentVariableIsEmpty("KELBRA_SCREENSHOT"))
        QTimer::singleShot(1500, this, &MainWindow::saveScreenshots);
}

void MainWindow::offerUnconfirmedImportsBack() {
    // btnPrices is off when applyUserPermissions refused the price lists or could not read the
    // rights.
    if (!btnPrices->isEnabled())
        return; // left for a user who may work with the price lists
    std::vector<UnconfirmedImport> left;
    try {
        left = unconfirmedImports(m_ds);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return;
    }
    // For each import, Yes (the default) rejects it: the previous list comes back, or the loaded
    // one is deleted when there was none. No confirms it. A failure is reported and the loop goes
    // on to the next import.
    for (const UnconfirmedImport &u : left) {
        const QString what = QStringLiteral("Импорт прайс-листа поставщика «%1» от %2 не был подтверждён.")
                                 .arg(u.Supplier, Workstation::current().formatDate(u.Imported.date()));
        const QString ask =
            u.HasPrevious ? QStringLiteral("\rВернуть прежний прайс?")
                          : QStringLiteral("\rПрежнего прайс-листа нет. Удалить загруженный прайс-лист?");
        const MsgButton answer =
            m_ui.question(QStringLiteral("Импорт не подтверждён"), what + ask, MsgIcon::Question,
                          int(MsgButton::Yes) | int(MsgButton::No), MsgButton::Yes);
        try {
            if (answer == MsgButton::Yes) {
                const WaitCursor wait;
                rejectImportedPrices(m_ds, u.LSupp);
            } else {
                confirmImportedPrices(m_ds, u.LSupp);
            }
        } catch (const std::exception &e) {
            m_ui.error(errorText(e));
        }
    }
}

// KELBRA_SCREENSHOT=<folder>: pictures of the main window, the options pane, the price search
// and the price-list browser for the project's documentation, taken from the running program.
void MainWindow::saveScreenshots() {
    const QString dir = qEnvironmentVariable("KELBRA_SCREENSHOT");
    grab().save(dir + QStringLiteral("/screenshot-main.png"));
    // Each step opens the next pane and waits 800 ms so it is drawn before grab.
    mnitOptionsClick();
    QTimer::singleShot(800, this, [this, dir] {
        grab().save(dir + QStringLiteral("/screenshot-options.png"));
        btnOrderClick();
        QTimer::singleShot(800, this, [this, dir] {
            grab().save(dir + QStringLiteral("/screenshot-search.png"));
            btnPrices->click();
            QTimer::singleShot(800, this, [this, dir] {
                grab().save(dir + QStringLiteral("/screenshot-prices.png"));
                saveWorkScreenshots(dir);
            });
        });
    });
}

namespace {
// Runs `act` on the modal window of type W once it is up, polling; gives up after a minute.
template <class W> void whenModalUp(QObject *context, std::function<void(W *)> act, int triesLeft = 600) {
    // Each try is a fresh single-shot, not a loop. The timers fire inside a running modal dialog's
    // own event loop, so the wait goes on while exec blocks. 600 tries of 100 ms make the minute.
    QTimer::singleShot(100, context, [context, act, triesLeft] {
        // Only a visible modal of type W ends the wait; any other modal on top keeps it polling.
        auto *w = qobject_cast<W *>(QApplication::activeModalWidget());
        if (w && w->isVisible())
            QTimer::singleShot(700, w, [w, act] { act(w); }); // drawn and laid out first
        else if (triesLeft > 0)
            whenModalUp<W>(context, act, triesLeft - 1);
    });
}
} // namespace

// KELBRA_SCREENSHOT_CHANGED names a supplier imported twice: its "Изменения прайса" window.
// The last picture: the program then leaves as a user would.
void MainWindow::saveChangesScreenshot(const QString &dir) {
    const QString firm = qEnvironmentVariable("KELBRA_SCREENSHOT_CHANGED");
    btnPrices->click();
    auto *prices = qobject_cast<PriceListsPane *>(ActivePane);
    // Without a firm, or when the active pane is not the price lists, the window just closes after
    // 2 s.
    if (firm.isEmpty() || !prices) {
        QTimer::singleShot(2000, this, &QWidget::close);
        return;
    }
    const QModelIndexList found =
        prices->model->match(prices->model->index(0, 0), Qt::DisplayRole, firm, 1, Qt::MatchExactly);
    if (!found.isEmpty())
        prices->dbgrdBrowse->setCurrentIndex(found.first());
    // The changes window arrives through changesShown. It is grabbed a second later and closed,
    // and the main window closes 2 s after that.
    connect(prices, &PriceListsPane::changesShown, this, [this, dir](QWidget *w) {
        QTimer::singleShot(1000, w, [this, dir, w] {
            w->grab().save(dir + QStringLiteral("/screenshot-price-changes.png"));
            w->close();
            QTimer::singleShot(2000, this, &QWidget::close);
        });
    });
    prices->btnChanges->trigger();
}

void MainWindow::saveWorkScreenshots(const QString &dir) {
    // The search text defaults to "аспирин" when the variable is unset.
    const QString filter = qEnvironmentVariable("KELBRA_SCREENSHOT_FILTER", QStringLiteral("аспирин"));
    btnOrderClick();
    auto *search = qobject_cast<PriceSearchPane *>(ActivePane);
    if (!search)
        return;
    search->searchFor(filter);
    QTimer::singleShot(1000, this, [this, dir, search] {
        grab().save(dir + QStringLiteral("/screenshot-search.png"));
        // A real F1 key event is sent to the grid, so the picture shows the topic that context
        // help picks for it.
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        if (QWidget *grid = search->findChild<QWidget *>(QStringLiteral("dbgrdSelect")))
            QApplication::sendEvent(grid, &f1);
        QTimer::singleShot(1000, this, [this, dir] {
            // false: the viewer is only looked up, never created, so no picture is taken when F1
            // opened nothing.
            if (HelpWindow *help = helpViewerWindow(false)) {
                help->grab().save(dir + QStringLiteral("/screenshot-help.png"));
                help->close();
            }
            const QString file = qEnvironmentVariable("KELBRA_SCREENSHOT_PRICE");
            const QString firm = qEnvironmentVariable("KELBRA_SCREENSHOT_FIRM");
            // Without both variables the chain stops here and the window stays open.
            if (file.isEmpty() || firm.isEmpty())
                return;
            // Both watchers are started before btnAdd below opens the file dialog, because that
            // dialog's exec blocks and only already started timers can reach it.
            whenModalUp<QFileDialog>(this, [dir, file](QFileDialog *dlg) {
                dlg->setDirectory(QFileInfo(file).absolutePath());
                QTimer::singleShot(700, dlg, [dlg, dir, file] {
                    if (auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        name->setText(QFileInfo(file).fileName());
                    dlg->grab().save(dir + QStringLiteral("/screenshot-file-dialog.png"));
                    QMetaObject::invokeMethod(dlg, "accept");
                });
            });
            whenModalUp<PartnersPane>(this, [this, dir, firm](PartnersPane *firms) {
                // With no match, value(0) is an invalid index with row -1, and qMax turns it into
                // the first row.
                const int row = int(
                    firms->model->match(firms->model->index(0, 0), Qt::DisplayRole, firm, 1, Qt::MatchExactly)
                        .value(0)
                        .row());
                firms->dbgrdBrowse->setCurrentIndex(firms->model->index(qMax(0, row), 0));
                firms->selectConfirm();
                QTimer::singleShot(1500, this, [this, dir] {
                    ImportWindow *import = nullptr;
                    // The last visible ImportWindow among the top-level windows is the one taken.
                    for (QWidget *w : QApplication::topLevelWidgets())
                        if (auto *i = qobject_cast<ImportWindow *>(w); i && i->isVisible())
                            import = i;
                    if (!import)
                        return;
                    import->grab().save(dir + QStringLiteral("/screenshot-import.png"));
                    // Started before btnOk is clicked for the same reason: the confirmation is
                    // modal. After keepImport, the next file dialog is rejected and the changes
                    // picture follows.
                    whenModalUp<ImportConfirmationPane>(this, [this, dir](ImportConfirmationPane *confirm) {
                        confirm->grab().save(dir + QStringLiteral("/screenshot-confirm.png"));
                        confirm->keepImport();
                        whenModalUp<QFileDialog>(this, [this, dir](QFileDialog *again) {
                            again->reject();
                            QTimer::singleShot(1000, this, [this, dir] { saveChangesScreenshot(dir); });
                        });
                    });
                    import->btnOk->click();
                });
            });
            btnPrices->click();
            if (auto *prices = qobject_cast<PriceListsPane *>(ActivePane))
                prices->btnAdd->trigger();
        });
    });
}

void MainWindow::applyUserPermissions() {
    // Commands are only ever turned off here, never on.
    QStringList refused;
    bool unreadable = false;
    try {
        refused = refusedMainWindowCommands(m_ds);
    } catch (const std::exception &e) {
        // Rights that cannot be read are not granted: every guarded command stays off.
        unreadable = true;
        m_ui.error(QStringLiteral("Не удалось прочитать права пользователя:\r\r") + errorText(e));
    }
    const std::pair<QString, std::function<void()>> commands[] = {
        {key::permission(key::PermissionOrdering, 1), [this] { btnOrder->setEnabled(false); }},
        {key::permission(key::PermissionRequests, 1), [this] { btnRequest->setEnabled(false); }},
        {key::permission(key::PermissionOrders, 1), [this] { btnOrders->setEnabled(false); }},
        {key::permission(key::PermissionPrices, 1), [this] { btnPrices->setEnabled(false); }},
        {key::permission(key::PermissionPartners, 1), [this] { btnSuppliers->setEnabled(false); }},
        {key::permission(key::PermissionOwnerCard, 1), [this] { mnitOwner->setEnabled(false); }},
        {key::permission(key::PermissionUsers, 1), [this] { mnitDirectoryUsers->setEnabled(false); }},
        {key::permission(key::PermissionOptions, 1), [this] { mnitOptions_First->setEnabled(false); }},
    };
    // E.g. when refused contains key::permission(PermissionPrices, 1), only btnPrices is disabled;
    // when the rights were unreadable, all eight commands are disabled.
    for (const auto &[permission, disable] : commands)
        if (unreadable || refused.contains(permission))
            disable();
}

void MainWindow::btnOrderClick() {
    // F11 reaches here too: a user without "Заказать" is refused on both ways.
    if (!btnOrder->isEnabled())
        return;
    openPaneOf<PriceSearchPane>();
}

void MainWindow::mnitOptionsClick() {
    openPaneOf<ui::PriceOptionsPane>();
}

void MainWindow::mnitSQLExecClick() {
    auto *w = new SqlScriptWindow(m_ui, this);
    w->run(m_ds.dbMain(), false);
}

void MainWindow::mnitSQLMonitorClick() {
    auto *w = new SqlMonitorWindow(this);
    w->show();
}

void MainWindow::mnitAboutClick() {
    auto *about = new AboutDialog(StoreStartup::modeLine(m_ds.mode()), this);
    about->exec();
}

void MainWindow::mnitBackupsClick() {
    // Copying gets runWithStoreClosed as its way to close the store around file work.
    BackupDialog dlg(
        m_ds, m_ui, m_ds.DataBaseCaption, storeFilePath(),
        [this](const std::function<void()> &work) { return runWithStoreClosed(work); }, this);
    dlg.exec();
}

void MainWindow::mnitMaintenanceClick() {
    const QString title = QStringLiteral("Обслуживание базы");
    const QString caption = m_ds.DataBaseCaption;
    MaintenanceReport report;
    try {
        // The check runs under a wait cursor. A failure is reported with the store's caption and
        // ends the command before any rebuild is offered.
        const WaitCursor wait;
        report = maintainStore(m_ds, m_ds.dbMain().databaseName());
    } catch (const std::exception &e) {
        m_ui.error(title, QStringLiteral("Не удалось проверить базу «%1».\r\r").arg(caption) + errorText(e));
        return;
    }
    const QString text =
        QStringLiteral("База «%1».\r\r").arg(caption) + report.text() +
        QStringLiteral("\r\rПерестроить базу сейчас (сохранение и восстановление)? На это время "
                       "база закрывается, работа с ней в других программах невозможна.");
    // The icon is a warning only when the check found errors; No is the default, so Enter keeps
    // the store untouched.
    if (m_ui.question(title, text, report.check.errors > 0 ? MsgIcon::Warning : MsgIcon::Information,
                      int(MsgButton::Yes) | int(MsgButton::No), MsgButton::No) != MsgButton::Yes)
        return;
    bool ok = false;
    QString result;
    const QString path = storeFilePath();
    // ok is set only after the rebuild returned. When runWithStoreClosed returns false, no result
    // message is shown.
    if (!runWithStoreClosed([&] {
            const WaitCursor wait;
            try {
                result = rebuildText(rebuildStore(m_ds, path));
                ok = true;
            } catch (const std::exception &e) {
                result = QStringLiteral("Не удалось перестроить базу «%1».\r\r").arg(caption) + errorText(e);
            }
        }))
        return;
    m_ui.message(title, result, ok ? MsgIcon::Information : MsgIcon::Error);
}

void MainWindow::userCreateDB(const QString &iDefStoreCapt, int iDefStorePrice) {
    // Without m_master, nothing happens; errors from creating the store are reported through m_ui.
    if (!m_master)
        return;
    try {
        kelbra::userCreateDB(m_ds, *m_master, m_ui, iDefStoreCapt, iDefStorePrice);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
}

} // namespace kelbra
