#pragma once
// The store list: picks the store at start, and in management mode ("-dbcontrol", Master side)
// creates, adds, renames and removes registered stores and restores them from their copies.
#include "store/Master.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace kelbra {

class Interaction;
class TdtmdlDataStoreProto;

class TfrmSelectStore : public QDialog {
    Q_OBJECT
public:
    TfrmSelectStore(TdtmdlDataStoreProto &ds, TdtmdlMaster &master, Interaction &ui, QVector<TStoreEntry> &list,
                    bool management, QWidget *parent = nullptr);

    // Modal: the index chosen in the list, -1 when cancelled (always in management mode).
    int SelectIndex();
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

private:
    void fill();
    void reload();
    int selected() const;
    void btnOKClick();
    void CreateNewDB();
    void btnAddClick();
    void btnRenameClick();
    void btnDeleteClick();
    void restore(const QString &kind);
    void updateRestoreButtons();

    TdtmdlDataStoreProto &m_ds;
    TdtmdlMaster &m_master;
    Interaction &m_ui;
    QVector<TStoreEntry> &m_list;
};

} // namespace kelbra
