#pragma once
// A customer's request read from a spreadsheet into the lines of a customer request: one line
// per product row, with name, producer and quantity. The columns are remembered per partner in
// its parameter string under the keys the price import uses (page 1, rows 1..3). The file is
// read whole before anything is written, so an unreadable file, a wrong mapping or too many rows
// leave the store as it was; the lines are then written in one transaction.
// Threading: UI thread (the store connection and the drivers are).
#include "spreadsheet/SpreadsheetDriver.h"
#include "util/Currency.h"

#include <QDate>
#include <QString>
#include <QVector>
#include <functional>
#include <vector>

namespace kelbra {

class StoreSession;

// The rows of the mapping grid: 1 name, 2 producer, 3 quantity.
enum RequestMappingRow { rmName = 1, rmProducer, rmQuantity };
// Captions of column 0 of the grid, rows 0..3 ("Название", "Наименование товара", ...).
const QStringList &requestMappingCaptions();

// What the partner's parameter string holds for the import, texts as typed.
struct RequestMapping {
    QString name, producer, quantity; // EXCEL_1_1, EXCEL_1_2, EXCEL_1_3: empty when not stored
    int prognosisRow = 0;             // PROGNOSIS_ROW
};
RequestMapping loadRequestMapping(StoreSession &ds, int partner);
// PDAT (today), EXCEL_1_1..3 and PROGNOSIS_ROW, in one change of the parameter string.
void storeRequestMapping(StoreSession &ds, int partner, const RequestMapping &m,
                         const QDate &today = QDate::currentDate());
// UserError in Russian when the name or the quantity column is not given as a column, or the
// producer column is given as something else: reading would find nothing, or the wrong field.
void checkRequestMapping(const RequestMapping &m);

// At most this many product rows are taken from one file (a request is a few hundred lines).
constexpr int MaxRequestLines = 100000;

struct RequestLine {
    QString name, producer;
    Currency kol;
};

struct RequestRead {
    std::vector<RequestLine> lines;
    int examined = 0; // the counter: product rows (built-in engine), rows examined (Calc)
};

// Called with the counter while rows are read.
using RequestProgress = std::function<void(int counter)>;

// Reads the product rows of the file's first sheet; nothing is written. The built-in engine
// examines every row of the used area and takes a row whose quantity is a number other than 0;
// Calc stops after 50 rows in a row that are no product rows and takes a quantity of 0 too. A
// product row has a name and a quantity that is a number and not negative; its three cells are
// unquoted and trimmed, and it becomes a line when the name and the quantity are still there.
// A "|" in a cell is part of its text. A file the driver cannot open raises a UserError.
RequestRead readRequestFile(const QString &file, SpreadsheetDriver &driver, const RequestMapping &m,
                            const RequestProgress &progress = {});

struct RequestImportResult {
    QVector<int> lineKeys;          // the lines added, in the order of the file
    std::vector<RequestLine> lines; // what they hold
    int examined = 0;
};

// "Импортировать": the mapping checked, the file read, the lines added to the request in one
// transaction, then the mapping stored (PDAT today, PROGNOSIS_ROW = the counter). The request's
// existing lines stay. The editor shows the new lines through Document::reloadLine. Any failure
// raises a UserError in Russian and, up to the lines' commit, leaves the store as it was; a
// mapping that cannot be stored after it is reported as such, the lines being in. The lines are
// written under the request's header lock (lockDocumentHeader), as every writer of a document's
// lines; a stored request (`stored`: not a new one of an editor) that another workstation
// deleted meanwhile is refused, so no line is left without its request.
RequestImportResult importRequestFile(StoreSession &ds, int requestKey, int partner, const RequestMapping &m,
                                      const QString &file, SpreadsheetDriver &driver,
                                      const RequestProgress &progress = {}, bool stored = false);

} // namespace kelbra
