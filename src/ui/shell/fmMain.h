#pragma once
// The main window of this program: its toolbar commands, the Service menu, the hidden
// shortcuts, the splash window of the start-up and store creation from the menu.
#include "shell/fmMainProto.h"

class QToolButton;

namespace kelbra {

class TfrmSplash;

class TfrmMain : public TfrmMainProto {
    Q_OBJECT
public:
    TfrmMain(TdtmdlDataStoreProto &ds, Interaction &ui, const QStringList &args);
    ~TfrmMain() override;

    QString GetMainCaption() override;
    void InitMainWindow() override;
    bool ConnectStore() override;
    void RegisterUpdateCommands() override;
    bool UseStartupDialog() override { return true; }
    int GetOwnerID() const { return 0; }
    // Disables the commands the logged-on user may not use (a stored "N"); once per run.
    virtual void ApplyUserPermissions();
    // The menu command "Добавить новую базу данных...".
    void UserCreateDB(const QString &iDefStoreCapt, int iDefStorePrice);

    void btnZakazClick();
    void mnitOptionsClick();
    void mnitSQLExecClick();
    void mnitSQLMonitorClick();
    void mnitAboutClick();

    QToolButton *btnZakaz, *btnZayav, *btnOrders, *btnPrices, *btnSuppliers, *btnService, *btnHelp, *btnExit;
    QMenu *ppmnService;
    QAction *mnitOwner, *mnitVocsUsers, *mnitOptions, *mnitAddStore;
    QMenu *mnitOptions_First;
    TfrmSplash *frmSplash = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void showModeLine(const QString &line) override;

private:
    void FormShow();
    void saveScreenshots();
    bool m_shown = false;
};

} // namespace kelbra
