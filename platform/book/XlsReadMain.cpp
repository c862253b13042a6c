// omx-xls-read FILE: reads one .xls workbook with FreeXL in a process of its own and writes what
// it found to standard output for XlsReader. FreeXL is a C parser that a broken or hostile file
// can make fault; here that ends this process and the host reports a refused file.
//
// Output, little-endian: per sheet 'S' u32 name bytes, the name (UTF-8), u32 rows, u32 columns;
// after it per cell 'N' u32 row, u32 column, f64 number, or 'T' u32 row, u32 column, u32 bytes,
// the text (UTF-8); at the end 'K'. A failure writes 'E' i32 code and exits with 1.
#include "XlsReadProtocol.h"

#include <freexl.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Out;

void Put(const void* data, size_t size) {
    Out.append(static_cast<const char*>(data), size);
}
void PutU32(uint32_t v) {
    Put(&v, sizeof v);
}

bool Flush() {
    const bool ok = std::fwrite(Out.data(), 1, Out.size(), stdout) == Out.size();
    Out.clear();
    return ok;
}

int Fail(int32_t code) {
    Out.clear();
    Out.push_back(XlsRead::kError);
    Put(&code, sizeof code);
    Flush();
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail(XlsRead::kUsage);
    // A file that makes FreeXL loop ends here rather than in the host's wait.
    const rlimit cpu{XlsRead::kCpuSeconds, XlsRead::kCpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);

    const void* xls = nullptr;
    const int opened = freexl_open(argv[1], &xls);
    if (opened != FREEXL_OK) {
        if (xls) freexl_close(xls);
        return Fail(opened);
    }
    unsigned int value = 0;
    if (freexl_get_info(xls, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK && value != FREEXL_BIFF_PLAIN) {
        freexl_close(xls);
        return Fail(XlsRead::kPassword);
    }
    unsigned int sheets = 0;
    if (freexl_get_info(xls, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) sheets = 0;
    if (sheets > XlsRead::kMaxSheets) {
        freexl_close(xls);
        return Fail(XlsRead::kTooLarge);
    }
    uint64_t written = 0;
    for (unsigned short s = 0; s < sheets; ++s) {
        const char* name = nullptr;
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_get_worksheet_name(xls, s, &name) != FREEXL_OK || !name ||
            freexl_select_active_worksheet(xls, s) != FREEXL_OK ||
            freexl_worksheet_dimensions(xls, &rows, &cols) != FREEXL_OK) {
            freexl_close(xls);
            return Fail(XlsRead::kBrokenSheet);
        }
        Out.push_back(XlsRead::kSheet);
        const uint32_t nameBytes = uint32_t(std::strlen(name));
        PutU32(nameBytes);
        Put(name, nameBytes);
        PutU32(rows);
        PutU32(cols);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(xls, r, c, &v) != FREEXL_OK) {
                    freexl_close(xls);
                    return Fail(XlsRead::kBrokenSheet);
                }
                double number = 0;
                const char* text = nullptr;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    number = v.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    number = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    text = v.value.text_value ? v.value.text_value : "";
                    break;
                default:
                    continue;
                }
                const size_t before = Out.size();
                Out.push_back(text ? XlsRead::kText : XlsRead::kNumber);
                PutU32(r);
                PutU32(c);
                if (text) {
                    const uint32_t bytes = uint32_t(strnlen(text, XlsRead::kMaxTextBytes));
                    PutU32(bytes);
                    Put(text, bytes);
                } else {
                    Put(&number, sizeof number);
                }
                written += Out.size() - before;
                if (written > XlsRead::kMaxOutputBytes) {
                    freexl_close(xls);
                    return Fail(XlsRead::kTooLarge);
                }
                if (Out.size() > 65536 && !Flush()) return 1;
            }
        }
    }
    freexl_close(xls);
    Out.push_back(XlsRead::kEnd);
    return Flush() ? 0 : 1;
}
