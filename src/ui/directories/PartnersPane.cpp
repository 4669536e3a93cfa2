/*
 * Partner directory screen built on DirectoryPane with a PartnerDirectory table. init sets the
 * grid's name and city columns, adds a bound edit for each partner card field plus a partner-kind
 * combo box, and adds a hidden "Новый" action to the selection toolbar. The kind is kept inside
 * the ETC string: loadCard reads it into the combo box, and the user's choice in the box writes it
 * back only while the row is not in Browse state. User permissions enable the add, edit, delete
 * and hide commands as a pane and in selection mode, and selectPartner runs the screen as a modal
 * picker limited to one role.
 */
#include "directories/PartnersPane.h"
#include "directories/BoundEdit.h"
#include "util/Interaction.h"

#include "directories/Directories.h"
#include "directories/DirectoryTable.h"
#include "shell/MainWindowBase.h"
#include "store/StoredKeys.h"
#include "users/Permissions.h"
#include "util/DataGrid.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>

namespace kelbra {

// The store and interaction come from the main window, so main must not be null with this
// constructor.
PartnersPane::PartnersPane(MainWindowBase *main)
    : DirectoryPane(main, main->dataStore(), main->UI(),
                    std::make_unique<PartnerDirectory>(main->dataStore())) {
    init();
}

// The store and interaction are passed in, so main may be null here, as DirectoryPane allows.
PartnersPane::PartnersPane(MainWindowBase *main, StoreSession &ds, Interaction &ui)
    : DirectoryPane(main, ds, ui, std::make_unique<PartnerDirectory>(ds)) {
    init();
}

void PartnersPane::init() {
    setObjectName(QStringLiteral("frmVocsSuppliers"));
    setWindowTitle(QStringLiteral("Партнеры"));
    setGridColumns(*dbgrdBrowse,
                   {{QStringLiteral("LNAM"), Qt::AlignLeft, QStringLiteral("Название"), 350, {}},
                    {QStringLiteral("CITY"), Qt::AlignLeft, QStringLiteral("Город"), 295, {}}});
    for (const CardField &f : partnerCardFields())
        addEditField(f.caption, f.FieldName, f.MaxLength, f.Required);
    cmbType = addPartnerKindField(pnlFields, layFields);
    // The user's choice only: loading a row sets the box without writing it back.
    connect(cmbType, &QComboBox::activated, this, [this](int i) {
        db::Dataset &rows = table().rows();
        if (rows.state() == db::DatasetState::Browse)
            return;
        // setPartnerKindParam takes the current ETC text and the chosen kind, and its result
        // replaces the whole ETC value.
        rows.setValue(QStringLiteral("ETC"), setPartnerKindParam(rows.asString(QStringLiteral("ETC")),
                                                                 PartnerKind(cmbType->itemData(i).toInt())));
    });
    btnSelectAdd = tlbarSelect->addAction(QStringLiteral("Новый"));
    btnSelectAdd->setObjectName(QStringLiteral("btnSelectAdd"));
    // Hidden while the screen is a pane; prepareSelectMode shows it.
    btnSelectAdd->setVisible(false);
    connect(btnSelectAdd, &QAction::triggered, this, [this] { btnAddClick(); });
    // The filter is matched against the name's column (CONTAINING :MASK).
    edtFilter->setMaxLength(partnerCardFields().front().MaxLength);
}

void PartnersPane::saveRefused() {
    // The refusal comes with the cursor in the field to fill.
    if (!partnerNameGiven(table().rows().asString(QStringLiteral("LNAM"))))
        if (QLineEdit *e = fieldEdit(QStringLiteral("LNAM")))
            e->setFocus();
}

void PartnersPane::loadCard() {
    DirectoryPane::loadCard();
    const db::Dataset &rows = table().rows();
    // With the dataset closed or without a current record the box shows PartnerKind::Both.
    const PartnerKind k = rows.active() && rows.recNo() >= 0
                              ? partnerKindFromParams(rows.asString(QStringLiteral("ETC")))
                              : PartnerKind::Both;
    // A kind missing from the box's data gives findData −1, which leaves the box with no current
    // item.
    cmbType->setCurrentIndex(cmbType->findData(int(k)));
}

void PartnersPane::offerOnly(PartnerRole role) {
    // The cast holds because both constructors give DirectoryPane a PartnerDirectory.
    static_cast<PartnerDirectory &>(table()).setRole(role);
}

void PartnersPane::applyPermissions() {
    // One failure string collects the result of all four reads, so at most one error message is
    // shown, after the buttons are set.
    QString failure;
    btnAdd->setEnabled(getUserPermission(m_ds, key::permission(key::PermissionPartners, 2), &failure));
    btnEdit->setEnabled(getUserPermission(m_ds, key::permission(key::PermissionPartners, 3), &failure));
    btnDelete->setEnabled(getUserPermission(m_ds, key::permission(key::PermissionPartners, 4), &failure));
    btnHide->setEnabled(getUserPermission(m_ds, key::permission(key::PermissionPartners, 5), &failure));
    if (!failure.isEmpty())
        m_ui.error(QStringLiteral("Не удалось прочитать права пользователя:\r\r") + failure);
    // Adding from the selection toolbar follows the same right as the pane's add command.
    btnSelectAdd->setEnabled(btnAdd->isEnabled());
}

void PartnersPane::preparePane() {
    applyPermissions();
}

void PartnersPane::prepareSelectMode() {
    // Choosing a firm: a normal window, no saved layout, the confirm button keeps its caption,
    // and partners are added from the selection toolbar.
    applyPermissions();
    tlbarBrowserMenu->hide();
    btnSelectAdd->setVisible(true);
    m_showMaximized = false;
    resize(700, 500);
}

void openPartnersPane(MainWindowBase &main) {
    main.openPaneOf<PartnersPane>();
}

bool selectPartner(MainWindowBase *main, StoreSession &ds, Interaction &ui, int &iPrkey, PartnerRole role) {
    // The window is deleted on return and also when run throws, in which case the exception is
    // rethrown to the caller.
    auto *frm = new PartnersPane(main, ds, ui);
    frm->offerOnly(role);
    bool ok = false;
    try {
        ok = frm->run(iPrkey);
    } catch (...) {
        delete frm;
        throw;
    }
    delete frm;
    return ok;
}

} // namespace kelbra
