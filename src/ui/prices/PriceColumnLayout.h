#pragma once
// The price view's column layout: widths and order of its grid's columns, per user.
//
// Users' stores hold it under two sets of keys, and both stay read and written as they are:
// the view's own entries "TfrmViewPrice.<field>.Width" / ".Index" in the user's options
// (written to the store when the view closes), and the shared grid layout
// "TfrmViewPrice|TDBGrid<field>Width" / "Index" of DataGrid.h (kept in the user's parameter
// string, written at exit). Where both hold a column, the shared layout wins.
//
// Threading: UI thread.
namespace kelbra {

class DataGrid;
class StoreSession;

class PriceColumnLayout {
public:
    // The grid's columns are named by its field names (DataGrid::fieldNames).
    PriceColumnLayout(StoreSession &ds, DataGrid &grid) : m_ds(ds), m_grid(grid) {}

    // The view's own entries, then the shared layout over them; missing or bad values are
    // ignored, and so are own entries that cannot be read.
    void restore();
    // The shared layout only, in memory: when the grid loses the focus.
    void keep();
    // Both: keep(), then the view's own entries written to the store. A column the grid hides
    // keeps the width it was last shown with. Throws when the options cannot be written.
    void save();

private:
    void restoreOwn();
    void saveOwn();

    StoreSession &m_ds;
    DataGrid &m_grid;
};

} // namespace kelbra
