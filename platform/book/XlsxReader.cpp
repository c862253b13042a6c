#include "XlsxReader.h"

#include "XlBook.h"
#include "XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QUrl>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace {

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Read access to the parts of the archive; every failure carries its reason.
class ZipIn {
public:
    bool open(const QString& path, QString* why) {
        int code = 0;
        zip.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
        if (zip) return true;
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        *why = QStringLiteral("not a workbook (%1)").arg(QString::fromUtf8(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return false;
    }

    bool has(const QString& name) const { return locate(name) >= 0; }

    QStringList names() const {
        QStringList all;
        const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            if (const char* name = zip_get_name(zip.get(), zip_uint64_t(i), 0))
                all << QString::fromUtf8(name);
        }
        return all;
    }

    bool read(const QString& name, QByteArray* out, QString* why) const {
        const zip_int64_t index = locate(name);
        if (index < 0) {
            *why = QStringLiteral("the workbook has no part %1").arg(name);
            return false;
        }
        std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip.get(), zip_uint64_t(index), 0));
        if (!file) {
            *why = QStringLiteral("cannot open part %1: %2")
                       .arg(name, QString::fromUtf8(zip_strerror(zip.get())));
            return false;
        }
        out->clear();
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0) {
                *why = QStringLiteral("cannot read part %1: %2")
                           .arg(name, QString::fromUtf8(zip_file_strerror(file.get())));
                return false;
            }
            if (n == 0) return true;
            out->append(buffer, qsizetype(n));
        }
    }

private:
    zip_int64_t locate(const QString& name) const {
        const QByteArray utf8 = name.toUtf8();
        zip_int64_t index = zip_name_locate(zip.get(), utf8.constData(), 0);
        if (index < 0) // part names are case-insensitive
            index = zip_name_locate(zip.get(), utf8.constData(), ZIP_FL_NOCASE);
        return index;
    }

    std::unique_ptr<zip_t, ZipDiscard> zip;
};

struct Relationship {
    QString type;
    QString target; // a part name inside the archive, or the external target as written
    bool external = false;
};
using Relationships = QHash<QString, Relationship>;

bool is(const QXmlStreamReader& x, const char* localName) {
    return x.name() == QLatin1String(localName);
}

// The relationship id attribute (r:id), whatever prefix the file gave its namespace.
QString relId(const QXmlStreamReader& x) {
    for (const QXmlStreamAttribute& a : x.attributes()) {
        if (a.name() == QLatin1String("id") && a.namespaceUri().endsWith(QLatin1String("relationships")))
            return a.value().toString();
    }
    return QString();
}

QString xmlError(const QXmlStreamReader& x, const QString& part) {
    return QStringLiteral("broken XML in %1 at line %2: %3")
        .arg(part)
        .arg(x.lineNumber())
        .arg(x.errorString());
}

// The folder part of a part name ("xl/worksheets/sheet1.xml" -> "xl/worksheets").
QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QString relsPartOf(const QString& part) {
    const QString folder = folderOf(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + file +
           QStringLiteral(".rels");
}

QString resolvePart(const QString& folder, const QString& target) {
    if (target.startsWith(QLatin1Char('/'))) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(folder.isEmpty() ? target : folder + QLatin1Char('/') + target);
}

// Relationships of a part; a part without a relationships part has none.
bool readRelationships(const ZipIn& zip, const QString& part, Relationships* rels, QString* why) {
    const QString relsPart = relsPartOf(part);
    if (!zip.has(relsPart)) return true;
    QByteArray xml;
    if (!zip.read(relsPart, &xml, why)) return false;
    const QString folder = folderOf(part);
    QXmlStreamReader x(xml);
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement() || !is(x, "Relationship")) continue;
        const auto attrs = x.attributes();
        Relationship rel;
        rel.type = attrs.value(QLatin1String("Type")).toString();
        rel.external = attrs.value(QLatin1String("TargetMode")) == QLatin1String("External");
        const QString target = attrs.value(QLatin1String("Target")).toString();
        rel.target = rel.external ? target : resolvePart(folder, target);
        rels->insert(attrs.value(QLatin1String("Id")).toString(), rel);
    }
    if (x.hasError()) {
        *why = xmlError(x, relsPart);
        return false;
    }
    return true;
}

// Undoes the _xHHHH_ escapes that the format uses for characters XML cannot carry.
QString unescapeText(const QString& text) {
    if (!text.contains(QLatin1String("_x"))) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x') &&
            text.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// The plain text of a string item (<si> or <is>): its <t>, or the <t> of its runs; the
// phonetic guides (<rPh>) are not part of the text. Leaves the reader at the item's end.
QString readStringItem(QXmlStreamReader& x) {
    QString text;
    int depth = 1;
    while (depth > 0 && !x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (is(x, "rPh") || is(x, "phoneticPr")) {
                x.skipCurrentElement();
            } else if (is(x, "t")) {
                text += x.readElementText(QXmlStreamReader::IncludeChildElements);
            } else {
                ++depth;
            }
        } else if (x.isEndElement()) {
            --depth;
        }
    }
    return unescapeText(text);
}

bool readSharedStrings(const ZipIn& zip, const QString& part, QStringList* strings, QString* why) {
    QByteArray xml;
    if (!zip.read(part, &xml, why)) return false;
    QXmlStreamReader x(xml);
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && is(x, "si")) strings->append(readStringItem(x));
    }
    if (x.hasError()) {
        *why = xmlError(x, part);
        return false;
    }
    return true;
}

// "AB12" -> row 11, column 27. Either half may be missing (a column or row reference).
bool parseCellRef(QStringView ref, int* row, int* col) {
    qsizetype i = 0;
    long long c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > XlSheet::kMaxCols) return false;
        ++i;
    }
    bool ok = false;
    const long long r = ref.mid(i).toLongLong(&ok);
    if (i == 0 || !ok || r < 1 || r > XlSheet::kMaxRows) return false;
    *col = int(c - 1);
    *row = int(r - 1);
    return true;
}

struct PendingLink {
    QString ref;
    QString relId;
    QString location;
};

class SheetParser {
public:
    SheetParser(const QStringList& strings, XlSheet& sheet, const QString& part)
        : strings(strings), sheet(sheet), part(part) {}

    bool parse(const QByteArray& xml, std::vector<PendingLink>* links, QString* why) {
        QXmlStreamReader x(xml);
        int row = -1;
        int col = -1;
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement()) continue;
            if (is(x, "row")) {
                const auto r = x.attributes().value(QLatin1String("r"));
                if (r.isEmpty()) {
                    ++row;
                } else {
                    bool ok = false;
                    const int n = r.toInt(&ok);
                    if (!ok || n < 1 || n > XlSheet::kMaxRows)
                        return bad(why, QStringLiteral("bad row number %1").arg(r.toString()));
                    row = n - 1;
                }
                col = -1;
            } else if (is(x, "c")) {
                const auto r = x.attributes().value(QLatin1String("r"));
                if (r.isEmpty()) { // cells without a reference follow the previous one
                    row = qMax(row, 0);
                    ++col;
                } else if (!parseCellRef(r, &row, &col)) {
                    return bad(why, QStringLiteral("bad cell reference %1").arg(r.toString()));
                }
                if (!readCell(x, row, col, why)) return false;
            } else if (is(x, "drawing") || is(x, "legacyDrawing")) {
                hasDrawing = true;
            } else if (is(x, "hyperlink")) {
                const auto attrs = x.attributes();
                links->push_back({attrs.value(QLatin1String("ref")).toString(), relId(x),
                                  attrs.value(QLatin1String("location")).toString()});
            }
        }
        if (x.hasError()) {
            *why = xmlError(x, part);
            return false;
        }
        return true;
    }

    bool hasDrawing = false;

private:
    bool bad(QString* why, const QString& what) {
        *why = QStringLiteral("%1 in %2").arg(what, part);
        return false;
    }

    bool readCell(QXmlStreamReader& x, int row, int col, QString* why) {
        if (row >= XlSheet::kMaxRows || col >= XlSheet::kMaxCols)
            return bad(why, QStringLiteral("cell outside the sheet"));
        const QString type = x.attributes().value(QLatin1String("t")).toString();
        QString value;
        QString inlineText;
        bool hasValue = false;
        bool hasInline = false;
        XlSheet::Cell cell;
        while (x.readNextStartElement()) {
            if (is(x, "v")) {
                value = x.readElementText();
                hasValue = true;
            } else if (is(x, "f")) {
                // Cells that share another cell's formula carry no text; they keep their value.
                cell.formula = x.readElementText();
            } else if (is(x, "is")) {
                inlineText = readStringItem(x);
                hasInline = true;
            } else {
                x.skipCurrentElement();
            }
        }
        if (x.hasError()) return true; // reported by the caller
        // A formula never computed carries an empty value (openpyxl writes "<v></v>" after every
        // formula); only a text can be empty, so anything else holds no value.
        if (hasValue && type != QLatin1String("str") && value.trimmed().isEmpty()) hasValue = false;

        if (type == QLatin1String("inlineStr")) {
            if (!hasInline && !hasValue) return true;
            cell.type = CELLTYPE_STRING;
            cell.str = hasInline ? inlineText : value;
        } else if (!hasValue) {
            // A styled empty cell holds nothing; a formula never computed keeps its formula.
            if (cell.formula.isEmpty()) return true;
            cell.type = CELLTYPE_EMPTY;
        } else if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= strings.size())
                return bad(why, QStringLiteral("no shared string %1").arg(value));
            cell.type = CELLTYPE_STRING;
            cell.str = strings.at(index);
        } else if (type == QLatin1String("str") || type == QLatin1String("d")) {
            cell.type = CELLTYPE_STRING;
            cell.str = unescapeText(value);
        } else if (type == QLatin1String("b")) {
            cell.type = CELLTYPE_BOOLEAN;
            const QString v = value.trimmed();
            cell.num =
                (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        } else if (type == QLatin1String("e")) {
            cell.type = CELLTYPE_ERROR;
            cell.str = value;
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            cell.num = value.trimmed().toDouble(&ok); // takes the exponent form (1.5E-3) as well
            if (!ok) return bad(why, QStringLiteral("bad number %1").arg(value));
            cell.type = CELLTYPE_NUMBER;
        } else {
            return bad(why, QStringLiteral("unknown cell type %1").arg(type));
        }
        if (cell.type == CELLTYPE_STRING && cell.str.isNull()) cell.str = QLatin1String("");
        XlsxReader::putCell(sheet, row, col, std::move(cell));
        return true;
    }

    const QStringList& strings;
    XlSheet& sheet;
    const QString& part;
};

bool readLinks(const ZipIn& zip, const QString& part, const std::vector<PendingLink>& pending, XlSheet& sheet,
               QString* why) {
    if (pending.empty()) return true;
    Relationships rels;
    if (!readRelationships(zip, part, &rels, why)) return false;
    for (const PendingLink& p : pending) {
        const QStringList ends = p.ref.split(QLatin1Char(':'));
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        if (ends.isEmpty() || ends.size() > 2 || !parseCellRef(ends.first(), &r1, &c1)) {
            *why = QStringLiteral("bad hyperlink range %1 in %2").arg(p.ref, part);
            return false;
        }
        r2 = r1;
        c2 = c1;
        if (ends.size() == 2 && !parseCellRef(ends.last(), &r2, &c2)) {
            *why = QStringLiteral("bad hyperlink range %1 in %2").arg(p.ref, part);
            return false;
        }
        XlHyperlink link{QString(), p.location, qMin(r1, r2), qMax(r1, r2), qMin(c1, c2), qMax(c1, c2)};
        if (!p.relId.isEmpty()) {
            const auto rel = rels.constFind(p.relId);
            if (rel == rels.cend()) // a dangling link is dropped, the cells stay
                continue;
            link.target = rel->target;
            // File paths come percent-encoded; the book holds them as plain paths.
            if (!XlsxWriter::hasScheme(link.target))
                link.target = QUrl::fromPercentEncoding(link.target.toUtf8());
        }
        if (!link.target.isEmpty() || !link.location.isEmpty()) XlsxReader::putLink(sheet, std::move(link));
    }
    return true;
}

} // namespace

namespace {

// Whether an XML document runs to the end of its root element (a cut-short write does not).
bool endsWholeXml(const QByteArray& xml) {
    qsizetype start = xml.indexOf('<');
    while (start >= 0 && (xml.mid(start, 2) == "<?" || xml.mid(start, 2) == "<!"))
        start = xml.indexOf('<', start + 1);
    if (start < 0) return false;
    qsizetype end = start + 1;
    while (end < xml.size() && !QByteArrayView(" \t\r\n/>").contains(xml.at(end)))
        ++end;
    const QByteArray root = xml.mid(start + 1, end - start - 1);
    const QByteArray tail = xml.trimmed();
    if (tail.endsWith(QByteArray("</" + root + ">"))) return true;
    return tail.endsWith("/>") && xml.indexOf('<', start + 1) < 0; // an empty root element
}

} // namespace

bool XlsxReader::checkWritten(const QString& path, int sheets, QString* why) {
    ZipIn zip;
    if (!zip.open(path, why)) return false;
    int worksheets = 0;
    for (const QString& name : zip.names()) {
        QByteArray data;
        if (!zip.read(name, &data, why)) // checks the compressed data and its checksum
            return false;
        if (!name.endsWith(QLatin1String(".xml")) && !name.endsWith(QLatin1String(".rels"))) continue;
        if (!endsWholeXml(data)) {
            *why = QStringLiteral("part %1 is cut short").arg(name);
            return false;
        }
        if (name.startsWith(QLatin1String("xl/worksheets/sheet"))) ++worksheets;
    }
    if (worksheets != sheets) {
        *why = QStringLiteral("%1 of %2 sheets written").arg(worksheets).arg(sheets);
        return false;
    }
    return true;
}

void XlsxReader::putCell(XlSheet& sheet, int row, int col, XlSheet::Cell cell) {
    sheet.rows[row][col] = std::move(cell);
}

void XlsxReader::putLink(XlSheet& sheet, XlHyperlink link) {
    sheet.putLink(std::move(link));
}

bool XlsxReader::read(const QString& path, XlBook& book, QString* why, QStringList* withDrawings) {
    if (!QFile::exists(path)) {
        *why = QStringLiteral("no such file");
        return false;
    }
    ZipIn zip;
    if (!zip.open(path, why)) return false;

    // The package relationships name the workbook part.
    QString workbookPart;
    Relationships packageRels;
    if (!readRelationships(zip, QString(), &packageRels, why)) return false;
    for (const Relationship& rel : std::as_const(packageRels)) {
        if (!rel.external && rel.type.endsWith(QLatin1String("/officeDocument"))) workbookPart = rel.target;
    }
    if (workbookPart.isEmpty() && zip.has(QStringLiteral("xl/workbook.xml")))
        workbookPart = QStringLiteral("xl/workbook.xml");
    if (workbookPart.isEmpty() || !zip.has(workbookPart)) {
        *why = QStringLiteral("not a workbook (no workbook part)");
        return false;
    }

    Relationships bookRels;
    if (!readRelationships(zip, workbookPart, &bookRels, why)) return false;
    QStringList strings;
    for (const Relationship& rel : std::as_const(bookRels)) {
        if (!rel.external && rel.type.endsWith(QLatin1String("/sharedStrings")) &&
            !readSharedStrings(zip, rel.target, &strings, why))
            return false;
    }

    QByteArray xml;
    if (!zip.read(workbookPart, &xml, why)) return false;
    struct Entry {
        QString name;
        QString relId;
    };
    std::vector<Entry> entries;
    QXmlStreamReader x(xml);
    bool sawWorkbook = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && is(x, "workbook")) sawWorkbook = true;
        if (x.isStartElement() && is(x, "sheet"))
            entries.push_back({x.attributes().value(QLatin1String("name")).toString(), relId(x)});
    }
    if (x.hasError()) {
        *why = xmlError(x, workbookPart);
        return false;
    }
    if (!sawWorkbook || entries.empty()) {
        *why = QStringLiteral("not a workbook (no sheets)");
        return false;
    }

    for (const Entry& entry : entries) {
        XlSheet* sheet = book.appendSheet(entry.name);
        const auto rel = bookRels.constFind(entry.relId);
        if (rel == bookRels.cend()) {
            *why = QStringLiteral("sheet %1 has no part").arg(entry.name);
            return false;
        }
        // Chart and dialog sheets keep their place and name but hold no cells.
        if (!rel->type.endsWith(QLatin1String("/worksheet"))) continue;
        QByteArray sheetXml;
        if (!zip.read(rel->target, &sheetXml, why)) return false;
        std::vector<PendingLink> links;
        SheetParser parser(strings, *sheet, rel->target);
        if (!parser.parse(sheetXml, &links, why) || !readLinks(zip, rel->target, links, *sheet, why))
            return false;
        if (parser.hasDrawing && withDrawings) withDrawings->append(entry.name);
    }
    return true;
}
