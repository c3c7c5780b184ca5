// Display profiles for the end-to-end tests, and LittleCMS's conversion that the screen is held to.
//   profile_tool write p3|wide FILE     writes a wide-gamut display profile
//   profile_tool convert FILE R G B     prints "r,g,b": the sRGB colour converted for that display
#include "samples/SampleProfiles.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
        const bool p3 = std::strcmp(argv[2], "p3") == 0;
        if (!p3 && std::strcmp(argv[2], "wide") != 0) return 2;
        QFile out(QString::fromLocal8Bit(argv[3]));
        const QByteArray bytes = p3 ? DisplayP3Profile() : WideGamutProfile();
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? 0 : 1;
    }
    if (argc == 6 && std::strcmp(argv[1], "convert") == 0) {
        QFile in(QString::fromLocal8Bit(argv[2]));
        if (!in.open(QIODevice::ReadOnly)) return 1;
        unsigned char bgra[4] = {static_cast<unsigned char>(std::atoi(argv[5])), static_cast<unsigned char>(std::atoi(argv[4])),
                                 static_cast<unsigned char>(std::atoi(argv[3])), 255};
        if (!LittleCmsSrgbToDisplay(in.readAll(), bgra, 1)) return 1;
        std::printf("%d,%d,%d\n", bgra[2], bgra[1], bgra[0]);
        return 0;
    }
    std::fprintf(stderr, "usage: profile_tool write p3|wide FILE | convert FILE R G B\n");
    return 2;
}
