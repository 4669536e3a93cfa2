#pragma once
// Data grids and their per-user column layouts. A layout is kept in the logged-on user's
// parameter string (USERS.DATA1) under "<form class>|<grid class><field>Width" and "...Index",
// so a derived screen keeps its own layout.
//
// Widths are measured with the grid's own font, since designed pixel counts elide prices and
// codes under another font: a "whole" column (numbers, codes, dates, units) is as wide as its
// widest value and its title, never narrower; text columns (names) share what is left of the
// viewport so that the grid fills its pane: by what they hold, a column whose values fit its
// share (a producer, a supplier) is as wide as they are and the long ones (names) divide the
// rest by their designed widths. A width the user set (by hand or from a stored
// layout) is kept; a whole column set narrower than its values still grows to show them.
#include "store/StoredKeys.h"
#include "util/DatasetModel.h"

#include <QHash>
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

    // The columns (by field name) that share the free width; the others are whole columns.
    // Without a list: left-aligned columns designed at least 100 pixels wide.
    void setTextColumns(const QStringList &fields) { m_textFields = fields; }
    bool isTextColumn(int logical) const;
    // A width the program chose (designed or measured), as opposed to one the user set.
    void assignColumnWidth(int logical, int width);
    bool widthSetByUser(int logical) const;
    // Width of the column's widest shown value and its title, with the cell margins.
    int contentWidth(int logical) const;
    // Measures the whole columns and shares the rest; done when the rows change and on showing.
    void fitColumns();

    void setModel(QAbstractItemModel *model) override;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void shareTextColumns();
    int designedWidth(int logical) const; // a text column's weight in the sharing
    QStringList m_fieldNames;
    QStringList m_textFields;
    QHash<int, int> m_assigned; // logical column -> width the program gave it last
    QHash<int, int> m_designed; // logical column -> the screen's designed width (shares of the rest)
    QHash<int, int> m_textNeed; // text column -> width of its widest value, measured with the rows
    bool m_fitting = false;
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
