// The desktop's modal dialogs: message boxes and file dialogs, over the active window.
#pragma once

#include <QString>

#include <optional>

// Shows a modal message box of plain text with one OK button, the error icon when Error is set
// and none otherwise; returns when the user closes it. The box shows the text exactly: a long path
// breaks across lines (at its '/' where it can, anywhere where it must), and a text too tall for
// the screen scrolls. Ctrl+C copies the text.
void ShowQtMessageBox(const QString& Text, const QString& Caption, bool Error);

// Runs the modal file dialog for opening or (Save) saving, with Previous pre-filled: the chosen
// file's full path, or nothing when the user cancels. Saving never asks before replacing a file.
std::optional<QString> RunQtFileDialog(bool Save, const QString& Previous);
