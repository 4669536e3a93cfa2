#pragma once
// The program's own sheet viewer: the "visible" state of a spreadsheet document. A read-only
// grid with column letters and row numbers, one tab per sheet, and for documents made by an
// export a button that saves them under a name the person chooses. UI thread only.
#include "spreadsheet/SheetViewerHost.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QPushButton;
class QTabBar;
class QTableView;

namespace kelbra {

class SheetGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SheetGridModel(std::shared_ptr<SheetSource> source, QObject *parent = nullptr);
    void setSheet(int sheet);
    int sheet() const { return m_sheet; }
    void reload();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::shared_ptr<SheetSource> m_source;
    int m_sheet = 0;
    int m_rows = 0, m_cols = 0;
};

class SheetViewerWindow : public QWidget {
    Q_OBJECT
public:
    explicit SheetViewerWindow(std::shared_ptr<SheetSource> source, QWidget *parent = nullptr);
    // Re-reads names, extent and cells (the document may have changed while hidden).
    void refresh();
    const SheetSource *source() const { return m_source.get(); }

    // Asks for the file to save into; a file dialog unless replaced (tests).
    std::function<QString(QWidget *, const QString &filter)> chooseSaveFile;

    QTableView *grid() const { return m_grid; }
    QTabBar *sheetTabs() const { return m_tabs; }
    QPushButton *saveAsButton() const { return m_saveAs; }

private:
    void btnSaveAsClick();
    void applyColumnWidths();

    std::shared_ptr<SheetSource> m_source;
    SheetGridModel *m_model;
    QTableView *m_grid;
    QTabBar *m_tabs;
    QPushButton *m_saveAs;
};

// The desktop program's SheetViewerHost: one window per document, kept until the person closes
// it or the document is closed.
class SheetViewerWindows : public SheetViewerHost {
public:
    void show(const std::shared_ptr<SheetSource> &source) override;
    void hide(const SheetSource *source) override;
    SheetViewerWindow *windowOf(const SheetSource *source) const;
    // While it lives, previews open from `window`, as a screen that opens a file (the import
    // windows) names itself: the window system's activation is late, or absent without a
    // window manager, so the active window may still be the main window behind.
    class OpenedFrom {
    public:
        explicit OpenedFrom(QWidget *window);
        ~OpenedFrom();
        OpenedFrom(const OpenedFrom &) = delete;
        OpenedFrom &operator=(const OpenedFrom &) = delete;

    private:
        QPointer<QWidget> m_previous;
    };

    // Creates the program's host and installs it (once).
    static SheetViewerWindows &install();

private:
    std::map<const SheetSource *, QPointer<SheetViewerWindow>> m_windows;
};

} // namespace kelbra
