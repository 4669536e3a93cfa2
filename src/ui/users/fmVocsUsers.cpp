/*
 * Shows and edits USERS rows through the qrySelect dataset: the grid lists names and the
 * administrator flag, and the card adds the name field, a rights label and a password action.
 * TfrmVocsUsersRights adds the permission editor. It reads DATA2 into lstUserPermissions in
 * PrepareEdit, lets ticks change that list in memory, and writes it back as a permission string in
 * BeforePost, reached from the dataset's beforePost hook. Ticking the users-directory command also
 * sets ISADMIN.
 */
#include "users/fmVocsUsers.h"

#include "directories/VocsCore.h"
#include "shell/fmMainProto.h"
#include "users/fmEnterPassword.h"
#include "util/DBGridUtil.h"
#include "util/Errors.h"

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
// Key prefix of the users-directory entry in the permission table, compared in SyncAdministrator.
const QString kUsersPermissionPrefix = key::PermissionUsers;
// Item data role holding an index into lstUserPermissions, which is how list items find their
// entry.
enum { PermissionRole = Qt::UserRole + 1 };
} // namespace

TfrmVocsUsers::TfrmVocsUsers(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui)
    : TfrmVocs(main, ds, ui) {
    setObjectName(QStringLiteral("frmVocsUsers"));
    setWindowTitle(QStringLiteral("Пользователи"));
    TableName = QStringLiteral("USERS");
    SetUsersStatements(qrySelect);
    model->displayText = [](const QString &field, const QVariant &v) {
        if (field == QLatin1String("ISADMIN"))
            return v.toInt() == 1 ? QStringLiteral("Да") : QString();
        return DatasetModel::defaultText(v);
    };
    SetGridColumns(*dbgrdBrowse, {{QStringLiteral("LNAM"), Qt::AlignLeft, QStringLiteral("Имя пользователя"), 350, {}},
                                  {QStringLiteral("ISADMIN"), Qt::AlignLeft, QStringLiteral("Администратор"), 0, {}}});
    // No filter here: every user fits on one screen.
    pnlFilter->hide();
    mnitFilter->setVisible(false);

    QLineEdit *name = AddEditField(QStringLiteral("Имя"), QStringLiteral("LNAM"), 50, true);
    lblRights = new QLabel(pnlFields);
    lblRights->setObjectName(QStringLiteral("lblRights"));
    const int row = layFields->indexOf(name);
    int r, c, rs, cs;
    layFields->getItemPosition(row, &r, &c, &rs, &cs);
    layFields->addWidget(lblRights, r, 2);

    btnPassword = tlbarBrowserMenu->addAction(QStringLiteral("Пароль"));
    btnPassword->setObjectName(QStringLiteral("btnPassword"));
    btnPassword->setToolTip(QStringLiteral("Сменить пароль пользователя"));
    btnPassword->setVisible(false);
    connect(btnPassword, &QAction::triggered, this, [this] { btnPasswordClick(); });
    // Every post of the dataset first calls BeforePost through this pane.
    qrySelect.beforePost = [this](db::Dataset &) { BeforePost(); };
}

bool TfrmVocsUsers::GetUserPermission(TdtmdlDataStoreProto &ds, const QString &iPermissionString) {
    return kelbra::GetUserPermission(ds, iPermissionString);
}

// The select text depends on whether the show/hide button is down.
void TfrmVocsUsers::PrepareSelect() { qrySelect.setSelectSql(UsersSelectSql(btnShowHide->isChecked())); }

void TfrmVocsUsers::SetButtons(bool iBrowse, bool iView, bool iEdit) {
    TfrmVocs::SetButtons(iBrowse, iView, iEdit);
    btnPassword->setVisible(iView);
}

void TfrmVocsUsers::InitNewRow() {
    // A new user is an administrator with every permission until the card says otherwise.
    qrySelect.setValue(QStringLiteral("DATA2"), QString());
    // 1 is the value the grid shows as "Да".
    qrySelect.setValue(QStringLiteral("ISADMIN"), 1);
}

void TfrmVocsUsers::CheckHide(bool pressed) {
    // Only hiding is refused: pressed false, or a row whose ISADMIN is not 1, passes.
    if (pressed && qrySelect.asInteger(QStringLiteral("ISADMIN")) == 1)
        throw UserError(QStringLiteral("Администратора скрыть нельзя."));
}

void TfrmVocsUsers::BeforePost() {
    // The name is trimmed first, so a name of spaces only is refused like an empty one.
    if (qrySelect.asString(QStringLiteral("LNAM")).trimmed().isEmpty())
        throw UserError(QStringLiteral("Укажите имя пользовтеля!"));
}

void TfrmVocsUsers::ShowRights() {
    // With no current record (recNo below 0) the label shows the simple-user text.
    const bool admin = qrySelect.recNo() >= 0 && qrySelect.asInteger(QStringLiteral("ISADMIN")) == 1;
    lblRights->setText(admin ? QStringLiteral("имеет права Администратора")
                             : QStringLiteral("имеет права простого пользователя"));
    lblRights->setStyleSheet(admin ? QStringLiteral("color: red") : QStringLiteral("color: teal"));
}

void TfrmVocsUsers::LoadCard() {
    TfrmVocs::LoadCard();
    if (qrySelect.active())
        ShowRights();
}

void TfrmVocsUsers::btnPasswordClick() {
    if (!CardShown() || qrySelect.recNo() < 0)
        return;
    db::EditIfBrowsing(qrySelect);
    // A cancelled entry keeps the stored password: only a confirmed entry replaces it (two
    // empty entries remove it).
    QString password;
    // EnterPassword gives back the hashed form, so PASSW never receives the typed text.
    if (TfrmEnterPassword::EnterPassword(m_ui, this, password))
        qrySelect.setValue(QStringLiteral("PASSW"), password);
}

TfrmVocsUsersRights::TfrmVocsUsersRights(TfrmMainProto *main)
    : TfrmVocsUsers(main, main->DataStore(), main->UI()) {
    // init runs after the TfrmVocsUsers part is complete, so layFields already holds the name row.
    init();
}

TfrmVocsUsersRights::TfrmVocsUsersRights(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui)
    : TfrmVocsUsers(main, ds, ui) {
    init();
}

void TfrmVocsUsersRights::init() {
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
    // The two groups take a new row below the existing fields: commands over columns 0-1,
    // operations in column 2.
    const int row = layFields->rowCount();
    layFields->addWidget(commands, row, 0, 1, 2);
    layFields->addWidget(operations, row, 2);
    commands->setMinimumHeight(260);

    connect(chlbxCommands, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem *cur) { CommandSelected(cur); });
    connect(chlbxCommands, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) { CommandTicked(item); });
    connect(chlbxOperations, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (m_filling)
            return;
        const int i = item->data(PermissionRole).toInt();
        // Operation ticks change only the in-memory list; DATA2 receives them in BeforePost.
        lstUserPermissions[i].Allowed = item->checkState() == Qt::Checked;
    });
}

void TfrmVocsUsersRights::PrepareEdit() {
    // Each edit starts again from the row's stored DATA2, dropping ticks from an earlier edit that
    // was not posted.
    lstUserPermissions = LoadPermissions(qrySelect.asString(QStringLiteral("DATA2")));
    FillPermissions();
}

void TfrmVocsUsersRights::FillPermissions() {
    m_filling = true;
    chlbxCommands->clear();
    chlbxOperations->clear();
    lblOperations->setText(QStringLiteral("-"));
    const auto &table = PermissionTable();
    for (int i = 0; i < lstUserPermissions.size(); ++i) {
        const TUserPermission &p = lstUserPermissions[i];
        // Code 0 rows are bold headings that cannot be ticked, Code 1 rows are checkable commands,
        // and higher codes are operations left to ShowOperations.
        if (p.Code > 1)
            continue;
        auto *item = new QListWidgetItem(table[p.Entry].Caption, chlbxCommands);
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
    // Cleared before selecting, so CommandSelected reacts to the new current row; ShowOperations
    // is also called directly.
    m_filling = false;
    for (int r = 0; r < chlbxCommands->count(); ++r)
        if (lstUserPermissions[chlbxCommands->item(r)->data(PermissionRole).toInt()].Code != 0) {
            chlbxCommands->setCurrentRow(r);
            ShowOperations(chlbxCommands->item(r)->data(PermissionRole).toInt());
            break;
        }
}

void TfrmVocsUsersRights::ShowOperations(int item) {
    m_filling = true;
    chlbxOperations->clear();
    const TUserPermission &command = lstUserPermissions[item];
    for (int i = 0; i < lstUserPermissions.size(); ++i) {
        const TUserPermission &p = lstUserPermissions[i];
        // An operation belongs to the command with the same Entry: for a command with Entry 4,
        // that is every entry with Entry 4 and Code 2 or more.
        if (p.Entry != command.Entry || p.Code < 2)
            continue;
        auto *row = new QListWidgetItem(OperationCaption(p.Code), chlbxOperations);
        row->setData(PermissionRole, i);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(p.Allowed ? Qt::Checked : Qt::Unchecked);
    }
    lblOperations->setText(PermissionTable()[command.Entry].Caption);
    // Operations of a forbidden command are hidden, and their ticks stay in the list.
    chlbxOperations->setVisible(command.Allowed);
    m_filling = false;
}

void TfrmVocsUsersRights::SyncAdministrator(int item) {
    // Access to the users directory and administrator rights go together.
    const TUserPermission &p = lstUserPermissions[item];
    // Only the users-directory command itself (Code 1) counts; its operations and every other
    // entry leave ISADMIN alone. Ticking that command sets ISADMIN to 1, and unticking it sets 0.
    if (PermissionTable()[p.Entry].KeyPrefix != kUsersPermissionPrefix || p.Code != 1)
        return;
    db::EditIfBrowsing(qrySelect);
    qrySelect.setValue(QStringLiteral("ISADMIN"), p.Allowed ? 1 : 0);
    ShowRights();
}

void TfrmVocsUsersRights::CommandSelected(QListWidgetItem *current) {
    if (m_filling || !current)
        return;
    const int i = current->data(PermissionRole).toInt();
    if (lstUserPermissions[i].Code == 0)
        return;
    ShowOperations(i);
    // Merely selecting a command during Edit or Insert also applies its tick to ISADMIN again.
    if (qrySelect.state() == db::DatasetState::Edit || qrySelect.state() == db::DatasetState::Insert)
        SyncAdministrator(i);
}

void TfrmVocsUsersRights::CommandTicked(QListWidgetItem *item) {
    if (m_filling || !item)
        return;
    const int i = item->data(PermissionRole).toInt();
    if (lstUserPermissions[i].Code == 0)
        return;
    lstUserPermissions[i].Allowed = item->checkState() == Qt::Checked;
    // The operations list belongs to the selected command, so only that command's own tick shows
    // or hides it.
    if (chlbxCommands->currentItem() == item)
        chlbxOperations->setVisible(lstUserPermissions[i].Allowed);
    SyncAdministrator(i);
}

void TfrmVocsUsersRights::BeforePost() {
    TfrmVocsUsers::BeforePost();
    // An empty list, as when PrepareEdit has not run, leaves DATA2 as the row holds it, such as
    // the empty string set by InitNewRow.
    if (!lstUserPermissions.isEmpty())
        qrySelect.setValue(QStringLiteral("DATA2"), BuildPermissionString(lstUserPermissions));
}

// The menu item opens the rights pane.
void OpenUsersPane(TfrmMainProto &main) { main.OpenPaneOf<TfrmVocsUsersRights>(); }

} // namespace kelbra
