#pragma once
// vemtor-convert run as a process, for the command-line suites.
#include <QByteArray>
#include <QProcess>
#include <QStringList>

struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program with `arguments`, feeding `input` on standard input; an
// outcome with status -1 when it did not start or did not end normally.
inline Outcome Run(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral(VEMTOR_CONVERT_EXE), arguments);
    if (!process.waitForStarted()) return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
