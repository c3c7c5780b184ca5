// Recognising an SVG document by its XML root, plain or gzip-compressed (.svgz), and taking the
// compression off within bounds.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>

// The most a compressed SVG document may take once inflated, and, beyond its first MiB, the most
// it may grow by inflating (drawings compress by ten or twenty): more is a decompression bomb.
inline constexpr std::size_t SvgLargestInflated = std::size_t{64} << 20;
inline constexpr std::size_t SvgFreelyInflated = std::size_t{1} << 20;
inline constexpr std::size_t SvgMostInflation = 100;

// Data is gzip-compressed (its first bytes 1F 8B 08).
bool IsGzip(const std::uint8_t* Data, std::size_t Size);

// The document's root element is <svg> (with or without a namespace prefix), after an optional
// byte-order mark, XML declaration, processing instructions, comments, document type
// declaration and white space. A gzip-compressed document is looked into.
bool IsSvgDocument(const std::uint8_t* Data, std::size_t Size);

// The plain document of Data: inflated when it is gzip-compressed, as it is otherwise. False,
// with Why, when the compressed data is damaged or inflates beyond the bounds above.
bool PlainSvgDocument(const QByteArray& Data, QByteArray& Plain, std::string& Why);
