#pragma once
// The program update window: shown instead of everything else after a new program version was
// installed; its one button upgrades every registered store and ends the program.
#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

namespace kelbra {

class Interaction;
class TdtmdlDataStoreProto;
class TdtmdlMaster;
class THelpBrowser;

class TfrmUpdate : public QDialog {
    Q_OBJECT
public:
    TfrmUpdate(TdtmdlDataStoreProto &ds, TdtmdlMaster &master, Interaction &ui, bool flgAdvancedCanges,
               QWidget *parent = nullptr);

    QLabel *lblDestVersion;
    QLabel *lblSourceVersion;
    QPushButton *btnUpdate;
    QWidget *pnlHelpViewer;
    QLabel *pnlCover;
    THelpBrowser *HelpBrowser = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override; // no way out but the button

private:
    void btnUpdateClick();
    TdtmdlDataStoreProto &m_ds;
    TdtmdlMaster &m_master;
    Interaction &m_ui;
};

} // namespace kelbra
