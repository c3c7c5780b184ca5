// Inputs and timing helpers shared by the benchmark programs.
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// The folder the inputs are kept in: the argument after "--cache", or ~/.cache/lumenfold-bench.
QString CacheFolder(int argc, char** argv);

// The benchmark's pictures, made once and kept in the cache folder.
struct BenchInputs {
    QString source;     // where the photograph came from (a package's file, or "generated")
    QString jpeg24;     // 6000 x 4000 JPEG (quality 90)
    QString png24;      // the same picture as an opaque PNG, from Qt's writer
    QString jpeg96;     // 12000 x 8000 JPEG: a mosaic of four mirrored copies
};

// A camera photograph from Debian's lomiri-wallpapers-20.04 package (apt-get download and
// dpkg -x into the cache folder), made 6000 x 4000 by scaling and cropping; a generated
// picture with photo-like detail when the package cannot be had.
BenchInputs PrepareInputs(const QString& Folder);

// The 6000 x 4000 picture the inputs derive from, decoded.
QImage BenchPhoto(const BenchInputs& In);

// Milliseconds of one call.
double TimeMs(const std::function<void()>& Work);

// A set of timings: median and range.
struct Stats {
    double median = 0, min = 0, max = 0;
};
Stats StatsOf(std::vector<double> v);

// Ours and the reference, measured alternately Rounds times after one warming round of each;
// ratio is taken per round (ours / reference), so that load from other work on the machine
// falls on both sides alike.
struct Paired {
    Stats ours, reference, ratio;
};
Paired MeasurePaired(int Rounds, const std::function<void()>& Ours, const std::function<void()>& Reference);

// One line: name, both sides (median and range), the ratio and whether it meets Target.
void PrintPaired(const char* Name, const Paired& P, double Target);
void PrintHeader();
std::string Range(const Stats& S, int Decimals = 1);
