// gzip compression for test files (.svgz and the like).
#pragma once

#include <QByteArray>

// Data in one gzip member, at zlib's best compression.
QByteArray Gzip(const QByteArray& Data);
