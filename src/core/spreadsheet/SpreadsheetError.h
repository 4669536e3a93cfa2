#pragma once
// Failures of the spreadsheet layer. The message is what the user sees: for Calc it carries the
// office's own text, for the built-in engine a Russian sentence naming the file or the member.
#include "util/Errors.h"

namespace kelbra {

class SpreadsheetError : public KelbraError {
public:
    using KelbraError::KelbraError;
};

} // namespace kelbra
