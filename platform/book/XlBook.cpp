/*
 * Keeps a book's sheets and pictures in memory and leaves the file formats to the reader and
 * writer classes. A load fills a second, local book and takes over its sheets only after the
 * reader succeeded, which is how a failed load changes nothing but the error text. load, save and
 * addPicture store their reason through fail() and clear it on success; addSheet only returns null
 * and leaves the text alone.
 */
#include "XlBook.h"

#include "BookLog.h"
#include "XlsReader.h"
#include "XlsxReader.h"
#include "XlsxWriter.h"

#include <QFile>
#include <QFileInfo>

#include <new>

XlBook::XlBook() = default;
XlBook::~XlBook() = default;

XlBook* xlCreateXMLBookW() {
    return new XlBook;
}

XlBook* xlCreateBookW() {
    return new XlBook;
}

// The book must have come from new, as both create functions make it; neither it nor a sheet taken
// from it may be used afterwards.
void XlBook::release() {
    delete this;
}

bool XlIsValidSheetName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return false;
    // Counts code points, not UTF-16 units: 31 characters outside the basic plane are 62 QChars
    // and still pass.
    if (name.toUcs4().size() > 31) return false;
    for (QChar c : name) {
        if (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    }
    return true;
}

// Returns false so that a failing caller can return the call itself.
bool XlBook::fail(const QString& message) {
    FLastError = message;
    return false;
}

// Checks nothing: the name must already be valid and unused. The pointer stays good while FSheets
// grows, as each sheet is an object of its own on the heap.
XlSheet* XlBook::appendSheet(const QString& name) {
    FSheets.push_back(std::unique_ptr<XlSheet>(new XlSheet(this, name)));
    return FSheets.back().get();
}

XlSheet* XlBook::addSheet(const QString& name) {
    if (!XlIsValidSheetName(name)) return nullptr;
    for (const auto& sheet : FSheets) {
        if (sheet->name().compare(name, Qt::CaseInsensitive) == 0) return nullptr;
    }
    return appendSheet(name);
}

XlSheet* XlBook::getSheet(int index) const {
    return index >= 0 && index < sheetCount() ? FSheets[static_cast<size_t>(index)].get() : nullptr;
}

// The id is the picture's index in FPictures. A failure appends nothing, so ids given out earlier
// keep their meaning until a load clears the list.
int XlBook::addPicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read picture %1: %2").arg(path, file.errorString()));
        return -1;
    }
    Picture picture{file.readAll(), QFileInfo(path).fileName()};
    // readAll() returns whatever it got before an error, so only this check tells a cut picture
    // from a whole one.
    if (file.error() != QFileDevice::NoError) {
        fail(QStringLiteral("cannot read picture %1: %2").arg(path, file.errorString()));
        return -1;
    }
    // Refused now rather than at every later save of the book.
    QString why;
    if (!XlsxWriter::acceptsPicture(picture.data, &why)) {
        fail(QStringLiteral("not a picture the workbook can hold: %1 (%2)").arg(path, why));
        return -1;
    }
    FLastError.clear();
    FPictures.push_back(std::move(picture));
    return pictureCount() - 1;
}

bool XlBook::load(const QString& path) {
    XlBook loaded;
    QString why;
    QStringList withDrawings;
    bool read = false;
    QByteArray head;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) head = file.read(8);
    }
    const bool xls = XlsReader::isCompoundFile(head);
    try {
        read =
            xls ? XlsReader::read(path, loaded, &why) : XlsxReader::read(path, loaded, &why, &withDrawings);
    } catch (const std::bad_alloc&) {
        // The reader's bounds keep a load far below what a machine has; this is a machine
        // already short of memory, and the book stays as it was.
        why = QStringLiteral("out of memory while reading the workbook");
    }
    if (!read) {
        qCWarning(lcBook) << "cannot load workbook" << path << ":" << why;
        return fail(why);
    }
    if (!withDrawings.isEmpty())
        qCWarning(lcBook) << "pictures, charts and notes of" << path
                          << "are not kept by a later save; sheets:" << withDrawings;
    // The sheets still point to the local book as their owner, and that book ends with this call,
    // so FBook must be set again.
    FSheets = std::move(loaded.FSheets);
    for (auto& sheet : FSheets) {
        sheet->FBook = this;
        sheet->touch(); // filled by the reader behind its back
    }
    FPictures.clear();
    FLastError.clear();
    FLoadedFromXls = xls;
    return true;
}

// Rows come from share(), as in XlBookParts::take. The revisions go along, so a take() of the
// clone can find the sheet copies made from this book. The error text is not copied.
std::unique_ptr<XlBook> XlBook::clone() const {
    auto copy = std::make_unique<XlBook>();
    for (const auto& sheet : FSheets) {
        XlSheet* target = copy->appendSheet(sheet->FName);
        target->FRows = sheet->share();
        target->FLinks = sheet->FLinks;
        target->FAnchors = sheet->FAnchors;
        target->FRevision = sheet->FRevision;
    }
    copy->FPictures = FPictures;
    copy->FLoadedFromXls = FLoadedFromXls;
    return copy;
}

void XlBook::sweepSaveLeftovers(const QString& path) {
    XlsxWriter::sweep(path);
}

bool XlBook::save(const QString& path) {
    QString why;
    if (!XlsxWriter::write(*this, path, &why)) {
        qCWarning(lcBook) << "cannot save workbook" << path << ":" << why;
        return fail(why);
    }
    FLastError.clear();
    return true;
}
