#pragma once
// The main window of this program: its toolbar commands, the Service menu, the hidden
// shortcuts, the splash window of the start-up and store creation from the menu.
#include "shell/MainWindowBase.h"

class QToolButton;

namespace kelbra {

class SplashWindow;

class MainWindow : public MainWindowBase {
    Q_OBJECT
public:
    MainWindow(StoreSession &ds, Interaction &ui, const QStringList &args);
    ~MainWindow() override;

    QString getMainCaption() override;
    void initMainWindow() override;
    bool connectStore() override;
    void registerUpdateCommands() override;
    bool useStartupDialog() override { return true; }
    int getOwnerID() const { return 0; }
    // Disables the commands the logged-on user may not use (a stored "N"); once per run.
    virtual void applyUserPermissions();
    // The menu command "Добавить новую базу данных...".
    void userCreateDB(const QString &iDefStoreCapt, int iDefStorePrice);

    void btnOrderClick();
    void mnitOptionsClick();
    void mnitSQLExecClick();
    void mnitSQLMonitorClick();
    void mnitAboutClick();
    // "Резервные копии…": the dialog of the open store's copies.
    void mnitBackupsClick();
    // "Обслуживание базы": validation and sweep, reported; then the rebuild when asked for.
    void mnitMaintenanceClick();

    QToolButton *btnOrder, *btnRequest, *btnOrders, *btnPrices, *btnSuppliers, *btnService, *btnHelp,
        *btnExit;
    QMenu *ppmnService;
    QAction *mnitOwner, *mnitDirectoryUsers, *mnitOptions, *mnitAddStore, *mnitBackups, *mnitMaintenance;
    QMenu *mnitOptions_First;
    SplashWindow *frmSplash = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void showModeLine(const QString &line) override;

private:
    void formShow();
    void saveScreenshots();
    // Imports whose confirmation the program's end cut short (a crash, a killed process): the
    // supplier's previous list is offered back, one question for each.
    void offerCheckAfterAbnormalEnd();
    void offerUnconfirmedImportsBack();
    // The pictures of a search, the help, and an import through its screens (file dialog, firm,
    // mapping, confirmation), driven as a user would; KELBRA_SCREENSHOT_FILTER, _PRICE and _FIRM
    // name the search text, the price file and its supplier.
    void saveWorkScreenshots(const QString &dir);
    void saveChangesScreenshot(const QString &dir);
    bool m_shown = false;
};

} // namespace kelbra
