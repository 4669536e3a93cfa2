/*
 * Implements the shared main window: a top bar, a caption strip and a one-page area where at most
 * one pane is hosted over a splash block, together with start-up, switching between stores and
 * shutdown. Create runs its steps in a fixed order and sets m_started only at the end, and the
 * exit paths and showEvent check that flag. OpenPane, ClosePane and PaneDestroyed keep ActivePane,
 * the caption strip and the title in step. closeEvent may refuse while work runs or another window
 * stays open; otherwise the exit sequence runs once, saving user settings and closing the store
 * with a backup.
 */
#include "shell/fmMainProto.h"

#include "options/Options.h"
#include "shell/HelpViewer.h"
#include "shell/InstanceSwitch.h"
#include "shell/fmPane.h"
#include "shell/fmSelectStore.h"
#include "shell/fmUpdate.h"
#include "store/Backup.h"
#include "store/DataStore.h"
#include "store/Master.h"
#include "store/NewStore.h"
#include "store/Startup.h"
#include "users/fmUserLogon.h"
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

// The period runs from the first day of the previous month to ten days after today, both at
// midnight. For a today on the 15th, that is the 1st of last month to the 25th of this month.
TPeriod DefaultBrowsePeriod(const QDate &today) {
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    return {QDateTime(first, QTime(0, 0)), QDateTime(today.addDays(10), QTime(0, 0))};
}

// The build line is the modification time of the running executable, formatted day/month/year, so
// it changes whenever the file is rewritten.
QString TfrmMainProto::BuildLine() {
    const QDateTime d = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    return QStringLiteral("Сборка: %1").arg(d.toString(QStringLiteral("dd/MM/yyyy")));
}

TfrmMainProto::TfrmMainProto(TdtmdlDataStoreProto &ds, Interaction &ui, const QStringList &args)
    : QMainWindow(nullptr), m_ds(ds), m_ui(ui), m_args(args) {
    setObjectName(QStringLiteral("frmMain"));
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
    lay->addWidget(pnlBrowser);

    pgctrlMain = new QTabWidget(central);
    pgctrlMain->setObjectName(QStringLiteral("pgctrlMain"));
    // The tab bar is hidden because the widget holds only one page, used as the stacking area for
    // the splash and the active pane.
    pgctrlMain->tabBar()->hide();
    pgctrlMain->setDocumentMode(true);
    tbshtForActiveBrowser = new QWidget;
    tbshtForActiveBrowser->setObjectName(QStringLiteral("tbshtForActiveBrowser"));
    pgctrlMain->addTab(tbshtForActiveBrowser, QString());
    m_pageLayout = new QGridLayout(tbshtForActiveBrowser);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    pnlSplash = new QWidget(tbshtForActiveBrowser);
    pnlSplash->setObjectName(QStringLiteral("pnlSplash"));
    // The splash and panes share grid cell (0,0). A hosted pane is raised above the splash and
    // covers it.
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
    // This notice is shown only during the exit sequence, just below the centred name block.
    pnlShotDown = new QLabel(QStringLiteral("Завершение работы...     "), pnlSplash);
    pnlShotDown->setObjectName(QStringLiteral("pnlShotDown"));
    QFont notice = pnlShotDown->font();
    notice.setPointSize(14);
    notice.setBold(true);
    pnlShotDown->setFont(notice);
    pnlShotDown->hide();
    lay->addWidget(pgctrlMain, 1);
    setCentralWidget(central);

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
    // This menu holds the shortcut actions and is never popped up.
    mnitHidden = new QMenu(this);
    mnitHidden->setObjectName(QStringLiteral("mnitHidden"));
    connect(mnitHelpIndex, &QAction::triggered, this, [this] { ShowHelpContents(this); });

    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
}

TfrmMainProto::~TfrmMainProto() {
    // The callback is cleared so that work ending after this point cannot call into a destroyed
    // window.
    m_ds.OnWorkEnded = nullptr;
    // Panes first: they refer to this window while they go.
    delete ActivePane;
}

QToolButton *TfrmMainProto::addCommand(QToolBar *bar, const QString &name, const QString &caption, const QIcon &icon) {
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

void TfrmMainProto::addHiddenItem(const QString &name, const QKeySequence &key, const std::function<void()> &action) {
    auto *a = new QAction(this);
    a->setObjectName(name);
    a->setShortcut(key);
    // ApplicationShortcut makes the key work in any window of the program, not only when the main
    // window has focus.
    a->setShortcutContext(Qt::ApplicationShortcut);
    if (action)
        connect(a, &QAction::triggered, this, action);
    mnitHidden->addAction(a);
    addAction(a); // shortcuts work although the menu is never shown
}

bool TfrmMainProto::Create() {
    // 1-4
    setWindowState(Qt::WindowMaximized);
    // The flag is cleared before InitMainWindow so a derived class can set it there. ConnectStore
    // reads it when it builds the update window.
    flgAdvancedCanges = false;
    RegisterUpdateCommands();
    InitMainWindow();
    // 5
    bool connected = false;
    try {
        // An exception counts as a failed connect and sets end code 1. A plain false return leaves
        // the end code to ConnectStore.
        connected = ConnectStore();
    } catch (const std::exception &e) {
        m_ui.error(ErrorText(e));
        m_endCode = 1;
        connected = false;
    }
    if (!connected)
        return false;
    // 6
    mnitProductSite->setText(m_ds.ProjectName + QStringLiteral(" в Интернете..."));
    mnitHelpIndex->setText(QStringLiteral("Справка по ") + m_ds.ProjectName);
    // 7
    BrowsePeriod = DefaultBrowsePeriod(QDate::currentDate());
    PaneControl = tbshtForActiveBrowser;
    ActivePane = nullptr;
    // 8
    m_ds.LoadUserParamString();
    // 9
    btnPass = addCommand(tlbarMainMenu, QStringLiteral("btnPass"), QStringLiteral("Переход"),
                         style()->standardIcon(QStyle::SP_BrowserReload));
    btnPass->setPopupMode(QToolButton::InstantPopup);
    btnPass->setMenu(ppmnPass);
    // DbQuantity is the number of stores in the master's list, or 0 when there is no master.
    DbQuantity = ReadStoreList();
    ppmnPass->clear();
    // QToolBar wraps an added widget in an action, and that action, not the button, must be hidden
    // to take the button out of the bar.
    for (QAction *a : tlbarMainMenu->actions())
        if (tlbarMainMenu->widgetForAction(a) == btnPass)
            btnPassAction = a;
    // With exactly one store there is nowhere to switch to, so the button is hidden. Each menu
    // item i later calls mnBtnPassClick(i).
    btnPassAction->setVisible(DbQuantity != 1);
    if (DbQuantity != 1) {
        for (int i = 0; i < lstIniDb.size(); ++i) {
            QAction *a = ppmnPass->addAction(style()->standardIcon(QStyle::SP_DriveHDIcon), lstIniDb[i]);
            a->setObjectName(QStringLiteral("mnitPass%1").arg(i));
            connect(a, &QAction::triggered, this, [this, i] { mnBtnPassClick(i); });
        }
    }
    // 10: the help file is the viewer's business; it finds it beside the program.
    m_instances = std::make_unique<TInstanceRegistry>();
    // When another instance asks this one to come forward, it is restored maximized if it was
    // minimized.
    connect(m_instances.get(), &TInstanceRegistry::raiseRequested, this, [this] {
        if (isMinimized())
            showMaximized();
        raise();
        activateWindow();
    });
    // When running work ends after an exit was asked for, the exit is retried from the event loop
    // rather than inside the work's callback.
    m_ds.OnWorkEnded = [this] {
        if (m_exitRequested)
            QTimer::singleShot(0, this, &TfrmMainProto::RequestExitFromSystem);
    };
    m_started = true;
    return true;
}

void TfrmMainProto::showModeLine(const QString &) {}

bool TfrmMainProto::ConnectStore() {
    TStoreStartup start(m_ds, m_ui);
    // Each start-up step shows its mode line and repaints. When StartPauseMs is positive, it then
    // waits that long in a local event loop so the line can be read.
    start.showModeLine = [this](const QString &line) {
        showModeLine(line);
        QApplication::processEvents();
        if (StartPauseMs > 0) {
            QEventLoop wait;
            QTimer::singleShot(StartPauseMs, &wait, &QEventLoop::quit);
            wait.exec();
        }
    };
    start.showUpdateWindow = [this](TdtmdlMaster &master) {
        TfrmUpdate w(m_ds, master, m_ui, flgAdvancedCanges);
        w.exec();
    };
    // The store list dialog gets the same createNewDB callback as the start-up, so a store can be
    // created from the list.
    start.showStoreList = [this, &start](TdtmdlMaster &master, QVector<TStoreEntry> &list, bool management) {
        TfrmSelectStore dlg(m_ds, master, m_ui, list, management);
        dlg.createNewDB = start.createNewDB;
        return dlg.SelectIndex();
    };
    start.createNewDB = [this, &start] {
        try {
            UserCreateDB(m_ds, *start.master(), m_ui, QStringLiteral("Новая база данных"), 0);
        } catch (const std::exception &e) {
            m_ui.error(ErrorText(e));
        }
    };
    start.logon = [this] { return TfrmUserLogon::Logon(m_ds, m_ui); };
    const TStartResult r = start.Run(m_args);
    // The master is taken whatever the result, so ReadStoreList and store creation can use it
    // later. Stopped sets end code 1, and any result other than Ready fails the connect.
    m_master = start.takeMaster();
    if (r == TStartResult::Stopped)
        m_endCode = 1;
    if (r != TStartResult::Ready)
        return false;
    lblNameProgrammFront->setText(AppPaths::programName() + QLatin1Char(' ') + TdtmdlDataStoreProto::GetVersion());
    lblBuildFront->setText(BuildLine());
    return true;
}

int TfrmMainProto::ReadStoreList() {
    lstIniDb.clear();
    if (!m_master)
        return 0;
    for (const TStoreEntry &e : m_master->LoadStoreList())
        lstIniDb.push_back(e.ListCaption().left(kCaptionLimit));
    return int(lstIniDb.size());
}

int TfrmMainProto::FindRunningInstances() {
    lstTaskDb.clear();
    const QString name = m_ds.ProjectName.trimmed();
    for (const TInstanceEntry &e : TInstanceRegistry::RunningInstances()) {
        // Only titles that start with this project name count. The caption is taken after the name
        // and two more characters, so a title "Name: Store" yields "Store".
        if (e.Title.isEmpty() || !e.Title.startsWith(name))
            continue;
        lstTaskDb.push_back({e.Pid, e.Socket, e.Title.mid(name.size() + 2).left(kCaptionLimit)});
    }
    return int(lstTaskDb.size());
}

void TfrmMainProto::mnBtnPassClick(int n) {
    if (n < 0 || n >= lstIniDb.size())
        return;
    // If a running instance already shows the chosen store, it is raised. Otherwise a new copy of
    // the program starts with B and the 1-based index, for example B3 for menu item 2.
    const QString wanted = lstIniDb[n].left(kCaptionLimit);
    FindRunningInstances();
    for (const TTaskDb &t : lstTaskDb)
        if (t.StoreCaption == wanted) {
            TInstanceRegistry::Raise(t.Socket);
            return;
        }
    StartDetachedProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("B%1").arg(n + 1)});
}

void TfrmMainProto::InvokeHelpTopicHWND(QWidget *iHWND, int iTopic) {
    // Topics of 0 or below show nothing.
    if (iTopic <= 0)
        return;
    ShowHelpTopic(iHWND, iTopic);
}

TfrmPane *TfrmMainProto::OpenPane(const PaneFactory &make, std::unique_ptr<TPaneInfo> PInfo) {
    // Only one pane exists at a time, so the previous one is closed before the factory builds the
    // new one.
    if (ActivePane)
        ClosePane();
    // A pane opened without info gets a default TPaneInfo, so Run never receives null.
    if (!PInfo)
        PInfo = std::make_unique<TPaneInfo>();
    TfrmPane *pane = make(this);
    // ActivePane is set before Run, so code running inside Run already finds the pane.
    ActivePane = pane;
    pnlBrowser->setText(pane->Caption());
    setWindowTitle(GetMainCaption() + QStringLiteral(" - ") + pane->Caption());
    pane->Run(std::move(PInfo));
    Q_EMIT paneOpened(pane);
    return pane;
}

void TfrmMainProto::ClosePane(bool report) {
    TfrmPane *pane = ActivePane;
    if (!pane)
        return;
    QString failure;
    try {
        // A failure in PaneClosing does not stop the close: the toolbar is returned and the pane
        // deleted anyway. The error is shown afterwards only when report is true.
        pane->PaneClosing();
    } catch (const std::exception &e) {
        failure = ErrorText(e);
    }
    pane->TakeToolbarBack();
    delete pane; // forgets itself through PaneDestroyed
    pnlBrowser->setText(m_ds.DataBaseCaption);
    setWindowTitle(GetMainCaption());
    if (report && !failure.isEmpty())
        m_ui.error(failure);
}

void TfrmMainProto::HostPaneToolbar(QToolBar *toolbar) {
    m_paneBarLayout->addWidget(toolbar);
    toolbar->show();
}

void TfrmMainProto::HostPane(TfrmPane *pane) {
    // A pane goes into PaneControl when that is set, otherwise into the page, and is placed in the
    // shared grid cell and raised over the splash.
    pane->setParent(PaneControl ? PaneControl : tbshtForActiveBrowser);
    m_pageLayout->addWidget(pane, 0, 0);
    pane->raise();
}

void TfrmMainProto::PaneDestroyed(TfrmPane *pane) {
    if (ActivePane == pane)
        ActivePane = nullptr;
}

void TfrmMainProto::UpdateCaptions() {
    const QString caption = GetMainCaption();
    setWindowTitle(ActivePane ? caption + QStringLiteral(" - ") + ActivePane->Caption() : caption);
    Interaction::setApplicationTitle(GetAppTitle());
    if (m_instances)
        m_instances->SetTitle(GetAppTitle());
}

// Centres the name block in the splash area, clamping to 0 when the area is smaller, and puts the
// shutdown notice just below it. For example, an 800-pixel-wide area and a 300-wide block give x =
// 250.
void TfrmMainProto::CenterSplash() {
    m_splashBlock->adjustSize();
    const QSize s = m_splashBlock->size();
    const int x = (pnlSplash->width() - s.width()) / 2;
    const int y = (pnlSplash->height() - s.height()) / 2;
    m_splashBlock->move(qMax(0, x), qMax(0, y));
    pnlShotDown->adjustSize();
    pnlShotDown->move(qMax(0, (pnlSplash->width() - pnlShotDown->width()) / 2), qMax(0, y) + s.height());
}

void TfrmMainProto::resizeEvent(QResizeEvent *e) {
    QMainWindow::resizeEvent(e);
    CenterSplash();
}

void TfrmMainProto::CopyBackupFolders(const QString &rezFolder) {
    // Each of the three backup kinds is copied into the same folder.
    for (const char *kind : {"Reserv", "Yesterday", "Week"})
        CopyBackupFolder(m_ds, m_ui, QString::fromLatin1(kind), rezFolder);
}

void TfrmMainProto::RunExitSequence() {
    // m_closed lets the sequence run at most once, and m_started keeps it from running for a
    // window whose Create did not finish.
    if (!m_started || m_closed)
        return;
    m_closed = true;
    try {
        // Errors from closing the pane are neither reported nor allowed to stop the exit.
        ClosePane(false);
    } catch (...) {
    }
    pnlShotDown->show();
    CenterSplash();
    try {
        m_ds.SaveUserParamString();
    } catch (const std::exception &e) {
        m_ui.error(ErrorText(e));
    }
    QApplication::processEvents();
    // The backup folder is read only on the master side, before CloseAndBackup closes the store,
    // and the backup folders are copied to it afterwards. If reading it fails, the folder stays
    // empty.
    const bool masterSide = m_ds.IsMaster();
    QString rez;
    if (masterSide) {
        try {
            rez = TfrmOptions::GetRezFolder(m_ds);
        } catch (const std::exception &) {
        }
    }
    CloseAndBackup(m_ds, m_ui);
    if (masterSide)
        CopyBackupFolders(rez);
    // The instance registry is released last, after the store is closed.
    m_instances.reset();
}

bool TfrmMainProto::ReadyToLeave() {
    // While work runs, the window never closes at once. The first request asks the user; once
    // confirmed, or if an exit was already requested, the work is told to stop and the close is
    // refused, and OnWorkEnded retries it later.
    if (m_ds.WorkRunning()) {
        if (!m_exitRequested) {
            const MsgButton answer = m_ui.question(
                GetAppTitle(),
                QStringLiteral("Идёт %1.\rПрервать и выйти из программы? Всё, что не завершено, будет отменено.")
                    .arg(m_ds.RunningWorkName()),
                MsgIcon::Question, int(MsgButton::Yes) | int(MsgButton::No), MsgButton::No);
            if (answer != MsgButton::Yes)
                return false;
        }
        // The work rolls back at its next step; the program leaves when it has ended.
        m_exitRequested = true;
        m_ds.RequestWorkStop();
        return false;
    }
    // The program's other windows (the import, confirmation windows, the sheet viewer) end
    // their work before the store closes; one that will not close keeps the program.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && !w->close())
            return false;
    // Windows that free themselves on closing go now, while the store is still open for them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

void TfrmMainProto::RequestExitFromSystem() {
    if (!m_started || m_closed)
        return;
    m_exitRequested = true;
    // This path asks no question: a system request stops running work outright.
    if (m_ds.WorkRunning()) {
        m_ds.RequestWorkStop();
        return; // OnWorkEnded comes back here
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // Its own event loop has to end before the exit can run.
        modal->close();
        QTimer::singleShot(0, this, &TfrmMainProto::RequestExitFromSystem);
        return;
    }
    close();
}

void TfrmMainProto::closeEvent(QCloseEvent *e) {
    // Before start-up finished, or after the exit sequence ran, the close is accepted without
    // checks, and RunExitSequence then returns at once.
    if (m_started && !m_closed && !ReadyToLeave()) {
        e->ignore();
        return;
    }
    RunExitSequence();
    e->accept();
}

} // namespace kelbra
