/*
 * Checks the text helpers by value, mostly through tables of input and expected output: conversion
 * and searching of strings, filling of placeholders, the text an error box shows for an exception,
 * and the splitting of paths. The last test follows a file name the whole way, from raw bytes to
 * the held string, then back to bytes, to the displayed form and to the name part. No test leaves
 * state behind for another.
 */
#include "fmx/System.h"

#include <gtest/gtest.h>

#include <memory>

TEST(StringTest, RoundTripsUtf8IncludingSurrogatePairs)
{
    const char* text = "開く（フアイル）😀";
    EXPECT_EQ(String(text).ToUtf8(), text);
    // Length counts UTF-16 units, so the emoji adds 2: 8 + 2 = 10.
    EXPECT_EQ(String(text).Length(), 10);   // eight characters and one surrogate pair
}

TEST(StringTest, FormatFillsPlaceholdersInOrder)
{
    EXPECT_EQ(Format(u"ファイル %s は開けません。 %s ", {"/a b/c.png", "No such file or directory"}),
              String(u"ファイル /a b/c.png は開けません。 No such file or directory "));
    EXPECT_EQ(Format(u"%d 行目: %s", {"3", "x"}), String(u"3 行目: x"));
    // A percent sign with no conversion after it stays as it is.
    EXPECT_EQ(Format(u"100%", {}), String(u"100%"));
}

TEST(ErrorBoxTextTest, FollowsTheDotRule)
{
    // A dot is added only when the last character's code is above that of '.': the ideographic
    // full stop (U+3002) gets one, a space (U+0020) does not. Empty text stays empty.
    struct Case {
        const char16_t* message;
        const char16_t* shown;
    } cases[] = {
        {u"ビットマップの読み込みに失敗しました (x.png)。", u"ビットマップの読み込みに失敗しました (x.png)。."},
        {u"ファイル /x は開けません。 No such file or directory ", u"ファイル /x は開けません。 No such file or directory "},
        {u"ends with a dot.", u"ends with a dot."},
        {u"ends with a hyphen-", u"ends with a hyphen-"},   // '-' is below '.'
        {u"ends with a slash/", u"ends with a slash/."},    // '/' is above '.'
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(Exception(c.message)), String(c.shown)) << String(c.message);
}

TEST(ErrorBoxTextTest, ShowsTheInnermostMessageOrTheChainWhenItIsEmpty)
{
    auto innermost = std::make_shared<Exception>(u"inner reason");
    auto middle = std::make_shared<Exception>(u"middle", innermost);
    EXPECT_EQ(ErrorBoxText(Exception(u"outer", middle)), String(u"inner reason."));

    // With an empty innermost message the non-empty ones are joined from the outside in, one per
    // line, and the dot rule then applies to the whole. If all are empty, neither a line break nor
    // a dot appears.
    auto emptyInner = std::make_shared<Exception>(u"");
    EXPECT_EQ(ErrorBoxText(Exception(u"outer", std::make_shared<Exception>(u"middle", emptyInner))),
              String(u"outer\nmiddle."));
    EXPECT_EQ(ErrorBoxText(Exception(u"", emptyInner)), String(u""));
}

TEST(StringTest, Pos0FindsTheFirstOccurrence)
{
    // Positions count from 0 in UTF-16 units, so the dot after two kanji is at 2. An empty search
    // text counts as not found, giving -1.
    struct Case {
        const char* text;
        const char* sub;
        int pos;
    } cases[] = {{"photo.png", ".", 5}, {".png", ".", 0}, {"a.b.c", ".", 1}, {"photo", ".", -1},
                 {"", ".", -1},         {"photo", "", -1}, {"写真.jpg", ".", 2}};
    for (const auto& c : cases) EXPECT_EQ(String(c.text).Pos0(c.sub), c.pos) << c.text;
}

TEST(PathTest, ExtensionAndFileNameAreDelimitedBySlashOnly)
{
    // The extension runs from the last dot after the last slash, so the dot in "pics.old" is
    // ignored. It includes its dot and keeps its case.
    struct Case {
        const char* path;
        const char* ext;
        const char* name;
    } cases[] = {
        {"/home/u/photo.png", ".png", "photo.png"},
        {"/home/u/photo", "", "photo"},
        {"/home/u/pics.old/photo", "", "photo"},
        {"/home/u/.png", ".png", ".png"},
        {"/home/u/photo.", ".", "photo."},
        {"/home/u/a.tar.GZ", ".GZ", "a.tar.GZ"},
        {"photo.jpg", ".jpg", "photo.jpg"},
        {"/home/u/", "", ""},
        {"", "", ""},
        // Backslash and colon are ordinary file-name characters here.
        {"C:\\pics\\photo.png", ".png", "C:\\pics\\photo.png"},
        {"/tmp/a\\b.c:d", ".c:d", "a\\b.c:d"},
        {"/tmp/写真.JPEG", ".JPEG", "写真.JPEG"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileExt(c.path), String(c.ext)) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), String(c.name)) << c.path;
    }
}

TEST(StringTest, FileNamesKeepTheirBytesAndShowStrayOnesReplaced)
{
    // A byte that is not part of valid UTF-8 is held as the lone surrogate U+DC00 plus the byte,
    // so E9 becomes U+DCE9 and can be turned back exactly. CA 90 is a valid pair and decodes to
    // U+0290.
    struct Case {
        std::string bytes;
        std::u16string text;      // as held
        std::u16string display;   // as shown
    } cases[] = {
        {"/tmp/写真.png", u"/tmp/写真.png", u"/tmp/写真.png"},
        {"/tmp/caf\xE9.png", u"/tmp/caf\xDCE9.png", u"/tmp/caf\xFFFD.png"},        // Latin-1
        // Shift_JIS: a stray byte, then two that happen to be valid UTF-8.
        {"/tmp/\x8E\xCA\x90\x5E.jpg", u"/tmp/\xDC8E" u"\x0290^.jpg", u"/tmp/\xFFFD" u"\x0290^.jpg"},
        {"/a/\xE5\x86", u"/a/\xDCE5\xDC86", u"/a/\xFFFD\xFFFD"},                  // a sequence cut short
        {"/a/\xC0\xAF", u"/a/\xDCC0\xDCAF", u"/a/\xFFFD\xFFFD"},                  // an overlong '/'
        {"/a/\xED\xA0\x80", u"/a/\xDCED\xDCA0\xDC80", u"/a/\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate
        {"/a/😀", u"/a/😀", u"/a/😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const String name = FileNameFromBytes(c.bytes);
        EXPECT_EQ(name, String(c.text));
        EXPECT_EQ(FileNameToBytes(name), c.bytes);
        EXPECT_EQ(DisplayText(name), String(c.display));
        EXPECT_EQ(ExtractFileName(name), String(c.text.substr(c.text.rfind(u'/') + 1)));
    }
}
