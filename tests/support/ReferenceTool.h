// The packaged command-line decoders that tests compare the viewer's pictures with.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Runs Program with Arguments and reads the picture it wrote to Output (PNG, PPM, ...). Throws
// when the program is missing, fails or writes nothing readable.
QImage ReferenceToolOutput(const QString& Program, const QStringList& Arguments, const QString& Output);
