#pragma once
// The partners a document's partner field offers: every partner whose name is not hidden (a
// leading "?"), in name order; the owner's own firm is not among them. Threading: UI thread.
#include "directories/Directories.h"

namespace kelbra {

class StoreSession;

QVector<LookupCandidate> loadDocumentPartners(StoreSession &ds);

} // namespace kelbra
