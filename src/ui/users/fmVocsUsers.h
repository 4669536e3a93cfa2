#pragma once
// The users directory: USERS rows with the administrator flag and the password, and the
// permission editor of TfrmVocsUsersRights (two check lists over the permission table whose
// result is written to DATA2 before the row is posted).
#include "directories/fmVocs.h"
#include "users/Permissions.h"
#include "store/StoredKeys.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace kelbra {

class TfrmVocsUsers : public TfrmVocs {
    Q_OBJECT
public:
    TfrmVocsUsers(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui);

    using TfrmVocs::Run;
    void PrepareSelect() override;
    QString GridLayoutKey() const override { return key::UsersLayout; }
    void SetSelectParams() override {}
    void SetButtons(bool iBrowse, bool iView, bool iEdit) override;

    // The permission check of every screen (reads DATA2 of the logged-on user at each call).
    static bool GetUserPermission(TdtmdlDataStoreProto &ds, const QString &iPermissionString);

    QAction *btnPassword;
    QLabel *lblRights;

    void btnPasswordClick();

protected:
    void InitNewRow() override;
    void CheckHide(bool pressed) override;
    void LoadCard() override;
    // Checks and completes the row before it is posted.
    virtual void BeforePost();
    void ShowRights();
};

class TfrmVocsUsersRights : public TfrmVocsUsers {
    Q_OBJECT
public:
    QString GridLayoutKey() const override { return key::UserRightsLayout; }
    explicit TfrmVocsUsersRights(TfrmMainProto *main);
    TfrmVocsUsersRights(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui);

    QVector<TUserPermission> lstUserPermissions;
    QListWidget *chlbxCommands;
    QListWidget *chlbxOperations;
    QLabel *lblOperations;

    void PrepareEdit() override;

protected:
    void BeforePost() override;

private:
    void init();
    void FillPermissions();
    void ShowOperations(int item);
    void CommandSelected(QListWidgetItem *current);
    void CommandTicked(QListWidgetItem *item);
    void SyncAdministrator(int item);
    bool m_filling = false;
};

// The Service menu item "Пользователи".
void OpenUsersPane(TfrmMainProto &main);

} // namespace kelbra
