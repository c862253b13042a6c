#include "XlPartsDeflate.h"

namespace xl_parts {

namespace {

// Pieces are small (a few rows) and each starts afresh: a small hash table, cleared for each
// piece, costs less than the default's 64 KiB and finds the matches a few rows hold.
constexpr int kPieceMemLevel = 4;

} // namespace

bool deflatePart(const QByteArray& xml, Deflated* out, QString* why) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        *why = QStringLiteral("out of memory");
        return false;
    }
    out->data.resize(qsizetype(deflateBound(&z, uLong(xml.size()))));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.constData()));
    z.avail_in = uInt(xml.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data.data());
    z.avail_out = uInt(out->data.size());
    const int result = deflate(&z, Z_FINISH);
    out->data.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    if (result != Z_STREAM_END) {
        *why = QStringLiteral("cannot compress a part");
        return false;
    }
    out->crc = quint32(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(xml.constData()), uInt(xml.size())));
    out->size = quint32(xml.size());
    return true;
}

PieceDeflater::~PieceDeflater() {
    if (FReady) deflateEnd(&FZ);
}

bool PieceDeflater::deflate(const QByteArray& xml, Piece* out, QString* why) {
    if (!FReady) {
        if (deflateInit2(&FZ, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, kPieceMemLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            *why = QStringLiteral("out of memory");
            return false;
        }
        FReady = true;
    } else if (deflateReset(&FZ) != Z_OK) {
        *why = QStringLiteral("cannot compress a part");
        return false;
    }
    // A sync flush may add a stored block's few bytes beyond the bound of the data.
    out->data.resize(qsizetype(deflateBound(&FZ, uLong(xml.size())) + 16));
    FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.constData()));
    FZ.avail_in = uInt(xml.size());
    FZ.next_out = reinterpret_cast<Bytef*>(out->data.data());
    FZ.avail_out = uInt(out->data.size());
    const int result = ::deflate(&FZ, Z_SYNC_FLUSH);
    if (result != Z_OK || FZ.avail_in != 0 || FZ.avail_out == 0) {
        *why = QStringLiteral("cannot compress a part");
        return false;
    }
    out->data.resize(out->data.size() - qsizetype(FZ.avail_out));
    out->crc = quint32(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(xml.constData()), uInt(xml.size())));
    out->size = quint32(xml.size());
    return true;
}

Deflated joinPieces(const std::vector<const Piece*>& pieces) {
    Deflated out;
    qsizetype bytes = 2;
    for (const Piece* piece : pieces)
        bytes += piece->data.size();
    out.data.reserve(bytes);
    out.crc = quint32(crc32(0, nullptr, 0));
    for (const Piece* piece : pieces) {
        out.data += piece->data;
        out.crc = quint32(crc32_combine(out.crc, piece->crc, z_off_t(piece->size)));
        out.size += piece->size;
    }
    // BFINAL set, fixed codes, nothing but the end of block.
    out.data += QByteArray("\x03\x00", 2);
    return out;
}

} // namespace xl_parts
