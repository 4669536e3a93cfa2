/*
 * A read-only spreadsheet viewer. SheetGridModel reads cell text, sheet sizes and column widths
 * from a shared SheetSource, one sheet at a time. SheetViewerWindow puts that model in a grid,
 * with sheet tabs and an optional save button. SheetViewerWindows keeps one window per source:
 * show either builds a window or refreshes it. OpenedFrom sets, for one scope, the window that
 * later previews open beside.
 */
#include "spreadsheet/SheetViewerWindow.h"

#include "shell/HelpWindow.h"
#include "spreadsheet/XlCellStore.h"
#include "util/Errors.h"
#include "util/FileDialogs.h"
#include "util/Interaction.h"
#include "util/WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

namespace kelbra {

// --- model ---

SheetGridModel::SheetGridModel(std::shared_ptr<SheetSource> source, QObject *parent)
    : QAbstractTableModel(parent), m_source(std::move(source)) {
    // The model starts on the sheet the source marks as active.
    m_sheet = m_source->activeSheet();
    reload();
}

void SheetGridModel::setSheet(int sheet) {
    m_sheet = sheet;
    reload();
}

void SheetGridModel::reload() {
    beginResetModel();
    // Like a spreadsheet program, show a little beyond the used area.
    m_rows = m_source->rowCount(m_sheet) + 20;
    // Example: 50 used rows and 3 columns give 70 rows and 8 columns (3 + 2 = 5, raised to 8).
    // With 10 used columns there are 12.
    m_cols = qMax(m_source->columnCount(m_sheet) + 2, 8);
    endResetModel();
}

int SheetGridModel::rowCount(const QModelIndex &parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : m_rows;
}
int SheetGridModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_cols;
}

QVariant SheetGridModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    // The source counts from 1, so grid cell (0, 0) asks for cell (1, 1).
    const QString text = m_source->text(m_sheet, index.row() + 1, index.column() + 1);
    // An empty cell returns no value, so it shows neither text nor a tooltip.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant SheetGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return xl::columnLetters(section + 1);
    return section + 1;
}

Qt::ItemFlags SheetGridModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// --- window ---

SheetViewerWindow::SheetViewerWindow(std::shared_ptr<SheetSource> source, QWidget *parent)
    : QWidget(parent, Qt::Window), m_source(std::move(source)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TfrmSheetViewer"));
    m_model = new SheetGridModel(m_source, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdSheet"));
    m_grid->setModel(m_model);
    // The grid shows cells and never edits them.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows keep one fixed height, taken from the grid's font.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("tbsSheets"));
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_saveAs = new QPushButton(QStringLiteral("Сохранить как..."), this);
    m_saveAs->setObjectName(QStringLiteral("btnSaveAs"));
    // Save appears only when the source can save.
    m_saveAs->setVisible(m_source->canSaveAs());

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_tabs, 1);
    bottom->addWidget(m_saveAs);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);

    // The name suggested is the document's (the written file's, or the one it was last saved
    // under), in the person's own folder rather than the temporary one it was written to.
    chooseSaveFile = [this](QWidget *owner, const QString &filter) {
        return kelbra::chooseSaveFile(owner, QStringLiteral("Сохранить документ"),
                                      QDir(QDir::homePath()).filePath(m_source->caption()), filter);
    };
    connect(m_saveAs, &QPushButton::clicked, this, [this] { btnSaveAsClick(); });
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
        // Ignores -1 (no tabs left) and the sheet already shown, so the model does not reload for
        // nothing.
        if (i >= 0 && i != m_model->sheet()) {
            m_model->setSheet(i);
            applyColumnWidths();
        }
    });
    resize(900, 600);
    refresh();
}

void SheetViewerWindow::refresh() {
    setWindowTitle(m_source->caption());
    const QStringList names = m_source->sheetNames();
    // Blocks currentChanged while the tabs are rebuilt; otherwise each removal and addition would
    // switch the model's sheet partway through.
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    for (const QString &n : names)
        m_tabs->addTab(n);
    // The sheet shown stays if it still exists. Example: the model is on sheet 3 and the source
    // now has 2 sheets, so the source's active sheet is used.
    const int sheet = m_model->sheet() < names.size() ? m_model->sheet() : m_source->activeSheet();
    m_tabs->setCurrentIndex(sheet);
    // setSheet reloads even when the sheet is unchanged, so a refresh picks up new sizes.
    m_model->setSheet(sheet);
    applyColumnWidths();
}

void SheetViewerWindow::applyColumnWidths() {
    const int charWidth = m_grid->fontMetrics().averageCharWidth();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // Widths come in characters. Example: 10 characters at an average of 7 px give 78 px. A
        // width of 0 or less uses the header's default size.
        const double chars = m_source->columnWidth(m_model->sheet(), c + 1);
        m_grid->setColumnWidth(c, chars > 0 ? int(chars * charWidth) + 8
                                            : m_grid->horizontalHeader()->defaultSectionSize());
    }
}

void SheetViewerWindow::btnSaveAsClick() {
    const QString path = chooseSaveFile(this, m_source->saveAsFilter());
    // An empty path means the person cancelled.
    if (path.isEmpty())
        return;
    try {
        m_source->saveAs(path);
        // Saving can change the caption, so the title is read again.
        setWindowTitle(m_source->caption());
    } catch (const KelbraError &e) {
        // Only KelbraError is shown here; other exceptions pass on to the caller.
        QMessageBox::critical(this, errorCaption(), e.message());
    }
}

// --- host ---

namespace {
// QPointer becomes null when the window it points to is deleted.
QPointer<QWidget> g_opener;
} // namespace

// Scoped: the previous opener is kept and restored when this object is destroyed, so nested scopes
// give back the outer window.
SheetViewerWindows::OpenedFrom::OpenedFrom(QWidget *window) : m_previous(g_opener) {
    g_opener = window;
}

SheetViewerWindows::OpenedFrom::~OpenedFrom() {
    g_opener = m_previous;
}

void SheetViewerWindows::show(const std::shared_ptr<SheetSource> &source) {
    // operator[] adds an empty entry for a new source. The pointer is also null once the window
    // has closed, since it deletes itself then, and in that case a new one is built.
    QPointer<SheetViewerWindow> &w = m_windows[source.get()];
    if (!w) {
        // The window the person works in (the import window over its file): the preview opens
        // beside it, never over its buttons, and F1 in it answers for that window.
        QWidget *owner = g_opener ? g_opener.data() : QApplication::activeWindow();
        // A preview is never placed beside another preview; it is then placed with no owner and
        // gets no help context.
        if (qobject_cast<SheetViewerWindow *>(owner))
            owner = nullptr;
        w = new SheetViewerWindow(source);
        placeBeside(w, owner, w->size());
        if (owner)
            setHelpContext(w, helpContextOf(owner));
    } else
        w->refresh();
    w->show();
    w->raise();
    w->activateWindow();
}

void SheetViewerWindows::hide(const SheetSource *source) {
    auto it = m_windows.find(source);
    if (it == m_windows.end())
        return;
    if (it->second)
        it->second->close(); // deletes itself, letting the document go
    // The entry is removed whether or not its window still existed.
    m_windows.erase(it);
}

SheetViewerWindow *SheetViewerWindows::windowOf(const SheetSource *source) const {
    auto it = m_windows.find(source);
    // Null for an unknown source or for a window that is already gone.
    return it == m_windows.end() ? nullptr : it->second.data();
}

SheetViewerWindows &SheetViewerWindows::install() {
    // One host for the whole program; each call registers it again and returns it.
    static SheetViewerWindows host;
    SheetViewerHost::install(&host);
    return host;
}

} // namespace kelbra
