// Area-averaging reduction of a picture that arrives row by row, so a large picture can be
// reduced while it decodes, without holding it whole.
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
    void Accumulate(const uchar* Row, unsigned Weight, bool First);
    void EmitRow();
    int dstW_, dstH_;
    double fy_;
    QImage& dst_;
    std::vector<int> first_;        // per output column: the first source column it covers
    std::vector<int> count_;        // and how many
    std::vector<int> weightAt_;     // where its weights (their sum is 1) start in weights_
    std::vector<float> weights_;
    std::vector<std::uint32_t> acc_;  // the output row being gathered: source rows, weighted, summed
    unsigned accWeight_ = 0;        // the sum of their weights (256 is one whole row)
    int srcY_ = 0;
    int dstY_ = 0;
};
