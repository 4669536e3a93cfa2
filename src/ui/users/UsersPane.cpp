/*
 * Shows the USERS directory through a UserDirectory: the grid lists names with "Да" for
 * administrators, and the card adds the name field, a rights label and a password action.
 * UserRightsPane adds the permission editor, which keeps lstUserPermissions as its one working
 * copy. Each list item stores its index into that copy under PermissionRole, and each tick updates
 * the copy and passes the whole vector to UserDirectory::setPermissions. m_filling stops the
 * lists' own signals from writing back while they are being filled.
 */
#include "users/UsersPane.h"

#include "directories/Directories.h"
#include "shell/MainWindowBase.h"
#include "users/PasswordDialog.h"
#include "users/UserDirectory.h"
#include "users/UserRules.h"
#include "util/DataGrid.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelbra {

namespace {
// Item data role holding an index into lstUserPermissions, so items map back to their entries even
// though each list skips some of them.
enum { PermissionRole = Qt::UserRole + 1 };
} // namespace

UsersPane::UsersPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : DirectoryPane(main, ds, ui, std::make_unique<UserDirectory>(ds)) {
    setObjectName(QStringLiteral("frmVocsUsers"));
    setWindowTitle(QStringLiteral("Пользователи"));
    model->displayText = [](const QString &field, const QVariant &v) {
        // Only 1 shows as "Да"; 0 or any other value shows blank.
        if (field == QLatin1String("ISADMIN"))
            return v.toInt() == 1 ? QStringLiteral("Да") : QString();
        return DatasetModel::defaultText(v);
    };
    setGridColumns(*dbgrdBrowse,
                   {{QStringLiteral("LNAM"), Qt::AlignLeft, QStringLiteral("Имя пользователя"), 350, {}},
                    {QStringLiteral("ISADMIN"), Qt::AlignLeft, QStringLiteral("Администратор"), 0, {}}});
    // No filter here: every user fits on one screen.
    pnlFilter->hide();
    mnitFilter->setVisible(false);

    QLineEdit *name = addEditField(QStringLiteral("Имя"), QStringLiteral("LNAM"), 50, true);
    lblRights = new QLabel(pnlFields);
    lblRights->setObjectName(QStringLiteral("lblRights"));
    // The rights label goes in the name field's grid row, third column, so it reads beside the
    // name.
    const int row = layFields->indexOf(name);
    int r, c, rs, cs;
    layFields->getItemPosition(row, &r, &c, &rs, &cs);
    layFields->addWidget(lblRights, r, 2);

    btnPassword = tlbarBrowserMenu->addAction(QStringLiteral("Пароль"));
    btnPassword->setObjectName(QStringLiteral("btnPassword"));
    btnPassword->setToolTip(QStringLiteral("Сменить пароль пользователя"));
    // Hidden until setButtons reports view mode.
    btnPassword->setVisible(false);
    connect(btnPassword, &QAction::triggered, this, [this] { btnPasswordClick(); });
}

UserDirectory &UsersPane::users() {
    return static_cast<UserDirectory &>(table());
}

bool UsersPane::getUserPermission(StoreSession &ds, const QString &iPermissionString) {
    return kelbra::getUserPermission(ds, iPermissionString);
}

void UsersPane::setButtons(bool iBrowse, bool iView, bool iEdit) {
    DirectoryPane::setButtons(iBrowse, iView, iEdit);
    // The password action follows the view flag alone, after the base class has set its own
    // buttons.
    btnPassword->setVisible(iView);
}

void UsersPane::showRights() {
    const bool admin = users().currentAdministrator();
    lblRights->setText(admin ? QStringLiteral("имеет права Администратора")
                             : QStringLiteral("имеет права простого пользователя"));
    lblRights->setStyleSheet(admin ? QStringLiteral("color: red") : QStringLiteral("color: teal"));
}

void UsersPane::loadCard() {
    DirectoryPane::loadCard();
    // Without active rows there is no user to describe, so the label keeps its previous text.
    if (table().rows().active())
        showRights();
}

void UsersPane::btnPasswordClick() {
    if (!cardShown() || !table().hasCurrentRow())
        return;
    // A cancelled entry keeps the stored password: only a confirmed entry replaces it (two
    // empty entries remove it).
    QString password;
    // enterNewPassword returns the typed text, and setPassword receives it as typed.
    if (PasswordDialog::enterNewPassword(m_ui, this, password))
        users().setPassword(password);
}

UserRightsPane::UserRightsPane(MainWindowBase *main) : UsersPane(main, main->dataStore(), main->UI()) {
    // Both constructors run init after the UsersPane part is built, so pnlFields and layFields
    // already hold the name row.
    init();
}

UserRightsPane::UserRightsPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : UsersPane(main, ds, ui) {
    init();
}

void UserRightsPane::init() {
    setObjectName(QStringLiteral("frmVocsUsersRights"));
    auto *commands = new QGroupBox(QStringLiteral("Разрещение/Запрет Кнопок и Меню"), pnlFields);
    auto *cl = new QVBoxLayout(commands);
    chlbxCommands = new QListWidget(commands);
    chlbxCommands->setObjectName(QStringLiteral("chlbxCommands"));
    cl->addWidget(chlbxCommands);
    auto *operations = new QGroupBox(QStringLiteral("Разрещение/Запрет операций"), pnlFields);
    auto *ol = new QVBoxLayout(operations);
    lblOperations = new QLabel(QStringLiteral("-"), operations);
    lblOperations->setObjectName(QStringLiteral("lblOperations"));
    ol->addWidget(lblOperations);
    chlbxOperations = new QListWidget(operations);
    chlbxOperations->setObjectName(QStringLiteral("chlbxOperations"));
    ol->addWidget(chlbxOperations);
    // The two groups go in a new row under the existing fields: commands spanning columns 0-1,
    // operations in column 2.
    const int row = layFields->rowCount();
    layFields->addWidget(commands, row, 0, 1, 2);
    layFields->addWidget(operations, row, 2);
    commands->setMinimumHeight(260);

    connect(chlbxCommands, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem *cur) { commandSelected(cur); });
    connect(chlbxCommands, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { commandTicked(item); });
    connect(chlbxOperations, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (m_filling)
            return;
        const int i = item->data(PermissionRole).toInt();
        // Operation ticks go straight into the working copy, and the whole vector goes to the
        // directory.
        lstUserPermissions[i].Allowed = item->checkState() == Qt::Checked;
        users().setPermissions(lstUserPermissions);
    });
}

void UserRightsPane::prepareEdit() {
    lstUserPermissions = users().currentPermissions();
    // The freshly read list is handed back at once, so the directory holds it even if nothing is
    // ticked.
    users().setPermissions(lstUserPermissions);
    fillPermissions();
}

void UserRightsPane::fillPermissions() {
    m_filling = true;
    chlbxCommands->clear();
    chlbxOperations->clear();
    lblOperations->setText(QStringLiteral("-"));
    const auto &table = permissionTable();
    for (int i = 0; i < lstUserPermissions.size(); ++i) {
        const UserPermission &p = lstUserPermissions[i];
        // Code 0 entries are headings, shown bold and not checkable; code 1 entries are the
        // checkable commands; codes 2 and above are operations, listed by showOperations instead.
        if (p.Code > 1)
            continue;
        auto *item = new QListWidgetItem(table[p.Entry].caption, chlbxCommands);
        item->setData(PermissionRole, i);
        if (p.Code == 0) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
            item->setFlags(Qt::ItemIsEnabled);
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(p.Allowed ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Cleared before the selection below so that commandSelected reacts to it; showOperations is
    // then called directly as well, so the operations list is filled either way.
    m_filling = false;
    for (int r = 0; r < chlbxCommands->count(); ++r)
        if (lstUserPermissions[chlbxCommands->item(r)->data(PermissionRole).toInt()].Code != 0) {
            chlbxCommands->setCurrentRow(r);
            showOperations(chlbxCommands->item(r)->data(PermissionRole).toInt());
            break;
        }
}

void UserRightsPane::showOperations(int item) {
    m_filling = true;
    chlbxOperations->clear();
    const UserPermission &command = lstUserPermissions[item];
    for (int i = 0; i < lstUserPermissions.size(); ++i) {
        const UserPermission &p = lstUserPermissions[i];
        // Operations belong to a command by sharing its Entry: for a command with Entry 3, every
        // entry with Entry 3 and Code 2 or more is listed.
        if (p.Entry != command.Entry || p.Code < 2)
            continue;
        auto *row = new QListWidgetItem(operationCaption(p.Code), chlbxOperations);
        row->setData(PermissionRole, i);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(p.Allowed ? Qt::Checked : Qt::Unchecked);
    }
    lblOperations->setText(permissionTable()[command.Entry].caption);
    // A forbidden command hides its operations without changing their stored ticks.
    chlbxOperations->setVisible(command.Allowed);
    m_filling = false;
}

void UserRightsPane::syncAdministrator(int item) {
    // The rights label is redrawn only when followPermission returns true.
    if (users().followPermission(lstUserPermissions[item]))
        showRights();
}

void UserRightsPane::commandSelected(QListWidgetItem *current) {
    if (m_filling || !current)
        return;
    const int i = current->data(PermissionRole).toInt();
    if (lstUserPermissions[i].Code == 0)
        return;
    showOperations(i);
    // Selecting a command while the row is being edited also passes that command to
    // followPermission.
    if (table().editing())
        syncAdministrator(i);
}

void UserRightsPane::commandTicked(QListWidgetItem *item) {
    if (m_filling || !item)
        return;
    const int i = item->data(PermissionRole).toInt();
    if (lstUserPermissions[i].Code == 0)
        return;
    lstUserPermissions[i].Allowed = item->checkState() == Qt::Checked;
    users().setPermissions(lstUserPermissions);
    // Ticking a command that is not selected leaves the operations list, which belongs to another
    // command, as it is.
    if (chlbxCommands->currentItem() == item)
        chlbxOperations->setVisible(lstUserPermissions[i].Allowed);
    syncAdministrator(i);
}

void openUsersPane(MainWindowBase &main) {
    // The menu item opens the rights pane, which includes everything UsersPane shows.
    main.openPaneOf<UserRightsPane>();
}

} // namespace kelbra
