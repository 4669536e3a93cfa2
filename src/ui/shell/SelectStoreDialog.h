#pragma once
// The store list: picks the store at start, and in management mode ("-dbcontrol", Master side)
// creates, adds, renames and removes registered stores and restores them from their copies.
#include "store/StoreRegistry.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace kelbra {

class Interaction;
class StoreSession;

class SelectStoreDialog : public QDialog {
    Q_OBJECT
public:
    SelectStoreDialog(StoreSession &ds, StoreRegistry &master, Interaction &ui, QVector<StoreEntry> &list,
                      bool management, QWidget *parent = nullptr);

    // Modal: the index chosen in the list, -1 when cancelled (always in management mode).
    int selectIndex();
    std::function<void()> createNewDB;
    bool flgDBControl;

    QLabel *lblTitle;
    QTreeWidget *liviStores;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QWidget *pnlDBControl;
    QPushButton *btnCreate;
    QPushButton *btnAdd;
    QPushButton *btnRename;
    QPushButton *btnDelete;
    QPushButton *btnRestoreReserv;
    QPushButton *btnRestoreYesterday;
    QPushButton *btnRestoreWeek;
    QPushButton *btnServerSetup; // a Master's server setup, management mode only

private:
    void fill();
    void reload();
    int selected() const;
    void btnOKClick();
    void btnCreateClick();
    void btnAddClick();
    void btnRenameClick();
    void btnDeleteClick();
    void restore(const QString &kind);
    void updateRestoreButtons();

    StoreSession &m_ds;
    StoreRegistry &m_master;
    Interaction &m_ui;
    QVector<StoreEntry> &m_list;
};

} // namespace kelbra
