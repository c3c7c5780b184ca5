// The version the running application reports is the Debian package's (the newest entry of
// debian/changelog) and the newest release of the AppStream metadata, which has the entry's day.
#include "fmx/QtString.h"
#include "fmx/VersionInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString ReadSource(const char* relative)
{
    QFile f(QStringLiteral(LUMENFOLD_SOURCE_DIR "/") + QLatin1String(relative));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The first capture of Pattern in the file, or an empty string.
QString FirstMatch(const char* relative, const char* pattern)
{
    const QString text = ReadSource(relative);
    EXPECT_FALSE(text.isEmpty()) << relative << " cannot be read";
    const QRegularExpressionMatch m = QRegularExpression(QLatin1String(pattern)).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

TEST(VersionSourcesTest, ApplicationPackageAndMetadataAgree)
{
    const QString package = FirstMatch("debian/changelog", R"re(^lumenfold \(([^)]+)\))re");
    const QString release = FirstMatch("packaging/org.lumenfold.Lumenfold.metainfo.xml",
                                       R"re(<release\s+version="([^"]+)")re");
    ASSERT_FALSE(package.isEmpty()) << "no version at the top of debian/changelog";
    ASSERT_FALSE(release.isEmpty()) << "no release in the AppStream metadata";
    EXPECT_EQ(QCoreApplication::applicationVersion().toStdString(), package.toStdString());
    EXPECT_EQ(ToQString(VersionInfo().FileVersion).toStdString(), package.toStdString());
    EXPECT_EQ(ToQString(VersionInfo().ProductVersion).toStdString(), package.toStdString());
    EXPECT_EQ(release.toStdString(), package.toStdString()) << "the newest <release> comes first in the metadata";

    // The release's date is the day of the changelog entry.
    const QString entry = FirstMatch("debian/changelog", R"re(\n -- [^\n]*>  ([^\n]+))re");
    const QString day = FirstMatch("packaging/org.lumenfold.Lumenfold.metainfo.xml",
                                   R"re(<release\s+version="[^"]+"\s+date="([^"]+)")re");
    const QDateTime stamp = QDateTime::fromString(entry, Qt::RFC2822Date);
    ASSERT_TRUE(stamp.isValid()) << "the changelog entry's date '" << entry.toStdString() << "'";
    EXPECT_EQ(day.toStdString(), stamp.toUTC().date().toString(Qt::ISODate).toStdString());
}
