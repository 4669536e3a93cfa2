/*
 * Builds a modal, maximised picker over a dataset the caller supplies: a toolbar with open and
 * close actions sits above a read-only grid, backed by a model this dialog creates and deletes.
 * Moving the grid's current row moves the dataset's cursor while the dataset is browsing, so on
 * confirm the dataset already stands on the chosen row. Enter, a double click and the open action
 * all go through confirm, which runs both handlers and closes the window only when AutoClose is
 * set.
 */
#include "directories/GridSelectDialog.h"

#include "util/DataGrid.h"

#include <QKeyEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelbra {

GridSelectDialog::GridSelectDialog(QWidget *owner, db::Dataset &query)
    : OwnedDialog(owner), qrySelect(query) {
    setObjectName(QStringLiteral("frmDBGridSelect"));
    setWindowTitle(QStringLiteral("Выберите"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    tlbarSelect = new QToolBar(this);
    btnSelect = tlbarSelect->addAction(QStringLiteral("Открыть"));
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnClose = tlbarSelect->addAction(QStringLiteral("Закрыть"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    lay->addWidget(tlbarSelect);
    dbgrdSelect = new DataGrid(this);
    dbgrdSelect->setObjectName(QStringLiteral("dbgrdSelect"));
    dbgrdSelect->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model = new DatasetModel(qrySelect);
    dbgrdSelect->setModel(model);
    lay->addWidget(dbgrdSelect, 1);
    connect(btnSelect, &QAction::triggered, this, [this] { confirm(); });
    connect(btnClose, &QAction::triggered, this, &QDialog::reject);
    connect(dbgrdSelect, &QAbstractItemView::doubleClicked, this, [this] { confirm(); });
    // The dataset follows the grid only in Browse state; in any other state its cursor is left
    // where it is.
    connect(dbgrdSelect->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &i) {
                if (i.isValid() && qrySelect.state() == db::DatasetState::Browse)
                    qrySelect.moveTo(i.row());
            });
    dbgrdSelect->installEventFilter(this);
}

// The model is detached from the grid before it is deleted, so the grid never holds a pointer to a
// freed model.
GridSelectDialog::~GridSelectDialog() {
    dbgrdSelect->removeEventFilter(this);
    dbgrdSelect->setModel(nullptr);
    delete model;
}

int GridSelectDialog::select(std::function<void()> iOnSelect,
                             std::function<void(GridSelectDialog &)> iOnSelect2) {
    onSelect = std::move(iOnSelect);
    onSelect2 = std::move(iOnSelect2);
    // A negative recNo leaves the grid without a current row; otherwise the grid opens on the
    // dataset's current record.
    if (qrySelect.recNo() >= 0)
        dbgrdSelect->setCurrentIndex(model->index(qrySelect.recNo(), 0));
    setWindowState(Qt::WindowMaximized);
    dbgrdSelect->setFocus();
    return exec();
}

void GridSelectDialog::confirm() {
    // The result is set before the handlers run, so a handler reading result() sees Accepted even
    // when AutoClose is false and the window stays open.
    setResult(QDialog::Accepted);
    if (onSelect)
        onSelect();
    if (onSelect2)
        onSelect2(*this);
    if (AutoClose)
        done(QDialog::Accepted);
}

bool GridSelectDialog::eventFilter(QObject *o, QEvent *e) {
    if (o == dbgrdSelect && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            confirm();
            return true;
        }
    }
    return OwnedDialog::eventFilter(o, e);
}

} // namespace kelbra
