#include "XlsxInput.h"

#include <QFile>

#include <zip.h>

namespace {

QString mib(qint64 bytes) {
    return QStringLiteral("%1 MiB").arg(bytes >> 20);
}

} // namespace

bool XmlGate::feed(const char* data, qint64 size, QString* why) {
    for (qint64 i = 0; i < size; ++i) {
        const char c = data[i];
        if (++run > XlsxLimits::kTokenBytes) {
            *why = state == State::Text
                       ? QStringLiteral("a text longer than %1").arg(mib(XlsxLimits::kTokenBytes))
                       : QStringLiteral("a tag longer than %1").arg(mib(XlsxLimits::kTokenBytes));
            return false;
        }
        switch (state) {
        case State::Text:
            if (c == '<') {
                state = State::TagOpen;
                run = 1;
            }
            break;
        case State::TagOpen:
            attributes = 0;
            last = 0;
            endTag = c == '/';
            state = c == '!' ? State::MarkupOpen : c == '?' ? State::Markup : State::Tag;
            break;
        case State::MarkupOpen:
            // Comments and character data pass; what is left of "<!" is a document type declaration.
            if (c != '-' && c != '[') {
                *why = QStringLiteral("a document type declaration");
                return false;
            }
            state = State::Markup;
            break;
        case State::Markup: // comments, character data and processing instructions nest nothing
            if (c == '>') {
                state = State::Text;
                run = 0;
            }
            break;
        case State::Tag:
            if (c == '"' || c == '\'') {
                quote = c;
                state = State::Quoted;
            } else if (c == '=') {
                // The XML reader checks attribute names against each other pairwise.
                if (++attributes > XlsxLimits::kAttributes) {
                    *why = QStringLiteral("a tag with more than %1 attributes").arg(XlsxLimits::kAttributes);
                    return false;
                }
            } else if (c == '>') {
                if (endTag) {
                    depth = qMax(depth - 1, 0);
                } else if (last != '/' && ++depth > XlsxLimits::kDepth) {
                    *why = QStringLiteral("elements nested deeper than %1").arg(XlsxLimits::kDepth);
                    return false;
                }
                state = State::Text;
                run = 0;
                break;
            }
            last = c;
            break;
        case State::Quoted:
            if (c == quote) {
                state = State::Tag;
                last = c;
            }
            break;
        }
    }
    return true;
}

void ZipClose::operator()(zip* z) const {
    zip_discard(z);
}

void ZipFileClose::operator()(zip_file* f) const {
    zip_fclose(f);
}

XlsxPart::XlsxPart(std::unique_ptr<zip_file, ZipFileClose> file, QString name, qint64* budget)
    : file(std::move(file)), name(std::move(name)), budget(budget) {
    QIODevice::open(QIODevice::ReadOnly);
}

XlsxPart::~XlsxPart() = default;

qint64 XlsxPart::readData(char* data, qint64 maxSize) {
    if (!refused.isEmpty() || !file) return -1;
    const zip_int64_t n = zip_fread(file.get(), data, zip_uint64_t(maxSize));
    QString why;
    if (n < 0) {
        why = QStringLiteral("cannot read: %1").arg(QString::fromUtf8(zip_file_strerror(file.get())));
    } else if ((inflated += n) > XlsxLimits::kPartBytes) {
        // The archive's directory may understate the size: the bound holds on what comes out.
        why = QStringLiteral("larger than %1").arg(mib(XlsxLimits::kPartBytes));
    } else if ((*budget -= n) < 0) {
        why = QStringLiteral("the parts together larger than %1").arg(mib(XlsxLimits::kTotalBytes));
    } else if (gate.feed(data, n, &why)) {
        return n;
    }
    refused = QStringLiteral("part %1 refused: %2").arg(name, why);
    file.reset();
    return -1;
}

XlsxArchive::XlsxArchive() = default;
XlsxArchive::~XlsxArchive() = default;

bool XlsxArchive::open(const QString& path, QString* why) {
    int code = 0;
    archive.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        *why = QStringLiteral("not a workbook (%1)").arg(QString::fromUtf8(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return false;
    }
    if (zip_get_num_entries(archive.get(), 0) > XlsxLimits::kEntries) {
        *why = QStringLiteral("not a workbook (more than %1 entries)").arg(XlsxLimits::kEntries);
        archive.reset();
        return false;
    }
    return true;
}

QStringList XlsxArchive::names() const {
    QStringList all;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(archive.get(), zip_uint64_t(i), 0))
            all << QString::fromUtf8(name);
    }
    return all;
}

qint64 XlsxArchive::locate(const QString& name) const {
    const QByteArray utf8 = name.toUtf8();
    zip_int64_t index = zip_name_locate(archive.get(), utf8.constData(), 0);
    if (index < 0) // part names are case-insensitive
        index = zip_name_locate(archive.get(), utf8.constData(), ZIP_FL_NOCASE);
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
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        if (stat.size > zip_uint64_t(XlsxLimits::kPartBytes)) {
            *why = QStringLiteral("part %1 refused: larger than %2").arg(name, mib(XlsxLimits::kPartBytes));
            return nullptr;
        }
        if (stat.size > zip_uint64_t(qMax<qint64>(budget, 0))) {
            *why = QStringLiteral("part %1 refused: the parts together larger than %2")
                       .arg(name, mib(XlsxLimits::kTotalBytes));
            return nullptr;
        }
    }
    std::unique_ptr<zip_file, ZipFileClose> file(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
    if (!file) {
        *why = QStringLiteral("cannot open part %1: %2")
                   .arg(name, QString::fromUtf8(zip_strerror(archive.get())));
        return nullptr;
    }
    return std::make_unique<XlsxPart>(std::move(file), name, &budget);
}

bool XlsxArchive::readWhole(const QString& name, QByteArray* out, QString* why) const {
    const qint64 index = locate(name);
    if (index < 0) {
        *why = QStringLiteral("the workbook has no part %1").arg(name);
        return false;
    }
    std::unique_ptr<zip_file, ZipFileClose> file(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
    if (!file) {
        *why = QStringLiteral("cannot open part %1: %2")
                   .arg(name, QString::fromUtf8(zip_strerror(archive.get())));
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
