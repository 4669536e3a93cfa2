/*
 * Shows the registered stores from the caller's list and, in management mode, edits that list
 * through the registry and restores stores from backup files. Rows are filled in list order with
 * no sorting, so a row index is an index into m_list; selected(), the duplicate check in
 * btnAddClick and the restore buttons all rely on this. Every change saves or renames through the
 * registry, and then reload() re-reads the list into the caller's vector and refills the tree, so
 * both stay in step. Without management mode the side panel and the path column are hidden, and OK
 * or a double-click picks the selected row.
 */
#include "shell/SelectStoreDialog.h"

#include "shell/ServerDialogs.h"

#include "store/Backup.h"
#include "store/StoreSession.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/WaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelbra {

SelectStoreDialog::SelectStoreDialog(StoreSession &ds, StoreRegistry &master, Interaction &ui,
                                     QVector<StoreEntry> &list, bool management, QWidget *parent)
    : QDialog(parent), flgDBControl(management), m_ds(ds), m_master(master), m_ui(ui), m_list(list) {
    setObjectName(QStringLiteral("frmSelectStore"));
    setWindowTitle(QStringLiteral("Выберите базу данных"));
    auto *lay = new QVBoxLayout(this);
    lblTitle = new QLabel(QStringLiteral("Выберите базу данных, к которой небходимо подключиться:"), this);
    lay->addWidget(lblTitle);
    auto *row = new QHBoxLayout;
    liviStores = new QTreeWidget(this);
    liviStores->setObjectName(QStringLiteral("liviStores"));
    liviStores->setRootIsDecorated(false);
    liviStores->setSelectionBehavior(QAbstractItemView::SelectRows);
    liviStores->setEditTriggers(QAbstractItemView::NoEditTriggers);
    liviStores->setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Файл базы данных")});
    liviStores->setColumnWidth(0, 200);
    liviStores->setColumnWidth(1, 360);
    row->addWidget(liviStores, 1);
    auto *right = new QVBoxLayout;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    right->addWidget(btnOK);
    right->addWidget(btnCancel);
    pnlDBControl = new QWidget(this);
    pnlDBControl->setObjectName(QStringLiteral("pnlDBControl"));
    auto *ctl = new QVBoxLayout(pnlDBControl);
    ctl->setContentsMargins(0, 0, 0, 0);
    btnCreate = new QPushButton(QStringLiteral("Создать"), pnlDBControl);
    btnAdd = new QPushButton(QStringLiteral("Добавить"), pnlDBControl);
    btnRename = new QPushButton(QStringLiteral("Переименовать"), pnlDBControl);
    btnDelete = new QPushButton(QStringLiteral("Удалить из списка"), pnlDBControl);
    // Side buttons give up auto-default so that Enter keeps going to btnOK rather than to
    // whichever button has focus.
    for (QPushButton *b : {btnCreate, btnAdd, btnRename, btnDelete}) {
        b->setAutoDefault(false);
        ctl->addWidget(b);
    }
    auto *grp = new QGroupBox(QStringLiteral("Восстановить:"), pnlDBControl);
    auto *g = new QVBoxLayout(grp);
    btnRestoreReserv = new QPushButton(QStringLiteral("текущую копию..."), grp);
    btnRestoreYesterday = new QPushButton(QStringLiteral("вчерашнюю копию..."), grp);
    btnRestoreWeek = new QPushButton(QStringLiteral("еженедельную копию..."), grp);
    for (QPushButton *b : {btnRestoreReserv, btnRestoreYesterday, btnRestoreWeek}) {
        b->setAutoDefault(false);
        g->addWidget(b);
    }
    ctl->addWidget(grp);
    btnServerSetup = new QPushButton(QStringLiteral("Настроить сервер..."), pnlDBControl);
    btnServerSetup->setObjectName(QStringLiteral("btnServerSetup"));
    btnServerSetup->setAutoDefault(false);
    // It sits inside pnlDBControl, so it can appear only in management mode, and then only for a
    // Master session.
    btnServerSetup->setVisible(ds.mode() == WorkingMode::Master);
    ctl->addWidget(btnServerSetup);
    right->addWidget(pnlDBControl);
    right->addStretch();
    row->addLayout(right);
    lay->addLayout(row);

    if (flgDBControl) {
        setWindowTitle(QStringLiteral("Управление базами данных"));
        lblTitle->setText(QStringLiteral("Список используемых баз данных"));
        lblTitle->hide();
        btnCancel->setText(QStringLiteral("Выход"));
        btnOK->hide();
        resize(760, 420);
    } else {
        pnlDBControl->hide();
        liviStores->setColumnHidden(1, true);
        liviStores->header()->setStretchLastSection(false);
        // Column 0 fills 360 pixels less the vertical scroll bar; with a 17-pixel bar it is 343
        // wide.
        liviStores->setColumnWidth(0, 360 - style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        resize(500, 320);
    }

    connect(btnOK, &QPushButton::clicked, this, &SelectStoreDialog::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // In management mode a double-click only selects the row, since OK is hidden there.
    connect(liviStores, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!flgDBControl)
            btnOKClick();
    });
    connect(liviStores, &QTreeWidget::itemSelectionChanged, this, &SelectStoreDialog::updateRestoreButtons);
    connect(btnCreate, &QPushButton::clicked, this, &SelectStoreDialog::btnCreateClick);
    connect(btnAdd, &QPushButton::clicked, this, &SelectStoreDialog::btnAddClick);
    connect(btnRename, &QPushButton::clicked, this, &SelectStoreDialog::btnRenameClick);
    connect(btnDelete, &QPushButton::clicked, this, &SelectStoreDialog::btnDeleteClick);
    // These kind names must match the ones in updateRestoreButtons, which looks up the backup file
    // by the same string.
    connect(btnRestoreReserv, &QPushButton::clicked, this, [this] { restore(QStringLiteral("Reserv")); });
    connect(btnRestoreYesterday, &QPushButton::clicked, this,
            [this] { restore(QStringLiteral("Yesterday")); });
    connect(btnRestoreWeek, &QPushButton::clicked, this, [this] { restore(QStringLiteral("Week")); });
    // Run again, it renews the administrator's password and gives him stores added since.
    connect(btnServerSetup, &QPushButton::clicked, this,
            [this] { MasterSetupDialog::run(m_ds, m_ui, false, this); });
    fill();
}

void SelectStoreDialog::fill() {
    liviStores->clear();
    // Column 0 carries the entry's key in UserRole, and row order follows m_list.
    for (const StoreEntry &e : m_list) {
        auto *item = new QTreeWidgetItem(liviStores, {e.listCaption(), e.DBPath});
        item->setData(0, Qt::UserRole, e.PrKey);
    }
    liviStores->clearSelection();
    liviStores->setCurrentItem(nullptr);
    if (liviStores->topLevelItemCount() > 0)
        liviStores->setCurrentIndex(QModelIndex()); // focus on the list, nothing selected
    liviStores->setFocus();
    updateRestoreButtons();
}

void SelectStoreDialog::reload() {
    // Overwrites the caller's vector, so afterwards the caller sees the registry's current list.
    m_list = m_master.loadStoreList();
    fill();
}

int SelectStoreDialog::selected() const {
    const auto items = liviStores->selectedItems();
    // Only the first selected row counts; the result is -1 when nothing is selected.
    return items.isEmpty() ? -1 : liviStores->indexOfTopLevelItem(items.first());
}

int SelectStoreDialog::selectIndex() {
    // Management mode always yields -1, even when the dialog is accepted.
    if (exec() != QDialog::Accepted || flgDBControl)
        return -1;
    return selected();
}

void SelectStoreDialog::btnOKClick() {
    // Without a selection the dialog stays open.
    if (selected() < 0) {
        m_ui.information(QStringLiteral("Выделите необходимую базу!"));
        return;
    }
    accept();
}

void SelectStoreDialog::btnCreateClick() {
    // The callback is optional. The list is re-read either way, so a store the callback registered
    // shows up.
    if (createNewDB)
        createNewDB();
    reload();
}

void SelectStoreDialog::btnAddClick() {
    const QStringList files = m_ui.chooseFiles(QStringLiteral("Выберите базу данных"),
                                               AppPaths::inFolder(QStringLiteral("Databases")),
                                               QStringLiteral("Базы данных (*.fdb)"), false);
    if (files.isEmpty())
        return;
    // cleanPath plus a case-insensitive compare makes, for example, C:/Db/../Db/a.fdb and a stored
    // c:/db/A.FDB count as one store.
    const QString path = QDir::cleanPath(files.first());
    for (int i = 0; i < m_list.size(); ++i)
        if (m_list[i].DBPath.compare(path, Qt::CaseInsensitive) == 0) {
            // The matching row has the same index i, so the existing entry is highlighted before
            // the warning.
            liviStores->setCurrentItem(liviStores->topLevelItem(i));
            m_ui.message(QStringLiteral("Добавление базы данных"),
                         QStringLiteral("Выбранная Вами база данных уже присутствует в списке!"),
                         MsgIcon::Warning);
            return;
        }
    // The entry is built from 0, the file name and the cleaned path, then saved and re-read before
    // it shows.
    m_list.push_back({0, QFileInfo(path).fileName(), path});
    m_master.saveStoreList(m_list);
    reload();
}

void SelectStoreDialog::btnRenameClick() {
    const int i = selected();
    if (i < 0)
        return;
    // Editing starts from the current caption; a cancel changes nothing.
    QString caption = m_list[i].listCaption();
    if (!m_ui.inputString(QStringLiteral("Переименовать базу данных"), QStringLiteral("Название:"), caption))
        return;
    m_master.renameStore(m_list[i].PrKey, caption);
    reload();
}

void SelectStoreDialog::btnDeleteClick() {
    const int i = selected();
    if (i < 0)
        return;
    // The last remaining entry cannot be removed, so this dialog never empties the list.
    if (m_list.size() == 1) {
        m_ui.information(QStringLiteral("Вы не можете удалить единственную базу данных!"));
        return;
    }
    // No is the default, so pressing Enter keeps the entry.
    if (m_ui.question(QStringLiteral("Удаление"), QStringLiteral("Вы уверенны, что хотите удалить запись?"),
                      MsgIcon::Question, int(MsgButton::Yes) | int(MsgButton::No),
                      MsgButton::No) != MsgButton::Yes)
        return;
    m_list.removeAt(i);
    m_master.saveStoreList(m_list);
    reload();
}

void SelectStoreDialog::restore(const QString &kind) {
    const int i = selected();
    if (i < 0) {
        m_ui.information(QStringLiteral("Выделите необходимую базу!"));
        return;
    }
    // The store is not open while the list is up: the restore needs no closing.
    askAndRestore(m_ds, m_ui, m_list[i].DBPath, m_list[i].listCaption(), kind,
                  [](const std::function<void()> &work) {
                      const WaitCursor wait;
                      work();
                      return true;
                  });
    updateRestoreButtons();
}

void SelectStoreDialog::updateRestoreButtons() {
    const int i = selected();
    const struct {
        QPushButton *b;
        const char *kind;
    } buttons[] = {
        {btnRestoreReserv, "Reserv"}, {btnRestoreYesterday, "Yesterday"}, {btnRestoreWeek, "Week"}};
    // A button is enabled only when a row is selected and the backup file of its kind exists on
    // disk for that store's path; with no selection all three are off.
    for (const auto &x : buttons)
        x.b->setEnabled(i >= 0 &&
                        QFileInfo::exists(backupFilePath(m_list[i].DBPath, QString::fromLatin1(x.kind))));
}

} // namespace kelbra
