// The XML inside a workbook, fuzzed past the zip layer: the input is cut at "\n--part--\n"
// into the parts a reader walks (workbook, its rels, two sheets, shared strings, a sheet's
// rels), which are zipped as they are and loaded as a book.
#include "BookWalk.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kParts[] = {
    "xl/workbook.xml",          "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
    "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml",       "xl/worksheets/_rels/sheet1.xml.rels",
};

bool WriteZip(const QString& path, const std::vector<std::string>& parts) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        // zip_close copies the buffers, so they only need to live until then.
        zip_source_t* source = zip_source_buffer(archive, parts[i].data(), parts[i].size(), 0);
        if (!source || zip_file_add(archive, kParts[i], source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Refusals are logged by design; millions of them would only slow the run.
    static const auto quiet =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    (void)quiet;
    static QTemporaryDir dir;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view separator = "\n--part--\n";
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < std::size(kParts)) {
        const size_t end = input.find(separator, start);
        parts.emplace_back(
            input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + separator.size();
    }
    const QString path = dir.filePath(QStringLiteral("parts.xlsx"));
    if (!WriteZip(path, parts)) return 0;

    LoadAndWalkBook(path);
    return 0;
}
