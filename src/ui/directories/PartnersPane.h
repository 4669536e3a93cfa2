#pragma once
// The partners directory "Партнеры": PARTS rows of type 1. As a pane its commands follow the
// user's permissions TfrmVocsSuppliers2..5; as the "choose a firm" window (run with a key) it
// keeps the pane toolbar out of sight and offers its own "Новый".
#include "directories/DirectoryPane.h"
#include "store/StoredKeys.h"

class QComboBox;

namespace kelbra {

class PartnersPane : public DirectoryPane {
    Q_OBJECT
public:
    explicit PartnersPane(MainWindowBase *main);
    PartnersPane(MainWindowBase *main, StoreSession &ds, Interaction &ui);

    using DirectoryPane::run;
    QString gridLayoutKey() const override { return key::PartnersLayout; }
    void preparePane() override;

    QAction *btnSelectAdd; // "Новый" of the choose-a-firm window
    // "Тип партнёра" of the card: поставщик, покупатель, оба.
    QComboBox *cmbType;
    // The choose-a-firm window offers only the partners that serve `role`.
    void offerOnly(PartnerRole role);

protected:
    void saveRefused() override;
    void loadCard() override;
    void prepareSelectMode() override;

private:
    void applyPermissions();
    void init();
};

// The toolbar button "Партнеры".
void openPartnersPane(MainWindowBase &main);
// Choosing a firm (the import screens) among those that serve `role`: true when confirmed;
// `iPrkey` gets the current row's key.
bool selectPartner(MainWindowBase *main, StoreSession &ds, Interaction &ui, int &iPrkey, PartnerRole role);

} // namespace kelbra
