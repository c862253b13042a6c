// The whiteboard's file helpers: what counts as naming nothing, the private temporary
// folder, and emptying a folder without following links out of it.
#include "Utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A text of nothing but characters up to code 32 counts as empty, but zero is matched exactly,
// without trimming: "0" passes while " 0 " and "00" do not.
TEST(UtilsFiles, IsEmptyOrZero) {
    const struct {
        QString text;
        bool expected;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("   "), true},
        {QStringLiteral("0"), true},
        {QStringLiteral("\t\r\n \x01"), true},
        {QStringLiteral(" 0 "), false},
        {QStringLiteral("00"), false},
        {QStringLiteral("abc"), false},
        {QStringLiteral(" a "), false},
        {QStringLiteral("\u3000"), false}, // an ideographic space is above 32
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsEmptyOrZero(c.text), c.expected) << "\"" << c.text.toStdString() << "\"";
}

// Points the system's temporary folder at a fresh folder for one test.
class TempBase {
public:
    // The members are initialised first, so FOld holds the previous value before the body
    // overwrites the variable.
    TempBase() : FOld(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(FDir.path())); }
    // The body runs before the members are destroyed, so the variable stops naming the fresh
    // folder before FDir removes it.
    ~TempBase() { qputenv("TMPDIR", FOld); }
    // Must spell the same name that CreateTempDir builds, with the user's number in it, because
    // the tests plant things at this path and compare against it.
    QString Base() const { return FDir.path() + QStringLiteral("/omx-temp-") + QString::number(::getuid()); }
    QString Path() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
    QByteArray FOld;
};

TEST(UtilsFiles, CreateTempDirMakesThePrivateFolderOnce) {
    TempBase tmp;
    QString path;
    // The path comes back twice, as the return value and through the second argument, and both are
    // checked.
    EXPECT_EQ(CreateTempDir(QStringLiteral("Board"), path), tmp.Base() + QStringLiteral("/Board"));
    EXPECT_EQ(path, tmp.Base() + QStringLiteral("/Board"));
    EXPECT_TRUE(QFileInfo(path).isDir());
    struct stat st {};
    // lstat looks at the entry itself, so a link in this place would not be mistaken for the
    // folder it points to.
    ASSERT_EQ(::lstat(QFile::encodeName(tmp.Base()).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: everything for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QString again;
    // The second call meets a folder that already exists and is private, and has to accept it and
    // give the same path.
    EXPECT_EQ(CreateTempDir(QStringLiteral("Board"), again), path);
}

TEST(UtilsFiles, CreateTempDirRefusesABaseThatIsNotPrivate) {
    const struct {
        const char* what;
        // A plain function pointer is enough since the lambdas below capture nothing; each gets
        // all it needs through its two arguments.
        void (*plant)(const QString& base, const QString& elsewhere);
    } cases[] = {
        {"open to others",
         [](const QString& base, const QString&) {
             // The mode is set in a separate step because the one given at creation is narrowed by
             // the process's umask.
             QDir().mkdir(base);
             ::chmod(QFile::encodeName(base).constData(), 0777);
         }},
        {"a link", [](const QString& base, const QString& elsewhere) { QFile::link(elsewhere, base); }},
        {"a file",
         [](const QString& base, const QString&) {
             QFile f(base);
             (void)f.open(QIODevice::WriteOnly);
         }},
    };
    for (const auto& c : cases) {
        TempBase tmp;
        QTemporaryDir elsewhere;
        // The obstacle has to be there before CreateTempDir runs, so that the call finds the base
        // instead of making it.
        c.plant(tmp.Base(), elsewhere.path());
        QString path;
        try {
            CreateTempDir(QStringLiteral("Board"), path);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::runtime_error& e) {
            // The three obstacles give the same message, so a caller can't tell from it which one
            // was met.
            EXPECT_STREQ(e.what(), "构建临时文件目录失败") << c.what;
        }
        // Matters for the link case: a folder made through the link would show up here.
        EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/Board"))) << c.what;
    }
}

// ASSERT_TRUE needs a void function and leaves only this helper, so the calling test carries on
// after a failure. The permissions come last, once the content is written and the file closed.
void Write(const QString& path, QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
    f.close();
    f.setPermissions(perms);
}

// Hidden brings in dot files and System brings in broken links, so an empty list really means an
// empty folder. QDir sorts by name unless told otherwise, which lets callers compare with a fixed
// order.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(UtilsFiles, DeleteDirectoryEmptiesTheFolderAndKeepsIt) {
    // The path is tried with and without a closing slash, each time with new folders, so one pass
    // can't help the other.
    for (const bool trailingSlash : {false, true}) {
        QTemporaryDir root;
        QTemporaryDir outside;
        const QString dir = root.path() + QStringLiteral("/Board");
        QDir().mkpath(dir + QStringLiteral("/a/b/c"));
        Write(dir + QStringLiteral("/page.jpg"));
        Write(dir + QStringLiteral("/.hidden"));
        Write(dir + QStringLiteral("/readonly"), QFile::ReadOwner);
        Write(dir + QStringLiteral("/a/b/c/deep"));
        // A read-only sub-folder with a file inside.
        QDir().mkpath(dir + QStringLiteral("/locked"));
        // Written before the folder becomes 0500. After that an ordinary user can't add or remove
        // entries in it, so emptying it takes restoring the write permission first.
        Write(dir + QStringLiteral("/locked/inner"));
        ::chmod(QFile::encodeName(dir + QStringLiteral("/locked")).constData(), 0500);
        // Planted links: their targets live outside and must survive.
        Write(outside.path() + QStringLiteral("/keep.txt"));
        QDir().mkpath(outside.path() + QStringLiteral("/sub"));
        Write(outside.path() + QStringLiteral("/sub/keep2.txt"));
        // One link to a folder at the top level and one to a file deeper down, so that both the
        // first level and the recursion meet one.
        ASSERT_TRUE(QFile::link(outside.path(), dir + QStringLiteral("/to-folder")));
        ASSERT_TRUE(
            QFile::link(outside.path() + QStringLiteral("/keep.txt"), dir + QStringLiteral("/a/to-file")));

        DeleteDirectory(trailingSlash ? dir + u'/' : dir);

        EXPECT_TRUE(QFileInfo(dir).isDir()) << trailingSlash;
        EXPECT_EQ(Entries(dir), QStringList()) << trailingSlash;
        // The links themselves are gone from the emptied folder, while the targets are still
        // complete.
        EXPECT_EQ(Entries(outside.path()), (QStringList{QStringLiteral("keep.txt"), QStringLiteral("sub")}));
        EXPECT_TRUE(QFileInfo::exists(outside.path() + QStringLiteral("/sub/keep2.txt")));
    }
}

TEST(UtilsFiles, DeleteDirectoryLeavesWhatItMustNotTouch) {
    QTemporaryDir root;
    QTemporaryDir outside;
    Write(outside.path() + QStringLiteral("/keep.txt"));
    // A missing path, a file, and a link standing for the folder itself: nothing happens.
    DeleteDirectory(root.path() + QStringLiteral("/missing"));
    // QDir takes an empty path for the current folder, so this input needs its own early way out.
    DeleteDirectory(QString());
    Write(root.path() + QStringLiteral("/file"));
    DeleteDirectory(root.path() + QStringLiteral("/file"));
    EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/file")));
    const QString link = root.path() + QStringLiteral("/Board");
    ASSERT_TRUE(QFile::link(outside.path(), link));
    DeleteDirectory(link);
    // With a closing slash the system resolves the link before looking at it, so this spelling
    // could pass for a real folder where the plain one does not.
    DeleteDirectory(link + u'/');
    EXPECT_TRUE(QFileInfo::exists(outside.path() + QStringLiteral("/keep.txt")));
}

} // namespace
