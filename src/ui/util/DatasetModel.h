#pragma once
// A Qt table model over a db::Dataset: one column per column definition, bound to a field by
// name; the current row of the dataset and the view's current index follow each other.
// Threading: UI thread only.
#include "db/Dataset.h"

#include <QAbstractTableModel>
#include <QColor>
#include <functional>

namespace kelbra {

// How a column's numbers are written (util/NumberText.h); None: as the value's own text.
enum class NumberKind { None, Money, Quantity };

struct ColumnDef {
    QString FieldName;
    Qt::Alignment Alignment = Qt::AlignLeft;
    QString caption;
    int Width = 0; // pixels; 0 or less keeps the grid's default
    QColor Color;
    NumberKind Number = NumberKind::None;
};

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(db::Dataset &ds, QObject *parent = nullptr);
    ~DatasetModel() override;

    void setColumns(const QVector<ColumnDef> &cols);
    void addColumns(const QVector<ColumnDef> &cols);
    const QVector<ColumnDef> &columns() const { return m_cols; }
    db::Dataset &dataset() { return m_ds; }

    // How a cell's value is shown; the default formats dates as dd.mm.yyyy and amounts "#0.00".
    std::function<QString(const QString &field, const QVariant &value)> displayText;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    static QString defaultText(const QVariant &v);

private:
    db::Dataset &m_ds;
    QVector<ColumnDef> m_cols;
};

} // namespace kelbra
