// Reading whole files and replacing files, with the reasons they fail given as errno values.
// Only regular files are read; a replaced file keeps what the file it replaces had, and a save
// that never completes leaves nothing behind.
#include "fmx/os/ReplacingFile.h"
#include "fmx/os/WholeFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SaveFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The errno that Code threw as a std::system_error, 0 when it threw nothing.
template <class F>
int ErrorOf(F&& Code)
{
    try {
        Code();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

std::string Attribute(const QString& Path, const char* Name)
{
    char value[256];
    const ssize_t n = ::getxattr(Path.toStdString().c_str(), Name, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(n));
}

mode_t ModeOf(const QString& Path)
{
    struct stat st {};
    return ::stat(Path.toStdString().c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An access control list in the kernel's form: the owner may read and write, user 12345 and the
// group may only read, others nothing.
std::string ReadOnlyForOthersAcl()
{
    std::string acl;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(2, 4);   // version
    const std::uint32_t entries[][3] = {{0x01, 6, 0xFFFFFFFFu}, {0x02, 4, 12345}, {0x04, 4, 0xFFFFFFFFu},
                                        {0x10, 4, 0xFFFFFFFFu}, {0x20, 0, 0xFFFFFFFFu}};
    for (const auto& e : entries) put(e[0], 2), put(e[1], 2), put(e[2], 4);
    return acl;
}

QByteArray Contents(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(FilesTest, AWholeFileIsReadOrFailsWithItsReason)
{
    FixtureDir dir;
    const QByteArray big(3 << 20, 'x');   // large enough for the huge-page buffer
    for (const QByteArray& bytes : {QByteArray(), QByteArray("tiny"), big}) {
        const TFileBytes file = ReadWholeFile(dir.Write("f.bin", bytes).toStdString());
        EXPECT_EQ(file.Data, bytes);
    }
    EXPECT_EQ(ErrorOf([&] { ReadWholeFile(dir.PathUtf8("missing")); }), ENOENT);
    EXPECT_EQ(ErrorOf([&] { ReadWholeFile(dir.PathUtf8("")); }), EISDIR);
}

TEST(FilesTest, AReplacingFileTakesTheTargetsPlaceOnlyWhenCommitted)
{
    FixtureDir dir;
    const QString target = dir.Write("target.txt", "old");
    {
        TReplacingFile file(target.toStdString());
        file.write("new but never committed");
    }
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(FolderEntries(dir.Path("")), QStringList{"target.txt"});
    {
        TReplacingFile file(target.toStdString());
        file.write("new");
        file.Commit();
    }
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(FolderEntries(dir.Path("")), QStringList{"target.txt"});
    EXPECT_EQ(ErrorOf([&] { TReplacingFile folder(dir.PathUtf8("")); }), EISDIR);
    EXPECT_EQ(ErrorOf([&] { TReplacingFile nowhere(dir.PathUtf8("no/such/folder.txt")); }), ENOENT);
}

TEST(FilesTest, WhatIsNotAFileIsRefusedBeforeAnythingIsRead)
{
    FixtureDir dir;
    const std::string fifo = dir.PathUtf8("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening the FIFO for reading would wait for a writer for ever; it must come back at once.
    EXPECT_THROW(ReadWholeFile(fifo), TNotAFile);
    EXPECT_THROW(ReadWholeFile("/dev/zero"), TNotAFile);
}

TEST(FilesTest, AReplacedFileKeepsItsModeAttributesAndAccessList)
{
    FixtureDir dir;
    const QString target = dir.Write("kept.png", "old");
    ASSERT_EQ(::chmod(target.toStdString().c_str(), 0640), 0);
    const bool attributes = ::setxattr(target.toStdString().c_str(), "user.origin", "camera", 6, 0) == 0;
    const std::string acl = ReadOnlyForOthersAcl();
    const bool acls = ::setxattr(target.toStdString().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const mode_t mode = ModeOf(target);
    {
        TReplacingFile file(target.toStdString());
        file.write("new");
        file.Commit();
    }
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(ModeOf(target), mode);   // the group gains nothing
    if (attributes) {
        EXPECT_EQ(Attribute(target, "user.origin"), "camera");
    }
    if (acls) {
        EXPECT_EQ(Attribute(target, "system.posix_acl_access"), acl);
    }
    if (!attributes || !acls) GTEST_SKIP() << "this file system keeps no extended attributes or access lists";
}

TEST(FilesTest, ACommittedFileAndThenItsFolderReachTheDisk)
{
    FixtureDir dir;
    const QString target = dir.Path("synced.png");
    const std::string folder = QDir(dir.Path("")).canonicalPath().toStdString();
    FlushLog log;
    {
        TReplacingFile file(target.toStdString());
        file.write("picture");
        file.Commit();
    }
    const std::vector<std::string> flushed = log.Paths();
    ASSERT_GE(flushed.size(), 2u);
    EXPECT_EQ(flushed.back(), folder);
    EXPECT_NE(flushed.front(), folder);
}

TEST(FilesTest, LinksAreWrittenThroughAndWhatIsNotAFileIsNotReplaced)
{
    FixtureDir dir;
    // A dangling link: the save creates the file it names, and the link stays a link.
    ASSERT_EQ(::symlink("named.png", dir.PathUtf8("link.png").c_str()), 0);
    {
        TReplacingFile file(dir.PathUtf8("link.png"));
        file.write("through");
        file.Commit();
    }
    EXPECT_EQ(Contents(dir.Path("named.png")), "through");
    EXPECT_TRUE(QFileInfo(dir.Path("link.png")).isSymLink());

    const std::string fifo = dir.PathUtf8("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ErrorOf([&] { TReplacingFile file(fifo); }), EINVAL);
    EXPECT_TRUE(QFileInfo(dir.Path("pipe.png")).exists());
}

TEST(FilesTest, AProcessKilledWhileItSavesLeavesNothingBehind)
{
    FixtureDir dir;
    const QString target = dir.Write("target.png", "old");
    const pid_t child = ::fork();
    if (child == 0) {
        TReplacingFile file(target.toStdString());
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 8; ++i) file.write(chunk);
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(FolderEntries(dir.Path("")), QStringList{"target.png"});
    EXPECT_EQ(Contents(target), "old");
}

TEST(FilesTest, AHugeFileIsMappedAndStaysReadableWhenItShrinks)
{
    FixtureDir dir;
    const std::string path = dir.PathUtf8("huge.png");
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n", 8);
        ASSERT_TRUE(f.resize(qint64{8} << 30));   // sparse: 8 GiB that take no room
    }
    TFileBytes file = ReadWholeFile(path);
    ASSERT_EQ(file.Data.size(), qint64{8} << 30);
    EXPECT_EQ(file.Data.left(4), QByteArray("\x89PNG"));
    EXPECT_EQ(file.Data.at((qint64{4} << 30) + 12345), '\0');
    EXPECT_FALSE(file.Changed());

    // The file shrinks while it is mapped: what lay beyond its new end reads as zeros, and the
    // bytes say they are no longer the file's.
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    EXPECT_EQ(file.Data.at(2), 'N');
    EXPECT_FALSE(file.Changed());
    EXPECT_EQ(file.Data.at(qint64{1} << 20), '\0');
    EXPECT_EQ(file.Data.at((qint64{8} << 30) - 1), '\0');
    EXPECT_TRUE(file.Changed());

    // The next huge file, mapped where that one was, reads as itself: the shrinking of the
    // last one is not held against it.
    file = {};
    ASSERT_TRUE(QFile::resize(QString::fromStdString(path), qint64{8} << 30));
    const TFileBytes next = ReadWholeFile(path);
    ASSERT_EQ(next.Data.size(), qint64{8} << 30);
    EXPECT_EQ(next.Data.left(4), QByteArray("\x89PNG"));
    EXPECT_EQ(next.Data.at((qint64{4} << 30) + 12345), '\0');
    EXPECT_FALSE(next.Changed());
}
