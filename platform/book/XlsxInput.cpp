/*
 * Opens a workbook archive with libzip and hands out its parts, either as bounded streams or
 * whole. A bounded read starts in openPart, which checks the declared size and returns an
 * XlsxPart; its readData inflates a chunk, charges it to the part's count and the archive's
 * budget, then passes it through the part's XmlGate before the XML reader gets it. A part keeps a
 * pointer to FBudget inside the archive, so the archive must outlive its parts. A successful open
 * comes before the other calls.
 */
#include "XlsxInput.h"

#include <QFile>

#include <zip.h>

namespace {

// Rounds down to whole MiB: 33554432 gives "32 MiB", 1572864 gives "1 MiB".
QString mib(qint64 bytes) {
    return QStringLiteral("%1 MiB").arg(bytes >> 20);
}

} // namespace

// The state lives in the members, so a tag cut between two chunks goes on in the next call. One
// gate serves one part, fed in order from its first byte.
bool XmlGate::feed(const char* data, qint64 size, QString* why) {
    for (qint64 i = 0; i < size; ++i) {
        const char c = data[i];
        if (++FRun > XlsxLimits::kTokenBytes) {
            *why = FState == State::Text
                       ? QStringLiteral("a text longer than %1").arg(mib(XlsxLimits::kTokenBytes))
                       : QStringLiteral("a tag longer than %1").arg(mib(XlsxLimits::kTokenBytes));
            return false;
        }
        switch (FState) {
        case State::Text:
            if (c == '<') {
                // The run restarts at 1 because the '<' already belongs to the tag.
                FState = State::TagOpen;
                FRun = 1;
            }
            break;
        case State::TagOpen:
            FAttributes = 0;
            FLast = 0;
            FEndTag = c == '/';
            FState = c == '!' ? State::MarkupOpen : c == '?' ? State::Markup : State::Tag;
            break;
        case State::MarkupOpen:
            // Comments and character data pass; what is left of "<!" is a document type declaration.
            if (c != '-' && c != '[') {
                *why = QStringLiteral("a document type declaration");
                return false;
            }
            FState = State::Markup;
            break;
        case State::Markup: // comments, character data and processing instructions nest nothing
            if (c == '>') {
                FState = State::Text;
                FRun = 0;
            }
            break;
        case State::Tag:
            // Inside quotes a '>' or '=' is plain text, so the tag neither ends nor gains an
            // attribute there.
            if (c == '"' || c == '\'') {
                FQuote = c;
                FState = State::Quoted;
            } else if (c == '=') {
                // The XML reader checks attribute names against each other pairwise.
                if (++FAttributes > XlsxLimits::kAttributes) {
                    *why = QStringLiteral("a tag with more than %1 attributes").arg(XlsxLimits::kAttributes);
                    return false;
                }
            } else if (c == '>') {
                // "<a>" adds a level, "</a>" takes one off and "<a/>" leaves the depth alone. The
                // floor at zero keeps stray end tags from buying extra depth for later elements.
                if (FEndTag) {
                    FDepth = qMax(FDepth - 1, 0);
                } else if (FLast != '/' && ++FDepth > XlsxLimits::kDepth) {
                    *why = QStringLiteral("elements nested deeper than %1").arg(XlsxLimits::kDepth);
                    return false;
                }
                FState = State::Text;
                FRun = 0;
                break;
            }
            FLast = c;
            break;
        case State::Quoted:
            if (c == FQuote) {
                FState = State::Tag;
                // Leaves the quote as the last byte, so the slash in <a b="x/"> does not make the
                // element look empty.
                FLast = c;
            }
            break;
        }
    }
    return true;
}

void ZipClose::operator()(zip* z) const {
    // Discarding closes the archive without writing anything back to the file.
    zip_discard(z);
}

void ZipFileClose::operator()(zip_file* f) const {
    zip_fclose(f);
}

XlsxPart::XlsxPart(std::unique_ptr<zip_file, ZipFileClose> file, QString name, qint64* budget)
    : FFile(std::move(file)), FName(std::move(name)), FBudget(budget) {
    // Opened here so that the XML reader can read from the part as soon as it is constructed.
    QIODevice::open(QIODevice::ReadOnly);
}

XlsxPart::~XlsxPart() = default;

qint64 XlsxPart::readData(char* data, qint64 maxSize) {
    // A refusal is final: later reads fail here and inflate nothing more.
    if (!FRefused.isEmpty() || !FFile) return -1;
    const zip_int64_t n = zip_fread(FFile.get(), data, zip_uint64_t(maxSize));
    QString why;
    if (n < 0) {
        why = QStringLiteral("cannot read: %1").arg(QString::fromUtf8(zip_file_strerror(FFile.get())));
    } else if ((FInflated += n) > XlsxLimits::kPartBytes) {
        // The archive's directory may understate the size: the bound holds on what comes out.
        why = QStringLiteral("larger than %1").arg(mib(XlsxLimits::kPartBytes));
    } else if ((*FBudget -= n) < 0) {
        why = QStringLiteral("the parts together larger than %1").arg(mib(XlsxLimits::kTotalBytes));
    } else if (FGate.feed(data, n, &why)) {
        return n;
    }
    // The reason is complete before the file is closed, since libzip's error text comes from that
    // handle. The chunk that broke a bound is dropped whole, as -1 delivers none of it.
    FRefused = QStringLiteral("part %1 refused: %2").arg(FName, why);
    FFile.reset();
    return -1;
}

XlsxArchive::XlsxArchive() = default;
XlsxArchive::~XlsxArchive() = default;

// FBudget is not refilled here: it runs down over the life of the object.
bool XlsxArchive::open(const QString& path, QString* why) {
    int code = 0;
    FArchive.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!FArchive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        *why = QStringLiteral("not a workbook (%1)").arg(QString::fromUtf8(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return false;
    }
    if (zip_get_num_entries(FArchive.get(), 0) > XlsxLimits::kEntries) {
        *why = QStringLiteral("not a workbook (more than %1 entries)").arg(XlsxLimits::kEntries);
        FArchive.reset();
        return false;
    }
    return true;
}

QStringList XlsxArchive::names() const {
    QStringList all;
    const zip_int64_t count = zip_get_num_entries(FArchive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(FArchive.get(), zip_uint64_t(i), 0))
            all << QString::fromUtf8(name);
    }
    return all;
}

qint64 XlsxArchive::locate(const QString& name) const {
    const QByteArray utf8 = name.toUtf8();
    // The exact spelling goes first, so when two names differ only in case the one asked for wins.
    zip_int64_t index = zip_name_locate(FArchive.get(), utf8.constData(), 0);
    if (index < 0) // part names are case-insensitive
        index = zip_name_locate(FArchive.get(), utf8.constData(), ZIP_FL_NOCASE);
    return index;
}

std::unique_ptr<XlsxPart> XlsxArchive::openPart(const QString& name, QString* why) {
    const qint64 index = locate(name);
    if (index < 0) {
        *why = QStringLiteral("the workbook has no part %1").arg(name);
        return nullptr;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A missing size is no failure, since readData counts the bytes that really come out. A
    // declared size only allows an earlier refusal: with 10 MiB of budget left, a 20 MiB part is
    // turned down before it is opened. Nothing is charged to the budget here.
    if (zip_stat_index(FArchive.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        if (stat.size > zip_uint64_t(XlsxLimits::kPartBytes)) {
            *why = QStringLiteral("part %1 refused: larger than %2").arg(name, mib(XlsxLimits::kPartBytes));
            return nullptr;
        }
        // An overrun leaves the budget negative, and cast to unsigned it would become a huge
        // allowance; clamped to zero, it admits only empty parts.
        if (stat.size > zip_uint64_t(qMax<qint64>(FBudget, 0))) {
            *why = QStringLiteral("part %1 refused: the parts together larger than %2")
                       .arg(name, mib(XlsxLimits::kTotalBytes));
            return nullptr;
        }
    }
    std::unique_ptr<zip_file, ZipFileClose> file(zip_fopen_index(FArchive.get(), zip_uint64_t(index), 0));
    if (!file) {
        *why = QStringLiteral("cannot open part %1: %2")
                   .arg(name, QString::fromUtf8(zip_strerror(FArchive.get())));
        return nullptr;
    }
    return std::make_unique<XlsxPart>(std::move(file), name, &FBudget);
}

bool XlsxArchive::readWhole(const QString& name, QByteArray* out, QString* why) const {
    const qint64 index = locate(name);
    if (index < 0) {
        *why = QStringLiteral("the workbook has no part %1").arg(name);
        return false;
    }
    std::unique_ptr<zip_file, ZipFileClose> file(zip_fopen_index(FArchive.get(), zip_uint64_t(index), 0));
    if (!file) {
        *why = QStringLiteral("cannot open part %1: %2")
                   .arg(name, QString::fromUtf8(zip_strerror(FArchive.get())));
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
        // Reading on until zero matters: libzip compares the checksum at the end of the entry, and
        // checkWritten relies on that. After a failure out may hold the bytes read so far.
        if (n == 0) return true;
        out->append(buffer, qsizetype(n));
    }
}
