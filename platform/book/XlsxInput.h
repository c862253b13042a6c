// Bounded input from a workbook archive. Workbooks come from teachers' folders and devices, so
// a small file must not cost minutes or gigabytes: every XML part is inflated as a stream and
// passes a gate that stops it at the first byte past one of the bounds below.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

struct zip;
struct zip_file;

// Bounds that no workbook of a classroom comes near (a year of lessons for a class of 60 is a
// few megabytes of XML and some ten thousand cells), set so that a hostile file is refused
// within about a second and a quarter of a gigabyte.
struct XlsxLimits {
    static constexpr qint64 kPartBytes = qint64(32) << 20;  // one XML part, inflated
    static constexpr qint64 kTotalBytes = qint64(64) << 20; // every XML part read, together
    static constexpr qint64 kTokenBytes = qint64(4) << 20;  // one tag, or one text between tags
    static constexpr int kAttributes = 256;                 // attributes of one tag
    static constexpr int kDepth = 256;                      // elements open at once
    static constexpr int kEntries = 100000;                 // entries of the archive
    static constexpr int kSheets = 1000;
    static constexpr int kCells = 500000;   // cells and hyperlinks of the whole book
    static constexpr int kStrings = kCells; // shared strings: only cells use them
};

// Watches the bytes of one XML part on their way to the parser: tags, texts and nesting stay
// within XlsxLimits, and a document type declaration is refused (workbooks never carry one,
// and it is what entity expansion needs).
class XmlGate {
public:
    // False, with the reason, at the first byte past a bound.
    bool feed(const char* data, qint64 size, QString* why);

private:
    enum class State { Text, TagOpen, Tag, Quoted, MarkupOpen, Markup };
    State FState = State::Text;
    char FQuote = 0;
    char FLast = 0; // the tag's last byte outside quotes: '/' before '>' closes an empty element
    bool FEndTag = false;
    qint64 FRun = 0; // bytes of the current text or tag
    int FAttributes = 0;
    int FDepth = 0;
};

struct ZipClose {
    void operator()(zip* z) const;
};
struct ZipFileClose {
    void operator()(zip_file* f) const;
};

// One part of the archive inflated as a stream through an XmlGate; at a bound, at a broken
// stream or past its share of the archive's byte budget it ends early, which the XML reader
// sees as a cut document, and refusal() says why.
class XlsxPart : public QIODevice {
public:
    XlsxPart(std::unique_ptr<zip_file, ZipFileClose> file, QString name, qint64* budget);
    ~XlsxPart() override;

    bool isSequential() const override { return true; }
    QString refusal() const { return FRefused; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<zip_file, ZipFileClose> FFile;
    QString FName;
    qint64* FBudget; // bytes the archive may still inflate, shared by its parts
    qint64 FInflated = 0;
    XmlGate FGate;
    QString FRefused;
};

// Read access to the parts of a workbook archive; every failure carries its reason.
class XlsxArchive {
public:
    XlsxArchive();
    ~XlsxArchive();

    bool open(const QString& path, QString* why);
    bool has(const QString& name) const { return locate(name) >= 0; }
    QStringList names() const;

    // A part as a bounded stream; null with the reason when it is missing, cannot be opened
    // or says in the archive's directory that it is larger than the bounds allow.
    std::unique_ptr<XlsxPart> openPart(const QString& name, QString* why);

    // A whole part without bounds, for checking a file we wrote ourselves.
    bool readWhole(const QString& name, QByteArray* out, QString* why) const;

private:
    qint64 locate(const QString& name) const;

    std::unique_ptr<zip, ZipClose> FArchive;
    qint64 FBudget = XlsxLimits::kTotalBytes;
};
