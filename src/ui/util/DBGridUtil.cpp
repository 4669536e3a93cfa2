/*
 * A table view with single-row selection and movable columns, bound to a DatasetModel, plus
 * helpers that set column definitions with their designed widths, find a column by field name, and
 * keep each user's column widths and order. A layout lives in the user's parameter string under
 * keys made of the layout key, "|", the grid class name, the field name and the width or index
 * suffix. LoadGridLayout applies stored widths and moves header sections to stored positions;
 * SaveGridLayout writes them back in one call to SetUserParamString.
 */
#include "util/DBGridUtil.h"

#include "options/ParamString.h"
#include "store/DataStore.h"
#include "util/Errors.h"
#include "store/StoredKeys.h"

#include <QHeaderView>

namespace kelbra {

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setSectionsMovable(true);
    // Row height follows the grid's font, its line height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

DatasetModel *TDBGrid::datasetModel() const { return qobject_cast<DatasetModel *>(model()); }

// Names are indexed by logical column; without a dataset model the list comes from m_fieldNames.
QStringList TDBGrid::fieldNames() const {
    const DatasetModel *m = datasetModel();
    if (!m)
        return m_fieldNames;
    QStringList r;
    for (const TColumnDef &c : m->columns())
        r << c.FieldName;
    return r;
}

// An out-of-range visual position gives logical index -1 from the header, so the result is an
// empty string.
QString TDBGrid::fieldAtPosition(int visual) const {
    const QStringList fields = fieldNames();
    const int logical = horizontalHeader()->logicalIndex(visual);
    return logical >= 0 && logical < fields.size() ? fields[logical] : QString();
}

namespace {
// Expects a dataset model, which both callers check first; a Width of 0 or less leaves the
// header's default width.
void applyWidths(TDBGrid &grid, int from) {
    const DatasetModel *m = grid.datasetModel();
    for (int i = from; i < m->columns().size(); ++i)
        if (m->columns()[i].Width > 0)
            grid.setColumnWidth(i, m->columns()[i].Width);
}
} // namespace

void AddGridColumns(TDBGrid &grid, const QVector<TColumnDef> &defs) {
    DatasetModel *m = grid.datasetModel();
    if (!m)
        return;
    // Only the added columns get widths: with 3 columns and 2 added, from is 3 and columns 3 and 4
    // are sized.
    const int from = int(m->columns().size());
    m->addColumns(defs);
    applyWidths(grid, from);
}

void SetGridColumns(TDBGrid &grid, const QVector<TColumnDef> &defs) {
    DatasetModel *m = grid.datasetModel();
    if (!m)
        return;
    m->setColumns(defs);
    applyWidths(grid, 0);
}

int FindGridColumn(TDBGrid &grid, const QString &fieldName) {
    if (const DatasetModel *m = grid.datasetModel())
        for (int i = 0; i < m->columns().size(); ++i)
            if (m->columns()[i].FieldName == fieldName)
                return i;
    // Also thrown when the grid has no dataset model.
    throw UserError(QStringLiteral("Не могу найти колонку!"));
}

void LoadGridLayout(TdtmdlDataStoreProto &ds, const QString &layoutKey, TDBGrid &grid) {
    const QStringList fields = grid.fieldNames();
    if (fields.isEmpty())
        return;
    const QString params = ds.GetUserParamString();
    const QString prefix = layoutKey + QLatin1Char('|') + grid.gridClassName();
    // Captured before any move, so names[i] is the field at position i on entry even after
    // sections move.
    QStringList names; // fields in their present order
    const int n = int(fields.size());
    for (int v = 0; v < n; ++v)
        names << grid.fieldAtPosition(v);
    QHeaderView *h = grid.horizontalHeader();
    auto logicalOf = [&](const QString &field) { return int(fields.indexOf(field)); };
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        // A missing or non-numeric value leaves ok false and the width unchanged.
        const int w = GetParamValue(params, prefix + names[i] + key::GridColumnWidth).toInt(&ok);
        if (ok)
            grid.setColumnWidth(logicalOf(names[i]), w);
        for (int j = 0; j < n; ++j) {
            // For target position i, every field whose stored Index is i is moved there: a field
            // stored at 0 that sits at visual 2 gives moveSection(2, 0).
            const int pos = GetParamValue(params, prefix + names[j] + key::GridColumnIndex).toInt(&ok);
            if (!ok || pos != i)
                continue;
            const int logical = logicalOf(names[j]);
            const int visual = h->visualIndex(logical);
            if (visual != i)
                h->moveSection(visual, i);
        }
    }
}

void SaveGridLayout(TdtmdlDataStoreProto &ds, const QString &layoutKey, TDBGrid &grid) {
    const QStringList fields = grid.fieldNames();
    if (fields.isEmpty())
        return;
    QString params = ds.GetUserParamString();
    const QString prefix = layoutKey + QLatin1Char('|') + grid.gridClassName();
    QHeaderView *h = grid.horizontalHeader();
    // Walks visual positions, so the stored Index of each field is the position it is shown at.
    for (int v = 0; v < fields.size(); ++v) {
        const int logical = h->logicalIndex(v);
        const QString field = fields[logical];
        // A hidden column reports width 0; it keeps the width it was last shown with, or it
        // would come back invisible on a screen that shows it.
        if (!grid.isColumnHidden(logical))
            params = SetParamValue(params, prefix + field + key::GridColumnWidth,
                                   QString::number(grid.columnWidth(logical)));
        // The position is written for hidden columns too.
        params = SetParamValue(params, prefix + field + key::GridColumnIndex, QString::number(v));
    }
    ds.SetUserParamString(params);
}

} // namespace kelbra
