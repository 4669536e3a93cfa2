#pragma once
// The partners directory "Партнеры": PARTS rows of type 1. As a pane its commands follow the
// user's permissions TfrmVocsSuppliers2..5; as the "choose a firm" window (Run with a key) it
// keeps the pane toolbar out of sight and offers its own "Новый".
#include "directories/fmVocs.h"
#include "store/StoredKeys.h"

namespace kelbra {

class TfrmVocsSuppliers : public TfrmVocs {
    Q_OBJECT
public:
    explicit TfrmVocsSuppliers(TfrmMainProto *main);
    TfrmVocsSuppliers(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui);

    using TfrmVocs::Run;
    void PrepareSelect() override;
    QString GridLayoutKey() const override { return key::PartnersLayout; }
    void PreparePane() override;

    QAction *btnSelectAdd; // "Новый" of the choose-a-firm window

protected:
    void InitNewRow() override;
    void PrepareSelectMode() override;

private:
    void ApplyPermissions();
    void init();
};

// The toolbar button "Партнеры".
void OpenPartnersPane(TfrmMainProto &main);
// Choosing a firm (the import screens): true when confirmed; `iPrkey` gets the current row's key.
bool SelectPartner(TfrmMainProto *main, TdtmdlDataStoreProto &ds, Interaction &ui, int &iPrkey);

} // namespace kelbra
