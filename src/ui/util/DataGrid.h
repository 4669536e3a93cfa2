#pragma once
// Data grids and their per-user column layouts. A layout is kept in the logged-on user's
// parameter string (USERS.DATA1) under "<form class>|<grid class><field>Width" and "...Index",
// so a derived screen keeps its own layout.
#include "store/StoredKeys.h"
#include "util/DatasetModel.h"

#include <QTableView>

namespace kelbra {

class StoreSession;

// The grid of every screen; its class name is part of the layout keys.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);
    virtual QString gridClassName() const { return key::GridKey; }
    DatasetModel *datasetModel() const;
    // A grid over a model of its own names its columns here, by logical index, so that its
    // layout is kept like any other.
    void setFieldNames(const QStringList &names) { m_fieldNames = names; }
    // Field names of the columns by logical index: the dataset model's, else those set above.
    QStringList fieldNames() const;
    // Field name of the column at a visual position.
    QString fieldAtPosition(int visual) const;

private:
    QStringList m_fieldNames;
};

void addGridColumns(DataGrid &grid, const QVector<ColumnDef> &defs);
void setGridColumns(DataGrid &grid, const QVector<ColumnDef> &defs);
// Logical index of the first column bound to the field; "Не могу найти колонку!" when none.
int findGridColumn(DataGrid &grid, const QString &fieldName);

// Widths and positions from the user's parameter string; missing or bad values are ignored.
void loadGridLayout(StoreSession &ds, const QString &layoutKey, DataGrid &grid);
// Widths and positions into the user's parameter string (in memory; written at exit).
void saveGridLayout(StoreSession &ds, const QString &layoutKey, DataGrid &grid);

} // namespace kelbra
