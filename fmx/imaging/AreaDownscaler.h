// Area-averaging reduction of a picture that arrives row by row, so a large picture can be
// reduced while it decodes, without holding it whole.
//
// Each source row is first narrowed to the output width (every output column the area average of
// the source columns it covers), then added, weighted by how much of an output row it covers, to
// the output row being gathered. Both steps are fixed point: weights in 1/16384ths whose sums are
// exact, narrowed channels with seven fractional bits.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

class TAreaDownscaler {
public:
    // Reduces SrcW x SrcH rows of 32-bit pixels into Dst (not larger than the source on either side).
    TAreaDownscaler(int SrcW, int SrcH, QImage& Dst);
    // The next source row: SrcW pixels of four 8-bit channels.
    void AddRow(const uchar* Row);
    // Writes the last, partly covered row, if any.
    void Finish();

private:
    void Narrow(const uchar* Row);
    void NarrowFourTaps(const uchar* Row);
    void Accumulate(int Weight, bool First);
    void EmitRow();
    int RowShare(double From, double To) const;
    int srcH_, dstW_, dstH_;
    QImage& dst_;
    bool paired_ = true;             // every column's taps come in pairs (the SIMD path)
    bool fourTaps_ = false;          // every column reads four source columns (ratios up to 3)
    std::vector<int> first_;         // per output column: its first source column
    std::vector<int> taps_;          // how many source columns it reads
    std::vector<int> weightAt_;      // where its weights start in weights_
    std::vector<std::int16_t> weights_;
    std::vector<std::int16_t> row_;  // the narrowed source row: channels with 7 fractional bits
    std::vector<std::int32_t> acc_;  // the output row being gathered: narrowed rows, weighted, summed
    int accWeight_ = 0;              // the sum of their weights (16384 is the whole output row)
    int srcY_ = 0;
    int dstY_ = 0;
};
