#pragma once
// The partners a document's partner field offers: every partner of any kind whose name is not
// hidden (a leading "?"), in name order. Threading: UI thread.
#include "directories/Directories.h"

namespace kelbra {

class StoreSession;

QVector<LookupCandidate> loadDocumentPartners(StoreSession &ds);

} // namespace kelbra
