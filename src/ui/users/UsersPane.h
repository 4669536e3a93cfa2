#pragma once
// The users directory: USERS rows with the administrator flag and the password, and the
// permission editor of UserRightsPane (two check lists over the permission table whose
// result is written to DATA2 before the row is posted).
#include "directories/DirectoryPane.h"
#include "store/StoredKeys.h"
#include "users/Permissions.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace kelbra {

class UserDirectory;

class UsersPane : public DirectoryPane {
    Q_OBJECT
public:
    UsersPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);

    using DirectoryPane::run;
    QString gridLayoutKey() const override { return key::UsersLayout; }
    void setButtons(bool iBrowse, bool iView, bool iEdit) override;

    // The permission check of every screen (reads DATA2 of the logged-on user at each call).
    static bool getUserPermission(StoreSession &ds, const QString &iPermissionString);

    QAction *btnPassword;
    QLabel *lblRights;

    void btnPasswordClick();

protected:
    UserDirectory &users();
    void loadCard() override;
    void showRights();
};

class UserRightsPane : public UsersPane {
    Q_OBJECT
public:
    QString gridLayoutKey() const override { return key::UserRightsLayout; }
    explicit UserRightsPane(MainWindowBase *main);
    UserRightsPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);

    QVector<UserPermission> lstUserPermissions;
    QListWidget *chlbxCommands;
    QListWidget *chlbxOperations;
    QLabel *lblOperations;

    void prepareEdit() override;

private:
    void init();
    void fillPermissions();
    void showOperations(int item);
    void commandSelected(QListWidgetItem *current);
    void commandTicked(QListWidgetItem *item);
    void syncAdministrator(int item);
    bool m_filling = false;
};

// The Service menu item "Пользователи".
void openUsersPane(MainWindowBase &main);

} // namespace kelbra
