// The colours of a HEIF or AVIF picture's RGB samples (once the library has undone YCbCr), as
// its colour box gives them: an ICC profile, or coded primaries and transfer characteristics
// (the code points of ITU-T H.273, "nclx"); and the rule that brings them to sRGB.
#pragma once

#include "fmx/imaging/HdrTone.h"

#include <QByteArray>

#include <optional>

struct TCodedColour {
    QByteArray Icc;       // the file's ICC profile; it wins over the code points
    int Primaries = 2;    // colour primaries: 1 BT.709/sRGB, 9 BT.2020, 12 Display P3, 2 unspecified
    int Transfer = 2;     // transfer characteristics: 13 sRGB, 16 PQ, 18 HLG, 2 unspecified
};

// How samples of one TCodedColour come to sRGB.
struct TSrgbRule {
    // The samples' ICC profile for ColourProfile's conversion: the file's own, or one made from the
    // code points when they differ from sRGB's. Empty when the samples are shown as they are.
    QByteArray Profile;
    // A PQ or HLG signal (and no ICC profile): tone mapped by THdrToSdr instead.
    std::optional<THdrSource> Hdr;
};

// The rule for Colour:
// - an ICC profile converts the samples (ColourProfile leaves an sRGB one alone);
// - transfer PQ (16) or HLG (18) is high dynamic range, tone mapped with the coded primaries
//   (BT.2020 when unspecified);
// - otherwise the samples are display values of the coded primaries (sRGB's when unspecified or
//   unknown) under a curve: the camera curves of BT.709, BT.601 and BT.2020 (1, 6, 14, 15),
//   sRGB's own (13) and unspecified ones are all taken as sRGB's curve, as screens show such
//   pictures; gamma 2.2 (4), 2.8 (5), 2.6 (17) and linear light (8) as they say. A profile is made
//   from the primaries and curve unless they are sRGB's.
TSrgbRule SrgbRuleOf(const TCodedColour& Colour);
