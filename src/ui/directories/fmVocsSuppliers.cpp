/*
 * Sets up the partners directory over PARTS: the grid shows the name and the city, the card gets
 * the partner fields, and the selection toolbar gets a hidden "Новый". PrepareSelect limits the
 * query to type 1 and InitNewRow gives new rows type 1, so the rows added here appear in this
 * list. As a pane it applies the user's permissions; as a chooser it applies them too, hides the
 * pane toolbar and shows "Новый". SelectPartner runs a chooser and frees it whether Run returns or
 * throws.
 */
#include "directories/fmVocsSuppliers.h"
#include "util/Interaction.h"

#include "directories/VocsCore.h"
#include "shell/fmMainProto.h"
#include "users/Permissions.h"
#include "util/DBGridUtil.h"
#include "util/Errors.h"
#include "store/StoredKeys.h"

#include <QLineEdit>
#include <QToolBar>

namespace kelbra {

TfrmVocsSuppliers::TfrmVocsSuppliers(TfrmMainProto *main) : TfrmVocs(main, main->DataStore(), main->UI()) { init(); }

TfrmVocsSuppliers::TfrmVocsSuppliers(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui)
    : TfrmVocs(main, ds, ui) {
    init();
}

void TfrmVocsSuppliers::init() {
    setObjectName(QStringLiteral("frmVocsSuppliers"));
    setWindowTitle(QStringLiteral("Партнеры"));
    TableName = QStringLiteral("PARTS");
    SetPartsStatements(qrySelect);
    SetGridColumns(*dbgrdBrowse, {{QStringLiteral("LNAM"), Qt::AlignLeft, QStringLiteral("Название"), 350, {}},
                                  {QStringLiteral("CITY"), Qt::AlignLeft, QStringLiteral("Город"), 295, {}}});
    for (const TCardField &f : PartnerCardFields())
        AddEditField(f.Caption, f.FieldName, f.MaxLength, f.Required);
    btnSelectAdd = tlbarSelect->addAction(QStringLiteral("Новый"));
    btnSelectAdd->setObjectName(QStringLiteral("btnSelectAdd"));
    btnSelectAdd->setVisible(false);
    connect(btnSelectAdd, &QAction::triggered, this, [this] { btnAddClick(); });
    // Runs before each store. An empty name moves the focus to its field and throws, which refuses
    // the save; the field widths are checked only once a name is present.
    qrySelect.beforePost = [this](db::Dataset &ds) {
        if (ds.asString(QStringLiteral("LNAM")).isEmpty()) {
            if (QLineEdit *e = FieldEdit(QStringLiteral("LNAM")))
                e->setFocus();
            throw UserError(QStringLiteral("Должно быть указано название!"));
        }
        CheckCardFieldWidths(ds, PartnerCardFields());
    };
    // The filter is matched against the name's column (CONTAINING :MASK).
    edtFilter->setMaxLength(PartnerCardFields().front().MaxLength);
}

void TfrmVocsSuppliers::PrepareSelect() {
    // The show/hide button's state is passed to the statement builder, and the type parameter then
    // fixes the list to type 1.
    qrySelect.setSelectSql(PartsSelectSql(btnShowHide->isChecked()));
    qrySelect.setParam(QStringLiteral("ITYP"), 1);
}

void TfrmVocsSuppliers::InitNewRow() { qrySelect.setValue(QStringLiteral("TYP"), 1); }

void TfrmVocsSuppliers::ApplyPermissions() {
    // A single failure string collects the messages of all four reads, so one error is shown after
    // them.
    QString failure;
    btnAdd->setEnabled(GetUserPermission(m_ds, key::permission(key::PermissionPartners, 2), &failure));
    btnEdit->setEnabled(GetUserPermission(m_ds, key::permission(key::PermissionPartners, 3), &failure));
    btnDelete->setEnabled(GetUserPermission(m_ds, key::permission(key::PermissionPartners, 4), &failure));
    btnHide->setEnabled(GetUserPermission(m_ds, key::permission(key::PermissionPartners, 5), &failure));
    if (!failure.isEmpty())
        m_ui.error(QStringLiteral("Не удалось прочитать права пользователя:\r\r") + failure);
    // The chooser's "Новый" is enabled exactly when the pane's add command is.
    btnSelectAdd->setEnabled(btnAdd->isEnabled());
}

void TfrmVocsSuppliers::PreparePane() { ApplyPermissions(); }

void TfrmVocsSuppliers::PrepareSelectMode() {
    // Choosing a firm: a normal window, no saved layout, the confirm button keeps its caption,
    // and partners are added from the selection toolbar.
    ApplyPermissions();
    tlbarBrowserMenu->hide();
    btnSelectAdd->setVisible(true);
    m_showMaximized = false;
    resize(700, 500);
}

void OpenPartnersPane(TfrmMainProto &main) { main.OpenPaneOf<TfrmVocsSuppliers>(); }

bool SelectPartner(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui, int &iPrkey) {
    // The window is owned here and deleted on both paths; an exception from Run is rethrown after
    // the window is freed.
    auto *frm = new TfrmVocsSuppliers(main, ds, ui);
    bool ok = false;
    try {
        ok = frm->Run(iPrkey);
    } catch (...) {
        delete frm;
        throw;
    }
    delete frm;
    return ok;
}

} // namespace kelbra
