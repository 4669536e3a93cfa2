/*
 * Builds the main window's layout and runs its life from start-up to exit. The constructor lays
 * out the command bar, the caption strip and a page with a hidden tab bar, where the splash panel
 * and the active pane share one grid cell. createWindow then runs the creation steps, calling the
 * descendant's overrides before it connects the store and fills the store-switch menu. One pane at
 * a time is active: openPane and closePane move its toolbar into the main bar and back, and
 * paneDestroyed forgets it. Leaving goes through closeEvent, readyToLeave and runExitSequence,
 * which m_started and m_closed limit to one run after a completed start.
 */
#include "shell/MainWindowBase.h"

#include "options/Options.h"
#include "shell/HelpWindow.h"
#include "shell/InstanceSwitch.h"
#include "shell/Pane.h"
#include "shell/SelectStoreDialog.h"
#include "shell/ServerDialogs.h"
#include "shell/UpdateWindow.h"
#include "startup/Startup.h"
#include "store/Backup.h"
#include "store/Maintenance.h"
#include "store/NewStore.h"
#include "store/StoreRegistry.h"
#include "store/StoreSession.h"
#include "users/LogonDialog.h"
#include "util/AppPaths.h"
#include "util/ChildProcess.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelbra {

namespace {
constexpr int kCaptionLimit = 128; // store captions are held in at most this many characters
}

// The date is the executable file's last modification time, not a date fixed at build time,
// written with a two-digit day and month and a four-digit year.
QString MainWindowBase::buildLine() {
    const QDateTime d = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    return QStringLiteral("Сборка: %1").arg(d.toString(QStringLiteral("dd/MM/yyyy")));
}

MainWindowBase::MainWindowBase(StoreSession &ds, Interaction &ui, const QStringList &args)
    : QMainWindow(nullptr), m_ds(ds), m_ui(ui), m_args(args) {
    setObjectName(QStringLiteral("frmMain"));
    installContextHelp();
    auto *central = new QWidget(this);
    auto *lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto *bar = new QWidget(central);
    bar->setObjectName(QStringLiteral("pnlTop"));
    bar->setFixedHeight(61);
    auto *barLay = new QHBoxLayout(bar);
    barLay->setContentsMargins(0, 0, 0, 0);
    barLay->setSpacing(0);
    tlbarMainMenu = new QToolBar(bar);
    tlbarMainMenu->setObjectName(QStringLiteral("tlbarMainMenu"));
    tlbarMainMenu->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tlbarMainMenu->setIconSize(QSize(32, 32));
    barLay->addWidget(tlbarMainMenu);
    auto *sep = new QFrame(bar);
    sep->setFrameShape(QFrame::VLine);
    sep->setFrameShadow(QFrame::Sunken);
    barLay->addWidget(sep);
    pnlBrowserMenu = new QWidget(bar);
    pnlBrowserMenu->setObjectName(QStringLiteral("pnlBrowserMenu"));
    m_paneBarLayout = new QHBoxLayout(pnlBrowserMenu);
    m_paneBarLayout->setContentsMargins(0, 0, 0, 0);
    barLay->addWidget(pnlBrowserMenu, 1);
    tlbarExit = new QToolBar(bar);
    tlbarExit->setObjectName(QStringLiteral("tlbarExit"));
    tlbarExit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tlbarExit->setIconSize(QSize(32, 32));
    barLay->addWidget(tlbarExit);
    lay->addWidget(bar);

    pnlBrowser = new QLabel(central);
    pnlBrowser->setObjectName(QStringLiteral("pnlBrowser"));
    pnlBrowser->setFixedHeight(25);
    QFont strip(QStringLiteral("Arial"));
    strip.setPixelSize(19);
    strip.setBold(true);
    pnlBrowser->setFont(strip);
    pnlBrowser->setStyleSheet(QStringLiteral("color: #800000; padding-left: 6px;"));
    setHelpContext(pnlBrowser, 1023);
    lay->addWidget(pnlBrowser);

    // The tab bar is hidden and the widget holds a single tab, so it serves only as a framed page;
    // panes are placed over the splash panel in that tab's grid rather than as tabs.
    pgctrlMain = new QTabWidget(central);
    pgctrlMain->setObjectName(QStringLiteral("pgctrlMain"));
    pgctrlMain->tabBar()->hide();
    pgctrlMain->setDocumentMode(true);
    activePaneTab = new QWidget;
    activePaneTab->setObjectName(QStringLiteral("tbshtForActiveBrowser"));
    pgctrlMain->addTab(activePaneTab, QString());
    m_pageLayout = new QGridLayout(activePaneTab);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    pnlSplash = new QWidget(activePaneTab);
    pnlSplash->setObjectName(QStringLiteral("pnlSplash"));
    setHelpContext(pnlSplash, 1022);
    m_pageLayout->addWidget(pnlSplash, 0, 0);
    m_splashBlock = new QWidget(pnlSplash);
    auto *block = new QVBoxLayout(m_splashBlock);
    lblNameProgrammFront = new QLabel(m_splashBlock);
    lblNameProgrammFront->setObjectName(QStringLiteral("lblNameProgrammFront"));
    QFont big = lblNameProgrammFront->font();
    big.setPointSize(28);
    big.setBold(true);
    lblNameProgrammFront->setFont(big);
    lblNameProgrammFront->setAlignment(Qt::AlignCenter);
    lblBuildFront = new QLabel(m_splashBlock);
    lblBuildFront->setAlignment(Qt::AlignCenter);
    block->addWidget(lblNameProgrammFront);
    block->addWidget(lblBuildFront);
    // The notice belongs to pnlSplash but to no layout: centerSplash positions it below the name
    // block, and it stays hidden until runExitSequence shows it.
    shutdownNotice = new QLabel(QStringLiteral("Завершение работы...     "), pnlSplash);
    shutdownNotice->setObjectName(QStringLiteral("pnlShotDown"));
    QFont notice = shutdownNotice->font();
    notice.setPointSize(14);
    notice.setBold(true);
    shutdownNotice->setFont(notice);
    shutdownNotice->hide();
    lay->addWidget(pgctrlMain, 1);
    setCentralWidget(central);

    // The store-switch menu stays empty here; createWindow fills it once the store list can be
    // read.
    ppmnPass = new QMenu(this);
    ppmnPass->setObjectName(QStringLiteral("ppmnPass"));
    ppmnAbout = new QMenu(this);
    ppmnAbout->setObjectName(QStringLiteral("ppmnAbout"));
    mnitHelpIndex = ppmnAbout->addAction(QString());
    mnitHelpIndex->setObjectName(QStringLiteral("mnitHelpIndex"));
    mnitProductSite = ppmnAbout->addAction(QString());
    mnitProductSite->setObjectName(QStringLiteral("mnitProductSite"));
    mnitSoftSite = ppmnAbout->addAction(QStringLiteral("Сайт Korvane Soft..."));
    mnitSoftSite->setObjectName(QStringLiteral("mnitSoftSite"));
    ppmnAbout->addSeparator();
    mnitAbout = ppmnAbout->addAction(QStringLiteral("О программе..."));
    mnitAbout->setObjectName(QStringLiteral("mnitAbout"));
    mnitContextHelp = ppmnAbout->addAction(QStringLiteral("Что это такое?"));
    mnitContextHelp->setObjectName(QStringLiteral("mnitContextHelp"));
    mnitContextHelp->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    mnitContextHelp->setVisible(false);
    mnitHidden = new QMenu(this);
    mnitHidden->setObjectName(QStringLiteral("mnitHidden"));
    // The guide opens at the page of the screen in use, its contents beside it.
    connect(mnitHelpIndex, &QAction::triggered, this, [this] {
        // A context of zero or less means the pane has no topic of its own, and the guide's
        // contents open instead.
        const int context = ActivePane ? helpContextOf(ActivePane) : 0;
        if (context > 0)
            showHelpTopic(this, context);
        else
            showHelpContents(this);
    });

    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
}

MainWindowBase::~MainWindowBase() {
    // The session's callback captures this window, so it is cleared before the window goes; a late
    // end of work then calls nothing here.
    m_ds.onWorkEnded = nullptr;
    // Panes first: they refer to this window while they go.
    delete ActivePane;
}

// The toolbar owns the new button, and the caller keeps the returned pointer to set its menu or
// popup mode.
QToolButton *MainWindowBase::addCommand(QToolBar *bar, const QString &name, const QString &caption,
                                        const QIcon &icon) {
    auto *b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(icon);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

// With Qt::ApplicationShortcut the key works while any window of the program is active. With an
// empty action the item still takes its key but does nothing.
void MainWindowBase::addHiddenItem(const QString &name, const QKeySequence &key,
                                   const std::function<void()> &action) {
    auto *a = new QAction(this);
    a->setObjectName(name);
    a->setShortcut(key);
    a->setShortcutContext(Qt::ApplicationShortcut);
    if (action)
        connect(a, &QAction::triggered, this, action);
    mnitHidden->addAction(a);
    addAction(a); // shortcuts work although the menu is never shown
}

bool MainWindowBase::createWindow() {
    // 1-4
    setWindowState(Qt::WindowMaximized);
    flgAdvancedCanges = false;
    registerUpdateCommands();
    initMainWindow();
    // 5
    bool connected = false;
    // An exception from connectStore counts as a stop and sets end code 1. A plain false keeps
    // whatever end code connectStore set, which is 0 unless the start-up reported Stopped.
    try {
        connected = connectStore();
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        m_endCode = 1;
        connected = false;
    }
    if (!connected)
        return false;
    // 6
    mnitProductSite->setText(m_ds.ProjectName + QStringLiteral(" в Интернете..."));
    mnitHelpIndex->setText(QStringLiteral("Справка по ") + m_ds.ProjectName);
    // 7
    BrowsePeriod = defaultBrowsePeriod(QDate::currentDate());
    // Panes are parented to paneHost and fall back to the page tab when it is null; see hostPane.
    paneHost = activePaneTab;
    ActivePane = nullptr;
    // 8
    m_ds.loadUserParamString();
    // 9
    btnPass = addCommand(tlbarMainMenu, QStringLiteral("btnPass"), QStringLiteral("Переход"),
                         style()->standardIcon(QStyle::SP_BrowserReload));
    btnPass->setPopupMode(QToolButton::InstantPopup);
    btnPass->setMenu(ppmnPass);
    // With zero stores the button stays visible over an empty menu; only a list of exactly one
    // hides it.
    DbQuantity = readStoreList();
    ppmnPass->clear();
    // A widget placed on a QToolBar is shown or hidden through the QAction the toolbar made for
    // it, so that action is looked up here.
    for (QAction *a : tlbarMainMenu->actions())
        if (tlbarMainMenu->widgetForAction(a) == btnPass)
            btnPassAction = a;
    btnPassAction->setVisible(DbQuantity != 1);
    if (DbQuantity != 1) {
        for (int i = 0; i < lstIniDb.size(); ++i) {
            QAction *a = ppmnPass->addAction(style()->standardIcon(QStyle::SP_DriveHDIcon), lstIniDb[i]);
            a->setObjectName(QStringLiteral("mnitPass%1").arg(i));
            // Each item captures its own index, which mnBtnPassClick uses both as the position in
            // lstIniDb and as the number passed to a new process.
            connect(a, &QAction::triggered, this, [this, i] { mnBtnPassClick(i); });
        }
    }
    // 10: the help file is the viewer's business; it finds it beside the program.
    m_instances = std::make_unique<InstanceRegistry>();
    // Another instance asks this one to come forward. A minimized window is first restored
    // maximized, because raising alone would not bring it into view.
    connect(m_instances.get(), &InstanceRegistry::raiseRequested, this, [this] {
        if (isMinimized())
            showMaximized();
        raise();
        activateWindow();
    });
    // The session calls this when its running work ends. The exit is queued rather than run inside
    // the callback, so it starts from the event loop after the work's own calls have returned.
    m_ds.onWorkEnded = [this] {
        if (m_exitRequested)
            QTimer::singleShot(0, this, &MainWindowBase::requestExitFromSystem);
    };
    // Set only after every step succeeded. Before that, closeEvent accepts without asking, and
    // runExitSequence and requestExitFromSystem do nothing.
    m_started = true;
    return true;
}

void MainWindowBase::showModeLine(const QString &) {}

bool MainWindowBase::connectStore() {
    StoreStartup start(m_ds, m_ui);
    // Events are processed so the line is painted at once; the pause runs in a local event loop so
    // the window keeps repainting, and a pause of 0 or less skips it.
    start.showModeLine = [this](const QString &line) {
        showModeLine(line);
        QApplication::processEvents();
        if (StartPauseMs > 0) {
            QEventLoop wait;
            QTimer::singleShot(StartPauseMs, &wait, &QEventLoop::quit);
            wait.exec();
        }
    };
    start.showUpdateWindow = [this](StoreRegistry &master) {
        UpdateWindow w(m_ds, master, m_ui, flgAdvancedCanges);
        w.exec();
    };
    // The dialog gets the start-up's store-creation hook so a store can be made from the list.
    // start is captured by reference, which holds while start.run is running.
    start.showStoreList = [this, &start](StoreRegistry &master, QVector<StoreEntry> &list, bool management) {
        SelectStoreDialog dlg(m_ds, master, m_ui, list, management);
        dlg.createNewDB = start.createNewDB;
        return dlg.selectIndex();
    };
    start.createNewDB = [this, &start] {
        try {
            // Creation errors are shown here and not passed on, so a failed creation leaves the
            // start-up running.
            userCreateDB(m_ds, *start.master(), m_ui, QStringLiteral("Новая база данных"), 0);
        } catch (const std::exception &e) {
            m_ui.error(errorText(e));
        }
    };
    start.logon = [this] { return LogonDialog::logon(m_ds, m_ui); };
    start.offerServerSetup = [this](bool required) { return MasterSetupDialog::run(m_ds, m_ui, required); };
    start.askServerLogin = [this] { return ServerLogonDialog::run(m_ds, m_ui); };
    const StartResult r = start.run(m_args);
    // The registry is kept whatever the result, so readStoreList can use it later; a start that
    // never made one leaves m_master null.
    m_master = start.takeMaster();
    // Only Stopped sets end code 1. Any other result short of Ready ends the start with code 0.
    if (r == StartResult::Stopped)
        m_endCode = 1;
    if (r != StartResult::Ready)
        return false;
    // Master side only: a Client's marker would sit on the Master's disk among other computers'.
    if (m_ds.isMaster()) {
        const QString path = storeFilePath();
        // The previous run's marker is examined before clearStale removes leftovers and this run's
        // marker is created; runExitSequence resets the marker, so one that survives means that
        // step was never reached.
        m_abnormalEnd = OpenMarker::abnormalEnd(path);
        OpenMarker::clearStale(path);
        m_openMarker = std::make_unique<OpenMarker>(path);
    }
    lblNameProgrammFront->setText(AppPaths::programName() + QLatin1Char(' ') + StoreSession::getVersion());
    lblBuildFront->setText(buildLine());
    return true;
}

// A store caption longer than kCaptionLimit is cut to its first 128 characters, the same cut
// mnBtnPassClick and findRunningInstances apply, so their comparisons stay consistent. Without a
// registry the list is empty and 0 is returned.
int MainWindowBase::readStoreList() {
    lstIniDb.clear();
    if (!m_master)
        return 0;
    for (const StoreEntry &e : m_master->loadStoreList())
        lstIniDb.push_back(e.listCaption().left(kCaptionLimit));
    return int(lstIniDb.size());
}

// Each instance's store caption is the title after the project name and two more characters: for a
// 5-character name the caption starts at index 7. A blank project name matches every non-empty
// title.
int MainWindowBase::findRunningInstances() {
    lstTaskDb.clear();
    const QString name = m_ds.ProjectName.trimmed();
    for (const InstanceEntry &e : InstanceRegistry::runningInstances()) {
        if (e.Title.isEmpty() || !e.Title.startsWith(name))
            continue;
        lstTaskDb.push_back({e.Pid, e.Socket, e.Title.mid(name.size() + 2).left(kCaptionLimit)});
    }
    return int(lstTaskDb.size());
}

// An index outside the list is ignored. If a running instance already has the chosen store open,
// that instance is raised. Otherwise a new process starts with a 1-based argument: item 0 gives
// "B1".
void MainWindowBase::mnBtnPassClick(int n) {
    if (n < 0 || n >= lstIniDb.size())
        return;
    const QString wanted = lstIniDb[n].left(kCaptionLimit);
    findRunningInstances();
    for (const TaskStore &t : lstTaskDb)
        if (t.StoreCaption == wanted) {
            InstanceRegistry::raise(t.Socket);
            return;
        }
    startDetachedProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("B%1").arg(n + 1)});
}

void MainWindowBase::invokeHelpTopicHWND(QWidget *iHWND, int iTopic) {
    if (iTopic <= 0)
        return;
    showHelpTopic(iHWND, iTopic);
}

// Any open pane is closed first, so at most one is active. ActivePane and the captions are set
// before run, because run hosts the pane through this window; paneOpened is emitted only after run
// returns.
Pane *MainWindowBase::openPane(const PaneFactory &make, std::unique_ptr<PaneInfo> PInfo) {
    if (ActivePane)
        closePane();
    if (!PInfo)
        PInfo = std::make_unique<PaneInfo>();
    Pane *pane = make(this);
    ActivePane = pane;
    pnlBrowser->setText(pane->caption());
    setWindowTitle(windowCaptionWith(pane->caption()));
    pane->run(std::move(PInfo));
    Q_EMIT paneOpened(pane);
    return pane;
}

// An exception from paneClosing is held so that the toolbar is still handed back and the pane
// still deleted; the message comes after the captions are restored, and only when report is set.
void MainWindowBase::closePane(bool report) {
    Pane *pane = ActivePane;
    if (!pane)
        return;
    QString failure;
    try {
        pane->paneClosing();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    pane->takeToolbarBack();
    delete pane; // forgets itself through paneDestroyed
    // With no pane open, the strip and the window title go back to the store's caption.
    pnlBrowser->setText(m_ds.DataBaseCaption);
    setWindowTitle(getMainCaption());
    if (report && !failure.isEmpty())
        m_ui.error(failure);
}

void MainWindowBase::hostPaneToolbar(QToolBar *toolbar) {
    m_paneBarLayout->addWidget(toolbar);
    toolbar->show();
}

// The pane takes the same grid cell as the splash panel, and raise puts it on top, so it covers
// the splash instead of sitting beside it.
void MainWindowBase::hostPane(Pane *pane) {
    pane->setParent(paneHost ? paneHost : activePaneTab);
    m_pageLayout->addWidget(pane, 0, 0);
    pane->raise();
}

// Only the active pane is forgotten; a pane that was never active or was already replaced leaves
// ActivePane unchanged.
void MainWindowBase::paneDestroyed(Pane *pane) {
    if (ActivePane == pane)
        ActivePane = nullptr;
}

QString MainWindowBase::windowCaptionWith(const QString &paneCaption) {
    // A pane without a caption (the start page) adds no dangling " - ".
    const QString caption = getMainCaption();
    return paneCaption.isEmpty() ? caption : caption + QStringLiteral(" - ") + paneCaption;
}

// The instance registry exists only from createWindow's step 10 until the exit sequence resets it,
// so outside that span only the window and application titles change.
void MainWindowBase::updateCaptions() {
    setWindowTitle(windowCaptionWith(ActivePane ? ActivePane->caption() : QString()));
    Interaction::setApplicationTitle(getAppTitle());
    if (m_instances)
        m_instances->setTitle(getAppTitle());
}

// Example: a 800x600 panel and a 300x100 block put the block at (250,250) and the notice's top at
// 350. A panel smaller than the block clamps the position to 0 rather than going negative.
void MainWindowBase::centerSplash() {
    m_splashBlock->adjustSize();
    const QSize s = m_splashBlock->size();
    const int x = (pnlSplash->width() - s.width()) / 2;
    const int y = (pnlSplash->height() - s.height()) / 2;
    m_splashBlock->move(qMax(0, x), qMax(0, y));
    shutdownNotice->adjustSize();
    shutdownNotice->move(qMax(0, (pnlSplash->width() - shutdownNotice->width()) / 2),
                         qMax(0, y) + s.height());
}

void MainWindowBase::resizeEvent(QResizeEvent *e) {
    QMainWindow::resizeEvent(e);
    centerSplash();
}

void MainWindowBase::copyBackupFolders(const QString &rezFolder) {
    for (const char *kind : {"Reserv", "Yesterday", "Week"})
        copyBackupFolder(m_ds, m_ui, QString::fromLatin1(kind), rezFolder);
}

// Repeated calls do nothing once m_closed is set. Errors from closing the pane are dropped so the
// exit always goes on to save and back up.
void MainWindowBase::runExitSequence() {
    if (!m_started || m_closed)
        return;
    m_closed = true;
    try {
        closePane(false);
    } catch (...) {
    }
    shutdownNotice->show();
    centerSplash();
    try {
        m_ds.saveUserParamString();
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    // Lets the shutdown notice paint before the slow close and backup.
    QApplication::processEvents();
    const bool masterSide = m_ds.isMaster();
    QString rez;
    if (masterSide) {
        try {
            // The copy folder is read from the store's options while the store is still open,
            // since closeAndBackup closes it. If reading fails, the folder stays empty and is
            // still passed on to copyBackupFolders.
            rez = options::getRezFolder(m_ds);
        } catch (const std::exception &) {
        }
    }
    closeAndBackup(m_ds, m_ui);
    m_openMarker.reset(); // an orderly end
    if (masterSide)
        copyBackupFolders(rez);
    // From here this instance no longer answers raise requests from other instances.
    m_instances.reset();
}

QString MainWindowBase::storeFilePath() {
    return backupStorePath(m_ds, m_ds.dbMain().databaseName());
}

// Modal windows are kept because the dialog that asked for the work is usually one of them. The
// connection name is saved before disconnecting so the same store can be opened again.
bool MainWindowBase::runWithStoreClosed(const std::function<void()> &work) {
    if (m_ds.workRunning()) {
        m_ui.error(m_ds.busyRefusal(QStringLiteral("Закрытие базы данных возможно")));
        return false;
    }
    // The program's other windows work on the store; the dialog that asked stays.
    if (!closeOtherWindows(true))
        return false;
    closePane();
    const QString conn = m_ds.dbMain().databaseName();
    try {
        m_ds.saveUserParamString();
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    m_ds.dbMain().closeDataSets();
    m_ds.disconnect();
    try {
        // An error in the work is reported, but reopening is still attempted. The result is true
        // in either case, even when reopening fails, since that failure has its own message asking
        // for a restart.
        work();
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
    }
    try {
        m_ds.connect(conn);
        m_ds.loadUserParamString();
    } catch (const std::exception &e) {
        m_ui.error(QStringLiteral("Не удалось снова открыть базу «%1». Перезапустите программу.\r\r")
                       .arg(m_ds.DataBaseCaption) +
                   errorText(e));
    }
    return true;
}

bool MainWindowBase::readyToLeave() {
    if (m_ds.workRunning()) {
        // The question is asked only the first time; once the exit has been requested, any later
        // close waits for the work to stop without asking again.
        if (!m_exitRequested) {
            const MsgButton answer = m_ui.question(
                getAppTitle(),
                QStringLiteral(
                    "Идёт %1.\rПрервать и выйти из программы? Всё, что не завершено, будет отменено.")
                    .arg(m_ds.runningWorkName()),
                MsgIcon::Question, int(MsgButton::Yes) | int(MsgButton::No), MsgButton::No);
            if (answer != MsgButton::Yes)
                return false;
        }
        // The work rolls back at its next step; the program leaves when it has ended.
        m_exitRequested = true;
        m_ds.requestWorkStop();
        return false;
    }
    // The program's other windows (the import, confirmation windows, the sheet viewer) end
    // their work before the store closes; one that will not close keeps the program.
    m_closingWindows = true;
    if (!closeOtherWindows(false)) {
        m_closingWindows = false;
        return false;
    }
    return true;
}

// Windows are closed one at a time; at the first refusal the loop stops and returns false, and the
// windows already closed stay closed.
bool MainWindowBase::closeOtherWindows(bool keepModal) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && !(keepModal && w->isModal()) && !w->close())
            return false;
    // Windows that free themselves on closing go now, while the store is still open for them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

void MainWindowBase::requestExitFromSystem() {
    if (!m_started || m_closed)
        return;
    m_exitRequested = true;
    // The exit waits for the work to stop; onWorkEnded calls this method again once the work has
    // ended.
    if (m_ds.workRunning()) {
        m_ds.requestWorkStop();
        return; // onWorkEnded comes back here
    }
    // The check repeats on each queued call until no modal window is left, then close() runs
    // closeEvent. There, with m_exitRequested already set, readyToLeave asks no question.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // Its own event loop has to end before the exit can run.
        modal->close();
        QTimer::singleShot(0, this, &MainWindowBase::requestExitFromSystem);
        return;
    }
    close();
}

void MainWindowBase::closeEvent(QCloseEvent *e) {
    // Before the start has completed the window closes without asking, and runExitSequence returns
    // at once because m_started is false.
    if (m_started && !m_closed && !readyToLeave()) {
        e->ignore();
        return;
    }
    runExitSequence();
    e->accept();
}

} // namespace kelbra
