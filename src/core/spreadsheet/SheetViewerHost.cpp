/*
 * Keeps the installed viewer host in one file-local pointer; null until install.
 */
#include "spreadsheet/SheetViewerHost.h"

namespace kelbra {

namespace {
SheetViewerHost *g_host = nullptr;
}

void SheetViewerHost::install(SheetViewerHost *host) { g_host = host; }
SheetViewerHost *SheetViewerHost::current() { return g_host; }

} // namespace kelbra
