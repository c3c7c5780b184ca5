// Reading whole files and replacing files, with the reasons they fail given as errno values.
#include "fmx/os/ReplacingFile.h"
#include "fmx/os/WholeFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/SaveFailures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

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
