#pragma once
// The office process behind CalcSpreadsheet. One headless LibreOffice serves the whole program:
// it is started on the first connect (with a throw-away user profile whose locale is the
// workstation's, listening on a pipe of this process), reused while it lives, and ended when
// the program ends; the kernel ends it too should the program die. With the setting
// [Spreadsheet] OfficeConnect the program uses an office that already runs and leaves it be.
// UI thread only.
#include <QString>

namespace kelbra::calc {

class Office {
public:
    // Whether an office can be had: a running connection, or one made now. `why` gets the
    // reason when not.
    static bool connect(QString *why = nullptr);
    // The office executable that would be started (empty when none is installed).
    static QString program();
    // Whether the connected office is one this program started (headless, no windows).
    static bool headless();
    // Process id of the office this program started and still runs, 0 otherwise.
    static qint64 processId();
    // Ends the office this program started (documents are dropped); a later connect starts a
    // new one. Runs by itself at exit.
    static void shutdown();
};

} // namespace kelbra::calc
