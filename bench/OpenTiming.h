// Timing the open command through the program's own application object and form, in a child
// process of the benchmark: from Return in a scripted open dialog to the new picture painted,
// beside a reference decoder run as a whole process.
#pragma once

#include <QString>
#include <QStringList>

// The child's side: the program's form, then each of argv[First..] opened through the open
// command until the viewer has painted it; prints, per open, "total before-paint paint" in
// milliseconds. The benchmark's main calls it when its first argument is "--opens".
int RunOpens(int argc, char** argv, int First);

struct OpenTimes {
    double total = 0, beforePaint = 0, paint = 0;
};

// The last of Files' opens, in a fresh child process (this program with "--opens").
OpenTimes TimeLastOpen(const QStringList& Files);

// Wall time of a whole process, in milliseconds; exits when it fails.
double TimeProcess(const QString& Program, const QStringList& Args);

// Ours (the last of Opens) and the reference process alternately, Rounds times after one warming
// round of each; prints the line of the ratio per round against Target.
void Compare(const char* Name, int Rounds, const QStringList& Opens, const QString& Reference,
             const QStringList& ReferenceArgs, double Target);
