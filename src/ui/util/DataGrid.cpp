#include "util/DataGrid.h"

#include "options/ParamString.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"

#include <QHeaderView>

namespace kelbra {

DataGrid::DataGrid(QWidget *parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setSectionsMovable(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

DatasetModel *DataGrid::datasetModel() const {
    return qobject_cast<DatasetModel *>(model());
}

QStringList DataGrid::fieldNames() const {
    const DatasetModel *m = datasetModel();
    if (!m)
        return m_fieldNames;
    QStringList r;
    for (const ColumnDef &c : m->columns())
        r << c.FieldName;
    return r;
}

QString DataGrid::fieldAtPosition(int visual) const {
    const QStringList fields = fieldNames();
    const int logical = horizontalHeader()->logicalIndex(visual);
    return logical >= 0 && logical < fields.size() ? fields[logical] : QString();
}

namespace {
void applyWidths(DataGrid &grid, int from) {
    const DatasetModel *m = grid.datasetModel();
    for (int i = from; i < m->columns().size(); ++i)
        if (m->columns()[i].Width > 0)
            grid.setColumnWidth(i, m->columns()[i].Width);
}
} // namespace

void addGridColumns(DataGrid &grid, const QVector<ColumnDef> &defs) {
    DatasetModel *m = grid.datasetModel();
    if (!m)
        return;
    const int from = int(m->columns().size());
    m->addColumns(defs);
    applyWidths(grid, from);
}

void setGridColumns(DataGrid &grid, const QVector<ColumnDef> &defs) {
    DatasetModel *m = grid.datasetModel();
    if (!m)
        return;
    m->setColumns(defs);
    applyWidths(grid, 0);
}

int findGridColumn(DataGrid &grid, const QString &fieldName) {
    if (const DatasetModel *m = grid.datasetModel())
        for (int i = 0; i < m->columns().size(); ++i)
            if (m->columns()[i].FieldName == fieldName)
                return i;
    throw UserError(QStringLiteral("Не могу найти колонку!"));
}

void loadGridLayout(StoreSession &ds, const QString &layoutKey, DataGrid &grid) {
    const QStringList fields = grid.fieldNames();
    if (fields.isEmpty())
        return;
    const QString params = ds.getUserParamString();
    const QString prefix = layoutKey + QLatin1Char('|') + grid.gridClassName();
    QStringList names; // fields in their present order
    const int n = int(fields.size());
    for (int v = 0; v < n; ++v)
        names << grid.fieldAtPosition(v);
    QHeaderView *h = grid.horizontalHeader();
    auto logicalOf = [&](const QString &field) { return int(fields.indexOf(field)); };
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        const int w = getParamValue(params, prefix + names[i] + key::GridColumnWidth).toInt(&ok);
        if (ok)
            grid.setColumnWidth(logicalOf(names[i]), w);
        for (int j = 0; j < n; ++j) {
            const int pos = getParamValue(params, prefix + names[j] + key::GridColumnIndex).toInt(&ok);
            if (!ok || pos != i)
                continue;
            const int logical = logicalOf(names[j]);
            const int visual = h->visualIndex(logical);
            if (visual != i)
                h->moveSection(visual, i);
        }
    }
}

void saveGridLayout(StoreSession &ds, const QString &layoutKey, DataGrid &grid) {
    const QStringList fields = grid.fieldNames();
    if (fields.isEmpty())
        return;
    QString params = ds.getUserParamString();
    const QString prefix = layoutKey + QLatin1Char('|') + grid.gridClassName();
    QHeaderView *h = grid.horizontalHeader();
    for (int v = 0; v < fields.size(); ++v) {
        const int logical = h->logicalIndex(v);
        const QString field = fields[logical];
        // A hidden column reports width 0; it keeps the width it was last shown with, or it
        // would come back invisible on a screen that shows it.
        if (!grid.isColumnHidden(logical))
            params = setParamValue(params, prefix + field + key::GridColumnWidth,
                                   QString::number(grid.columnWidth(logical)));
        params = setParamValue(params, prefix + field + key::GridColumnIndex, QString::number(v));
    }
    ds.setUserParamString(params);
}

} // namespace kelbra
