/*
 * Turns a supplier order or customer request held in an editor into a spreadsheet in two steps.
 * buildExportPlan reads the options, the owner and partner cards and the document's lines into an
 * ExportPlan of cells, column widths and borders. writeExportPlan replays that plan through a
 * SpreadsheetDriver into a new document and saves it. exportDocument ties them together: it
 * refuses a document without a partner, builds the plan before asking the driver for anything,
 * picks the target path, removes a file it wrote on failure, reports an automatic save and finally
 * marks the document closed. The two programs differ only in the row numbers, widths and border
 * styles chosen while building.
 */
#include "documents/DocumentExport.h"

#include "documents/Document.h"
#include "options/Options.h"
#include "spreadsheet/BuiltInSpreadsheet.h"
#include "store/StoreSession.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/Interaction.h"
#include "util/SysUtPlus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kelbra {
namespace {

// What a column shows of a line.
enum class LineValue { Number, Code, Name, Unit, Producer, Expiry, Quantity, Price, Amount };

// One column of the exported table; option selects it for orders, because readExportOptions stores
// these captions and buildExportPlan matches against them, and value picks what each line cell
// shows.
struct ExportColumn {
    const char *option; // the order switch's caption; null for request columns
    const char *header;
    LineValue value;
    double builtInWidth; // characters; 0 keeps the default
    int calcWidth;       // 1/100 mm; 0 keeps the default
};

// Order columns in export order; a column appears only if its caption is among the switched-on
// options, and the Producer column also needs useProducer.
const ExportColumn kOrderColumns[] = {
    {"№ - номер по порядку", "№", LineValue::Number, 0, 1500},
    {"Код", "Код", LineValue::Code, 0, 2000},
    {"Наименование товара", "Наименование", LineValue::Name, 50, 10000},
    {"Е.и.", "Е.и.", LineValue::Unit, 0, 1000},
    {"Производитель", "Производитель", LineValue::Producer, 40, 7000},
    {"Срок годности", "Срок годн.", LineValue::Expiry, 10, 2000},
    {"Количество", "Кол-во", LineValue::Quantity, 0, 0},
    {"Цена отпускная", "Цена отпускная", LineValue::Price, 0, 0},
    {"Сумма", "Сумма", LineValue::Amount, 0, 0},
};

// Every request column is exported; option is null because no switch selects them.
const ExportColumn kRequestColumns[] = {
    {nullptr, "№", LineValue::Number, 15, 2000},
    {nullptr, "Наименование", LineValue::Name, 50, 10000},
    {nullptr, "Производитель", LineValue::Producer, 40, 7000},
    {nullptr, "Кол-во", LineValue::Quantity, 0, 0},
    {nullptr, "Цена", LineValue::Price, 0, 0},
    {nullptr, "Сумма", LineValue::Amount, 0, 0},
};

QString u8(const char *s) {
    return QString::fromUtf8(s);
}

// An empty stored folder falls back to the Export folder under the program's paths.
QString autoSaveFolderOf(const ExportOptions &o) {
    return o.autoSaveFolder.isEmpty() ? AppPaths::inFolder(QStringLiteral("Export")) : o.autoSaveFolder;
}

} // namespace

// Any driver that is not a BuiltInSpreadsheet is treated as Calc.
ExportProgram exportProgramOf(const SpreadsheetDriver &driver) {
    return dynamic_cast<const BuiltInSpreadsheet *>(&driver) ? ExportProgram::BuiltIn : ExportProgram::Calc;
}

ExportOptions readExportOptions(StoreSession &ds) {
    ExportOptions o;
    o.useProducer = priceOptions::getUseProducer(ds);
    // Keeps the captions of the switched-on columns, in kOrderColumns order.
    for (const ExportColumn &c : kOrderColumns)
        if (priceOptions::getUseOrderFieldsToExcel(ds, u8(c.option)))
            o.orderColumns << u8(c.option);
    o.autoSave = priceOptions::getUseAutoSaveExcelCalcDoc(ds);
    o.autoSaveFolder = priceOptions::getAutoSaveExcelCalcDocFolder(ds);
    return o;
}

// Linear search returning the first cell placed at row and col, or null when the plan put nothing
// there, such as for an empty name or a line without a quantity.
const ExportCell *ExportPlan::cellAt(int row, int col) const {
    for (const ExportCell &c : cells)
        if (c.row == row && c.col == col)
            return &c;
    return nullptr;
}

// Empty pieces are skipped along with their labels; with only name A, address X and city K filled,
// the result is "A; Адрес: X города K".
QString ownerLine(const OwnerCard &owner) {
    struct Piece {
        const char *label;
        QString OwnerCard::*field;
    };
    // Labels and member pointers, in the order they are appended.
    static const Piece pieces[] = {
        {"; Адрес: ", &OwnerCard::address},
        {"; Банк ", &OwnerCard::bank},
        {" города ", &OwnerCard::city},
        {"; Р/С: ", &OwnerCard::account},
        {" ОКПО: ", &OwnerCard::okpo},
        {"; МФО ", &OwnerCard::mfo},
        {"; Номер свидетельства: ", &OwnerCard::certificate},
        {"; Серия: ", &OwnerCard::series},
        {"; Инд.налог.номер: ", &OwnerCard::taxNumber},
        {"; e-mail: ", &OwnerCard::email},
    };
    QString line = owner.name;
    for (const Piece &p : pieces) {
        const QString &v = owner.*p.field;
        if (!v.isEmpty())
            line += u8(p.label) + v;
    }
    return line;
}

QString partnerLine(const QString &shownName, const PartnerCard &card) {
    // With neither address nor phone the name stands alone; otherwise the "; Адрес:" label is
    // always written, so phone 5 alone gives "N; Адрес: тел.5".
    if (card.address.isEmpty() && card.phone.isEmpty())
        return shownName;
    QString line = shownName + QStringLiteral("; Адрес:");
    if (!card.address.isEmpty())
        line += QLatin1Char(' ') + card.address;
    if (!card.phone.isEmpty())
        line += QStringLiteral(" тел.") + card.phone;
    return line;
}

QString exportFileName(const QString &partnerName, const QString &ownerName, const QString &number,
                       const QDate &date, const QString &suffix) {
    return cleanFileName(partnerName + QStringLiteral(" от ") + ownerName + QStringLiteral(" Заказ № ") +
                         number + QStringLiteral(" от ") + date.toString(QStringLiteral("dd.MM.yyyy")) +
                         suffix);
}

ExportPlan buildExportPlan(Document &doc, ExportProgram program, const ExportOptions &options) {
    StoreSession &ds = doc.session();
    const bool order = doc.kind() == DocKind::SupplierOrder;
    const bool builtIn = program == ExportProgram::BuiltIn;
    ExportPlan plan;
    plan.program = program;
    if (builtIn)
        plan.sheetName = order ? QStringLiteral("Заказ поставщику") : QStringLiteral("Заказ покупателя");

    // Orders keep only the selected columns; requests take the fixed list whole.
    std::vector<ExportColumn> columns;
    if (order) {
        for (const ExportColumn &c : kOrderColumns) {
            if (!options.orderColumns.contains(u8(c.option)))
                continue;
            if (c.value == LineValue::Producer && !options.useProducer)
                continue;
            columns.push_back(c);
        }
    } else {
        columns.assign(std::begin(kRequestColumns), std::end(kRequestColumns));
    }

    // Cells are collected in call order, and writeExportPlan writes them in that same order.
    auto put = [&](int row, int col, const QVariant &v, bool asText = false) {
        plan.cells.push_back(ExportCell{row, col, v, asText});
    };
    // The whole title block (owner and partner) from one snapshot: an owner card or a partner
    // renamed meanwhile shows whole in the title rows and the file name, never half.
    const DocumentParties parties = readDocumentParties(ds, doc.partner());
    // Empty when the partner card is missing; through exportDocument, partner 0 has already been
    // refused by checkExportable.
    const QString &shownPartner = parties.partner.name;
    const QString owner = ownerLine(parties.owner);
    put(1, 2,
        QStringLiteral("Заказ № ") + doc.number() + QStringLiteral(" от ") +
            doc.date().date().toString(QStringLiteral("dd.MM.yyyy")));
    // The built-in layout puts the party rows at 2 and 3 and the headers at row 5; Calc leaves row
    // 2 blank, so the parties sit at 3 and 4 and the headers at 6. Lines start one row below the
    // headers.
    const int partyRow = builtIn ? 2 : 3;
    put(partyRow, 1, order ? QStringLiteral("Кому:") : QStringLiteral("Покупатель:"));
    put(partyRow, 2, partnerLine(shownPartner, parties.partner));
    put(partyRow + 1, 1, order ? QStringLiteral("От кого:") : QStringLiteral("Продавец:"));
    put(partyRow + 1, 2, owner);

    plan.headerRow = builtIn ? 5 : 6;
    plan.firstLineRow = plan.headerRow + 1;
    // Columns count from 1; amountCol stays 0 when the selection has no Amount column, which later
    // suppresses the total row.
    const int lastCol = int(columns.size());
    int amountCol = 0;
    for (int i = 0; i < lastCol; ++i) {
        const ExportColumn &c = columns[size_t(i)];
        plan.headers << u8(c.header);
        put(plan.headerRow, i + 1, u8(c.header));
        // builtInWidth is in characters and calcWidth in 1/100 mm; a width of 0 adds no entry, so
        // the program's default stays.
        const double width = builtIn ? c.builtInWidth : double(c.calcWidth);
        if (width > 0)
            plan.columnWidths.emplace_back(i + 1, width);
        if (c.value == LineValue::Amount)
            amountCol = i + 1;
    }
    // No header border when every order column is switched off.
    if (lastCol > 0) {
        if (builtIn)
            plan.borders.push_back(
                {plan.headerRow, 1, plan.headerRow, lastCol, BorderEdges::Bottom, BorderWeight::Thick});
        else
            plan.borders.push_back(
                {plan.headerRow, 1, plan.headerRow, lastCol, BorderEdges::All, BorderWeight::Thin});
    }

    db::Dataset &lines = doc.lines();
    const auto field = [&](const char *name) { return lines.fieldIndex(QString::fromLatin1(name)); };
    const int fName = field("LNAM"), fUnit = field("EI"), fProducer = field("PRODUCER"), fKol = field("KOL"),
              fCena = field("CENA"), fPcena = field("PCENA"), fCode = field("SKOD"),
              fExpiry = field("EXPDAT");
    // Orders take the line price from CENA, requests from PCENA.
    const int fPrice = order ? fCena : fPcena;
    // Lines are read in the dataset's current order, unsaved edits included.
    plan.lineCount = lines.recordCount();
    for (int r = 0; r < plan.lineCount; ++r) {
        // For example, in the built-in layout line r=2 lands on row 6+2=8.
        const int row = plan.firstLineRow + r;
        const auto kol = currencyOf(lines.value(r, fKol));
        const auto price = currencyOf(lines.value(r, fPrice));
        // The amount as the editor shows it, so that the total under the lines is their sum
        // and the same figure as the document's.
        const Currency amount = lineAmount(kol, price);
        plan.total += amount;
        for (int i = 0; i < lastCol; ++i) {
            const int col = i + 1;
            // A field whose text is empty writes no cell at all.
            auto text = [&](int f, bool asText = false) {
                const QString t = db::Query::toText(lines.value(r, f));
                if (!t.isEmpty())
                    put(row, col, t, asText);
            };
            switch (columns[size_t(i)].value) {
            case LineValue::Number:
                put(row, col, r + 1);
                break;
            case LineValue::Code:
                // Codes are the only cells flagged asText, so the driver formats just these as
                // text.
                text(fCode, true);
                break;
            case LineValue::Name:
                text(fName);
                break;
            case LineValue::Unit:
                text(fUnit);
                break;
            case LineValue::Producer:
                text(fProducer);
                break;
            case LineValue::Expiry:
                text(fExpiry);
                break;
            case LineValue::Quantity:
                // An empty quantity or price leaves its cell blank, while the amount cell is
                // always written.
                if (kol)
                    put(row, col, kol->toDouble());
                break;
            case LineValue::Price:
                if (price)
                    put(row, col, price->toDouble());
                break;
            case LineValue::Amount:
                put(row, col, amount.toDouble());
                break;
            }
        }
    }
    // Calc frames every line cell thinly; the built-in layout draws no line borders.
    if (!builtIn && plan.lineCount > 0)
        plan.borders.push_back({plan.firstLineRow, 1, plan.firstLineRow + plan.lineCount - 1, lastCol,
                                BorderEdges::All, BorderWeight::Thin});

    // With 3 lines in the built-in layout, the lines fill rows 6 to 8, the total sits in row 9 and
    // the note in row 11.
    const int afterLines = plan.firstLineRow + plan.lineCount;
    if (amountCol > 0) {
        plan.totalRow = afterLines;
        put(afterLines, 1, QStringLiteral("Итого:"));
        put(afterLines, amountCol, plan.total.toDouble());
        if (builtIn)
            plan.borders.push_back(
                {afterLines, 1, afterLines, amountCol, BorderEdges::Top, BorderWeight::Thick});
    }
    // Only orders get the note row and automatic saving; requests keep autoSave false, so
    // exportDocument never saves them automatically.
    if (order) {
        put(afterLines + 2, 1, QStringLiteral("Примечание:"));
        const QString comment = doc.comment();
        if (!comment.isEmpty())
            put(afterLines + 2, 2, comment);
        plan.autoSave = options.autoSave;
        plan.saveFolder = autoSaveFolderOf(options);
    }
    // Built-in files end in .xlsx and Calc files in .ods.
    plan.fileName = exportFileName(shownPartner, parties.owner.name, doc.number(), doc.date().date(),
                                   builtIn ? QStringLiteral(".xlsx") : QStringLiteral(".ods"));
    return plan;
}

void writeExportPlan(const ExportPlan &plan, SpreadsheetDriver &driver, const QString &path) {
    bool created = false;
    try {
        created = driver.newDocument();
    } catch (const std::exception &) {
        created = false; // the program's own reason means less to the user than ours
    }
    // A false return and an exception from newDocument both end here in the same UserError.
    if (!created)
        throw UserError(QStringLiteral("Не могу создать документ. :("));
    try {
        if (!plan.sheetName.isEmpty())
            driver.setSheetName(plan.sheetName);
        for (const ExportCell &c : plan.cells) {
            if (c.value.typeId() == QMetaType::QString)
                driver.writeText(c.row, c.col, c.value.toString(), c.asText);
            else
                driver.writeNumber(c.row, c.col, c.value.toDouble());
        }
        // Widths and borders are applied after all cells are written, and the file is saved last.
        for (const auto &[col, width] : plan.columnWidths)
            driver.setColumnWidth(col, width);
        for (const ExportBorder &b : plan.borders)
            driver.drawBorders(b.top, b.left, b.bottom, b.right, b.edges, b.weight);
        driver.saveWrittenDocument(path);
    } catch (...) {
        driver.closeWrittenDocument();
        throw;
    }
    driver.closeWrittenDocument();
}

// Partner 0 is refused before any plan is built or any spreadsheet opened.
void checkExportable(const Document &doc) {
    if (doc.partner() == 0)
        throw MissingPartner();
}

ExportResult exportDocument(Document &doc, SpreadsheetDriver &driver, Interaction *ui,
                            const QString &outPath) {
    checkExportable(doc);
    // The plan is complete before the driver is touched, so a failed store read leaves no
    // spreadsheet behind.
    const ExportPlan plan = buildExportPlan(doc, exportProgramOf(driver), readExportOptions(doc.session()));
    ExportResult result;
    std::unique_ptr<QTemporaryDir> shownFolder;
    // An explicit path wins, then an order's automatic-save folder, which must already exist, and
    // otherwise a new temporary folder.
    if (!outPath.isEmpty()) {
        result.path = outPath;
    } else if (plan.autoSave) {
        if (!QFileInfo(plan.saveFolder).isDir())
            throw UserError(QStringLiteral("Папка для сохранения заказов \"%1\" не существует: документ не "
                                           "экспортирован.\rУкажите существующую папку в настройках заказов.")
                                .arg(QDir::toNativeSeparators(plan.saveFolder)));
        result.path = QDir(plan.saveFolder).filePath(plan.fileName);
        result.autoSaved = true;
    } else {
        shownFolder =
            std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("kelbra-export-XXXXXX")));
        if (!shownFolder->isValid())
            throw UserError(QStringLiteral("Не удалось создать временную папку для документа: %1")
                                .arg(shownFolder->errorString()));
        shownFolder->setAutoRemove(false); // the viewer reads it after we return
        result.path = shownFolder->filePath(plan.fileName);
    }
    // Recorded before writing, so the cleanup below removes only a file that this call created.
    const bool existed = QFileInfo::exists(result.path);
    // A half-written file of ours is no document; one that was there before is left alone.
    auto removeWritten = [&] {
        if (!existed)
            QFile::remove(result.path);
        // The temporary folder, with anything in it, is removed only when this call made it.
        if (shownFolder)
            shownFolder->remove();
    };
    try {
        writeExportPlan(plan, driver, result.path);
    } catch (const UserError &) {
        removeWritten();
        throw;
    } catch (const std::exception &e) {
        removeWritten();
        throw UserError(QStringLiteral("Документ не экспортирован: %1").arg(errorText(e)));
    }
    // The report is made only after an automatic save; it is shown through ui when one is given
    // and returned in message either way.
    if (result.autoSaved) {
        // The built-in engine stands in for Excel and names the file; Calc names the whole path.
        const QString what =
            plan.program == ExportProgram::BuiltIn ? plan.fileName : QDir::toNativeSeparators(result.path);
        result.message = QStringLiteral("Документ:\r\r%1\r\rуспешно сохранен в папке:\r\r%2")
                             .arg(what, QDir::toNativeSeparators(plan.saveFolder));
        if (ui)
            ui->warning(result.message);
    }
    // Reached only after the file is written; a failure here leaves the written file in place.
    doc.markClosed();
    return result;
}

} // namespace kelbra
