#pragma once
// "Изменения прайса": what a supplier's last import (or restore) changed, as a table of every
// added, gone, dearer and cheaper row with its old and new price and the change; sorted by a
// title click, filtered by the kind of change, written to .xlsx. Changes beyond ±50 % are
// marked "проверить" and coloured: a price ten times the old one is more often a misread column
// than a new price. Holds a copy of the lines, not the store: it stays right while the list
// changes behind it, and says for what moment it was made in its title.
// Threading: UI thread.
#include "prices/PriceChangeList.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace kelbra {

class Interaction;

// The lines that pass the filter, in the chosen order.
class PriceChangesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PriceChangesModel(std::vector<PriceChangeLine> lines, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    void setFilter(PriceChangeFilter f);
    const std::vector<PriceChangeLine> &shown() const { return m_shown; }
    int total() const { return int(m_all.size()); }

private:
    std::vector<PriceChangeLine> m_all, m_shown;
    PriceChangeFilter m_filter = PriceChangeFilter::All;
};

class PriceChangesWindow : public QDialog {
    Q_OBJECT
public:
    PriceChangesWindow(const QString &supplier, const PriceComparison &c, Interaction &ui,
                       QWidget *parent = nullptr);

    // Asks for the .xlsx file to write, starting with `suggested`; a file dialog unless
    // replaced (tests). Empty: cancelled.
    std::function<QString(QWidget *, const QString &suggested)> chooseSaveFile;
    // Writes the rows shown, in the order shown, to the chosen file.
    void exportClick();

    PriceChangesModel *model() const { return m_model; }

private:
    void showCount();

    QString m_supplier;
    Interaction &m_ui;
    PriceChangesModel *m_model;
    QTableView *m_grid;
    QComboBox *m_filter;
    QLabel *m_count;
    QPushButton *m_export;
};

} // namespace kelbra
