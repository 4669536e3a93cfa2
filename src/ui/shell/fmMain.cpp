/*
 * Builds the concrete main window on top of TfrmMainProto: the toolbar buttons and Service menu,
 * the hidden keyboard shortcuts, a splash window shown while the store connects, and the enabling
 * of commands by the user's rights. ConnectStore shows the splash, lets the base class open the
 * store, then adds the Help button and applies permissions. The first showEvent after start-up
 * posts FormShow, which updates captions, may open the start page and deletes the splash. Some
 * buttons open real panes; others open TfrmNotBuiltPane with the class name and caption of the
 * screen they stand for.
 */
#include "shell/fmMain.h"

#include "directories/fmVocsInsert.h"
#include "directories/fmVocsSuppliers.h"
#include "options/fmOptions.h"
#include "prices/fmPricesBrowser.h"
#include "prices/fmViewPrice.h"
#include "script/fmSQLExec.h"
#include "script/fmSQLMonitor.h"
#include "shell/fmPanes.h"
#include "shell/fmSplash.h"
#include "store/DataStore.h"
#include "store/Master.h"
#include "store/NewStore.h"
#include "store/Startup.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "users/Permissions.h"
#include "users/fmVocsUsers.h"
#include "store/StoredKeys.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace kelbra {

TfrmMain::TfrmMain(TdtmdlDataStoreProto &ds, Interaction &ui, const QStringList &args)
    : TfrmMainProto(ds, ui, args) {
    // The splash lives until FormShow deletes it. The destructor deletes it if start-up never got
    // that far, which is why FormShow resets the pointer to null.
    frmSplash = new TfrmSplash;
    QStyle *st = style();
    // Helper for commands without a built screen. Each click opens a TfrmNotBuiltPane with the
    // given class name and caption, both captured by value so they outlive the constructor.
    auto paneCommand = [this](QToolButton *b, const QString &cls, const QString &caption) {
        connect(b, &QToolButton::clicked, this, [this, cls, caption] {
            OpenPane([cls, caption](TfrmMainProto *m) { return new TfrmNotBuiltPane(m, cls, caption); });
        });
    };
    btnZakaz = addCommand(tlbarMainMenu, QStringLiteral("btnZakaz"), QStringLiteral("Заказать"),
                          st->standardIcon(QStyle::SP_FileDialogContentsView));
    btnZakaz->setWhatsThis(QStringLiteral("5001"));
    connect(btnZakaz, &QToolButton::clicked, this, &TfrmMain::btnZakazClick);
    btnZayav = addCommand(tlbarMainMenu, QStringLiteral("btnZayav"), QStringLiteral("Заявки"),
                          st->standardIcon(QStyle::SP_FileDialogDetailedView));
    paneCommand(btnZayav, QStringLiteral("TfrmOperBrowserInOrder"), QStringLiteral("Заявки"));
    btnOrders = addCommand(tlbarMainMenu, QStringLiteral("btnOrders"), QStringLiteral("Заказы"),
                           st->standardIcon(QStyle::SP_FileDialogListView));
    paneCommand(btnOrders, QStringLiteral("TfrmOperBrowserOrder"), QStringLiteral("Заказы"));
    btnPrices = addCommand(tlbarMainMenu, QStringLiteral("btnPrices"), QStringLiteral("Прайсы"),
                           st->standardIcon(QStyle::SP_DirIcon));
    connect(btnPrices, &QToolButton::clicked, this, [this] { OpenPaneOf<TfrmPricesBrowser>(); });
    btnSuppliers = addCommand(tlbarMainMenu, QStringLiteral("btnSuppliers"), QStringLiteral("Партнеры"),
                              st->standardIcon(QStyle::SP_DirHomeIcon));
    connect(btnSuppliers, &QToolButton::clicked, this, [this] { OpenPartnersPane(*this); });

    ppmnService = new QMenu(this);
    ppmnService->setObjectName(QStringLiteral("ppmnService"));
    mnitOwner = ppmnService->addAction(QStringLiteral("Карточка"));
    mnitOwner->setObjectName(QStringLiteral("mnitOwner"));
    // Errors from opening the owner card are shown to the user instead of leaving the slot. The
    // owner ID passed is always 0, from GetOwnerID.
    connect(mnitOwner, &QAction::triggered, this, [this] {
        try {
            OpenOwnerCard(this, m_ds, m_ui, GetOwnerID());
        } catch (const std::exception &e) {
            m_ui.error(ErrorText(e));
        }
    });
    mnitVocsUsers = ppmnService->addAction(QStringLiteral("Пользователи"));
    mnitVocsUsers->setObjectName(QStringLiteral("mnitVocsUsers"));
    connect(mnitVocsUsers, &QAction::triggered, this, [this] { OpenUsersPane(*this); });
    mnitOptions_First = ppmnService->addMenu(QStringLiteral("Настройки"));
    mnitOptions_First->setObjectName(QStringLiteral("mnitOptions_First"));
    mnitOptions = mnitOptions_First->addAction(QStringLiteral("Опции..."));
    mnitOptions->setObjectName(QStringLiteral("mnitOptions"));
    connect(mnitOptions, &QAction::triggered, this, &TfrmMain::mnitOptionsClick);
    mnitAddStore = mnitOptions_First->addAction(QStringLiteral("Добавить новую базу данных..."));
    mnitAddStore->setObjectName(QStringLiteral("mnitAddStore"));
    // Store creation from the menu uses the caption shown and price 0. It does nothing when
    // start-up obtained no master registry.
    connect(mnitAddStore, &QAction::triggered, this,
            [this] { UserCreateDB(QStringLiteral("Новая база данных"), 0); });
    btnService = addCommand(tlbarMainMenu, QStringLiteral("btnService"), QStringLiteral("Сервис"),
                            st->standardIcon(QStyle::SP_FileDialogInfoView));
    btnService->setMenu(ppmnService);
    btnService->setPopupMode(QToolButton::InstantPopup);

    btnExit = addCommand(tlbarExit, QStringLiteral("btnExit"), QStringLiteral("Выход"),
                         st->standardIcon(QStyle::SP_DialogCloseButton));
    connect(btnExit, &QToolButton::clicked, this, &QWidget::close);

    // These actions sit in the hidden menu but are also added to the window as application-wide
    // shortcuts, so Ctrl+Alt+M, Ctrl+Alt+S, F12 and F11 work although no menu item is visible.
    addHiddenItem(QStringLiteral("mnitSQLMonitor"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M),
                  [this] { mnitSQLMonitorClick(); });
    addHiddenItem(QStringLiteral("mnitSQLExec"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
                  [this] { mnitSQLExecClick(); });
    addHiddenItem(QStringLiteral("mnitService"), QKeySequence(Qt::Key_F12), [this] { btnService->showMenu(); });
    addHiddenItem(QStringLiteral("mnitOrder"), QKeySequence(Qt::Key_F11), [this] { btnZakazClick(); });
    // These two are registered with an empty action, so the key is taken but nothing is connected
    // to it.
    addHiddenItem(QStringLiteral("mnitWhatIsIt"), QKeySequence(Qt::SHIFT | Qt::Key_F1), {});
    addHiddenItem(QStringLiteral("mnitCtrlAltW"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W), {});
    // mnitAbout and the two site items are created by the base constructor, so they exist before
    // these connections are made.
    connect(mnitAbout, &QAction::triggered, this, &TfrmMain::mnitAboutClick);
    connect(mnitProductSite, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://korvane.example/kelbra"))); });
    connect(mnitSoftSite, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://korvane.example/"))); });
}

TfrmMain::~TfrmMain() { delete frmSplash; }

QString TfrmMain::GetMainCaption() { return m_ds.ProjectName + QStringLiteral(": ") + m_ds.DataBaseCaption; }

// Create clears flgAdvancedCanges before calling this, so setting it here makes this program's
// update window always show the help page.
void TfrmMain::InitMainWindow() { flgAdvancedCanges = true; }

void TfrmMain::RegisterUpdateCommands() { lstCommands.RegisterUpdateCommands(m_ds, m_ui); }

// The base class calls this with each mode line during start-up. After FormShow the splash is
// gone, hence the null check.
void TfrmMain::showModeLine(const QString &line) {
    if (frmSplash)
        frmSplash->SetModeLine(line);
}

bool TfrmMain::ConnectStore() {
    // The splash has to be on screen before the base start-up blocks, and processEvents paints it
    // first.
    frmSplash->show();
    frmSplash->raise();
    QApplication::processEvents();
    // On failure the splash is only hidden; the destructor frees it.
    if (!TfrmMainProto::ConnectStore()) {
        frmSplash->hide();
        return false;
    }
    pnlBrowser->setText(m_ds.DataBaseCaption);
    // The project name is set only after a successful connect. Create builds its menu captions
    // from it right after ConnectStore returns, so they see the program name.
    m_ds.ProjectName = AppPaths::programName();
    // The Help button and the rest come after the commands of the base creation.
    btnHelp = addCommand(tlbarMainMenu, QStringLiteral("btnHelp"), QStringLiteral("Справка"),
                         style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    btnHelp->setMenu(ppmnAbout);
    btnHelp->setPopupMode(QToolButton::InstantPopup);
    // Permissions are applied last, once every guarded button and menu item exists.
    ApplyUserPermissions();
    return true;
}

void TfrmMain::showEvent(QShowEvent *e) {
    TfrmMainProto::showEvent(e);
    // m_started is set at the end of Create, so any show before start-up finished is ignored, and
    // m_shown makes FormShow run only once. The zero timer defers FormShow until the window is
    // laid out, so CenterSplash sees its final size.
    if (!m_shown && m_started) {
        m_shown = true;
        QTimer::singleShot(0, this, &TfrmMain::FormShow);
    }
}

void TfrmMain::FormShow() {
    UpdateCaptions();
    CenterSplash();
    if (TfrmFirstStart::ShouldShow(*this))
        OpenPaneOf<TfrmFirstStart>();
    // The splash is deleted only after the main window and any start page are up.
    delete frmSplash;
    frmSplash = nullptr;
    // When KELBRA_SCREENSHOT names a folder, the screenshots start 1.5 seconds later.
    if (!qEnvironmentVariableIsEmpty("KELBRA_SCREENSHOT"))
        QTimer::singleShot(1500, this, &TfrmMain::saveScreenshots);
}

// KELBRA_SCREENSHOT=<folder>: pictures of the main window, the options pane, the price search
// and the price-list browser for the project's documentation, taken from the running program.
void TfrmMain::saveScreenshots() {
    const QString dir = qEnvironmentVariable("KELBRA_SCREENSHOT");
    grab().save(dir + QStringLiteral("/screenshot-main.png"));
    mnitOptionsClick();
    // Each step waits 800 ms for the previous pane to open before grabbing. The order is main
    // window, options, price search (through btnZakazClick), then the price browser, and opening
    // each pane closes the one before.
    QTimer::singleShot(800, this, [this, dir] {
        grab().save(dir + QStringLiteral("/screenshot-options.png"));
        btnZakazClick();
        QTimer::singleShot(800, this, [this, dir] {
            grab().save(dir + QStringLiteral("/screenshot-search.png"));
            btnPrices->click();
            QTimer::singleShot(800, this, [this, dir] { grab().save(dir + QStringLiteral("/screenshot-prices.png")); });
        });
    });
}

void TfrmMain::ApplyUserPermissions() {
    QStringList refused;
    bool unreadable = false;
    try {
        // The returned list holds the permission keys refused to this user; a key in that list
        // disables its command.
        refused = RefusedMainWindowCommands(m_ds);
    } catch (const std::exception &e) {
        // Rights that cannot be read are not granted: every guarded command stays off.
        unreadable = true;
        m_ui.error(QStringLiteral("Не удалось прочитать права пользователя:\r\r") + ErrorText(e));
    }
    // Each permission key, built with 1, is paired with the command it guards. The loop disables a
    // command when its key is refused or when the rights could not be read at all.
    const std::pair<QString, std::function<void()>> commands[] = {
        {key::permission(key::PermissionOrdering, 1), [this] { btnZakaz->setEnabled(false); }},
        {key::permission(key::PermissionRequests, 1), [this] { btnZayav->setEnabled(false); }},
        {key::permission(key::PermissionOrders, 1), [this] { btnOrders->setEnabled(false); }},
        {key::permission(key::PermissionPrices, 1), [this] { btnPrices->setEnabled(false); }},
        {key::permission(key::PermissionPartners, 1), [this] { btnSuppliers->setEnabled(false); }},
        {key::permission(key::PermissionOwnerCard, 1), [this] { mnitOwner->setEnabled(false); }},
        {key::permission(key::PermissionUsers, 1), [this] { mnitVocsUsers->setEnabled(false); }},
        {key::permission(key::PermissionOptions, 1), [this] { mnitOptions_First->setEnabled(false); }},
    };
    for (const auto &[permission, disable] : commands)
        if (unreadable || refused.contains(permission))
            disable();
}

void TfrmMain::btnZakazClick() {
    // F11 reaches here too: a user without "Заказать" is refused on both ways.
    if (!btnZakaz->isEnabled())
        return;
    OpenPaneOf<TfrmViewPrice>();
}

void TfrmMain::mnitOptionsClick() { OpenPaneOf<ui::TfrmPriceOptions>(); }

void TfrmMain::mnitSQLExecClick() {
    // The window is parented to the main window, so Qt deletes it with the main window at the
    // latest.
    auto *w = new TfrmSQLExec(m_ui, this);
    w->Run(m_ds.dbMain(), false);
}

void TfrmMain::mnitSQLMonitorClick() {
    auto *w = new TfrmSQLMonitor(this);
    w->show();
}

void TfrmMain::mnitAboutClick() {
    // The about box shows the mode line for the store's current mode and runs modally. Because it
    // is parented to this window, it is freed only when the main window goes.
    auto *about = new TfrmAboutNew(TStoreStartup::ModeLine(m_ds.Mode()), this);
    about->exec();
}

void TfrmMain::UserCreateDB(const QString &iDefStoreCapt, int iDefStorePrice) {
    if (!m_master)
        return;
    try {
        kelbra::UserCreateDB(m_ds, *m_master, m_ui, iDefStoreCapt, iDefStorePrice);
    } catch (const std::exception &e) {
        m_ui.error(ErrorText(e));
    }
}

} // namespace kelbra
