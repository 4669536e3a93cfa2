// kelbra-xls-cells: reads an .xls through freexl and writes its cells to standard output in the
// small binary form XlsReader.cpp reads. freexl crashes on some damaged files (fuzzing found
// reads past its buffers); in a process of its own such a file ends that process, not the
// program, and the program says the file is damaged.
//
// Output, little-endian: 'B' u32 sheets; per sheet 'S' u32 name length, name (UTF-8), then
// cells 'C' u32 row, u16 column, u8 freexl type, value (i64 | f64 | u32 length + UTF-8 text),
// and 'Z'; at the end 'E'. A failure: 'X' i32 freexl code, exit status 2; a password: 'P',
// exit status 3.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <freexl.h>

namespace {

void bytes(const void *p, size_t n) { std::fwrite(p, 1, n, stdout); }
template <class T> void put(T v) { bytes(&v, sizeof v); }
void tag(char c) { put(c); }
void text(const char *s) {
    const uint32_t n = s ? uint32_t(std::strlen(s)) : 0;
    put(n);
    bytes(s, n);
}

int fail(int rc) {
    tag('X');
    put(int32_t(rc));
    std::fflush(stdout);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2)
        return 1;
    const void *h = nullptr;
    int rc = freexl_open(argv[1], &h);
    if (rc != FREEXL_OK || !h)
        return fail(rc != FREEXL_OK ? rc : FREEXL_INVALID_HANDLE);
    unsigned int info = 0;
    if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        tag('P');
        std::fflush(stdout);
        return 3;
    }
    unsigned int sheets = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets);
    tag('B');
    put(uint32_t(sheets));
    for (unsigned short s = 0; s < sheets; ++s) {
        const char *name = nullptr;
        tag('S');
        text(freexl_get_worksheet_name(h, s, &name) == FREEXL_OK ? name : nullptr);
        if ((rc = freexl_select_active_worksheet(h, s)) != FREEXL_OK)
            return fail(rc);
        unsigned int rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(h, &rows, &cols);
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK || v.type == FREEXL_CELL_NULL)
                    continue;
                tag('C');
                put(uint32_t(r));
                put(uint16_t(c));
                put(uint8_t(v.type));
                switch (v.type) {
                case FREEXL_CELL_INT: put(int64_t(v.value.int_value)); break;
                case FREEXL_CELL_DOUBLE: put(v.value.double_value); break;
                default: text(v.value.text_value); break;
                }
            }
        tag('Z');
    }
    tag('E');
    freexl_close(h);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
