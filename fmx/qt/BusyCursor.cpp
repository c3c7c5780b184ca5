/*
 * Each guard pushes one wait cursor on Qt's override stack and pops it, so guards nest.
 */
#include "fmx/qt/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

TBusyCursor::TBusyCursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
{
    if (shown_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TBusyCursor::~TBusyCursor()
{
    if (shown_) QGuiApplication::restoreOverrideCursor();
}
