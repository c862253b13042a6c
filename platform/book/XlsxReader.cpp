#include "XlsxReader.h"

#include "XlBook.h"
#include "XlsxInput.h"
#include "XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <memory>
#include <unordered_map>

namespace {

struct Relationship {
    QString type;
    QString target; // a part name inside the archive, or the external target as written
    bool external = false;
};
using Relationships = QHash<QString, Relationship>;

bool insertNew(QSet<QString>& set, const QString& key) {
    const qsizetype before = set.size();
    set.insert(key);
    return set.size() > before;
}

// A value from the file as a reason shows it: a hostile one may be megabytes long.
QString shown(QStringView value) {
    return value.size() <= 40 ? value.toString() : value.left(40).toString() + QStringLiteral("...");
}

// A part named by a relationship, or why it cannot be read: targets that climb out of the
// archive ("../../etc/passwd") name nothing a workbook holds.
bool partOf(const Relationship& rel, QString* part, QString* why) {
    if (rel.target == QLatin1String("..") || rel.target.startsWith(QLatin1String("../"))) {
        *why = QStringLiteral("part %1 lies outside the workbook").arg(shown(rel.target));
        return false;
    }
    *part = rel.target;
    return true;
}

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

// Runs walk over a part inflated through its gate. The reason of a failure is walk's own, else
// the gate's refusal (which the reader sees as a cut document), else the reader's error.
template <typename Walk> bool walkPart(XlsxArchive& zip, const QString& part, QString* why, Walk walk) {
    const std::unique_ptr<XlsxPart> device = zip.openPart(part, why);
    if (!device) return false;
    QXmlStreamReader x(device.get());
    if (!walk(x)) return false;
    if (!device->refusal().isEmpty()) {
        *why = device->refusal();
        return false;
    }
    if (x.hasError()) {
        *why = QStringLiteral("broken XML in %1 at line %2: %3")
                   .arg(part)
                   .arg(x.lineNumber())
                   .arg(x.errorString());
        return false;
    }
    return true;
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
bool readRelationships(XlsxArchive& zip, const QString& part, Relationships* rels, QString* why) {
    const QString relsPart = relsPartOf(part);
    if (!zip.has(relsPart)) return true;
    const QString folder = folderOf(part);
    return walkPart(zip, relsPart, why, [&](QXmlStreamReader& x) {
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
        return true;
    });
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

// A cell text as the book holds it: unescaped and cut to the format's length, as a write would.
QString cellText(const QString& raw) {
    return XlTruncateText(unescapeText(raw));
}

// Raw text enough for the longest cell text however it is escaped (a character may take two
// "_xHHHH_" escapes); what runs past it is cut anyway.
constexpr qsizetype kRawTextKept = qsizetype(16) * XlSheet::kMaxTextLength;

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
                const QString run = x.readElementText(QXmlStreamReader::IncludeChildElements);
                if (text.size() < kRawTextKept) text += run;
            } else {
                ++depth;
            }
        } else if (x.isEndElement()) {
            --depth;
        }
    }
    return cellText(text);
}

bool readSharedStrings(XlsxArchive& zip, const QString& part, QStringList* strings, QString* why) {
    return walkPart(zip, part, why, [&](QXmlStreamReader& x) {
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement() || !is(x, "si")) continue;
            if (strings->size() >= XlsxLimits::kStrings) {
                *why =
                    QStringLiteral("more than %1 shared strings in %2").arg(XlsxLimits::kStrings).arg(part);
                return false;
            }
            strings->append(readStringItem(x));
        }
        return true;
    });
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
    // budget: the cells and links the book may still take, shared by its sheets.
    SheetParser(const QStringList& strings, XlSheet& sheet, const QString& part, int* budget)
        : FStrings(strings), FSheet(sheet), FPart(part), FBudget(budget) {}

    bool parse(QXmlStreamReader& x, std::vector<PendingLink>* links, QString* why) {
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
                        return bad(why, QStringLiteral("bad row number %1").arg(shown(r)));
                    row = n - 1;
                }
                col = -1;
            } else if (is(x, "c")) {
                const auto r = x.attributes().value(QLatin1String("r"));
                if (r.isEmpty()) { // cells without a reference follow the previous one
                    row = qMax(row, 0);
                    ++col;
                } else if (!parseCellRef(r, &row, &col)) {
                    return bad(why, QStringLiteral("bad cell reference %1").arg(shown(r)));
                }
                if (!readCell(x, row, col, why)) return false;
            } else if (is(x, "drawing") || is(x, "legacyDrawing")) {
                FHasDrawing = true;
            } else if (is(x, "hyperlink")) {
                if (!take(why)) return false;
                const auto attrs = x.attributes();
                links->push_back({attrs.value(QLatin1String("ref")).toString(), relId(x),
                                  attrs.value(QLatin1String("location")).toString()});
            }
        }
        return true;
    }

    // Whether the sheet holds drawings (pictures, charts, notes), which the book does not read.
    bool hasDrawing() const { return FHasDrawing; }

private:
    bool bad(QString* why, const QString& what) {
        *why = QStringLiteral("%1 in %2").arg(what, FPart);
        return false;
    }

    // One more cell or link of the book.
    bool take(QString* why) {
        if (--*FBudget >= 0) return true;
        *why = QStringLiteral("more than %1 cells and links in the workbook").arg(XlsxLimits::kCells);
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
                cell.formula = XlTruncateText(x.readElementText());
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
        if (hasValue && type != QLatin1String("str") && QStringView(value).trimmed().isEmpty())
            hasValue = false;

        if (type == QLatin1String("inlineStr")) {
            if (!hasInline && !hasValue) return true;
            cell.type = CELLTYPE_STRING;
            cell.str = hasInline ? inlineText : cellText(value);
        } else if (!hasValue) {
            // A styled empty cell holds nothing; a formula never computed keeps its formula.
            if (cell.formula.isEmpty()) return true;
            cell.type = CELLTYPE_EMPTY;
        } else if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= FStrings.size())
                return bad(why, QStringLiteral("no shared string %1").arg(shown(value)));
            cell.type = CELLTYPE_STRING;
            cell.str = FStrings.at(index);
        } else if (type == QLatin1String("str") || type == QLatin1String("d")) {
            cell.type = CELLTYPE_STRING;
            cell.str = cellText(value);
        } else if (type == QLatin1String("b")) {
            cell.type = CELLTYPE_BOOLEAN;
            const QString v = value.trimmed();
            cell.num =
                (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        } else if (type == QLatin1String("e")) {
            cell.type = CELLTYPE_ERROR;
            cell.str = XlTruncateText(value);
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            cell.num = QStringView(value).trimmed().toDouble(&ok); // takes the exponent form (1.5E-3) as well
            if (!ok) return bad(why, QStringLiteral("bad number %1").arg(shown(value)));
            cell.type = CELLTYPE_NUMBER;
        } else {
            return bad(why, QStringLiteral("unknown cell type %1").arg(shown(type)));
        }
        if (cell.type == CELLTYPE_STRING && cell.str.isNull()) cell.str = QLatin1String("");
        if (XlsxReader::putCell(FSheet, row, col, std::move(cell))) return take(why);
        return true;
    }

    const QStringList& FStrings;
    XlSheet& FSheet;
    const QString& FPart;
    int* FBudget;
    bool FHasDrawing = false;
};

bool readLinks(XlsxArchive& zip, const QString& part, const std::vector<PendingLink>& pending, XlSheet& sheet,
               QString* why) {
    if (pending.empty()) return true;
    Relationships rels;
    if (!readRelationships(zip, part, &rels, why)) return false;
    // A later link over the same first cell replaces the earlier one, found through an index
    // rather than a walk over all links for each.
    std::vector<XlHyperlink> links;
    std::unordered_map<quint64, size_t> byFirstCell;
    for (const PendingLink& p : pending) {
        const QStringList ends = p.ref.split(QLatin1Char(':'));
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        if (ends.isEmpty() || ends.size() > 2 || !parseCellRef(ends.first(), &r1, &c1)) {
            *why = QStringLiteral("bad hyperlink range %1 in %2").arg(shown(p.ref), part);
            return false;
        }
        r2 = r1;
        c2 = c1;
        if (ends.size() == 2 && !parseCellRef(ends.last(), &r2, &c2)) {
            *why = QStringLiteral("bad hyperlink range %1 in %2").arg(shown(p.ref), part);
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
        if (link.target.isEmpty() && link.location.isEmpty()) continue;
        const quint64 first = (quint64(link.rowFirst) << 32) | quint32(link.colFirst);
        const auto [at, added] = byFirstCell.try_emplace(first, links.size());
        if (added)
            links.push_back(std::move(link));
        else
            links[at->second] = std::move(link);
    }
    XlsxReader::setLinks(sheet, std::move(links));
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
    XlsxArchive zip;
    if (!zip.open(path, why)) return false;
    int worksheets = 0;
    for (const QString& name : zip.names()) {
        QByteArray data;
        if (!zip.readWhole(name, &data, why)) // checks the compressed data and its checksum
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

bool XlsxReader::putCell(XlSheet& sheet, int row, int col, XlSheet::Cell cell) {
    return sheet.writable(row).insert_or_assign(col, std::move(cell)).second;
}

void XlsxReader::setLinks(XlSheet& sheet, std::vector<XlHyperlink> links) {
    sheet.FLinks = std::move(links);
}

bool XlsxReader::read(const QString& path, XlBook& book, QString* why, QStringList* withDrawings) {
    if (!QFile::exists(path)) {
        *why = QStringLiteral("no such file");
        return false;
    }
    XlsxArchive zip;
    if (!zip.open(path, why)) return false;

    // The package relationships name the workbook part.
    QString workbookPart;
    Relationships packageRels;
    if (!readRelationships(zip, QString(), &packageRels, why)) return false;
    for (const Relationship& rel : std::as_const(packageRels)) {
        if (!rel.external && rel.type.endsWith(QLatin1String("/officeDocument")) &&
            !partOf(rel, &workbookPart, why))
            return false;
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
    QString stringsPart;
    for (const Relationship& rel : std::as_const(bookRels)) {
        if (rel.external || !rel.type.endsWith(QLatin1String("/sharedStrings"))) continue;
        if (!stringsPart.isEmpty()) {
            *why = QStringLiteral("more than one part of shared strings");
            return false;
        }
        if (!partOf(rel, &stringsPart, why) || !readSharedStrings(zip, stringsPart, &strings, why))
            return false;
    }

    struct Entry {
        QString name;
        QString relId;
    };
    std::vector<Entry> entries;
    bool sawWorkbook = false;
    const bool listed = walkPart(zip, workbookPart, why, [&](QXmlStreamReader& x) {
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && is(x, "workbook")) sawWorkbook = true;
            if (!x.isStartElement() || !is(x, "sheet")) continue;
            if (entries.size() >= size_t(XlsxLimits::kSheets)) {
                *why = QStringLiteral("more than %1 sheets").arg(XlsxLimits::kSheets);
                return false;
            }
            entries.push_back({x.attributes().value(QLatin1String("name")).toString(), relId(x)});
        }
        return true;
    });
    if (!listed) return false;
    if (!sawWorkbook || entries.empty()) {
        *why = QStringLiteral("not a workbook (no sheets)");
        return false;
    }

    // A book must be one that a save can write again: the names as a sheet added later would
    // need them, each sheet in a part of its own (which is also read once).
    QSet<QString> names;
    std::unordered_map<QString, QString> sheetOfPart;
    int budget = XlsxLimits::kCells;
    for (const Entry& entry : entries) {
        if (!XlIsValidSheetName(entry.name)) {
            *why = QStringLiteral("the sheet name \"%1\" is not valid in a workbook").arg(shown(entry.name));
            return false;
        }
        if (!insertNew(names, entry.name.toCaseFolded())) {
            *why = QStringLiteral("two sheets are named \"%1\"").arg(entry.name);
            return false;
        }
        XlSheet* sheet = book.appendSheet(entry.name);
        const auto rel = bookRels.constFind(entry.relId);
        if (rel == bookRels.cend()) {
            *why = QStringLiteral("sheet %1 has no part").arg(entry.name);
            return false;
        }
        // Chart and dialog sheets keep their place and name but hold no cells.
        if (!rel->type.endsWith(QLatin1String("/worksheet"))) continue;
        QString part;
        if (!partOf(*rel, &part, why)) return false;
        const auto [owner, added] = sheetOfPart.try_emplace(part, entry.name);
        if (!added) {
            *why = QStringLiteral("sheets %1 and %2 share the part %3").arg(owner->second, entry.name, part);
            return false;
        }
        std::vector<PendingLink> links;
        SheetParser parser(strings, *sheet, part, &budget);
        const auto parse = [&](QXmlStreamReader& x) { return parser.parse(x, &links, why); };
        if (!walkPart(zip, part, why, parse) || !readLinks(zip, part, links, *sheet, why)) return false;
        if (parser.hasDrawing() && withDrawings) withDrawings->append(entry.name);
    }
    return true;
}
