/*
 * Runs the window that edits one document: a toolbar of commands, header fields for number, date,
 * partner and comment, a grid of lines through DocumentLinesModel, and a status bar of totals.
 * run() creates or opens the Document, attaches the lines model, lets setupEditor() set columns,
 * layout and permissions, then shows the header, state and totals in a maximized window. Header
 * edits go straight to the Document unless showHeader() is writing the fields, and line edits go
 * through setData() and then recalcTotals(). Save, print, export and delete end in close(), and
 * closeEvent() asks about unsaved changes, drops the model before the document, discards an
 * unsaved new document and emits closed(key).
 */
#include "documents/DocumentEditor.h"

#include "documents/DocumentPrinting.h"
#include "documents/DocumentUseCases.h"
#include "options/Options.h"
#include "shell/HelpWindow.h"
#include "shell/MainWindowBase.h"
#include "shell/ProgressWindow.h"
#include "spreadsheet/SpreadsheetProgram.h"
#include "spreadsheet/WrittenSheetSource.h"
#include "store/StoreSession.h"
#include "users/Permissions.h"
#include "util/DataGrid.h"
#include "util/DialogKeys.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/NumberText.h"
#include "util/WindowPlacement.h"
#include "util/Workstation.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelbra {

namespace {

// The tint of the cells the user may type into.
const QColor kInfoTint(0xFF, 0xFF, 0xE1);

// "История работы с документом": who opened or saved the document, newest first; a choice
// closes it.
class HistoryDialog : public OwnedDialog {
public:
    // Builds a read-only table with one row per history entry: the time, formatted by the
    // workstation, and the user. Rows keep the order they arrive in, and activating a row accepts
    // the dialog.
    HistoryDialog(QWidget *owner, const QVector<HistoryRow> &rows) : OwnedDialog(owner) {
        setObjectName(QStringLiteral("frmDocumentHistory"));
        setWindowTitle(QStringLiteral("История работы с документом"));
        auto *lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        auto *grid = new QTableWidget(int(rows.size()), 2, this);
        grid->setObjectName(QStringLiteral("dbgrdSelect"));
        grid->setHorizontalHeaderLabels({QStringLiteral("Дата / Время"), QStringLiteral("Пользователь")});
        grid->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->setColumnWidth(0, 150);
        grid->setColumnWidth(1, 400);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->verticalHeader()->hide();
        for (int i = 0; i < rows.size(); ++i) {
            grid->setItem(i, 0, new QTableWidgetItem(Workstation::current().formatDateTime(rows[i].when)));
            grid->setItem(i, 1, new QTableWidgetItem(rows[i].user));
        }
        // An empty history leaves the table with no current cell, because there is no row 0 to
        // stand on.
        if (!rows.isEmpty())
            grid->setCurrentCell(0, 0);
        lay->addWidget(grid);
        connect(grid, &QAbstractItemView::activated, this, &QDialog::accept);
        resize(600, 400);
    }
};

} // namespace

// ---------------------------------------------------------------- lines model

DocumentLinesModel::DocumentLinesModel(Document &doc, Interaction &ui, QObject *parent)
    : DatasetModel(doc.lines(), parent), m_doc(doc), m_ui(ui) {
    // Gets the grid text for every value. An invalid value shows as empty. Currency and double
    // values go through currencyOf(). A field listed in `decimals` shows in the money format, and
    // any other field shows as a quantity. For example, a column that setupEditor() listed with
    // decimals 2 gets moneyText(), while an unlisted one gets quantityText().
    displayText = [this](const QString &field, const QVariant &v) -> QString {
        if (!v.isValid())
            return QString();
        if (v.userType() == qMetaTypeId<Currency>() || v.userType() == QMetaType::Double) {
            // Quantities as they are, amounts and prices in the money format (util/NumberText.h).
            const Currency c = *currencyOf(v);
            return decimals.value(field, -1) < 0 ? quantityText(c) : moneyText(c);
        }
        return defaultText(v);
    };
}

// A cell is editable only when the document allows its field. The column number gives the field
// through columns(), so the check follows the document's current state.
Qt::ItemFlags DocumentLinesModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags fl = DatasetModel::flags(index);
    if (index.isValid() && m_doc.lineFieldEditable(columns()[index.column()].FieldName))
        fl |= Qt::ItemIsEditable;
    return fl;
}

// Editable fields get the info tint, the same test that flags() uses, so the tint and editability
// always agree. The edit role returns the display text, so a cell editor starts with the formatted
// value, and setData() parses it back.
QVariant DocumentLinesModel::data(const QModelIndex &index, int role) const {
    // Guards the columns() lookup below against a column past the defined ones.
    if (!index.isValid() || index.column() >= columns().size())
        return {};
    const QString &field = columns()[index.column()].FieldName;
    if (role == Qt::BackgroundRole && m_doc.lineFieldEditable(field))
        return kInfoTint;
    if (role == Qt::EditRole)
        return DatasetModel::data(index, Qt::DisplayRole);
    return DatasetModel::data(index, role);
}

// Horizontal headers are centred, and every other role comes from the dataset model.
QVariant DocumentLinesModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return DatasetModel::headerData(section, o, role);
}

// Stores a typed cell value. Text is trimmed first. Empty text clears the field (no value), and
// any other text must parse as a number, or an error is shown and nothing is stored. Errors thrown
// by the document are shown the same way and return false.
bool DocumentLinesModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString text = value.toString().trimmed();
    std::optional<Currency> v;
    if (!text.isEmpty()) {
        v = parseCurrency(text);
        if (!v) {
            m_ui.error(QStringLiteral("\"%1\" не является правильным числом").arg(text));
            return false;
        }
    }
    try {
        m_doc.setLineValue(index.row(), columns()[index.column()].FieldName, v);
    } catch (const std::exception &e) {
        m_ui.error(errorText(e));
        return false;
    }
    // Every cell of the row is reported changed, not only the edited one, since the document may
    // have changed other fields of that line. The change callback follows, and run() sets it to
    // recalcTotals().
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    if (onLineChanged)
        onLineChanged();
    return true;
}

// ---------------------------------------------------------------- editor

DocumentEditor::DocumentEditor(MainWindowBase *main, StoreSession &ds, Interaction &ui, DocKind kind)
    : TaskBarWindow(main), m_main(main), m_ds(ds), m_ui(ui), m_kind(kind) {
    // Builds only the widgets. m_doc stays null until run(), which is why the header handlers
    // check it.
    QStyle *st = style();
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    tlbarDocument = new QToolBar(this);
    tlbarDocument->setObjectName(QStringLiteral("tlbarDocument"));
    tlbarDocument->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tlbarDocument->setIconSize(QSize(32, 32));
    lay->addWidget(tlbarDocument);
    // Each call appends to the toolbar, so the order of the calls below is the order of the
    // buttons.
    auto command = [&](const QString &name, const QString &text, QStyle::StandardPixmap icon,
                       const QString &hint = QString()) {
        QAction *a = tlbarDocument->addAction(st->standardIcon(icon), text);
        a->setObjectName(name);
        if (!hint.isEmpty())
            a->setToolTip(hint);
        return a;
    };
    tlbtnSave = command(QStringLiteral("tlbtnSave"), QStringLiteral("Сохранить"), QStyle::SP_DialogSaveButton,
                        QStringLiteral("Сохранение документа"));
    tlbtnCorrection = command(QStringLiteral("tlbtnCorrection"), QStringLiteral("Коррекция"),
                              QStyle::SP_FileDialogDetailedView, QStringLiteral("Коррекция документа"));
    tlbtnDelete = command(QStringLiteral("tlbtnDelete"), QStringLiteral("Удалить"), QStyle::SP_TrashIcon,
                          QStringLiteral("Удалить документ"));
    tlbtnPrint = command(QStringLiteral("tlbtnPrint"), QStringLiteral("Печать"), QStyle::SP_FileIcon);
    tlbtnSort = command(QStringLiteral("tlbtnSort"), QStringLiteral("Сортировка"), QStyle::SP_ArrowDown);
    auto *sortMenu = new QMenu(this);
    sortMenu->setObjectName(QStringLiteral("ppmnSort"));
    mnitSortByName = sortMenu->addAction(QStringLiteral("По алфавиту"));
    mnitSortByName->setObjectName(QStringLiteral("mnitSortByName"));
    mnitSortByEntry = sortMenu->addAction(QStringLiteral("По порядку ввода"));
    mnitSortByEntry->setObjectName(QStringLiteral("mnitSortByEntry"));
    tlbtnSort->setMenu(sortMenu);
    // The sort button has no action of its own, so a click opens its menu at once.
    if (auto *b = qobject_cast<QToolButton *>(tlbarDocument->widgetForAction(tlbtnSort)))
        b->setPopupMode(QToolButton::InstantPopup);
    tlbtnHistory =
        command(QStringLiteral("tlbtnHistory"), QStringLiteral("История"), QStyle::SP_FileDialogInfoView);
    // The expanding spacer pushes Help and Close to the right end. Its action, m_rightGroup, is
    // where addCommand() inserts by default, so added commands join the left group.
    auto *spacer = new QWidget(tlbarDocument);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_rightGroup = tlbarDocument->addWidget(spacer);
    tlbtnHelp =
        command(QStringLiteral("tlbtnHelp"), QStringLiteral("Справка"), QStyle::SP_MessageBoxQuestion);
    tlbtnClose = command(QStringLiteral("tlbtnClose"), QStringLiteral("Закрыть"),
                         QStyle::SP_DialogCloseButton, QStringLiteral("Закрытие документа"));
    // Export is owned by the editor but is not put on the toolbar in this constructor.
    tlbtnExport = new QAction(st->standardIcon(QStyle::SP_ArrowUp), QStringLiteral("Экспорт"), this);
    tlbtnExport->setObjectName(QStringLiteral("tlbtnExport"));

    connect(tlbtnSave, &QAction::triggered, this, &DocumentEditor::saveClick);
    connect(tlbtnCorrection, &QAction::triggered, this, &DocumentEditor::correctionClick);
    connect(tlbtnDelete, &QAction::triggered, this, &DocumentEditor::deleteClick);
    // A replaceable callable that printClick() runs inside printAndClose(). By default it prints
    // the document's forms.
    printForms = [](DocumentEditor &e) { printDocumentForms(e); };
    connect(tlbtnPrint, &QAction::triggered, this, &DocumentEditor::printClick);
    connect(tlbtnExport, &QAction::triggered, this, &DocumentEditor::exportClick);
    connect(tlbtnHistory, &QAction::triggered, this, &DocumentEditor::historyClick);
    // With a main window, help goes through it. Without one (the null main window), the help topic
    // is shown from this window directly.
    connect(tlbtnHelp, &QAction::triggered, this, [this] {
        if (m_main)
            m_main->invokeHelpTopic(helpTopic());
        else
            showHelpTopic(this, helpTopic());
    });
    // Close goes through close(), so the unsaved-changes question in closeEvent() applies to it as
    // well.
    connect(tlbtnClose, &QAction::triggered, this, &QWidget::close);
    connect(mnitSortByName, &QAction::triggered, this, &DocumentEditor::sortByName);
    connect(mnitSortByEntry, &QAction::triggered, this, &DocumentEditor::sortByEntry);

    // The header area.
    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    auto *hl = new QGridLayout(pnlHeader);
    hl->setContentsMargins(6, 6, 6, 6);
    auto *numRow = new QHBoxLayout;
    lblDocLabel = new QLabel(documentLabel(kind), pnlHeader);
    lblDocLabel->setObjectName(QStringLiteral("lblDocLabel"));
    lblDocLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = lblDocLabel->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    lblDocLabel->setFont(bold);
    lblDocLabel->setStyleSheet(QStringLiteral("color: #800000"));
    numRow->addWidget(lblDocLabel);
    edtNum = new QLineEdit(pnlHeader);
    edtNum->setObjectName(QStringLiteral("edtNum"));
    // A document number is at most 15 characters.
    edtNum->setMaxLength(15);
    edtNum->setMaximumWidth(140);
    numRow->addWidget(edtNum);
    numRow->addWidget(new QLabel(QStringLiteral("От"), pnlHeader));
    edtDate = new QDateEdit(pnlHeader);
    edtDate->setObjectName(QStringLiteral("edtDate"));
    edtDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edtDate->setCalendarPopup(true);
    numRow->addWidget(edtDate);
    numRow->addStretch(1);
    hl->addLayout(numRow, 0, 0);

    grpPartner = new QGroupBox(QStringLiteral("Партнер"), pnlHeader);
    grpPartner->setObjectName(QStringLiteral("grpPartner"));
    auto *pl = new QHBoxLayout(grpPartner);
    cmbPartner = new QComboBox(grpPartner);
    cmbPartner->setObjectName(QStringLiteral("cmbPartner"));
    cmbPartner->setEditable(true);
    cmbPartner->setInsertPolicy(QComboBox::NoInsert);
    // Typed partner text is never added to the list and gets no completion.
    cmbPartner->setCompleter(nullptr);
    cmbPartner->setMinimumWidth(350);
    pl->addWidget(cmbPartner, 1);
    btnPartnerDrop = new QToolButton(grpPartner);
    btnPartnerDrop->setObjectName(QStringLiteral("btnPartnerDrop"));
    btnPartnerDrop->setArrowType(Qt::DownArrow);
    pl->addWidget(btnPartnerDrop);
    hl->addWidget(grpPartner, 1, 0);
    // The arrow button gives focus to the partner combo and opens its list.
    connect(btnPartnerDrop, &QToolButton::clicked, this, [this] {
        cmbPartner->setFocus();
        cmbPartner->showPopup();
    });

    grpComment = new QGroupBox(QStringLiteral("Примечание"), pnlHeader);
    grpComment->setObjectName(QStringLiteral("grpComment"));
    auto *cl = new QVBoxLayout(grpComment);
    memComment = new QPlainTextEdit(grpComment);
    memComment->setObjectName(QStringLiteral("memComment"));
    memComment->setTabChangesFocus(true);
    cl->addWidget(memComment);
    // The comment box spans both header rows in the second column and takes all spare width.
    hl->addWidget(grpComment, 0, 1, 2, 1);
    hl->setColumnStretch(1, 1);
    pnlHeader->setMaximumHeight(130);
    lay->addWidget(pnlHeader);

    enterMovesFocus(edtNum);
    enterMovesFocus(edtDate);
    // The caption is refreshed even when setNumber() throws, so the title follows whatever number
    // the document holds.
    connect(edtNum, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (!m_doc || m_showingHeader)
            return;
        try {
            m_doc->setNumber(t);
        } catch (const std::exception &e) {
            showError(e);
        }
        updateCaption();
    });
    // dateChanged also fires when showHeader() sets the date, which m_showingHeader filters out.
    // An invalid date is ignored.
    connect(edtDate, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        if (!m_doc || m_showingHeader || !d.isValid())
            return;
        // The time of day of the document stays; only its day is typed.
        const QDateTime was = m_doc->date();
        try {
            // For example, a document dated at 14:30 that is moved to another day keeps 14:30. A
            // document with no valid date gets midnight.
            m_doc->setDate(QDateTime(d, was.isValid() ? was.time() : QTime(0, 0)));
        } catch (const std::exception &e) {
            showError(e);
        }
    });
    // setPlainText() in showHeader() fires textChanged too, hence the guard. While the user types,
    // each change writes the whole comment to the document.
    connect(memComment, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_doc || m_showingHeader)
            return;
        try {
            m_doc->setComment(memComment->toPlainText());
        } catch (const std::exception &e) {
            showError(e);
        }
    });

    dbgrdLines = new DataGrid(this);
    dbgrdLines->setObjectName(QStringLiteral("dbgrdLines"));
    dbgrdLines->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Any key starts editing a cell, so typing replaces its value directly. The event filter
    // installed below saves the column layout when the grid loses focus.
    dbgrdLines->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    dbgrdLines->installEventFilter(this);
    lay->addWidget(dbgrdLines, 1);
    // The grid's own actions form its context menu. Ctrl+Delete works while the grid or its cell
    // editor has focus. The action stays disabled until updateState() finds the Editing state.
    dbgrdLines->setContextMenuPolicy(Qt::ActionsContextMenu);
    mnitDeleteLine = new QAction(QStringLiteral("Удалить наименование"), dbgrdLines);
    mnitDeleteLine->setObjectName(QStringLiteral("mnitDeleteLine"));
    mnitDeleteLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    mnitDeleteLine->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    mnitDeleteLine->setEnabled(false);
    dbgrdLines->addAction(mnitDeleteLine);
    connect(mnitDeleteLine, &QAction::triggered, this, &DocumentEditor::deleteLineClick);

    stbarTotals = new QStatusBar(this);
    stbarTotals->setObjectName(QStringLiteral("stbarTotals"));
    stbarTotals->setSizeGripEnabled(false);
    lay->addWidget(stbarTotals);
}

// Only acts when the editor goes without closeEvent(), because closeEvent() already deletes the
// model and sets it to null.
DocumentEditor::~DocumentEditor() {
    // The model unhooks itself from the lines before the document (and its datasets) go.
    if (linesModel) {
        dbgrdLines->setModel(nullptr);
        delete linesModel;
        linesModel = nullptr;
    }
}

// Appends a sunken panel of at least 60 pixels. Panels line up in call order, and the name is set
// only when given.
QLabel *DocumentEditor::addStatusPanel(const QString &text, const QString &name) {
    auto *l = new QLabel(text, stbarTotals);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(60);
    if (!name.isEmpty())
        l->setObjectName(name);
    stbarTotals->addWidget(l);
    return l;
}

// Inserts a new command before `before`. Without one, it goes before the spacer, at the end of the
// left group.
QAction *DocumentEditor::addCommand(const QString &name, const QString &text, const QIcon &icon,
                                    QAction *before) {
    auto *a = new QAction(icon, text, this);
    a->setObjectName(name);
    tlbarDocument->insertAction(before ? before : m_rightGroup, a);
    return a;
}

// Returns false and schedules the window's deletion when the document can't be created or opened.
// The model is made before setupEditor() because setupEditor() fills its decimals and the grid's
// columns.
bool DocumentEditor::run(RunMode mode, int key) {
    try {
        m_doc = mode == RunMode::Insert ? Document::create(m_ds, m_kind) : Document::open(m_ds, m_kind, key);
    } catch (const std::exception &e) {
        showError(e);
        m_saved = true; // nothing to ask about
        deleteLater();
        return false;
    }
    // The model has no Qt parent. closeEvent() or the destructor deletes it, always before the
    // document goes.
    linesModel = new DocumentLinesModel(*m_doc, m_ui);
    linesModel->onLineChanged = [this] { recalcTotals(); };
    dbgrdLines->setModel(linesModel);
    // A failure in setup is only reported, and the editor still opens with the document.
    try {
        setupEditor();
    } catch (const std::exception &e) {
        showError(e);
    }
    showHeader();
    updateState();
    recalcTotals();
    // The whole screen already before the maximizing: without a window manager (or before it
    // answers) the editor would open at its layout's minimum, cutting the names.
    if (const QRect room = screenRoom(); !room.isEmpty())
        setFrameGeometry(this, room);
    setWindowState(Qt::WindowMaximized);
    show();
    // A new document starts at its number, and an existing one at its lines.
    if (mode == RunMode::Insert)
        edtNum->setFocus();
    else
        dbgrdLines->setFocus();
    // The first cell becomes current so arrow keys and typing work right away.
    if (linesModel->rowCount() > 0)
        dbgrdLines->setCurrentIndex(linesModel->index(0, 0));
    return true;
}

// Sets the grid columns from lineColumns(), recording the decimals of money fields for
// displayText. The PRODUCER column is hidden when the option is off. If reading that option fails,
// it stays shown. The stored layout is loaded after that.
void DocumentEditor::setupEditor() {
    QVector<ColumnDef> defs;
    for (const LineColumn &c : lineColumns()) {
        defs << c.def;
        if (c.decimals >= 0)
            linesModel->decimals.insert(c.def.FieldName, c.decimals);
    }
    setGridColumns(*dbgrdLines, defs);
    bool producer = true;
    try {
        producer = priceOptions::getUseProducer(m_ds);
    } catch (const std::exception &) {
    }
    for (int i = 0; i < defs.size(); ++i)
        if (defs[i].FieldName == QLatin1String("PRODUCER"))
            dbgrdLines->setColumnHidden(i, !producer);
    loadGridLayout(m_ds, layoutKey(), *dbgrdLines);
    QString failure;
    // Each permission command is enabled by the user's right in this editor's permission group.
    // Any failure text is reported once, after the loop.
    for (const auto &[code, action] : permissionCommands())
        action->setEnabled(getUserPermission(m_ds, key::permission(permissionGroup(), code), &failure));
    if (!failure.isEmpty())
        m_ui.error(QStringLiteral("Не удалось прочитать права пользователя:\r\r") + failure);
}

// Viewing shows Correction and Delete and hides Save, and every other state shows Save instead.
// Deleting a line is allowed only in Editing. The viewport is repainted because the tints follow
// the state through lineFieldEditable().
void DocumentEditor::updateState() {
    const EditorState st = m_doc->state();
    pnlHeader->setEnabled(m_doc->headerEditable());
    tlbtnSave->setVisible(st != EditorState::Viewing);
    tlbtnCorrection->setVisible(st == EditorState::Viewing);
    tlbtnDelete->setVisible(st == EditorState::Viewing);
    mnitDeleteLine->setEnabled(st == EditorState::Editing);
    dbgrdLines->viewport()->update();
}

// m_showingHeader is set only while the fields are written, so their change handlers don't write
// the same values back into the document. The partner combo is silenced separately by a signal
// blocker.
void DocumentEditor::showHeader() {
    m_showingHeader = true;
    edtNum->setText(m_doc->number());
    edtDate->setDate(m_doc->date().date());
    memComment->setPlainText(m_doc->comment());
    m_showingHeader = false;
    showPartner();
    updateCaption();
}

void DocumentEditor::showPartner() {
    const QSignalBlocker block(cmbPartner);
    cmbPartner->setEditText(m_doc->partnerName());
}

void DocumentEditor::updateCaption() {
    setWindowTitle(m_doc ? m_doc->caption() : documentLabel(m_kind));
}

// A missing partner is shown as a warning titled "Сохранение", and every other failure as an
// error.
void DocumentEditor::showError(const std::exception &e) {
    if (dynamic_cast<const MissingPartner *>(&e)) {
        m_ui.message(QStringLiteral("Сохранение"), errorText(e), MsgIcon::Warning);
        return;
    }
    m_ui.error(errorText(e));
}

// Gives -1 when the grid has no current cell.
int DocumentEditor::currentLine() const {
    const QModelIndex i = dbgrdLines->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Does nothing before a document is open. Otherwise it shows the totals the document computes, or
// the error they raise.
void DocumentEditor::recalcTotals() {
    if (!m_doc)
        return;
    try {
        showTotals(m_doc->recalcTotals());
    } catch (const std::exception &e) {
        showError(e);
    }
}

// Pending input is committed first, so a value still in a cell editor or header field is saved
// too. Only a successful save sets m_saved, which lets close() skip the question.
void DocumentEditor::saveClick() {
    commitPendingInput();
    try {
        m_doc->save();
    } catch (const std::exception &e) {
        // The editor stays with everything the user typed, for another try.
        showError(e);
        return;
    }
    m_saved = true;
    close();
}

// An open cell editor is a focus widget inside the viewport. commitData and closeEditor are
// protected slots of the view, so they are called through the meta-object system.
void DocumentEditor::commitPendingInput() {
    // A cell still being typed into: its value is taken as if the user had left it.
    if (QWidget *fw = QApplication::focusWidget(); fw && dbgrdLines->viewport()->isAncestorOf(fw)) {
        QMetaObject::invokeMethod(dbgrdLines, "commitData", Q_ARG(QWidget *, fw));
        QMetaObject::invokeMethod(dbgrdLines, "closeEditor", Q_ARG(QWidget *, fw),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    commitHeaderInput();
}

// After correction starts, the state, totals and focus are refreshed to match the editable
// document.
void DocumentEditor::correctionClick() {
    try {
        m_doc->beginCorrection();
    } catch (const std::exception &e) {
        showError(e);
        return;
    }
    updateState();
    recalcTotals();
    edtNum->setFocus();
}

// The answer defaults to No, and anything but Yes leaves the document as it is.
void DocumentEditor::deleteClick() {
    if (m_ui.question(QStringLiteral("Удаление"), QStringLiteral("Вы уверенны, что хотите удалить документ?"),
                      MsgIcon::Question, int(MsgButton::Yes) | int(MsgButton::No),
                      MsgButton::No) != MsgButton::Yes)
        return;
    try {
        m_doc->remove();
    } catch (const std::exception &e) {
        showError(e);
        return;
    }
    m_saved = true;
    close();
}

// For example, a supplier order numbered " 15 " gives "Документ № 15 закрыт: новые заказы
// поставщику пойдут в новый документ". Any other kind gives "Документ № 15 закрыт".
QString DocumentEditor::closedNotice(DocKind kind, const QString &number) {
    QString text = QStringLiteral("Документ № %1 закрыт").arg(number.trimmed());
    if (kind == DocKind::SupplierOrder)
        text += QStringLiteral(": новые заказы поставщику пойдут в новый документ");
    return text;
}

// Commits pending input, then prints through printAndClose(), whose callback runs printForms. On
// failure the editor stays open. On success the closed-notice is emitted and the window closes
// without asking.
void DocumentEditor::printClick() {
    commitPendingInput();
    try {
        printAndClose(*m_doc, [this](StoreSession &, int) {
            if (printForms)
                printForms(*this);
        });
    } catch (const std::exception &e) {
        showError(e);
        return;
    }
    Q_EMIT notice(closedNotice(m_kind, m_doc->number()));
    m_saved = true;
    close();
}

void DocumentEditor::exportClick() {
    commitPendingInput();
    std::unique_ptr<BuiltInSpreadsheet> excel;
    std::unique_ptr<CalcSpreadsheet> calc;
    // Shows only that work goes on, from the choice of the program until the file is written:
    // the writing gives no steps to count.
    std::unique_ptr<ProgressWindow> progress;
    // exportAndClose() calls this to get the spreadsheet driver. Declining the program choice
    // gives null. The progress window appears only after a choice, with a gauge from 0 to the
    // number of lines. processEvents() lets it paint before the work while keeping user input out.
    auto chooseProgram = [&]() -> SpreadsheetDriver * {
        if (!selectSpreadsheetProgram(m_ui, this, exportProgramQuestion(), excel, calc))
            return nullptr;
        progress = std::make_unique<ProgressWindow>(this);
        progress->setWindowTitle(QStringLiteral("Экспорт в таблицу..."));
        progress->Gauge->setMinValue(0);
        progress->Gauge->setMaxValue(m_doc->lines().recordCount());
        progress->Gauge->setProgress(0);
        progress->centerOn(this);
        progress->startAnimation();
        progress->show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return chosenDriver(excel.get(), calc.get());
    };
    std::optional<ExportResult> exported;
    try {
        // The report of an automatic saving comes after the progress window has gone.
        exported = exportAndClose(*m_doc, chooseProgram, nullptr);
    } catch (const std::exception &e) {
        // On failure the progress window goes before the error is shown. updateState() then shows
        // whatever state the document was left in, and the editor stays open.
        if (progress)
            progress->close();
        progress.reset();
        showError(e);
        updateState();
        return;
    }
    progress.reset();
    // No result leaves the editor open with no notice.
    if (!exported)
        return;
    Q_EMIT notice(closedNotice(m_kind, m_doc->number()));
    const ExportResult &result = *exported;
    // The drivers are done with: the written file is what the person gets.
    excel.reset();
    calc.reset();
    // When the file was saved automatically, the report is shown as a warning instead of opening
    // the file.
    if (result.autoSaved) {
        m_ui.warning(result.message);
    } else {
        try {
            showWrittenDocument(result.path, true);
        } catch (const std::exception &e) {
            // The document is exported and closed; only showing it failed.
            m_ui.error(QStringLiteral("Документ экспортирован в \"%1\", но не может быть показан:\r%2")
                           .arg(QDir::toNativeSeparators(result.path), errorText(e)));
        }
    }
    m_saved = true;
    close();
}

// Shows the document's history in a modal dialog. The dialog's result is not used.
void DocumentEditor::historyClick() {
    QVector<HistoryRow> rows;
    try {
        rows = m_doc->history();
    } catch (const std::exception &e) {
        showError(e);
        return;
    }
    HistoryDialog dlg(this, rows);
    dlg.exec();
}

void DocumentEditor::deleteLineClick() {
    const int row = currentLine();
    // The enabled check also covers calls that don't come through the action. With no current cell
    // there is nothing to delete.
    if (!mnitDeleteLine->isEnabled() || row < 0)
        return;
    if (m_ui.question(QStringLiteral("Удаление"), QStringLiteral("Вы уверенны, что хотите удалить запись?"),
                      MsgIcon::Question, int(MsgButton::Yes) | int(MsgButton::No),
                      MsgButton::No) != MsgButton::Yes)
        return;
    try {
        m_doc->deleteLine(row);
    } catch (const std::exception &e) {
        showError(e);
    }
    // Totals are recomputed whether or not the deletion succeeded.
    recalcTotals();
}

// The totals are recomputed after the sort, even when it failed.
void DocumentEditor::sortByName() {
    try {
        m_doc->sortByName();
    } catch (const std::exception &e) {
        showError(e);
    }
    recalcTotals();
}

void DocumentEditor::sortByEntry() {
    try {
        m_doc->sortByEntry();
    } catch (const std::exception &e) {
        showError(e);
    }
    recalcTotals();
}

void DocumentEditor::keyPressEvent(QKeyEvent *e) {
    // Esc reaches the window only when no open list or cell editor took it.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TaskBarWindow::keyPressEvent(e);
}

bool DocumentEditor::eventFilter(QObject *o, QEvent *e) {
    // The column layout is stored each time the grid loses focus, without waiting for the window
    // to close.
    if (o == dbgrdLines && e->type() == QEvent::FocusOut)
        saveGridLayout(m_ds, layoutKey(), *dbgrdLines);
    return TaskBarWindow::eventFilter(o, e);
}

void DocumentEditor::closeEvent(QCloseEvent *e) {
    // A second close while closing is accepted at once, with no second question.
    if (m_closing) {
        e->accept();
        return;
    }
    // The question is asked only for an open, unsaved document whose header is enabled (editable).
    if (m_doc && !m_saved && pnlHeader->isEnabled() &&
        m_ui.question(QStringLiteral("Закрытие"), QStringLiteral("Отменить изменения?"), MsgIcon::Question,
                      int(MsgButton::Yes) | int(MsgButton::No), MsgButton::No) != MsgButton::Yes) {
        e->ignore();
        return;
    }
    m_closing = true;
    // The key is read before the document is dropped, and it is sent with closed() even after
    // discarding.
    const int key = documentKey();
    if (m_doc)
        saveGridLayout(m_ds, layoutKey(), *dbgrdLines);
    // What was not saved goes with the document.
    dbgrdLines->setModel(nullptr);
    delete linesModel;
    linesModel = nullptr;
    if (m_doc && m_doc->state() == EditorState::Insert) {
        try {
            m_doc->discard();
        } catch (const std::exception &ex) {
            m_ui.error(errorText(ex));
        }
    }
    m_doc.reset();
    Q_EMIT closed(key);
    e->accept();
}

} // namespace kelbra
