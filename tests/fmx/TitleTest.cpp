#include "fmx/Forms.h"

#include <gtest/gtest.h>

TEST(TitleTest, ComesFromTheExecutablesNameUpToItsFirstDot)
{
    struct Case {
        const char* path;
        const char* title;
    } cases[] = {
        {"/usr/bin/Lumenfold", "Lumenfold"},
        {"/opt/lf.d/LUMENFOLD", "Lumenfold"},           // dots in folders do not count
        {"/opt/lumenfold.bin.old", "lumenfold"},        // the first character stays as it is
        {"/opt/ÉCLAIR-Ärger", "Éclair-ärger"},         // lower case beyond ASCII too
        {"/opt/.hidden", ""},
        {"Viewer", "Viewer"},
    };
    for (const auto& c : cases) EXPECT_EQ(TitleOfExecutable(c.path), String(c.title)) << c.path;
}
