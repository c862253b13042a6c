// Deflating the parts of a book saved by XlBookParts: a part whole, or in pieces that join
// into one deflate stream, so that a part is made again only where it changed.
#pragma once

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <vector>

namespace xl_parts {

// A part deflated, ready to be stored in the archive.
struct Deflated {
    QByteArray data;
    quint32 crc = 0;
    quint32 size = 0;
};

// The part's text deflated whole; false with why set when zlib fails.
bool deflatePart(const QByteArray& xml, Deflated* out, QString* why);

// A run of a part's text deflated on its own: no back-reference reaches outside it and it ends
// on a byte boundary without a final block, so runs made at different times join into one
// deflate stream (and their checksums into the part's). A part made of runs costs to make
// again only its runs that changed.
struct Piece {
    QByteArray data;
    quint32 crc = 0;
    quint32 size = 0;
};

// Makes pieces, its one deflate state reset for each.
class PieceDeflater {
public:
    PieceDeflater() = default;
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;
    ~PieceDeflater();

    bool deflate(const QByteArray& xml, Piece* out, QString* why);

private:
    z_stream FZ{};
    bool FReady = false;
};

// The pieces in order as one deflated part: their bytes, then an empty final block.
Deflated joinPieces(const std::vector<const Piece*>& pieces);

} // namespace xl_parts
