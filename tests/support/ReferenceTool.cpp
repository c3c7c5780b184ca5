/*
 * Runs an external decoder to its end, then loads the picture file it left, turning each failure
 * into an exception.
 */
#include "ReferenceTool.h"

#include <QProcess>

#include <stdexcept>

QImage ReferenceToolOutput(const QString& Program, const QStringList& Arguments, const QString& Output)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(Program, Arguments);
    const std::string name = Program.toStdString();
    // A program that cannot start is told apart from one that fails, whose own output goes into
    // the message.
    if (!tool.waitForStarted()) throw std::runtime_error(name + " is missing (install the test packages)");
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw std::runtime_error(name + " failed: " + tool.readAll().toStdString());
    QImage img(Output);
    if (img.isNull()) throw std::runtime_error(name + " wrote no picture to " + Output.toStdString());
    return img;
}
